#!/usr/bin/env bash
# Ctrl-C in the middle of a firmware update of the demo network's motor controller: the
# sending stops, the exit status is 130 (128 + SIGINT) and the last line says the device is left in its
# bootloader; the progress is plain lines when stderr is not a terminal.
#   interrupt.sh TORVANE_CLI
set -euo pipefail
cli=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "interrupt: $*" >&2; exit 1; }
cd examples
TORVANE_CABLE=sim "$cli" update-fw demo-base.fwb --uid 1A000001 >"$tmp/out" 2>"$tmp/err" &
pid=$!
# Until the data frames go out (the progress lines begin), then Ctrl-C.
for _ in $(seq 1 200); do
  grep -q 'frames (' "$tmp/err" 2>/dev/null && break
  sleep 0.1
done
kill -INT $pid
status=0
wait $pid || status=$?
[ $status -eq 130 ] || fail "exited $status: $(cat "$tmp/err")"
[ ! -s "$tmp/out" ] || fail "stdout: $(cat "$tmp/out")"
tail -1 "$tmp/err" | grep -q 'is left in its bootloader' || fail "last line: $(tail -1 "$tmp/err")"
! grep -q $'\r' "$tmp/err" || fail "a terminal bar on a file"
echo "interrupt: ok"
