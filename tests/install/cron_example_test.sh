#!/usr/bin/env bash
# The cron job and the PATH it runs with are the same in the README, the
# manual page of daily and the package's cron.d example; the PATH finds daily
# where either the package or `cmake --install` puts it, the local one first;
# and the logrotate example rotates the log the job writes. Run as cron runs
# it (sh, a bare environment with that PATH, no terminal) on a small game, the
# README's line mails nothing and logs nothing on a good day, on a day
# without news logs the report line and mails nothing, and mails the status
# of every other day the README's table says needs a look.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need setsid util-linux
make_scratch cron_example

# The command of the one line that starts with the schedule "5 0 * * *", with
# USER_FIELDS words after the schedule left out (cron.d lines name a user).
# The manual page folds it to fit its width: lines indented by four blanks
# after it are joined to it, one blank between.
cron_command() {
  local file="$1" user_fields="$2" lines
  lines="$(awk '/^ *5 0 \* \* \* / { job = $0; next }
    job != "" && /^    [^ ]/ { sub(/^ +/, ""); job = job " " $0; next }
    job != "" { print job; job = "" }
    END { if (job != "") print job }' "$file" | sed 's/\\-/-/g')"
  [[ "$(wc -l <<<"$lines")" == 1 && -n "$lines" ]] || fail "$file: not exactly one line starts with '5 0 * * *': $lines"
  awk -v skip=$((5 + user_fields)) '{ for (i = 1; i <= skip; i++) sub(/^ *[^ ]+ +/, ""); print }' <<<"$lines"
}

# The value of the one line that sets PATH.
cron_path() {
  local file="$1" lines
  lines="$(sed -n 's/^ *PATH=//p' "$file")"
  [[ "$(wc -l <<<"$lines")" == 1 && -n "$lines" ]] || fail "$file: not exactly one line sets PATH: $lines"
  printf '%s\n' "$lines"
}

readme="$(cron_command "$VARNHOLT_SOURCE_DIR/README.md" 0)"
page="$(cron_command "$VARNHOLT_SOURCE_DIR/man/daily.1" 0)"
crond="$(cron_command "$VARNHOLT_SOURCE_DIR/packaging/examples/varnholt-daily.cron.d" 1)"
[[ "$readme" == "$page" ]] || fail "README and daily.1 differ: '$readme' / '$page'"
[[ "$readme" == "$crond" ]] || fail "README and the cron.d example differ: '$readme' / '$crond'"
[[ "$readme" == "daily -C "*" --quiet "* ]] || fail "the cron line does not run daily from the PATH with -C and --quiet: $readme"
path="$(cron_path "$VARNHOLT_SOURCE_DIR/README.md")"
for file in man/daily.1 packaging/examples/varnholt-daily.cron.d; do
  [[ "$(cron_path "$VARNHOLT_SOURCE_DIR/$file")" == "$path" ]] ||
    fail "the README's PATH=$path differs from $file's PATH=$(cron_path "$VARNHOLT_SOURCE_DIR/$file")"
done
[[ ":$path:" == *:/usr/local/bin:* && ":${path#*/usr/local/bin}:" == *:/usr/bin:* ]] || fail "PATH=$path does not find daily in /usr/local/bin, then /usr/bin"
log="$(sed -n 's/.*>>\([^ ]*\) 2>&1.*/\1/p' <<<"$readme")"
[[ -n "$log" ]] || fail "no log in the cron line: $readme"
grep -qx "$log {" "$VARNHOLT_SOURCE_DIR/packaging/examples/varnholt-daily.logrotate" ||
  fail "the logrotate example does not rotate $log"
echo "ok: one cron line, logging to $log"

# daily installed under /usr/local, as `cmake --install` puts it: a scratch
# directory takes that place in the PATH.
local_bin="$SCRATCH/usr/local/bin"
mkdir -p "$local_bin"
ln -s "$VARNHOLT_BUILD_DIR/bin/daily" "$local_bin/daily"

# A game of two players as the game stores them: a 128-byte record each.
game="$SCRATCH/srv/varnholt"
mkdir -p "$game"
for name in Aldric Brenna; do
  printf "\\$(printf '%03o' "${#name}")%s" "$name"
  head -c $((128 - 1 - ${#name})) /dev/zero
done >"$game/Varnholt.dat"

# run_job: runs the README's line as cron would, with the game put in; sets
# MAIL to what cron would mail and STATUS.
run_job() {
  local line="${readme//\/srv\/varnholt/"$game"}"
  STATUS=0
  MAIL="$(cd / && setsid -w env -i HOME="$SCRATCH" LOGNAME=game PATH="${path//\/usr\/local\/bin/"$local_bin"}" SHELL=/bin/sh \
    /bin/sh -c "$line" </dev/null 2>&1)" || STATUS=$?
}

printf 'A dragon was seen.\r\n' >"$game/Todays.nws"
run_job
((STATUS == 0)) || fail "a good day: the line ended with status $STATUS: $MAIL"
[[ -z "$MAIL" ]] || fail "a good day: cron would mail '$MAIL'"
[[ -f "$game/daily.log" && ! -s "$game/daily.log" ]] || fail "a good day: the log is missing or holds $(cat "$game/daily.log")"
[[ -f "$game/YESTDAY.NWS" && ! -e "$game/Todays.nws" ]] || fail "a good day: the news was not rotated"
echo "ok: a good day"

run_job
((STATUS == 0)) || fail "a day without news: the line ended with status $STATUS: $MAIL"
[[ -z "$MAIL" ]] || fail "a day without news needs nothing done, yet cron would mail '$MAIL'"
[[ "$(tr -d '\r' <"$game/daily.log")" == "Runtime error 002 at "* ]] ||
  fail "a day without news: the log holds '$(cat "$game/daily.log")'"
echo "ok: a day without news"

# Every status of the README's table of what each means for the day: cron
# mails the status exactly when the table's advice is more than "nothing"
# (0, and 2, a day without news), and "other" (an error number of the
# system's) mails too. A stand-in daily ends with each status in turn.
mapfile -t table < <(sed -n '/^### What each exit status means for the day/,/^#/p' "$VARNHOLT_SOURCE_DIR/README.md" |
  grep -E '^\| ([0-9]|other)')
((${#table[@]} >= 10)) || fail "the README's table of statuses for the day has ${#table[@]} rows"
rm "$local_bin/daily"
printf '#!/bin/sh\nexit "$(cat "%s")"\n' "$SCRATCH/status" >"$local_bin/daily"
chmod +x "$local_bin/daily"
for row in "${table[@]}"; do
  IFS='|' read -r _ statuses _ advice _ <<<"$row"
  statuses="${statuses//other/13}"
  for status in $(grep -oE '[0-9]+' <<<"$statuses"); do
    printf '%s\n' "$status" >"$SCRATCH/status"
    run_job
    if [[ "$advice" == " nothing"* ]]; then
      [[ -z "$MAIL" ]] || fail "status $status needs nothing done, yet cron would mail '$MAIL'"
    else
      [[ "$MAIL" == "daily: exit status $status, see $game/daily.log" ]] ||
        fail "status $status needs a look, yet cron would mail '$MAIL'"
    fi
  done
done
echo "ok: cron mails every status but those the README says need nothing done"
