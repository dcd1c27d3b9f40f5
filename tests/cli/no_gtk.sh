#!/usr/bin/env bash
# torvane-cli links the core alone: no GTK (nor GDK) library is loaded and no GTK symbol
# is referenced.
#   no_gtk.sh TORVANE_CLI
set -euo pipefail
cli=$1
if ldd "$cli" | grep -Ei 'lib(gtk|gdk)'; then
  echo "no_gtk: $cli loads a GTK library" >&2
  exit 1
fi
if nm -u -D "$cli" | grep -E ' (gtk|gdk)_'; then
  echo "no_gtk: $cli references GTK symbols" >&2
  exit 1
fi
if nm -C "$cli" 2>/dev/null | grep -E ' [TtUu] (gtk|gdk)_'; then
  echo "no_gtk: $cli holds GTK code" >&2
  exit 1
fi
echo "no_gtk: ok"
