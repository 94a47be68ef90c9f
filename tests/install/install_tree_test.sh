#!/usr/bin/env bash
# `cmake --install` puts exactly the two programs and their two manual pages
# under the prefix (no test programs, benchmarks or demo generator), both
# straight into a prefix and staged under DESTDIR as a distribution packager
# does, and the installed programs run.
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
  echo "ok: $name"
}

install_case prefix "$SCRATCH/prefix" ""
install_case destdir /usr "$SCRATCH/stage"
