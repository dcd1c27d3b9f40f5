#!/usr/bin/env bash
# The cable path end to end through a real USB stack: a small Linux guest under QEMU whose
# xHCI bus carries QEMU's emulated FTDI chip, its serial side served by torvane-sim on the
# host. Usage, from the project's root after a build:  tests/usb/run.sh [build-dir]
# Installs what it needs (qemu-system-x86, busybox-static); the guest kernel comes from
# Debian's linux-image-amd64 package, downloaded (never installed) into a cache folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
cache=${TORVANE_USB_CACHE:-$build/usb-cache}
work=$build/usb-test
mkdir -p "$cache" "$work"

need=()
for p in qemu-system-x86 busybox-static; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  elif command -v sudo >/dev/null; then
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "test-usb: needs ${need[*]}: run as root: apt-get install ${need[*]}" >&2
    exit 2
  fi
fi

# The guest kernel and its USB modules, from Debian's package, unpacked once.
if [ ! -d "$cache/kernel/lib/modules" ]; then
  pkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/{print $2; exit}')
  rm -rf "$cache/kernel" "$cache"/linux-image-*.deb
  (cd "$cache" && apt-get download "$pkg" >/dev/null && dpkg-deb -x linux-image-*.deb kernel)
fi
kver=$(ls "$cache/kernel/lib/modules" | head -1)
kernel="$cache/kernel/boot/vmlinuz-$kver"
mods="$cache/kernel/lib/modules/$kver/kernel/drivers/usb"

# The initramfs: busybox, the USB modules, the project's programs with their libraries.
root="$work/initrd"
rm -rf "$root"
mkdir -p "$root"/{bin,proc,sys,dev,tmp,run,mods,data}
cp /bin/busybox "$root/bin/"
for a in sh mount insmod sleep grep head cat echo ls kill poweroff test wc; do
  ln -s busybox "$root/bin/$a"
done
for m in common/usb-common core/usbcore host/xhci-hcd host/xhci-pci serial/usbserial serial/ftdi_sio; do
  f="$mods/$m.ko"
  [ -f "$f" ] || f="$f.xz"
  case "$f" in
    *.xz) xz -dc "$f" > "$root/mods/$(basename "$m").ko" ;;
    *) cp "$f" "$root/mods/" ;;
  esac
done
for prog in torvane-cli torvane-usb-probe; do
  cp "$build/$prog" "$root/bin/"
  for l in $(ldd "$build/$prog" | grep -o '/[^ ]*\.so[^ ]*'); do
    mkdir -p "$root$(dirname "$l")"
    cp -Ln "$l" "$root$l"
  done
done
cp "$here/guest-init.sh" "$root/init"
chmod +x "$root/init"
cp "$src/examples/demo-base.fwb" "$root/data/"
(cd "$root" && find . | busybox cpio -o -H newc > "$work/initrd.cpio" 2>/dev/null)

exec python3 "$here/usb_test.py" --build "$build" --work "$work" --kernel "$kernel" \
  --initrd "$work/initrd.cpio" --scenario "$here/scenario.ini" \
  --firmware "$src/examples/demo-base.fwb"
