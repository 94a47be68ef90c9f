#!/usr/bin/env bash
# `cmake --install` puts exactly the two programs (stripped), their two manual
# pages, their bash completions, the systemd units (the service naming the
# installed daily) and the documents (licence, changelog, cron, logrotate and
# timer examples) under the prefix (no test programs, benchmarks or demo
# generator), both straight into a prefix and staged under DESTDIR as a
# distribution packager does, and the installed programs run. The uninstall
# script then takes away exactly those files from each prefix, after any
# number of installs anywhere, and the directories the install made: a prefix
# is left as it was before. Run by a user who may not remove the files, it
# names every one of them and fails. An install into the installing user's
# home leaves the systemd units out, and says so.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake cmake
need readelf binutils
need setpriv util-linux
make_scratch install_tree

expected="$(expected_install_files)"

# install_case NAME PREFIX DESTDIR: installs and checks what lands in
# DESTDIR/PREFIX (DESTDIR may be empty).
install_case() {
  local name="$1" prefix="$2" destdir="$3" root log page program
  root="$destdir$prefix"
  log="$SCRATCH/$name.log"
  DESTDIR="$destdir" cmake --install "$VARNHOLT_BUILD_DIR" --prefix "$prefix" >"$log" 2>&1 ||
    { cat "$log" >&2; fail "$name: cmake --install failed"; }

  # Under DESTDIR nothing may land outside the prefix either.
  local top="$prefix" lead=""
  if [[ -n "$destdir" ]]; then
    top="$destdir"
    lead="${prefix#/}/"
  fi
  expect_same_lines "$name: files installed under $top" "$(awk -v lead="$lead" '{ print lead $0 }' <<<"$expected")" "$(files_under "$top")"

  for program in "${VARNHOLT_PROGRAMS[@]}"; do
    [[ -x "$root/$VARNHOLT_BINDIR/$program" ]] || fail "$name: $program is not executable"
  done
  for page in "${VARNHOLT_PAGES[@]}"; do
    cmp -s "$VARNHOLT_SOURCE_DIR/man/$page" "$root/$VARNHOLT_MANDIR/man1/$page" ||
      fail "$name: installed $page differs from man/$page"
    [[ "$(stat -c %a "$root/$VARNHOLT_MANDIR/man1/$page")" == 644 ]] || fail "$name: $page is not mode 644"
  done
  check_installed_programs "$root/$VARNHOLT_BINDIR"
  check_stripped "${VARNHOLT_PROGRAMS[@]/#/$root/$VARNHOLT_BINDIR/}"
  check_documents "$root"
  check_units "$root" "$prefix"
  echo "ok: $name"
}

# uninstall PREFIX [COMMAND...]: runs the uninstall script for PREFIX (under
# $DESTDIR when set) through COMMAND, its output in $SCRATCH/uninstall.log;
# the script's status.
uninstall() {
  local prefix="$1"
  shift
  local status=0
  "$@" cmake -D PREFIX="$prefix" -P "$VARNHOLT_BUILD_DIR/varnholt-uninstall.cmake" >"$SCRATCH/uninstall.log" 2>&1 ||
    status=$?
  return "$status"
}

# tree_of DIR: every file and directory under DIR with its kind, or "absent".
tree_of() {
  if [[ -e "$1" ]]; then
    (cd "$1" && find . -printf '%y %P\n' | LC_ALL=C sort)
  else
    echo absent
  fi
}

# uninstall_case NAME PREFIX DESTDIR: removes the tools from DESTDIR/PREFIX,
# where a file of someone else's waits beside them in every directory.
uninstall_case() {
  local name="$1" prefix="$2" destdir="$3" root file
  root="$destdir$prefix"
  local -a others=("$VARNHOLT_BINDIR/other-tool" "$VARNHOLT_MANDIR/man1/other-tool.1" "$VARNHOLT_COMPLETIONSDIR/other-tool")
  for file in "${others[@]}"; do printf 'not ours\n' >"$root/$file"; done
  DESTDIR="$destdir" uninstall "$prefix" || { cat "$SCRATCH/uninstall.log" >&2; fail "$name: the uninstall script failed"; }
  expect_same_lines "$name: files left after uninstall" "$(printf '%s\n' "${others[@]}" | LC_ALL=C sort)" "$(files_under "$root")"
  [[ ! -e "$root/$VARNHOLT_DOCDIR" ]] || fail "$name: $VARNHOLT_DOCDIR is left behind"
  echo "ok: $name uninstalled"
}

install_case prefix "$SCRATCH/prefix" ""
install_case destdir /usr "$SCRATCH/stage"
# A second install elsewhere and one over the first: install_manifest.txt now
# names only the last, but the uninstall script knows every file by itself.
install_case second-prefix "$SCRATCH/second" ""
install_case prefix-again "$SCRATCH/prefix" ""
uninstall_case prefix "$SCRATCH/prefix" ""
uninstall_case destdir /usr "$SCRATCH/stage"
expect_same_lines "second prefix after the others were uninstalled" \
  "$(expected_install_files)" "$(files_under "$SCRATCH/second")"
uninstall_case second-prefix "$SCRATCH/second" ""

# A plain user's install into a home (the README's --prefix ~/.local, and
# root's own home alike): no system manager reads units there, so they are
# left out, and the install says so; the rest is there and goes again.
home="$SCRATCH/home"
mkdir -p "$home"
HOME="$home" cmake --install "$VARNHOLT_BUILD_DIR" --prefix "$home/.local" >"$SCRATCH/home.log" 2>&1 ||
  { cat "$SCRATCH/home.log" >&2; fail "home: cmake --install failed"; }
expect_same_lines "home: files installed under $home/.local" \
  "$(grep -v "^$VARNHOLT_UNITDIR/" <<<"$expected")" "$(files_under "$home/.local")"
grep -q "Not installed: the systemd units varnholt-daily@.service and .timer" "$SCRATCH/home.log" ||
  { cat "$SCRATCH/home.log" >&2; fail "home: the install does not say the units are left out"; }
HOME="$home" uninstall "$home/.local" || { cat "$SCRATCH/uninstall.log" >&2; fail "home: the uninstall script failed"; }
[[ "$(tree_of "$home")" == "d " ]] || fail "home: left after uninstall: $(tree_of "$home")"
echo "ok: a home's install leaves the system units out, and says so"

# A prefix installed to and uninstalled from is as it was: a directory the
# install made goes, one that was there before stays, empty or not. Each
# case: a name, the directories there before (blank-separated) and a file of
# someone else's there before.
fresh_cases=(
  "absent||"
  "empty|.|"
  "with-empty-directories|$VARNHOLT_BINDIR $VARNHOLT_MANDIR/man1 $VARNHOLT_UNITDIR|"
  "with-a-file||$VARNHOLT_DATAROOTDIR/doc/other-README"
)
for entry in "${fresh_cases[@]}"; do
  IFS='|' read -r name dirs other <<<"$entry"
  prefix="$SCRATCH/fresh-$name"
  for dir in $dirs; do mkdir -p "$prefix/$dir"; done
  if [[ -n "$other" ]]; then
    mkdir -p "$(dirname "$prefix/$other")"
    printf 'not ours\n' >"$prefix/$other"
  fi
  before="$(tree_of "$prefix")"
  cmake --install "$VARNHOLT_BUILD_DIR" --prefix "$prefix" >"$SCRATCH/install.log" 2>&1 ||
    { cat "$SCRATCH/install.log" >&2; fail "fresh prefix $name: cmake --install failed"; }
  uninstall "$prefix" || { cat "$SCRATCH/uninstall.log" >&2; fail "fresh prefix $name: the uninstall script failed"; }
  expect_same_lines "fresh prefix $name: the prefix after install and uninstall" "$before" "$(tree_of "$prefix")"
  echo "ok: fresh prefix $name is as it was"
done

# Uninstall by a user who may not remove the files: every one is named with
# the system's reason, none is said to be removed, the status is a failure
# and everything stays. Root loses its capabilities to be such a user.
locked="$SCRATCH/locked"
cmake --install "$VARNHOLT_BUILD_DIR" --prefix "$locked" >"$SCRATCH/install.log" 2>&1 ||
  { cat "$SCRATCH/install.log" >&2; fail "locked: cmake --install failed"; }
find "$locked" -type d -exec chmod a-w {} +
as_a_user_without_rights=()
((EUID != 0)) || as_a_user_without_rights=(setpriv --inh-caps=-all --bounding-set=-all)
status=0
uninstall "$locked" "${as_a_user_without_rights[@]}" || status=$?
find "$locked" -type d -exec chmod u+w {} +
((status != 0)) || { cat "$SCRATCH/uninstall.log" >&2; fail "locked: the uninstall script ended with status 0"; }
while read -r file; do
  grep -Fqx "Cannot remove $locked/$file: Permission denied" "$SCRATCH/uninstall.log" ||
    { cat "$SCRATCH/uninstall.log" >&2; fail "locked: the uninstall script does not name $file"; }
done <<<"$expected"
! grep -F 'Removed' "$SCRATCH/uninstall.log" || fail "locked: the uninstall script says it removed something"
expect_same_lines "locked: files left after the failed uninstall" "$expected" "$(files_under "$locked")"
# Once it may, the same script finishes the job, directories and all.
uninstall "$locked" || { cat "$SCRATCH/uninstall.log" >&2; fail "locked: the second uninstall failed"; }
[[ ! -e "$locked" ]] || fail "locked: $(tree_of "$locked") is left after the second uninstall"
echo "ok: an uninstall that may not remove the files names them all and fails"
