#!/usr/bin/env bash
# The package in a clean system: run by mmdebstrap (a customize hook) on the host, $1 the
# clean system's root. Installs TORVANE_DEB, built from the tree TORVANE_SRC, with apt, uses what it installed, purges it and
# looks for anything of it left. Its report goes to TORVANE_TEST_WORK/installed.log.
set -euo pipefail
root=$1
deb=$TORVANE_DEB
version=$TORVANE_VERSION
work=$TORVANE_TEST_WORK
src=$TORVANE_SRC
exec > >(tee "$work/installed.log") 2>&1
fail() { echo "test-deb: $*"; exit 1; }
ok() { echo "  ok: $*"; }
export DEBIAN_FRONTEND=noninteractive
in_root() { chroot "$root" env -u TORVANE_CABLE "$@"; }
# A user without a home, in a folder they cannot write to: "works from any folder".
as_user() { chroot --userspec=nobody:nogroup "$root" env -i PATH=/usr/bin:/bin HOME=/nonexistent "$@"; }

# What the system holds before: its packages and its files (without the mounted and the
# scratch folders).
snapshot() {
    in_root dpkg-query -W -f '${Package} ${Version}\n' | sort > "$work/packages.$1"
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run \
        -o -path ./tmp \) -prune -o -print | sed 's:^\.::' | sort) > "$work/files.$1"
}
snapshot before

cp "$deb" "$root/tmp/"
start=$(date +%s)
in_root apt-get install -y "/tmp/$(basename "$deb")" > "$work/apt-install.log" 2>&1 ||
    { cat "$work/apt-install.log"; fail "apt-get install of the package failed"; }
echo "  apt-get install ./$(basename "$deb"): $(grep -o '[0-9]* newly installed' "$work/apt-install.log"), $(( $(date +%s) - start )) s"
in_root dpkg-query -L torvane | sort > "$work/package-files"

[ "$(as_user torvane --version)" = "torvane $version" ] || fail "torvane --version: $(as_user torvane --version 2>&1)"
[ "$(as_user torvane-cli --version)" = "torvane-cli $version" ] || fail "torvane-cli --version"
[ "$(as_user torvane-sim --version)" = "torvane-sim $version" ] || fail "torvane-sim --version"
ok "torvane, torvane-cli and torvane-sim --version say $version"

as_user sh -c 'cd / && TORVANE_CABLE=sim torvane-cli list --seconds 1 --json' > "$work/list.json" ||
    fail "torvane-cli list on the simulated network failed"
count=$(python3 -c 'import json, sys; print(len([d for d in json.load(open(sys.argv[1])) if d["uid"]]))' \
        "$work/list.json") || fail "torvane-cli list --json is not a list of devices: $(head -c 300 "$work/list.json")"
[ "$count" -ge 10 ] || fail "torvane-cli list --json lists $count devices, expected at least 10"
ok "TORVANE_CABLE=sim torvane-cli list --seconds 1 --json in / as nobody: $count devices"

for page in torvane torvane-cli torvane-sim; do
    as_user sh -c "MANPAGER=cat MANWIDTH=80 man $page" 2>&1 | grep -q "^NAME" || fail "man $page does not open"
done
ok "man torvane, man torvane-cli, man torvane-sim"

in_root bash -c '. /usr/share/bash-completion/completions/torvane-cli && complete -p torvane-cli' \
    | grep -q '_torvane_cli' || fail "the bash completion does not complete torvane-cli"
ok "bash completion"

rule=/usr/lib/udev/rules.d/60-torvane.rules
grep -qx "$rule" "$work/package-files" || fail "the package has no $rule"
if in_root udevadm verify --help >/dev/null 2>&1; then
    in_root udevadm verify "$rule" || fail "udevadm verify refuses $rule"
    ok "udevadm verify $rule"
else
    # udev before 254 has no verify: udevadm test reads every rule file and names each
    # faulty line as FILE:LINE.
    in_root udevadm test /sys/class/net/lo > "$work/udevadm-test.log" 2>&1 || true
    grep -qx "Reading rules file: $rule" "$work/udevadm-test.log" || fail "udevadm test does not read $rule"
    if grep "^$rule:" "$work/udevadm-test.log"; then fail "udev refuses lines of $rule"; fi
    ok "udevadm test reads $rule without a complaint (udev $(in_root udevadm --version))"
fi

desktop-file-validate "$root/usr/share/applications/torvane.desktop" || fail "desktop-file-validate"
ok "desktop-file-validate torvane.desktop"
for meta in "$root"/usr/share/metainfo/*.xml; do
    appstreamcli validate --no-net "$meta" > "$work/appstream.log" 2>&1 ||
        { cat "$work/appstream.log"; fail "appstreamcli validate $(basename "$meta")"; }
    ok "appstreamcli validate $(basename "$meta")"
done
# Whatever the tree's examples/ holds, and the Wireshark dissector when the tree has one.
for f in $(cd "$src/examples" && find . -type f | sed 's:^\./::'); do
    grep -qx "/usr/share/doc/torvane/examples/$f" "$work/package-files" || fail "examples/$f is not installed"
done
ok "examples in /usr/share/doc/torvane/examples: $(cd "$src/examples" && find . -type f | wc -l) files"
if [ -f "$src/dist/torvane.lua" ]; then
    grep -q '/wireshark/plugins/torvane\.lua$' "$work/package-files" || fail "the Wireshark dissector is not installed"
    ok "Wireshark dissector $(grep '/wireshark/plugins/torvane\.lua$' "$work/package-files")"
fi

start=$(date +%s)
in_root apt-get purge -y --autoremove torvane > "$work/apt-purge.log" 2>&1 ||
    { cat "$work/apt-purge.log"; fail "apt-get purge failed"; }
rm -f "$root/tmp/$(basename "$deb")"
echo "  apt-get purge --autoremove torvane: $(( $(date +%s) - start )) s"
snapshot after
diff -u "$work/packages.before" "$work/packages.after" ||
    fail "the purge did not bring back the packages there were before"
ok "the system's packages are those before the install"
# A file of the package left, or anything named after it.
left=$(comm -12 <(comm -13 "$work/files.before" "$work/package-files") "$work/files.after")
named=$(grep -i torvane "$work/files.after" || true)
[ -z "$left$named" ] || fail "left after the purge: $left $named"
ok "nothing of the package is left ($(wc -l < "$work/package-files") paths checked)"
# What apt, dpkg, debconf and man-db's index keep, or the dependencies' own scripts leave, is
# not the package's; anything else is shown for the record.
others=$(comm -13 "$work/files.before" "$work/files.after" | grep -Ev '^/var/(log|cache/apt|lib/apt|lib/dpkg|cache/debconf|cache/man)/' || true)
[ -z "$others" ] || echo "  left by others: $(echo $others)"
