#!/usr/bin/env bash
# The package check of scripts/demo and scripts/test (scripts/lib/deps.sh)
# against stand-ins for dpkg-query, apt-get and sudo on the PATH: a package
# whose triggers are pending or awaited (another install is at work) or that
# is held counts as installed, so nothing is installed and no plain user is
# told to install it; a missing one is installed, and the install waits for
# another package manager's lock for as long as it is told, saying so, and
# fails once the wait is over.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need flock util-linux
make_scratch package_check

fake="$SCRATCH/bin"
mkdir -p "$fake" "$SCRATCH/status"
lock="$SCRATCH/lock-frontend"
calls="$SCRATCH/calls"
: >"$lock"

# dpkg-query -W -f='${Status}' PACKAGE: the status written for it, or none.
cat >"$fake/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
status_file="$FAKE_STATUS_DIR/${!#}"
[[ -f "$status_file" ]] || { echo "dpkg-query: no packages found matching ${!#}" >&2; exit 1; }
printf '%s' "$(cat "$status_file")"
FAKE
# apt-get: notes each run; an install waits for the lock as long as its
# DPkg::Lock::Timeout says, as apt-get does, and fails as it does after that.
cat >"$fake/apt-get" <<'FAKE'
#!/usr/bin/env bash
printf 'apt-get %s\n' "$*" >>"$FAKE_CALLS"
wait=0
for arg; do [[ "$arg" == DPkg::Lock::Timeout=* ]] && wait="${arg#*=}"; done
if [[ " $* " == *" install "* ]]; then
  flock -w "$wait" "$FAKE_LOCK" true || { echo "E: Could not get lock $FAKE_LOCK" >&2; exit 100; }
fi
FAKE
# sudo -n COMMAND...: COMMAND, for a plain user's run.
cat >"$fake/sudo" <<'FAKE'
#!/usr/bin/env bash
[[ "$1" == -n ]] && shift
exec "$@"
FAKE
chmod +x "$fake"/*

# set_statuses STATUS: every package of the list has STATUS.
set_statuses() {
  local pkg
  rm -f "$SCRATCH/status"/*
  for pkg in $(package_list); do printf '%s\n' "$1" >"$SCRATCH/status/$pkg"; done
}

package_list() {
  bash -c 'source "$1/scripts/lib/deps.sh" >/dev/null && printf "%s\n" "${VARNHOLT_PACKAGES[@]}"' _ "$VARNHOLT_SOURCE_DIR"
}

# check_packages [VAR=VALUE...]: runs the check as the scripts do; sets OUT
# (both streams) and STATUS.
check_packages() {
  STATUS=0
  : >"$calls"
  OUT="$(env PATH="$fake:$PATH" FAKE_STATUS_DIR="$SCRATCH/status" FAKE_CALLS="$calls" FAKE_LOCK="$lock" "$@" \
    bash -c 'set -euo pipefail; source "$1/scripts/lib/deps.sh"; install_deps' _ "$VARNHOLT_SOURCE_DIR" 2>&1)" || STATUS=$?
}

# What dpkg counts as there to use is not installed again.
for status in "install ok installed" "install ok triggers-pending" "install ok triggers-awaited" "hold ok installed"; do
  set_statuses "$status"
  check_packages
  ((STATUS == 0)) || fail "every package '$status': the check ended with status $STATUS: $OUT"
  [[ ! -s "$calls" ]] || fail "every package '$status': apt-get ran: $(cat "$calls")"
  [[ "$OUT" != *Missing* ]] || fail "every package '$status': called missing: $OUT"
done
echo "ok: installed, triggers pending or awaited, held: nothing to install"

# One package half installed, one removed with its configuration left, one
# never installed: those three are installed, nothing else.
set_statuses "install ok triggers-pending"
printf 'install ok half-configured\n' >"$SCRATCH/status/cmake"
printf 'deinstall ok config-files\n' >"$SCRATCH/status/strace"
rm "$SCRATCH/status/lintian"
check_packages
((STATUS == 0)) || fail "three missing: the check ended with status $STATUS: $OUT"
expect_same_lines "three missing: apt-get's runs" \
  "apt-get -q -o DPkg::Lock::Timeout=900 update
apt-get -q -o DPkg::Lock::Timeout=900 install -y cmake strace
apt-get -q -o DPkg::Lock::Timeout=900 install -y --no-install-recommends lintian" "$(cat "$calls")"
[[ "$OUT" == *"Waiting up to 15m00s for another package manager"* ]] || fail "the wait is not announced: $OUT"
echo "ok: only what is missing is installed, with the lock's wait announced"

# hold_lock SECONDS: another package manager holds the lock for that long,
# from the moment this returns.
hold_lock() {
  rm -f "$SCRATCH/held"
  timeout 60 flock "$lock" bash -c 'touch "$1"; sleep "$2"' _ "$SCRATCH/held" "$1" &
  holder=$!
  local tries=0
  until [[ -e "$SCRATCH/held" ]]; do
    ((++tries <= 500)) || fail "the lock was not taken within 5 seconds"
    sleep 0.01
  done
}

hold_lock 2
SECONDS=0
check_packages VARNHOLT_APT_LOCK_WAIT=30
wait "$holder"
((STATUS == 0)) || fail "a lock held for 2 s: the check ended with status $STATUS: $OUT"
((SECONDS >= 1)) || fail "a lock held for 2 s: the install did not wait for it"
[[ "$OUT" == *"Waiting up to 30s for another package manager"* ]] || fail "the wait of 30 s is not announced: $OUT"
echo "ok: the install waits for a lock another install holds"

hold_lock 10
check_packages VARNHOLT_APT_LOCK_WAIT=1
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
((STATUS != 0)) || fail "a lock held past the wait: the check passed: $OUT"
[[ "$OUT" == *"Could not get lock"* ]] || fail "a lock held past the wait: apt-get's reason is not shown: $OUT"
echo "ok: a lock held past the wait fails the check with apt-get's reason"
