#!/usr/bin/env bash
# The installed AppStream metadata is valid, names the desktop entry, offers Torvane for
# every FTDI cable of the udev rule and carries the program's version. $1: the built
# torvane; run from the source tree.
set -euo pipefail
build="$(dirname "$1")"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/usr" >/dev/null
fail() { echo "metainfo: $*" >&2; exit 1; }

shopt -s nullglob
found=("$stage"/usr/share/metainfo/*.metainfo.xml)
[ ${#found[@]} -eq 1 ] || fail "expected one file in share/metainfo, found ${#found[@]}"
meta=${found[0]}
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$meta")
[ "$(basename "$meta")" = "$id.metainfo.xml" ] || fail "file name does not match the id $id"
command -v appstreamcli >/dev/null || { echo "appstreamcli is not installed: skipped"; exit 77; }
appstreamcli validate --no-net "$meta" || fail "appstreamcli validate refuses $meta"

grep -q '<launchable type="desktop-id">torvane.desktop</launchable>' "$meta" ||
    fail "does not launch torvane.desktop"
[ -s "$stage/usr/share/applications/torvane.desktop" ] || fail "the launched desktop entry is not installed"
rule=dist/60-torvane.rules
ids=$(grep -o 'ATTR{idProduct}=="[0-9a-f]*"' "$rule" | grep -o '[0-9a-f]\{4\}')
[ -n "$ids" ] || fail "no product ids in $rule"
for pid in $ids; do
    grep -qx "    <modalias>usb:v0403p${pid}d\*</modalias>" "$meta" || fail "no modalias for 0403:$pid"
done
[ "$(grep -c '<modalias>' "$meta")" -eq "$(echo "$ids" | wc -l)" ] ||
    fail "modaliases beyond the cables of the udev rule"
version=$("$1" --version | sed 's/^torvane //')
grep -q "<release version=\"$version\"" "$meta" || fail "release is not version $version"
grep -q "<project_license>MIT</project_license>" "$meta" || fail "licence is not MIT"
grep -q '^MIT License$' LICENSE || fail "LICENSE is not the MIT licence"
