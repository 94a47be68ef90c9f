#!/usr/bin/env bash
# The systemd service and timer that `cmake --install` puts in place:
# systemd-analyze verify finds nothing to say about either, nor about the
# timer with the example drop-in that moves its time; the service rates at
# most 2.0 with systemd-analyze security, the figure the README gives; the
# timer fires at 00:05 and catches up on a missed day. The service's
# ExecStart, run as the unit runs it (root with only the capabilities the
# unit keeps, no new privileges, no terminal, the unit's umask and a bare
# environment) on a sample game owned by another account, gives every player
# the day's turns as that account and ends 0, and a day without news ends
# with a status the unit counts as success. Traced, daily makes no system
# call the unit's filter refuses (but those the system refuses anyway) and
# opens no socket but a local one.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake cmake
need systemd-analyze systemd
need setpriv util-linux
need setsid util-linux
make_demo="$VARNHOLT_BUILD_DIR/bin/make_demo"
need_file "$make_demo" "the tree's own tools/ (build the make_demo target)"
make_scratch systemd_units

prefix="$SCRATCH/prefix"
cmake --install "$VARNHOLT_BUILD_DIR" --prefix "$prefix" >"$SCRATCH/install.log" 2>&1 ||
  { cat "$SCRATCH/install.log" >&2; fail "cmake --install failed"; }
units="$prefix/$VARNHOLT_UNITDIR"
service="$units/varnholt-daily@.service"
timer="$units/varnholt-daily@.timer"
instance=srv-varnholt

# values FILE KEY: the values KEY= takes in FILE, one a line, in order.
values() {
  sed -n "s/^$2=//p" "$1"
}

# --- verify, with and without the drop-in ------------------------------------
# Documentation=man:daily(1) is checked with man, which must find the
# installed page; the drop-in sits where an administrator puts it.
etc="$SCRATCH/etc/systemd/system"
mkdir -p "$etc/varnholt-daily@$instance.timer.d"
# analyze_verify WHAT UNIT...: systemd-analyze verify must succeed silently.
analyze_verify() {
  local what="$1" out
  shift
  out="$(SYSTEMD_UNIT_PATH="$etc:$units:" MANPATH="$prefix/$VARNHOLT_MANDIR" systemd-analyze verify "$@" 2>&1)" ||
    fail "$what: systemd-analyze verify failed: $out"
  [[ -z "$out" ]] || fail "$what: systemd-analyze verify says: $out"
}
analyze_verify "the units" "varnholt-daily@$instance.service" "varnholt-daily@$instance.timer"
cp "$prefix/$VARNHOLT_DOCDIR/examples/varnholt-daily-time.conf" "$etc/varnholt-daily@$instance.timer.d/time.conf"
analyze_verify "the timer with the time drop-in" "varnholt-daily@$instance.timer"
echo "ok: systemd-analyze verify"

# --- the schedule ------------------------------------------------------------
# calendar SPEC: systemd's normalized form of an OnCalendar= value.
calendar() {
  systemd-analyze calendar "$1" | sed -n 's/^ *Normalized form: //p'
}
[[ "$(values "$timer" OnCalendar)" == "*-*-* 00:05:00" && "$(calendar "*-*-* 00:05:00")" == "*-*-* 00:05:00" ]] ||
  fail "the timer does not fire daily at 00:05: $(values "$timer" OnCalendar)"
[[ "$(values "$timer" Persistent)" == true ]] || fail "the timer does not make up a missed day (Persistent=true)"
mapfile -t drop_in < <(values "$etc/varnholt-daily@$instance.timer.d/time.conf" OnCalendar)
[[ ${#drop_in[@]} == 2 && -z "${drop_in[0]}" && -n "$(calendar "${drop_in[1]}")" ]] ||
  fail "the drop-in does not replace the time with one of its own: ${drop_in[*]}"
echo "ok: 00:05 daily, missed days made up; the drop-in moves it to ${drop_in[1]}"

# --- the security rating -----------------------------------------------------
rating="$(systemd-analyze security --offline=yes "$units/varnholt-daily@$instance.service" 2>&1 |
  sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p')"
[[ -n "$rating" ]] || fail "systemd-analyze security gave no overall exposure level"
awk -v r="$rating" 'BEGIN { exit !(r <= 2.0) }' || fail "the service rates $rating, above 2.0"
readme_rating="$(sed -n 's/.*rates the service \([0-9.]*\) .*/\1/p' "$VARNHOLT_SOURCE_DIR/README.md")"
[[ "$readme_rating" == "$rating" ]] || fail "the README gives the service's rating as '$readme_rating', systemd-analyze $rating"
echo "ok: systemd-analyze security rates the service $rating"

# --- ExecStart as the unit runs it ---------------------------------------------
# The command line of the installed service: its quoted program (\\, \" and
# %% undone) and the words after it, with %f the game's directory.
exec_start="$(values "$service" ExecStart)"
quoted_program='^"(([^"\\]|\\.)*)" (.*)$'
[[ "$exec_start" =~ $quoted_program ]] || fail "ExecStart is not a quoted program and its arguments: $exec_start"
program="${BASH_REMATCH[1]}"
program="${program//\\\"/\"}"
program="${program//\\\\/\\}"
program="${program//%%/%}"
read -ra arguments <<<"${BASH_REMATCH[3]}"
[[ "$program" == "$prefix/$VARNHOLT_BINDIR/daily" ]] || fail "ExecStart runs $program, not the installed daily"

# The account of the game: as root, another one (nobody); otherwise our own.
owner="$(id -u)"
as_the_unit=(setpriv --no-new-privs)
if ((EUID == 0)); then
  owner=65534
  caps="$(values "$service" CapabilityBoundingSet | tr 'A-Z ' 'a-z\n' | sed -n 's/^cap_/+/p' | paste -sd, -)"
  as_the_unit+=(--inh-caps=-all "--bounding-set=-all${caps:+,$caps}")
fi
umask="$(values "$service" UMask)"

# new_game NAME: a fresh sample game in $SCRATCH/NAME owned by the owner; its
# directory on stdout.
new_game() {
  local game="$SCRATCH/$1"
  "$make_demo" "$game" >/dev/null || fail "make_demo failed"
  ((EUID != 0)) || chown -R "$owner" "$game"
  printf '%s\n' "$game"
}

# run_unit GAME [WRAPPER...]: runs ExecStart on GAME as the unit does, after
# WRAPPER; sets STATUS and OUT (what the journal would get).
run_unit() {
  local game="$1" argument
  shift
  local -a command=("$program")
  for argument in "${arguments[@]}"; do command+=("${argument//%f/$game}"); done
  STATUS=0
  OUT="$(cd / && umask "$umask" && setsid -w "${as_the_unit[@]}" env -i PATH=/usr/bin:/bin "$@" "${command[@]}" </dev/null 2>&1)" ||
    STATUS=$?
}

game="$(new_game game)"
cp "$game/Todays.nws" "$SCRATCH/todays-news"
# Made anew, yesterday's news belongs to whoever daily worked as.
rm "$game/YESTDAY.NWS"
run_unit "$game"
((STATUS == 0)) || fail "a good day: ExecStart ended with status $STATUS: $OUT"
[[ -z "$OUT" ]] || fail "a good day: ExecStart wrote '$OUT'"
# make_demo's settings give 20 turns a day; TurnsLeft is bytes 80-81 of a record.
records=$(($(stat -c %s "$game/Varnholt.dat") / 128))
((records > 0)) || fail "make_demo wrote no players"
for ((record = 0; record < records; record++)); do
  turns="$(od -An -tx1 -j $((record * 128 + 80)) -N2 "$game/Varnholt.dat" | tr -d ' ')"
  [[ "$turns" == 1400 ]] || fail "a good day: record $record holds TurnsLeft bytes $turns, not 14 00"
done
cmp -s "$SCRATCH/todays-news" "$game/YESTDAY.NWS" || fail "a good day: YESTDAY.NWS is not a copy of today's news"
[[ ! -e "$game/Todays.nws" ]] || fail "a good day: Todays.nws was not erased"
[[ "$(stat -c %u "$game/YESTDAY.NWS")" == "$owner" ]] || fail "a good day: YESTDAY.NWS does not belong to the game's account"
echo "ok: ExecStart gave $records players their turns as user $owner"

run_unit "$game"
[[ " $(values "$service" SuccessExitStatus | paste -sd' ' -) " == *" $STATUS "* ]] ||
  fail "a day without news ended with status $STATUS, which the unit counts as a failure: $OUT"
[[ "$(tr -d '\r' <<<"$OUT")" == "Runtime error 002 at "* ]] || fail "a day without news: the journal would get '$OUT'"
echo "ok: a day without news, status $STATUS, counts as success"

# --- the system call filter ----------------------------------------------------
if ! command -v strace >/dev/null; then
  echo "note: strace is not installed (Debian package strace); the system call filter is not checked"
  exit 0
fi

# Every group systemd knows, as "@group member" lines (a member may be a group).
systemd-analyze syscall-filter 2>/dev/null |
  awk '/^@/ { group = $1; next } /^    [^#]/ { print group, $1 }' >"$SCRATCH/groups"
[[ -s "$SCRATCH/groups" ]] || fail "systemd-analyze syscall-filter lists no groups"

# expand NAME...: the system calls NAME stands for, a call or an @group, one
# a line.
expand() {
  local name
  local -a members
  for name in "$@"; do
    if [[ "$name" != @* ]]; then
      printf '%s\n' "$name"
      continue
    fi
    mapfile -t members < <(awk -v group="$name" '$1 == group { print $2 }' "$SCRATCH/groups")
    ((${#members[@]} > 0)) || fail "the unit's filter names $name, a group systemd does not know"
    expand "${members[@]}"
  done
}

# The calls the unit allows: an allow list begun by the first
# SystemCallFilter=, a ~ line taking calls away, a later plain line adding.
allowed=""
while read -r line; do
  if [[ "$line" == "~"* ]]; then
    read -ra names <<<"${line#\~}"
    allowed="$(comm -23 <(printf '%s\n' "$allowed") <(expand "${names[@]}" | LC_ALL=C sort -u))"
  else
    read -ra names <<<"$line"
    allowed="$( { printf '%s\n' "$allowed"; expand "${names[@]}"; } | sed '/^$/d' | LC_ALL=C sort -u)"
  fi
done < <(values "$service" SystemCallFilter)
[[ -n "$allowed" ]] || fail "the service has no system call allow list"

traced="$(new_game traced)"
trace="$SCRATCH/trace"
# A good day, then a day without news: the calls of both ways to end.
for day in 1 2; do
  run_unit "$traced" strace -f -qq -o "$trace.$day"
  [[ -s "$trace.$day" ]] || skip "strace cannot trace here: $OUT"
done
# A call the system refused with EPERM anyway (fchown of a news file whose
# group the owner is not in) is refused by the filter the same way.
calls="$(cat "$trace".* | grep -v ' = -1 EPERM ' | sed -n 's/^[0-9]* *\([a-z_0-9]*\)(.*/\1/p' | LC_ALL=C sort -u)"
refused="$(comm -23 <(printf '%s\n' "$calls") <(printf '%s\n' "$allowed"))"
[[ -z "$refused" ]] || fail "daily makes system calls the unit's filter refuses: $(paste -sd' ' - <<<"$refused")"
families="$(cat "$trace".* | sed -n 's/^[0-9]* *socket(\([A-Z_0-9]*\),.*/\1/p' | LC_ALL=C sort -u)"
allowed_families=" $(values "$service" RestrictAddressFamilies | paste -sd' ' -) "
for family in $families; do
  [[ "$allowed_families" == *" $family "* ]] || fail "daily opens a $family socket, which the unit refuses"
done
echo "ok: daily's $(wc -l <<<"$calls") system calls pass the unit's filter"
