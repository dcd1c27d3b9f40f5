#!/usr/bin/env bash
# make test-deb: the package of make deb checked the way Debian checks its own. lintian on
# the .deb (no error, no warning that is not overridden with its reason), then a clean
# system of the machine's Debian release made by mmdebstrap from Debian's packages, where
# the package is installed with apt, used, purged and looked for (installed.sh).
# Usage, from the project's root after make deb:  tests/deb/run.sh [deb-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
out=$(cd "${1:-$src/build/deb}" && pwd)
fail() { echo "test-deb: $*" >&2; exit 1; }
start=$(date +%s)
[ "$(id -u)" -eq 0 ] || fail "the clean system is a chroot, which needs root: sudo make test-deb"

shopt -s nullglob
debs=("$out"/torvane_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one torvane_*.deb in $out, found ${#debs[@]}"
deb=${debs[0]}
version=$(sed -n 's/^project(torvane VERSION \([0-9][0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
[ "$(basename "$deb")" = "torvane_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "unexpected file name $(basename "$deb")"

# debian/copyright carries LICENSE word for word (its blank lines written as " .").
licence=$(awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' \
          "$src/debian/copyright" | sed 's/^ //; s/^\.$//')
[ "$licence" = "$(sed -n '/^Permission/,$p' "$src/LICENSE")" ] || fail "debian/copyright's licence is not LICENSE's"

echo "== lintian $(lintian --version | awk '{print $2}') on $(basename "$deb")"
work="$out/test"
rm -rf "$work"
mkdir -p "$work"
# Every tag down to the pedantic ones is shown; errors and warnings that are not overridden
# fail. lintian's one remark about running as root is left out.
status=0
lintian --fail-on error,warning -I --pedantic -E --show-overrides "$deb" \
    > "$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
grep -q '^E:' "$work/lintian.log" && fail "lintian reports an error"
[ "$status" -eq 0 ] || fail "lintian fails the package (status $status)"

suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "== a clean Debian $suite made by mmdebstrap: install, use, purge"
export TORVANE_DEB=$deb TORVANE_VERSION=$version TORVANE_TEST_WORK=$work TORVANE_SRC=$src
# man-db and udev belong to the system a technician has; they are there before the
# package so that the purge must bring the package list back to exactly this.
TMPDIR=$work mmdebstrap --mode=root --variant=apt --format=null --include=man-db,udev \
    --customize-hook="\"$here/installed.sh\" \"\$1\"" "$suite" /dev/null \
    > "$work/mmdebstrap.log" 2>&1 || { cat "$work/mmdebstrap.log"; fail "the clean-system test failed"; }
cat "$work/installed.log"
echo "test-deb: ok in $(( $(date +%s) - start )) s"
