#!/usr/bin/env bash
# torvane-cli as a script sees it, on the demo network: results on stdout only, the
# console log on stderr with -v and nowhere without it, exit statuses 0, 1 and 2.
#   streams.sh TORVANE_CLI
set -euo pipefail
cli=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "streams: $*" >&2; exit 1; }
export TORVANE_CABLE=sim
cd examples

"$cli" list --seconds 0.5 >"$tmp/out" 2>"$tmp/err" || fail "list exited $?"
[ ! -s "$tmp/err" ] || fail "list wrote on stderr: $(head -3 "$tmp/err")"
head -1 "$tmp/out" | grep -q '^UID ' || fail "list: no header"
[ "$(grep -c '^1A0000' "$tmp/out")" -eq 12 ] || fail "list: not the twelve demo devices"
! grep -q 'Cable event' "$tmp/out" || fail "console log on stdout"

"$cli" -v identify 1A000001 >"$tmp/out" 2>"$tmp/err" || fail "identify -v exited $?"
[ "$(cat "$tmp/out")" = "1A000001: identified" ] || fail "identify -v stdout: $(cat "$tmp/out")"
grep -q '^Cable event:0' "$tmp/err" || fail "-v: no console log on stderr"
grep -q '^identify: answ 21' "$tmp/err" || fail "-v: no answer in the console log"

"$cli" list --json --seconds 0.5 --cable sim | python3 -c '
import json, sys
devices = json.load(sys.stdin)
assert len(devices) == 12, len(devices)
assert all(d["state"] == "live" for d in devices)
' || fail "list --json does not parse"

status=0
"$cli" identify 1A00000G >"$tmp/out" 2>"$tmp/err" || status=$?
[ $status -eq 2 ] || fail "bad UID exited $status"
[ ! -s "$tmp/out" ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "bad UID: not one line on stderr"

status=0
"$cli" --cable nonsense list >"$tmp/out" 2>"$tmp/err" || status=$?
[ $status -eq 2 ] || fail "bad --cable exited $status"

"$cli" --version | grep -q '^torvane-cli 1\.22$' || fail "--version"
echo "streams: ok"
