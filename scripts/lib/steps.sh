# shellcheck shell=bash
# Shared by the scripts: each step is announced as it starts and, once it is
# over, with the time it took, so a slow run shows where the time went.
# Source it; `step` begins a step (ending the one before), `end_step` ends the
# last one. A step of the script's own shell that is still going after
# VARNHOLT_PROGRESS_EVERY seconds (30) says so, and again after each as many,
# with how long it has run: a build or a suite writing into a log, or quiet
# for minutes, is not taken for a hang. A script may define progress_detail
# to print more lines with it (what its logs last said).

step_name=""
step_started=0

# duration SECONDS: 75 -> 1m15s.
duration() {
  if (($1 >= 60)); then
    printf '%dm%02ds' $(($1 / 60)) $(($1 % 60))
  else
    printf '%ds' "$1"
  fi
}

end_step() {
  stop_progress
  if [[ -n "$step_name" ]]; then
    printf '==> %s (took %s)\n' "$step_name" "$(duration $((SECONDS - step_started)))"
    step_name=""
  fi
}

step() {
  end_step
  step_name="$*"
  step_started=$SECONDS
  printf '==> %s\n' "$*"
  start_progress
}

progress_pid=""

# start_progress: the background line-writer of the step just begun. It looks
# every second whether the script is still there, so it outlives it by a
# second at most.
start_progress() {
  [[ "$BASHPID" == "$$" ]] || return 0
  local every="${VARNHOLT_PROGRESS_EVERY:-30}" name="$step_name" started="$step_started"
  (
    trap - EXIT INT TERM HUP
    next=$((SECONDS + every))
    while kill -0 "$$" 2>/dev/null; do
      if ((SECONDS >= next)); then
        printf '==> Still running after %s: %s\n' "$(duration $((SECONDS - started)))" "$name"
        if declare -F progress_detail >/dev/null; then progress_detail; fi
        next=$((SECONDS + every))
      fi
      sleep 1 >/dev/null 2>&1
    done
  ) &
  progress_pid=$!
}

# Only the shell that started it stops it: a step run in a background
# subshell (scripts/test's side builds) inherits progress_pid, not the writer.
stop_progress() {
  if [[ -n "$progress_pid" && "$BASHPID" == "$$" ]]; then
    kill "$progress_pid" 2>/dev/null || true
    wait "$progress_pid" 2>/dev/null || true
    progress_pid=""
  fi
}

# note TEXT: a line in the same style that begins no step.
note() {
  printf '==> %s\n' "$*"
}
