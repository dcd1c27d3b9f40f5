#!/usr/bin/env bash
# make demo's build step on a fresh copy of the repository builds the three programs and
# nothing else: no test, replay, probe or benchmark. $1: the built torvane (unused); run
# from the source tree, a git checkout.
set -euo pipefail
src=$(pwd)
if ! git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "not a git checkout: skipped"
    exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "demo-build: $*" >&2; exit 1; }

# What a clone holds, as the working tree has it now (committed or not): the tracked and
# the new files, without ignored ones such as build folders.
clone="$tmp/torvane"
mkdir "$clone"
git -C "$src" -c safe.directory="$src" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do
        [ -e "$src/$f" ] && printf '%s\0' "$f"
    done | tar -C "$src" --null -T - -cf - | tar -C "$clone" -xf -
[ -f "$clone/Makefile" ] || fail "the copy has no Makefile"
[ ! -e "$clone/build" ] || fail "the copy already has a build folder"

start=$(date +%s%N)
make -C "$clone" demo-build > "$tmp/log" 2>&1 || { cat "$tmp/log"; fail "make demo-build failed"; }
end=$(date +%s%N)
echo "make demo-build on a fresh copy: $(( (end - start) / 1000000 )) ms"

build="$clone/build"
programs=$(find "$build" -path "$build/CMakeFiles" -prune -o -type f -perm -u+x -print |
           sed "s:^$build/::" | sort | tr '\n' ' ')
[ "$programs" = "torvane torvane-cli torvane-sim " ] || fail "executables built: $programs"

# Every object compiled belongs to one of the programs or the libraries they link.
allowed='torvane|torvane-cli|torvane-sim|torvane_link_objects|torvane_link|torvane_core|torvane_gui|torvane_cli_lib|torvane_simserve'
others=$(cut -f4 "$build/.ninja_log" | grep '\.o$' | grep -Ev "^([a-z]+/)?CMakeFiles/($allowed)\.dir/" || true)
[ -z "$others" ] || fail "objects of other targets: $others"
grep -q 'torvane_unit_tests\|torvane_gui_tests\|replay_' "$build/build.ninja" &&
    fail "test targets are configured: the tests' packages would be needed"
"$build/torvane" --version | grep -qx "torvane [0-9.]*" || fail "torvane --version"
exit 0
