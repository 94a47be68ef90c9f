#!/usr/bin/env bash
# The scripts' steps (scripts/lib/steps.sh) say while a long one runs that it
# still runs and for how long, also while steps of their own run in the
# background, as scripts/test's side builds do; and once it is over they stop.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_scratch script_steps

# A step of 4 seconds with progress every second, and a background step of
# its own that ends within it; then a short step.
out="$(VARNHOLT_PROGRESS_EVERY=1 bash -c '
  set -euo pipefail
  source "$1/scripts/lib/steps.sh"
  step "Waiting for the side"
  { step_name=""; step "Side step"; sleep 0.2; end_step; } >/dev/null &
  side=$!
  wait "$side"
  sleep 4
  step "Short"
  end_step
  sleep 2
' _ "$VARNHOLT_SOURCE_DIR")" || fail "the steps ended with status $?: $out"
grep -Eq '^==> Still running after [1-4]s: Waiting for the side$' <<<"$out" ||
  fail "no progress line while the step ran: $out"
last_progress="$(grep -n 'Still running' <<<"$out" | tail -n 1 | cut -d: -f1)"
over="$(grep -n '^==> Waiting for the side (took' <<<"$out" | cut -d: -f1)"
[[ -n "$over" ]] && ((last_progress < over)) || fail "progress lines after the step was over: $out"
echo "ok: a long step says it still runs, and stops saying so when over"
