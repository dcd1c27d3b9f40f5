#!/usr/bin/env bash
# The README's torvane-cli examples run as printed from the source tree on the simulated
# network, and the JSON of list and watch validates against dist/torvane-cli.schema.json.
#   readme.sh TORVANE_CLI   (run in the source tree)
set -euo pipefail
cli=$(realpath "$1")
tree=$(pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "readme: $*" >&2; exit 1; }
mkdir "$tmp/bin" "$tmp/run"
ln -s "$cli" "$tmp/bin/torvane-cli"
cp -r "$tree/examples" "$tmp/run/examples"

# The indented blocks of the section on torvane-cli, each one script.
awk -v out="$tmp/block" '
  /^## / { inside = ($0 ~ /^## Without the window: torvane-cli/) }
  inside && /^    / { if (!open) { n++; open = 1 } print substr($0, 5) > (out n ".sh"); next }
  inside && !/^    / && open && $0 != "" { open = 0 }
' "$tree/README.md"
blocks=("$tmp"/block*.sh)
[ ${#blocks[@]} -ge 3 ] || fail "found ${#blocks[@]} examples in the README"
for b in "${blocks[@]}"; do
  status=0
  (cd "$tmp/run" && PATH="$tmp/bin:$PATH" TORVANE_CABLE=sim bash -euo pipefail "$b") \
    >"$tmp/out" 2>"$tmp/err" || status=$?
  [ $status -eq 0 ] || fail "$(cat "$b") exited $status: $(tail -3 "$tmp/err")"
  ! grep -q 'not updated' "$tmp/out" || fail "$(cat "$b"): $(cat "$tmp/out")"
done
[ -s "$tmp/run/rig-inventory.json" ] || fail "no rig-inventory.json"
grep -q '^\[DEV_MC\]' "$tmp/run/hoist.dev" || fail "no hoist.dev"

# list and watch against the schema, on the demo network and the arena.
cd "$tmp/run"
TORVANE_CABLE=sim "$cli" list --json >"$tmp/demo.json"
TORVANE_CABLE=sim:examples/arena.ini "$cli" list --json --seconds 1 >"$tmp/arena.json"
status=0
TORVANE_CABLE=sim timeout --preserve-status -s INT 3 "$cli" watch --json >"$tmp/watch.jsonl" || status=$?
[ $status -eq 130 ] || fail "watch exited $status"
python3 - "$tree/dist/torvane-cli.schema.json" "$tmp/demo.json" "$tmp/arena.json" \
  "$tmp/watch.jsonl" <<'PY'
import json, sys
from jsonschema import Draft202012Validator

schema = json.load(open(sys.argv[1]))
Draft202012Validator.check_schema(schema)
listing = Draft202012Validator(schema)
event = Draft202012Validator({"$ref": "#/$defs/watchEvent", "$defs": schema["$defs"]})
for name in sys.argv[2:4]:
    devices = json.load(open(name))
    assert len(devices) >= 12, (name, len(devices))
    for e in listing.iter_errors(devices):
        sys.exit(f"{name}: {e.json_path}: {e.message}")
lines = open(sys.argv[4]).read().splitlines()
assert len(lines) >= 12, len(lines)
for line in lines:
    for e in event.iter_errors(json.loads(line)):
        sys.exit(f"watch: {e.json_path}: {e.message}")
PY
echo "readme: ok"
