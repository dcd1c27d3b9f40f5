#!/usr/bin/env bash
# The bash completion of torvane-cli as bash runs it: each line of the table is split into
# COMP_WORDS the way bash splits it (COMP_WORDBREAKS: "--cable=s" is three words), the
# completion function runs, and its COMPREPLY must be the expected words.
#   completion.sh TORVANE_CLI   (the program is not needed; the source tree is the folder)
set -uo pipefail
tree=$(pwd)
fail=0
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
source "$tree/dist/torvane-cli.bash-completion"
# compopt works only inside a completion bash started itself; its options are not checked.
compopt() { :; }

[ "$(complete -p torvane-cli)" = "complete -F _torvane_cli torvane-cli" ] ||
  { echo "completion: not registered: $(complete -p torvane-cli 2>&1)"; exit 1; }

# Splits $1 (the cursor at its end) into COMP_WORDS as bash does, and sets the rest.
split_line() {
  local line=$1 word="" c i
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == " " ]]; then
      [[ -n $word ]] && COMP_WORDS+=("$word")
      word=""
    elif [[ $COMP_WORDBREAKS == *"$c"* ]]; then
      [[ -n $word ]] && COMP_WORDS+=("$word")
      COMP_WORDS+=("$c")
      word=""
    else
      word+=$c
    fi
  done
  COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
}

# line | the words COMPREPLY must hold (sorted, blank-separated)
cases=$(cat <<'TABLE'
torvane-cli --cable=s|sim sim:
torvane-cli --cable s|sim sim:
torvane-cli --cable=t|tty:
torvane-cli --cable=|ftdi replay: sim sim: tty:
torvane-cli --cable=sim |brand identify learn list new-uid setup test-relay update-fw watch
torvane-cli --cable=sim l|learn list
torvane-cli --cable sim l|learn list
torvane-cli --cable=sim:examples/ar|examples/arena.ini
torvane-cli --cable sim:examples/dem|examples/demo-base.fwb
torvane-cli --ca|--cable=
torvane-cli --seconds=|
torvane-cli --cable=sim list --s|--seconds= --serial=
torvane-cli update-fw --j|--json
torvane-cli setup |load save
torvane-cli --cable=sim setup l|load
torvane-cli brand 1A000001 V|VORNA
torvane-cli brand --any|--any-brand
TABLE
)
while IFS='|' read -r line expected; do
  split_line "$line"
  COMPREPLY=()
  _torvane_cli torvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$expected" ]; then
    echo "completion: \"$line\": got \"$got\", expected \"$expected\""
    fail=1
  fi
done <<<"$cases"
[ $fail -eq 0 ] && echo "completion: ok"
exit $fail
