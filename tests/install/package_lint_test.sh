#!/usr/bin/env bash
# The Debian package passes lintian with no error and no warning, and both
# packaged programs carry the hardening Debian expects: PIE, stack protector,
# fortified functions, read-only relocations and immediate binding. Control
# flow protection is not asked for: Debian 12's C start-up files are built
# without it, so no program linked there can have it. The test leaves
# nothing in $TMPDIR: ctest gives it a directory of its own for that, which
# must be empty at the end.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need dpkg-deb dpkg
need lintian lintian
need hardening-check devscripts
# A sanitizer build is made to find faults, not to ship: its binaries carry
# the sanitizers' run-time instead of the fortified calls a package has.
[[ "${VARNHOLT_SANITIZE:-OFF}" == "OFF" ]] || skip "a sanitizer build is never packaged"
make_scratch package_lint
# Wiped at the start like the scratch directory, so only when it is ctest's.
tmpdir="${TMPDIR:-}"
[[ "$tmpdir" == "$VARNHOLT_SCRATCH_ROOT"/* ]] || fail "TMPDIR is '$tmpdir', not the directory ctest gives this test"
rm -rf "$tmpdir"
mkdir -p "$tmpdir"

packaged_deb

# Every tag at warning level or above, pedantic ones included, fails the
# test, as does a package lintian cannot read; information tags are shown.
tags="$SCRATCH/lintian.txt"
status=0
# lintian leaves files behind in its temporary directory (mldbm-elf-*): it
# gets one in the scratch directory, which goes with it.
mkdir -p "$SCRATCH/lintian-tmp"
TMPDIR="$SCRATCH/lintian-tmp" lintian --no-cfg --fail-on error,warning --display-level '>=pedantic' --info --color never "$deb" \
  >"$tags" 2>"$SCRATCH/lintian.err" || status=$?
grep -v '^N:' "$tags" | sed 's/^/    /'
if ((status != 0)) || grep -Eq '^[EW]: ' "$tags"; then
  grep -v '^N:' "$tags" >&2
  cat "$SCRATCH/lintian.err" >&2
  fail "lintian ended with status $status: errors or warnings, or the package could not be read"
fi
echo "ok: lintian"

root="$SCRATCH/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
for program in "${VARNHOLT_PROGRAMS[@]}"; do
  report="$(hardening-check --nocfprotection "$root/usr/bin/$program" 2>&1)" ||
    { printf '%s\n' "$report" >&2; fail "hardening-check: $program lacks hardening"; }
  printf '%s\n' "$report" | sed 's/^/    /'
done
echo "ok: hardening"

leftovers="$(find "$tmpdir" -mindepth 1)"
[[ -z "$leftovers" ]] || fail "files left in TMPDIR: $leftovers"
rmdir "$tmpdir"
echo "ok: nothing left in TMPDIR"
