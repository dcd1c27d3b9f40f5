#!/usr/bin/env bash
# Installs the Debian packages Torvane needs, only when one is missing.
# Usage: install-deps.sh [program|all|deb|deb-test]
#   program  what building and running torvane, torvane-cli and torvane-sim needs (make demo)
#   all      that and what the tests, benchmarks and fuzzing need (make test; the default)
#   deb      the programs' packages and debhelper (make deb)
#   deb-test that and the package's checks: lintian, mmdebstrap, the validators (make test-deb)
set -euo pipefail
what=${1:-all}
pkgs=(cmake ninja-build g++ make pkg-config libgtk2.0-dev libinih-dev libftdi1-dev)
# torvane-cli: JSON output, and the folder of bash completions.
pkgs+=(libjson-glib-dev bash-completion)
case "$what" in
  program) ;;
  deb) pkgs+=(debhelper dpkg-dev) ;;
  deb-test)
    pkgs+=(debhelper dpkg-dev lintian mmdebstrap desktop-file-utils appstream python3) ;;
  all)
    pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth clang libclang-rt-14-dev
           valgrind)
    # The install test checks the AppStream metadata.
    pkgs+=(appstream)
    # The capture test reads pcapng files with Wireshark's reader and the dissector.
    pkgs+=(tshark python3)
    # The README's examples pipe through jq; the JSON of torvane-cli is checked against
    # its JSON Schema.
    pkgs+=(jq python3-jsonschema)
    ;;
  *) echo "usage: $0 [program|all|deb|deb-test]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    # A Debian installed with a root password has no sudo: say what root must run.
    {
      echo "These Debian packages are missing: ${missing[*]}"
      echo "Installing them needs root, and sudo is not installed. As root (su -), run:"
      echo
      echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}"
      echo
      echo "then run make again."
    } >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update
# tshark's package asks whether non-root users may capture: no, without asking.
if printf '%s\n' "${missing[@]}" | grep -qx 'tshark'; then
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
