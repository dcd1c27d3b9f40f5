#!/usr/bin/env bash
# cmake --install into a staging folder gives torvane-cli, its man page and its bash
# completion, each one usable. $1: the built torvane-cli; run from the source tree.
set -euo pipefail
cli=$1
build="$(dirname "$cli")"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/usr" >/dev/null
fail() { echo "install: $*" >&2; exit 1; }

[ -x "$stage/usr/bin/torvane-cli" ] || fail "torvane-cli is not installed"
cmp -s "$cli" "$stage/usr/bin/torvane-cli" || fail "installed torvane-cli differs from the build"

page="$stage/usr/share/man/man1/torvane-cli.1"
[ -s "$page" ] || fail "missing the man page"
if command -v groff >/dev/null; then
    warnings="$(groff -man -ww -z "$page" 2>&1)"
    [ -z "$warnings" ] || fail "man page: $warnings"
fi
# Dashes stand as "\-" in the page's source.
for topic in list watch identify test-relay learn new-uid brand update-fw 'setup load' \
             'setup save' 'EXIT STATUS' TORVANE_CABLE serial json; do
    grep -qF -- "${topic//-/\\-}" "$page" || fail "man page does not document $topic"
done

completion=$(find "$stage" -path '*bash-completion/completions/torvane-cli' -type f)
[ -n "$completion" ] || fail "missing the bash completion"
bash -n "$completion" || fail "bash completion does not parse"
grep -q 'complete -F _torvane_cli torvane-cli' "$completion" || fail "completion is not for torvane-cli"
echo "install: ok"
