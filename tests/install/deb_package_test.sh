#!/usr/bin/env bash
# `cpack -G DEB` builds a Debian package whose control fields are right and
# which holds exactly the two programs (stripped), their compressed pages,
# their bash completions, the systemd service and timer (the service starting
# /usr/bin/daily), the copyright file, the compressed changelog and the cron,
# logrotate and timer examples; unpacked into a scratch root, the packaged
# programs run, and the packaged daily does a whole day's change-over on a
# small game without a terminal, as under cron.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need dpkg-deb dpkg
need setsid util-linux
need gzip gzip
need readelf binutils
make_scratch deb_package

packaged_deb

# --- control fields -------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
arch="$(dpkg --print-architecture 2>/dev/null || true)"
[[ "$(field Package)" == varnholt-tools ]] || fail "Package is '$(field Package)'"
[[ "$(field Version)" == "$VARNHOLT_VERSION" ]] || fail "Version is '$(field Version)', not $VARNHOLT_VERSION"
[[ -z "$arch" || "$(field Architecture)" == "$arch" ]] || fail "Architecture is '$(field Architecture)', not $arch"
[[ "$(field Section)" == utils ]] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" == "Varnholt tools maintainers <maintainers@users.noreply.c-seed-a4d53fd1.example>" ]] ||
  fail "Maintainer is '$(field Maintainer)'"
depends="$(field Depends)"
for library in libc6 libstdc++6 libcsv3; do
  [[ ", $depends," == *", $library"[\ ,]* ]] || fail "Depends '$depends' does not name $library"
done
[[ "$(basename "$deb")" == "varnholt-tools_${VARNHOLT_VERSION}_$(field Architecture).deb" ]] ||
  fail "the package file is called $(basename "$deb")"

# --- contents ---------------------------------------------------------------
# Regular files in the archive, with their modes and owners.
contents="$(dpkg-deb -c "$deb" | awk '/^-/ { sub(/^\.\//, "", $6); print $1, $2, $6 }' | LC_ALL=C sort -k3)"
expected_contents="$(
  VARNHOLT_BINDIR=bin VARNHOLT_MANDIR=share/man VARNHOLT_DATAROOTDIR=share
  expected_install_files | sed -E 's,^(share/man/man1/.*|.*/changelog)$,\1.gz,' | while read -r file; do
    if [[ "$file" == bin/* ]]; then mode=-rwxr-xr-x; else mode=-rw-r--r--; fi
    printf -- '%s root/root usr/%s\n' "$mode" "$file"
  done
)"
expect_same_lines "files in $(basename "$deb")" "$(LC_ALL=C sort -k3 <<<"$expected_contents")" "$contents"

root="$SCRATCH/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
# Debian's pages are gzip'd without name or time stamp; man reads them as they are.
for page in "${VARNHOLT_PAGES[@]}"; do
  packaged="$root/usr/share/man/man1/$page.gz"
  [[ "$(od -An -tx1 -j4 -N4 "$packaged" | tr -d ' ')" == 00000000 ]] || fail "$page.gz carries a time stamp"
  gzip -dc "$packaged" | cmp -s "$VARNHOLT_SOURCE_DIR/man/$page" - || fail "packaged $page.gz differs from man/$page"
  if command -v man >/dev/null; then
    err="$(MANWIDTH=80 man --warnings -l "$packaged" 2>&1 >/dev/null)" || fail "man cannot show the packaged $page.gz: $err"
    [[ -z "$err" ]] || fail "man warns about the packaged $page.gz: $err"
  fi
done
check_installed_programs "$root/usr/bin"
check_stripped "${VARNHOLT_PROGRAMS[@]/#/$root/usr/bin/}"
VARNHOLT_DATAROOTDIR=share check_documents "$root/usr"
VARNHOLT_BINDIR=bin check_units "$root/usr" /usr
changelog="$root/usr/share/doc/varnholt-tools/changelog.gz"
[[ "$(od -An -tx1 -j4 -N4 "$changelog" | tr -d ' ')" == 00000000 ]] || fail "changelog.gz carries a time stamp"
if command -v dpkg-parsechangelog >/dev/null; then
  [[ "$(gzip -dc "$changelog" | dpkg-parsechangelog -l - -S Version)" == "$VARNHOLT_VERSION" ]] ||
    fail "the changelog's last entry is not version $VARNHOLT_VERSION"
fi
echo "ok: package fields and contents"

# --- the packaged daily at work ---------------------------------------------
# Two players as the game stores them: a 128-byte record each, the name as a
# length byte and its characters at offset 0, TurnsLeft little-endian at 80.
player_record() {
  local name="$1"
  {
    printf "\\$(printf '%03o' "${#name}")%s" "$name"
    head -c $((128 - 1 - ${#name})) /dev/zero
  }
}
game="$SCRATCH/game"
mkdir -p "$game"
{ player_record Aldric; player_record Brenna; } >"$game/Varnholt.dat"
{ printf '\031\000'; head -c 126 /dev/zero; } >"$game/varnholt.sts"  # DailyTurns 25
printf 'A dragon was seen over the northern castles.\n' >"$game/Todays.nws"
cp "$game/Todays.nws" "$SCRATCH/todays-news"

# setsid leaves the terminal behind, as cron runs it: the text goes to stdout.
status=0
(cd "$game" && setsid -w "$root/usr/bin/daily" </dev/null >"$SCRATCH/daily.out" 2>"$SCRATCH/daily.err") || status=$?
out="$(tr -d '\r' <"$SCRATCH/daily.out")"
((status == 0)) || fail "packaged daily exited with status $status: $out $(cat "$SCRATCH/daily.err")"
[[ "$out" == *"User: Aldric"*"User: Brenna"*"Updating News Files."* ]] || fail "packaged daily printed: $out"
for record in 0 1; do
  turns="$(od -An -tx1 -j $((record * 128 + 80)) -N2 "$game/Varnholt.dat" | tr -d ' ')"
  [[ "$turns" == 1900 ]] || fail "record $record holds TurnsLeft bytes $turns, not 19 00"
done
cmp -s "$SCRATCH/todays-news" "$game/YESTDAY.NWS" || fail "YESTDAY.NWS is not a copy of today's news"
[[ ! -e "$game/Todays.nws" ]] || fail "Todays.nws was not erased"
echo "ok: packaged daily ran a day's change-over"
