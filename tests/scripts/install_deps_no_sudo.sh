#!/usr/bin/env bash
# Without root and without sudo, the dependency step names the exact apt-get line to run
# as root and ends with status 1 (not "sudo: command not found", 127). Run from the source
# tree; root and sudo are taken away by stand-ins on a PATH of their own.
set -uo pipefail
bin="$(mktemp -d)"
trap 'rm -rf "$bin"' EXIT
fail() { echo "install-deps: $*" >&2; exit 1; }
# A user that is not root, a system where two packages are missing, and the commands the
# script needs; neither sudo nor apt-get exists.
printf '#!/bin/sh\necho 1000\n' > "$bin/id"
printf '#!/bin/sh\ncase "$2" in libgtk2.0-dev|libinih-dev) exit 1;; esac\nexit 0\n' > "$bin/dpkg"
chmod +x "$bin/id" "$bin/dpkg"
ln -s "$(command -v bash)" "$bin/bash"
ln -s "$(command -v env)" "$bin/env"

out=$(PATH="$bin" bash scripts/install-deps.sh program 2>&1)
rc=$?
[ "$rc" -eq 1 ] || fail "exit status $rc, expected 1; output: $out"
grep -qF "apt-get update && apt-get install --no-install-recommends libgtk2.0-dev libinih-dev" <<<"$out" ||
    fail "no apt-get line for the missing packages: $out"
grep -q "command not found" <<<"$out" && fail "a command was missing: $out"

# Nothing missing: nothing to ask for, status 0.
printf '#!/bin/sh\nexit 0\n' > "$bin/dpkg"
out=$(PATH="$bin" bash scripts/install-deps.sh all 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "status $rc with every package present: $out"
[ -z "$out" ] || fail "output with every package present: $out"

# The program's list leaves out what only the tests need.
printf '#!/bin/sh\ncase "$2" in libgtest-dev|xvfb|appstream) exit 1;; esac\nexit 0\n' > "$bin/dpkg"
out=$(PATH="$bin" bash scripts/install-deps.sh program 2>&1)
[ $? -eq 0 ] || fail "make demo asks for test packages: $out"
out=$(PATH="$bin" bash scripts/install-deps.sh all 2>&1)
grep -qF "install --no-install-recommends libgtest-dev xvfb appstream" <<<"$out" ||
    fail "make test does not ask for its packages: $out"
exit 0
