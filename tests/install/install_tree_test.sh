#!/usr/bin/env bash
# `cmake --install` puts exactly the two programs, their two manual pages,
# their bash completions and the documents (licence, changelog, cron and
# logrotate examples) under the prefix (no test programs, benchmarks or demo
# generator), both straight into a prefix and staged under DESTDIR as a
# distribution packager does, and the installed programs run. The uninstall
# script then takes away exactly those files from each prefix, after any
# number of installs anywhere.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake cmake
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
  check_documents "$root"
  echo "ok: $name"
}

# uninstall_case NAME PREFIX DESTDIR: removes the tools from DESTDIR/PREFIX,
# where a file of someone else's waits beside them in every directory.
uninstall_case() {
  local name="$1" prefix="$2" destdir="$3" root log file
  root="$destdir$prefix"
  log="$SCRATCH/$name-uninstall.log"
  local -a others=("$VARNHOLT_BINDIR/other-tool" "$VARNHOLT_MANDIR/man1/other-tool.1" "$VARNHOLT_COMPLETIONSDIR/other-tool")
  for file in "${others[@]}"; do printf 'not ours\n' >"$root/$file"; done
  DESTDIR="$destdir" cmake -D PREFIX="$prefix" -P "$VARNHOLT_BUILD_DIR/varnholt-uninstall.cmake" >"$log" 2>&1 ||
    { cat "$log" >&2; fail "$name: the uninstall script failed"; }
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
