# shellcheck shell=bash
# Shared by the install tests; sourced, never run. CTest passes the build
# facts in the environment (see CMakeLists.txt here).
set -euo pipefail

: "${VARNHOLT_BUILD_DIR:?run this through ctest}"
: "${VARNHOLT_SOURCE_DIR:?run this through ctest}"
: "${VARNHOLT_VERSION:?run this through ctest}"
: "${VARNHOLT_BINDIR:?run this through ctest}"
: "${VARNHOLT_MANDIR:?run this through ctest}"
: "${VARNHOLT_DATAROOTDIR:?run this through ctest}"
: "${VARNHOLT_SCRATCH_ROOT:?run this through ctest}"

readonly VARNHOLT_PROGRAMS=(daily useredit)
readonly VARNHOLT_PAGES=(daily.1 useredit.1)
# Under the prefix, as installed; the package has them under usr/share.
VARNHOLT_DOCDIR="$VARNHOLT_DATAROOTDIR/doc/varnholt-tools"
VARNHOLT_COMPLETIONSDIR="$VARNHOLT_DATAROOTDIR/bash-completion/completions"
readonly VARNHOLT_EXAMPLES=(varnholt-daily.cron.d varnholt-daily.logrotate varnholt-daily-time.conf)
# The systemd units, under the prefix: systemd reads /usr/lib/systemd/system
# and /usr/local/lib/systemd/system.
readonly VARNHOLT_UNITDIR=lib/systemd/system
readonly VARNHOLT_UNITS=(varnholt-daily@.service varnholt-daily@.timer)

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

# Status 77 is the tests' SKIP_RETURN_CODE.
skip() {
  printf 'SKIP: %s\n' "$*"
  exit 77
}

# need TOOL PACKAGE: skips the test when TOOL is missing.
need() {
  command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed (Debian package $2)"
}

# Makes an empty scratch directory for this test and sets SCRATCH to it. It is
# removed when the test passes and kept after a failure. It lies under /tmp,
# not in the build tree: run as root, the tools refuse a game's directory below
# one that others may write, and a checkout may lie anywhere. Every user may
# enter it, as the tests that run a tool as the game's account need.
make_scratch() {
  SCRATCH="$(mktemp -d "/tmp/varnholt-$1.XXXXXX")"
  chmod 0755 "$SCRATCH"
  trap 'status=$?; if ((status == 0)); then rm -rf "$SCRATCH"; else echo "scratch kept: $SCRATCH" >&2; fi' EXIT
}

# The files (not directories) under DIR, as paths relative to it, sorted.
files_under() {
  (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
}

# expect_same_lines WHAT EXPECTED ACTUAL: fails with a diff when they differ.
expect_same_lines() {
  local what="$1" expected="$2" actual="$3"
  if [[ "$expected" != "$actual" ]]; then
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2 || true
    fail "$what: expected lines (<) differ from actual (>)"
  fi
}

# Where Install.PackageBuilds leaves the one package the package tests read.
VARNHOLT_PACKAGE_DIR="$VARNHOLT_SCRATCH_ROOT/package"

# Builds the Debian package with cpack into $VARNHOLT_PACKAGE_DIR, made anew.
build_package() {
  local log="$VARNHOLT_SCRATCH_ROOT/cpack.log"
  rm -rf "$VARNHOLT_PACKAGE_DIR"
  mkdir -p "$VARNHOLT_PACKAGE_DIR"
  cpack -G DEB --config "$VARNHOLT_BUILD_DIR/CPackConfig.cmake" -B "$VARNHOLT_PACKAGE_DIR" >"$log" 2>&1 ||
    { cat "$log" >&2; fail "cpack -G DEB failed"; }
  packaged_deb
}

# Sets deb to the package build_package made; cpack must have made exactly one.
packaged_deb() {
  local debs
  shopt -s nullglob
  debs=("$VARNHOLT_PACKAGE_DIR"/*.deb)
  shopt -u nullglob
  ((${#debs[@]} == 1)) || fail "cpack made ${#debs[@]} .deb files, not 1: $(ls "$VARNHOLT_PACKAGE_DIR" 2>&1)"
  # shellcheck disable=SC2034  # read by the test that sources this file
  deb="${debs[0]}"
}

# need_file PATH PACKAGE: skips the test when PATH does not exist.
need_file() {
  [[ -e "$1" ]] || skip "$1 is missing (Debian package $2)"
}

# The file list an install of the tools must produce under its prefix; the
# package holds the same, with the pages and the changelog gzip'd.
expected_install_files() {
  local program page example unit
  {
    for program in "${VARNHOLT_PROGRAMS[@]}"; do
      printf '%s/%s\n' "$VARNHOLT_BINDIR" "$program" "$VARNHOLT_COMPLETIONSDIR" "$program"
    done
    for page in "${VARNHOLT_PAGES[@]}"; do printf '%s/man1/%s\n' "$VARNHOLT_MANDIR" "$page"; done
    for example in "${VARNHOLT_EXAMPLES[@]}"; do printf '%s/examples/%s\n' "$VARNHOLT_DOCDIR" "$example"; done
    for unit in "${VARNHOLT_UNITS[@]}"; do printf '%s/%s\n' "$VARNHOLT_UNITDIR" "$unit"; done
    printf '%s/%s\n' "$VARNHOLT_DOCDIR" copyright "$VARNHOLT_DOCDIR" changelog
  } | LC_ALL=C sort
}

# check_documents ROOT: the licence, changelog and examples under ROOT (a
# prefix) are the tree's own; the changelog may be gzip'd as Debian ships it.
check_documents() {
  local root="$1" doc example changelog
  doc="$root/$VARNHOLT_DOCDIR"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
    fail "$doc/copyright is not in the machine-readable format"
  grep -qx 'Copyright: 2026 The Varnholt tools authors' "$doc/copyright" || fail "$doc/copyright names another holder"
  # The licence text, indented by one blank, with " ." for an empty line.
  diff <(sed -n '/^Permission/,$p' "$VARNHOLT_SOURCE_DIR/LICENSE") \
    <(sed -n '/^License: Expat$/,$p' "$doc/copyright" | sed '1,2d' | sed -n '/^ Permission/,$p' | sed 's/^ \.$//; s/^ //') >&2 ||
    fail "$doc/copyright does not carry the text of LICENSE"
  for example in "${VARNHOLT_EXAMPLES[@]}"; do
    cmp -s "$VARNHOLT_SOURCE_DIR/packaging/examples/$example" "$doc/examples/$example" ||
      fail "$doc/examples/$example differs from packaging/examples/$example"
  done
  changelog="$doc/changelog"
  if [[ -e "$changelog.gz" ]]; then
    gzip -dc "$changelog.gz" | cmp -s "$VARNHOLT_SOURCE_DIR/packaging/changelog" - || fail "$changelog.gz differs from packaging/changelog"
  else
    cmp -s "$VARNHOLT_SOURCE_DIR/packaging/changelog" "$changelog" || fail "$changelog differs from packaging/changelog"
  fi
}

# check_installed_programs BINDIR: the programs there answer --version and
# --help as an operator sees them.
check_installed_programs() {
  local bindir="$1" program out
  for program in "${VARNHOLT_PROGRAMS[@]}"; do
    out="$("$bindir/$program" --version </dev/null)" || fail "$program --version exited with status $?"
    [[ "$out" == "$program $VARNHOLT_VERSION" ]] || fail "$program --version printed '$out', not '$program $VARNHOLT_VERSION'"
    out="$("$bindir/$program" --help </dev/null)" || fail "$program --help exited with status $?"
    [[ "$out" == *Varnholt.dat* ]] || fail "$program --help does not mention Varnholt.dat: $out"
  done
}

# check_units ROOT PREFIX: the units under ROOT (PREFIX, staged or not) are
# the tree's own, the service starting the daily installed under PREFIX.
check_units() {
  local units="$1/$VARNHOLT_UNITDIR" daily="$2/$VARNHOLT_BINDIR/daily" template
  cmp -s "$VARNHOLT_SOURCE_DIR/packaging/systemd/varnholt-daily@.timer" "$units/varnholt-daily@.timer" ||
    fail "$units/varnholt-daily@.timer differs from packaging/systemd/varnholt-daily@.timer"
  # The path as a unit file quotes it: \ and " escaped, % doubled.
  daily="${daily//\\/\\\\}"
  daily="${daily//\"/\\\"}"
  daily="${daily//%/%%}"
  template="$(cat "$VARNHOLT_SOURCE_DIR/packaging/systemd/varnholt-daily@.service.in")"
  expect_same_lines "$units/varnholt-daily@.service against its template" \
    "${template//@VARNHOLT_DAILY@/"$daily"}" "$(cat "$units/varnholt-daily@.service")"
}

# check_stripped PROGRAM...: each carries no symbol table and no debugging
# information, as an operator's programs should.
check_stripped() {
  local program sections
  for program in "$@"; do
    sections="$(readelf --section-headers --wide "$program")" || fail "readelf cannot read $program"
    if grep -Eq ' \.(symtab|debug_[a-z]+) ' <<<"$sections"; then
      fail "$program is not stripped: $(grep -Eo ' \.(symtab|debug_[a-z]+) ' <<<"$sections" | paste -sd, -)"
    fi
  done
}
