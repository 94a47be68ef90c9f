#!/usr/bin/env bash
# The manual pages render without a single warning from groff or man, in an
# ASCII and in a UTF-8 locale; their NAME lines index for whatis and apropos;
# the header carries the project's version; every section an operator looks
# for is there; and EXIT STATUS lists exactly the codes the tools can end with.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need groff groff-base
need man man-db
need lexgrog man-db
make_scratch man_pages

# run_quietly WHAT COMMAND...: the command must succeed and print nothing on
# its standard error. Standard output is thrown away.
run_quietly() {
  local what="$1" err="$SCRATCH/stderr"
  shift
  if ! "$@" >/dev/null 2>"$err"; then
    cat "$err" >&2
    fail "$what: exited with a failure"
  fi
  if [[ -s "$err" ]]; then
    cat "$err" >&2
    fail "$what: wrote warnings"
  fi
}

locales=(C)
if locale -a 2>/dev/null | grep -qix 'C\.utf-\{0,1\}8'; then
  locales+=(C.UTF-8)
else
  echo "note: no C.UTF-8 locale here; the pages are checked in the C locale only"
fi

# Every code the failure table in common/failure.h names, the statuses of
# common/program.h (wrong arguments), and the statuses the programs end with
# besides: 0 normal end, 1 player file unopenable, 255 Ctrl-C. A code added
# to either must be documented in both pages.
documented_codes() {
  {
    printf '%s\n' 0 1 255
    sed -n 's/^inline constexpr int k[A-Za-z]* = \([0-9][0-9]*\);.*/\1/p' \
      "$VARNHOLT_SOURCE_DIR/common/failure.h" "$VARNHOLT_SOURCE_DIR/common/program.h"
  } | sort -n
}
expected_codes="$(documented_codes)"
(($(wc -l <<<"$expected_codes") > 3)) || fail "no codes found in common/failure.h: has its layout changed?"

# The numbers that head an entry (.TP, then .B number) in the EXIT STATUS section.
exit_status_entries() {
  sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$1" | awk 'tagged && /^\.B [0-9]+$/ { print $2 } { tagged = /^\.TP/ }' | sort -n
}

check_page() {
  local path="$1" page program loc section
  page="$(basename "$path")"
  program="${page%.1}"

  run_quietly "groff -ww on $page" groff -man -ww -z "$path"
  run_quietly "groff -ww -Tutf8 on $page" groff -man -ww -z -Tutf8 "$path"
  for loc in "${locales[@]}"; do
    run_quietly "man --warnings on $page in $loc" env LC_ALL="$loc" MANWIDTH=80 man --warnings -l "$path"
  done

  # man-db's indexer must find the NAME line "program - what it does".
  local whatis
  whatis="$(lexgrog "$path")" || fail "lexgrog cannot parse the NAME section of $page: $whatis"
  [[ "$whatis" == *"\"$program - "* ]] || fail "$page: NAME line is not '$program - ...': $whatis"

  local th
  th="$(grep -m1 '^\.TH ' "$path")" || fail "$page has no .TH line"
  [[ "$th" == ".TH ${program^^} 1 "* ]] || fail "$page: .TH does not name ${program^^} in section 1: $th"
  [[ "$th" == *"\"varnholt-tools $VARNHOLT_VERSION\""* ]] ||
    fail "$page: .TH carries another version than the project's $VARNHOLT_VERSION: $th"

  local sections=(NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES NOTES EXAMPLES "SEE ALSO")
  [[ "$program" == useredit ]] && sections+=(KEYS)
  for section in "${sections[@]}"; do
    grep -qx "\.SH $section" "$path" || fail "$page has no $section section"
  done

  expect_same_lines "$page: EXIT STATUS entries" "$expected_codes" "$(exit_status_entries "$path")"
  echo "ok: $page"
}

for page in "${VARNHOLT_PAGES[@]}"; do
  check_page "$VARNHOLT_SOURCE_DIR/man/$page"
done
