# shellcheck shell=bash
# Shared by the scripts: each step is announced as it starts and, once it is
# over, with the time it took, so a slow run shows where the time went.
# Source it; `step` begins a step (ending the one before), `end_step` ends the
# last one.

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
}

# note TEXT: a line in the same style that begins no step.
note() {
  printf '==> %s\n' "$*"
}
