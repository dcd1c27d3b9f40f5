#!/bin/sh
# pcapng captures of the demo network through torvane-cli, read back by tshark: the file
# alone, then with dist/torvane.lua. Every frame decodes without a malformed packet or a
# Lua error; the UIDs and item values tshark reports are those of the CLI's own list
# --json of the same run; identify's request and answer are linked; the update's data
# frames come in order; a damaged frame shows the expert warning.
set -u
cli="$1"
lua="$(cd "$(dirname "$0")/../.." && pwd)/dist/torvane.lua"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $1"; exit 1; }
command -v tshark >/dev/null || fail "tshark is not installed (scripts/install-deps.sh installs it)"

# tshark with the dissector; complains about running as root on stderr, nothing else.
dissect() {
    tshark -X lua_script:"$lua" "$@" 2> "$dir/tshark.err"
    rc=$?
    grep -v 'Running as user "root"' "$dir/tshark.err" | grep . && fail "tshark said the above"
    return $rc
}

# Each file: readable without the dissector, and every frame decoded cleanly with it.
check_file() {
    tshark -r "$1" > /dev/null 2> "$dir/plain.err" || fail "tshark -r $1: $(cat "$dir/plain.err")"
    grep -v 'Running as user "root"' "$dir/plain.err" | grep . && fail "tshark -r $1 complained"
    dissect -2 -r "$1" -V > "$dir/verbose" || fail "tshark -V $1"
    grep -m 3 -E "Malformed Packet|Lua Error|Dissector bug" "$dir/verbose" && fail "$1 does not decode cleanly"
    [ "$(dissect -r "$1" -Y "!torvane" | wc -l)" -eq 0 ] || fail "$1 has packets the dissector left alone"
}

# 1. A list run: tshark's view of each device equals the CLI's JSON.
TORVANE_CAPTURE="$dir/list.pcapng" "$cli" --cable sim list --seconds 2 --json > "$dir/list.json" ||
    fail "list"
check_file "$dir/list.pcapng"
[ "$(stat -c %a "$dir/list.pcapng")" = 600 ] || fail "capture mode $(stat -c %a "$dir/list.pcapng")"
dissect -r "$dir/list.pcapng" -Y "torvane.src == 0x1A000001" > "$dir/hoist" || fail "filter by source"
grep -q "Status 1A000001 HOIST1 mode STANDALONE" "$dir/hoist" || fail "HOIST1's status: $(head -3 "$dir/hoist")"
dissect -r "$dir/list.pcapng" -Y "torvane.class == 1 && torvane.checksum.status == 1" -T fields \
    -E occurrence=l -e torvane.src -e torvane.type -e torvane.mode -e torvane.submode \
    -e torvane.error -e torvane.name -E occurrence=a -E aggregator=, -e torvane.link.uid \
    > "$dir/status.tsv" || fail "fields"
python3 - "$dir/list.json" "$dir/status.tsv" <<'EOF' || fail "tshark and list --json differ"
import json, sys
cli = {d["uid"]: d for d in json.load(open(sys.argv[1]))}
seen = {}
for line in open(sys.argv[2]):
    src, typ, mode, sub, err, name, links = (line.rstrip("\n").split("\t") + [""] * 7)[:7]
    uid = "%08X" % int(src, 16)
    last = seen.setdefault(uid, {})
    # A status need not carry every item: the device table keeps the last one seen.
    for key, value in (("type", typ), ("mode", mode), ("submode", sub), ("error", err),
                       ("name", name)):
        if value:
            last[key] = value
    last["links"] = ["%08X" % int(u, 16) for u in links.split(",") if u]
bad = []
if sorted(seen) != sorted(cli):
    bad.append("UIDs: tshark %s, cli %s" % (sorted(seen), sorted(cli)))
for uid, d in cli.items():
    t = seen.get(uid, {})
    want = {"type": int(d["type"], 16), "mode": d["mode"], "submode": d["submode"],
            "error": d["error_word"], "name": d["name"] or "", "links": d["links"]}
    got = {"type": int(t.get("type", "-1"), 16), "mode": int(t.get("mode", "-1")),
           "submode": int(t.get("submode", "0")), "error": int(t.get("error", "0"), 16),
           "name": t.get("name", ""), "links": t.get("links", [])}
    for key in want:
        if want[key] != got[key]:
            bad.append("%s %s: tshark %r, cli %r" % (uid, key, got[key], want[key]))
print("\n".join(bad))
sys.exit(1 if bad else 0)
EOF

# 2. identify: the request and its answer point at each other.
TORVANE_CAPTURE="$dir/identify.pcapng" "$cli" --cable sim identify 1A000001 > /dev/null || fail "identify"
check_file "$dir/identify.pcapng"
dissect -2 -r "$dir/identify.pcapng" -Y "torvane.code == 0x20 || torvane.code == 0x21" -T fields \
    -e frame.number -e torvane.code -e torvane.response_in -e torvane.request_in > "$dir/pair" ||
    fail "identify fields"
req=$(awk '$2 == "0x20" { print $1; exit }' "$dir/pair")
ans=$(awk '$2 == "0x21" { print $1; exit }' "$dir/pair")
[ -n "$req" ] && [ -n "$ans" ] || fail "identify request or answer missing: $(cat "$dir/pair")"
grep -q "^$req	0x20	$ans	\$" "$dir/pair" || fail "request not linked to its answer: $(cat "$dir/pair")"
grep -q "^$ans	0x21		$req\$" "$dir/pair" || fail "answer not linked to its request: $(cat "$dir/pair")"
dissect -r "$dir/identify.pcapng" | grep -q "Identify request → 1A000001" || fail "identify's Info"

# 3. A setup sent to a device, and its answer.
"$cli" --cable sim setup save 1A000001 "$dir/hoist.dev" > /dev/null || fail "setup save"
TORVANE_CAPTURE="$dir/setup.pcapng" "$cli" --cable sim setup load "$dir/hoist.dev" 1A000001 \
    > /dev/null || fail "setup load"
check_file "$dir/setup.pcapng"
dissect -2 -r "$dir/setup.pcapng" -Y "torvane.code == 0x70 && torvane.dst == 0x1A000001 && torvane.response_in && torvane.setup.tag == 10" \
    | grep -q "Setup request → 1A000001" || fail "setup request not decoded or not answered"

# 4. Part of an update: the data frames go out numbered in order.
TORVANE_CAPTURE="$dir/update.pcapng" timeout -s INT 6 "$cli" --cable sim -q update-fw \
    examples/demo-base.fwb --uid 1A000001 > /dev/null 2>&1
check_file "$dir/update.pcapng"
dissect -r "$dir/update.pcapng" -Y "torvane.fw.frame && frame.packet_flags_direction == 2" \
    -T fields -e torvane.fw.frame > "$dir/frames" || fail "data frames"
awk 'NR == 1 && $1 != 0 { bad = 1 } NR > 1 && $1 != last && $1 != last + 1 { bad = 1 }
     { last = $1 } END { exit bad || NR < 20 }' "$dir/frames" ||
    fail "data frames not in order: $(tr '\n' ' ' < "$dir/frames" | head -c 300)"
dissect -r "$dir/update.pcapng" -Y "torvane.boot.answer == \"OK\"" | grep -q "Boot answer OK 0" ||
    fail "bootloader answers not decoded"

# 5. A damaged frame: one payload byte of the first status packet flipped in the file.
python3 - "$dir/list.pcapng" "$dir/damaged.pcapng" <<'EOF' || fail "no status packet to damage"
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = 0
while at < len(data):
    kind, length = struct.unpack_from("<II", data, at)
    # A packet block whose record is a frame (1) holding a link packet (kind 0xFD).
    if kind == 6 and data[at + 28] == 1 and data[at + 29 + 3] == 0xFD:
        data[at + 29 + 19 + 2] ^= 0x40
        open(sys.argv[2], "wb").write(data)
        sys.exit(0)
    at += length
sys.exit(1)
EOF
check_file "$dir/damaged.pcapng"
dissect -r "$dir/damaged.pcapng" -Y "torvane.checksum.status == 0" -z expert,warn > "$dir/expert"
grep -q "\[bad checksum\]" "$dir/expert" || fail "the damaged frame is not shown bad"
grep -q "Bad checksum" "$dir/expert" || fail "no expert warning: $(cat "$dir/expert")"
exit 0
