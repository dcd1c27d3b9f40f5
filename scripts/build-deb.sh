#!/usr/bin/env bash
# make deb: the Debian package, built with debhelper in a copy of the tree under OUTDIR so
# that the tree itself stays clean; it lands as OUTDIR/torvane_VERSION_ARCH.deb. The version
# is the one of CMakeLists.txt, written into the copy's debian/changelog.
# Usage: build-deb.sh [OUTDIR] (default build/deb)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/deb}
version=$(sed -n 's/^project(torvane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "build-deb: no version in CMakeLists.txt" >&2; exit 1; }
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
# The date of the last commit, so that two builds of one commit give the same package.
date=$(git log -1 --format=%cD 2>/dev/null || date -R)

rm -rf "$out"
src="$out/torvane-$version"
mkdir -p "$src"
tar -cf - --exclude-vcs --exclude='./build*' --exclude='./obj-*' --exclude=./fuzz/scratch \
    --exclude=./debian/torvane --exclude=./debian/tmp --exclude='./debian/.debhelper' \
    --exclude='*.swp' . | tar -xf - -C "$src"
cat > "$src/debian/changelog" <<CHANGES
torvane ($version) unstable; urgency=medium

  * Torvane $version.

 -- $maintainer  $date
CHANGES

jobs=${JOBS:-$(nproc)}
(cd "$src" && dpkg-buildpackage --build=binary --no-sign -j"$jobs")
rm -rf "$src"
ls "$out"/*.deb
