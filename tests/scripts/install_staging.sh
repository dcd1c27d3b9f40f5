#!/usr/bin/env bash
# cmake --install into a staging folder gives the program, the udev rule, the desktop entry,
# the icon, the man page, the licence and the examples, each one usable. $1: the built
# torvane; run from the source tree.
set -euo pipefail
build="$(dirname "$1")"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/usr" >/dev/null

fail() { echo "install: $*" >&2; exit 1; }
for f in bin/torvane lib/udev/rules.d/60-torvane.rules share/applications/torvane.desktop \
         share/icons/hicolor/scalable/apps/torvane.svg share/man/man1/torvane.1 \
         share/doc/torvane/LICENSE; do
    [ -s "$stage/usr/$f" ] || fail "missing $f"
done
# Every file of examples/ as it is, whatever the folder holds.
for f in $(cd examples && find . -type f | sed 's:^\./::'); do
    cmp -s "examples/$f" "$stage/usr/share/doc/torvane/examples/$f" || fail "examples/$f is not installed as it is"
done
[ -x "$stage/usr/bin/torvane" ] || fail "torvane is not executable"
cmp -s "$1" "$stage/usr/bin/torvane" || fail "installed torvane differs from the build"

rule="$stage/usr/lib/udev/rules.d/60-torvane.rules"
for pid in 6001 6010 6011 6014 6015; do
    grep -Eq "ATTR\{idVendor\}==\"0403\", ATTR\{idProduct\}==\"$pid\", TAG\+=\"uaccess\"" "$rule" ||
        fail "udev rule lacks 0403:$pid"
done
if grep -Ev '^(#|$)' "$rule" | grep -Eqv '^SUBSYSTEM=="usb", ENV\{DEVTYPE\}=="usb_device", '; then
    fail "udev rule has a line that matches more than USB devices"
fi

desktop="$stage/usr/share/applications/torvane.desktop"
grep -qx 'Exec=torvane --desktop' "$desktop" || fail "desktop entry does not start torvane --desktop"
grep -qx 'Terminal=false' "$desktop" || fail "desktop entry opens a terminal"
grep -qx 'Icon=torvane' "$desktop" || fail "desktop entry names another icon"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop entry is not valid"
fi

if command -v python3 >/dev/null; then
    python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
        "$stage/usr/share/icons/hicolor/scalable/apps/torvane.svg" || fail "icon is not well-formed"
fi

# The PNG icons, each of the size its folder names (width and height from the PNG header).
for size in 16 22 24 32 48 64 128 256; do
    png="$stage/usr/share/icons/hicolor/${size}x${size}/apps/torvane.png"
    [ -s "$png" ] || fail "missing the ${size} px icon"
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
    [ "$w $h" = "$size $size" ] || fail "the ${size} px icon is ${w} x ${h}"
done

page="$stage/usr/share/man/man1/torvane.1"
if command -v groff >/dev/null; then
    warnings="$(groff -man -ww -z "$page" 2>&1)"
    [ -z "$warnings" ] || fail "man page: $warnings"
fi
for topic in setup.ini TORVANE_CABLE TORVANE_CAPTURE 'CONSOLE LOG' 60-torvane.rules \
             XDG_CONFIG_HOME XDG_STATE_HOME 'desktop'; do
    grep -q -- "$topic" "$page" || fail "man page does not document $topic"
done
# The version of the program, not of the page's source.
version=$("$1" --version | sed 's/^torvane //')
for p in torvane torvane-cli torvane-sim; do
    head -1 "$stage/usr/share/man/man1/$p.1" | grep -qF "\"Torvane $version\"" ||
        fail "$p.1 does not carry version $version"
done
