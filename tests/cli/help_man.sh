#!/usr/bin/env bash
# Per-command help and the man page stay in step: every command of --help has its own
# help (usage, example), the man page describes it, and the man page's examples are the
# commands' examples, no more and no fewer.
#   help_man.sh TORVANE_CLI   (run in the source tree)
set -euo pipefail
cli=$(realpath "$1")
fail() { echo "help_man: $*" >&2; exit 1; }
# The page as text: troff's escapes and quotes out.
man=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/"//g' dist/torvane-cli.1.in)
examples=$(awk '/^\.SH EXAMPLES/ {on = 1; next} /^\.SH/ {on = 0} on && /^torvane-cli / {print}' \
  <<<"$man" | sort)
commands=$("$cli" --help | awk '/^Commands:/ {on = 1; next} on && /^  [a-z]/ {print $1 ($1 == "setup" ? " " $2 : "")} on && /^$/ {exit}')
[ "$(wc -l <<<"$commands")" -ge 10 ] || fail "commands in --help: $commands"
helped=""
while read -r command; do
  # shellcheck disable=SC2086
  help=$("$cli" $command --help) || fail "$command --help exited $?"
  usage=$(sed -n 's/^Usage: torvane-cli \[OPTION...\] //p' <<<"$help")
  [ "${usage%% [A-Z[]*}" = "$command" ] || fail "$command --help: usage \"$usage\""
  example=$(grep -A1 '^Example:' <<<"$help" | tail -1 | sed 's/^  //')
  [[ $example == "torvane-cli $command"* ]] || fail "$command --help: example \"$example\""
  helped+="$example"$'\n'
  # The page's entry for the command: a tagged paragraph that starts with its name.
  grep -q "^\.BI\? $command\b" <<<"$man" || grep -q "^\.BI $command " <<<"$man" ||
    fail "the man page has no entry for $command"
  for option in $(grep -o -- '--[a-z-]*' <<<"$usage" || true); do
    grep -q -- "$option" <<<"$man" || fail "the man page does not name $option of $command"
  done
done <<<"$commands"
helped=$(sed '/^$/d' <<<"$helped" | sort)
[ "$helped" = "$examples" ] ||
  fail "examples differ: help:"$'\n'"$helped"$'\n'"man page:"$'\n'"$examples"
echo "help_man: ok"
