#!/usr/bin/env bash
# The bash completions of both programs, loaded as bash-completion loads them,
# offer the agreed options, directories only after -C and --directory, and the
# three list formats after --format.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need bash bash
framework=/usr/share/bash-completion/bash_completion
need_file "$framework" bash-completion
make_scratch completions

# A game directory with a file and directories whose names start alike.
mkdir -p "$SCRATCH/cwd/games" "$SCRATCH/cwd/game two"
printf 'x' >"$SCRATCH/cwd/game.txt"

# complete PROGRAM LINE: what bash offers at the end of LINE, one per line,
# sorted. The words are split as bash splits them for completion: at blanks,
# and "=" as a word of its own.
complete_line() {
  local program="$1" line="$2"
  (
    cd "$SCRATCH/cwd" || exit 1
    bash --norc --noprofile -c '
      source "$1" || exit 1
      source "$2" || exit 1
      function=$(complete -p "$3" | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
      [[ -n $function ]] || exit 1
      compopt() { :; }
      COMP_LINE=$4
      COMP_POINT=${#COMP_LINE}
      read -ra COMP_WORDS <<<"${COMP_LINE//=/ = }"
      [[ $COMP_LINE == *[\ =] ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMPREPLY=()
      "$function" "$3" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}"
    ' bash "$framework" "$VARNHOLT_SOURCE_DIR/packaging/completions/$program" "$program" "$line"
  ) | sed '/^$/d' | LC_ALL=C sort
}

# Each case: program, the line typed so far, then what must be offered,
# comma-separated.
cases=(
  "daily|daily -|--directory=,--dry-run,--help,--quiet,--version,-C,-h,-n,-q"
  "daily|daily --q|--quiet"
  "daily|daily --d|--directory=,--dry-run"
  "daily|daily -C gam|game two,games"
  "daily|daily --directory=gam|game two,games"
  "daily|daily -C games -|--directory=,--dry-run,--help,--quiet,--version,-C,-h,-n,-q"
  "daily|daily --version |"
  "useredit|useredit -|--apply,--base,--directory=,--dry-run,--format=,--help,--list,--quiet,--rename,--revert,--set,--show,--version,-C,-h,-n,-q"
  "useredit|useredit --apply --format=|csv,json,xlsx"
  "useredit|useredit --apply game|game two,game.txt,games"
  "useredit|useredit --revert --dry|--dry-run"
  "useredit|useredit --list --format=|csv,json,table,xlsx"
  "useredit|useredit --list --format=j|json"
  "useredit|useredit --list --format |csv,json,table,xlsx"
  "useredit|useredit -C gam|game two,games"
  "useredit|useredit --show |"
  "useredit|useredit --set 3 |"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r program line expected <<<"$entry"
  actual="$(complete_line "$program" "$line" | paste -sd, -)"
  expected="$(tr ',' '\n' <<<"$expected" | sed '/^$/d' | LC_ALL=C sort | paste -sd, -)"
  [[ "$actual" == "$expected" ]] || fail "'$line' offers '$actual', not '$expected'"
done
echo "ok: ${#cases[@]} command lines"
