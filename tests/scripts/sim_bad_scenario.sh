#!/bin/sh
# A bad simulated-network scenario stops torvane before anything else with status 2 and
# one line naming the file, the line and the key.
set -u
torvane="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '[network]\nseed = 3\ncables = 9\n' > "$dir/bad.ini"
TORVANE_CABLE="sim:$dir/bad.ini" "$torvane" > "$dir/out" 2> "$dir/err"
rc=$?
fail() { echo "$1"; exit 1; }
[ "$rc" -eq 2 ] || fail "exit status $rc, expected 2"
[ "$(cat "$dir/err")" = "sim: $dir/bad.ini:3: cables: value out of range (1 to 4)" ] ||
    fail "stderr: $(cat "$dir/err")"
[ ! -s "$dir/out" ] || fail "console output before the exit: $(cat "$dir/out")"
TORVANE_CABLE="sim:$dir/missing.ini" "$torvane" > "$dir/out" 2> "$dir/err"
rc=$?
[ "$rc" -eq 2 ] || fail "exit status $rc for a missing file, expected 2"
[ "$(cat "$dir/err")" = "sim: cannot read scenario $dir/missing.ini: No such file or directory" ] || fail "stderr: $(cat "$dir/err")"
exit 0
