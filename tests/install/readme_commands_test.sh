#!/usr/bin/env bash
# The README's command lines work as written: the examples of its command
# line section, run as they stand on the demo game of scripts/demo with the
# built programs first on the PATH (as the README says), each ending with
# status 0; a plain user's install and uninstall lines as they stand, in a
# home of the test's own; and the programs' --help within 80 columns.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake cmake
need jq jq
make_scratch readme_commands
readme="$VARNHOLT_SOURCE_DIR/README.md"
export PATH="$VARNHOLT_BUILD_DIR/bin:$PATH"

for program in "${VARNHOLT_PROGRAMS[@]}"; do
  help="$("$program" --help)" || fail "$program --help ended with status $?"
  wide="$(awk 'length > 80 { print NR ": " $0 }' <<<"$help")"
  [[ -z "$wide" ]] || fail "$program --help is wider than 80 columns: $wide"
  "$program" --version >/dev/null || fail "$program --version ended with status $?"
done
echo "ok: --help within 80 columns, --version"

# A checkout's place, with the demo game scripts/demo writes.
checkout="$SCRATCH/checkout"
mkdir -p "$checkout"
make_demo "$checkout/demo" >/dev/null || fail "make_demo failed"

# The examples: the code lines of the section, but for the output they show,
# up to those for after a crash, which need the state a killed run left.
mapfile -t examples < <(sed -n '/^## Command line/,/^\*\*After a crash or a kill\.\*\*/p' "$readme" |
  grep -E '^      (useredit|tail|cp) ')
((${#examples[@]} >= 8)) || fail "only ${#examples[@]} example lines found in the README"
for line in "${examples[@]}"; do
  line="${line#      }"
  # Those with -C demo run in the checkout; one for /srv/varnholt there too,
  # on the demo game; the rest in the game's directory, as the README says.
  where="$checkout/demo"
  if [[ "$line" == *"-C demo"* ]]; then
    where="$checkout"
  elif [[ "$line" == *"/srv/varnholt"* ]]; then
    line="${line//\/srv\/varnholt/demo}"
    where="$checkout"
  fi
  out="$(cd "$where" && bash -c "set -o pipefail; $line" 2>&1)" || fail "'$line' in $where ended with status $?: $out"
  echo "ok: $line"
done

# The plain user's install lines, from a directory whose build/ is the build.
mapfile -t install_lines < <(grep -E '^    cmake .*# as (a plain user|the user who installed there)' "$readme")
((${#install_lines[@]} == 2)) || fail "not the README's two lines for a plain user's install: ${install_lines[*]}"
home="$SCRATCH/home"
mkdir -p "$home" "$SCRATCH/here"
ln -s "$VARNHOLT_BUILD_DIR" "$SCRATCH/here/build"
out="$(cd "$SCRATCH/here" && HOME="$home" bash -c "${install_lines[0]}" 2>&1)" || fail "'${install_lines[0]}': $out"
[[ "$("$home/.local/bin/daily" --version)" == "daily $VARNHOLT_VERSION" ]] || fail "the installed daily does not answer"
[[ ! -e "$home/.local/lib/systemd" ]] || fail "a home's install has the system units"
[[ "$out" == *"Not installed: the systemd units"* ]] || fail "the install does not say the units are left out: $out"
out="$(cd "$SCRATCH/here" && HOME="$home" bash -c "${install_lines[1]}" 2>&1)" || fail "'${install_lines[1]}': $out"
[[ ! -e "$home/.local" ]] || fail "the uninstall left $(find "$home/.local" | head -5)"
echo "ok: a plain user's install and uninstall as written"
