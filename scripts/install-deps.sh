#!/usr/bin/env bash
# Installs the Debian packages Torvane needs, only when one is missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ make pkg-config libgtk2.0-dev libinih-dev libftdi1-dev
      libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth clang libclang-rt-14-dev
      valgrind)
# torvane-cli: JSON output, and the folder of bash completions.
pkgs+=(libjson-glib-dev bash-completion)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
