#!/bin/sh
# Runs as the guest's init: brings the USB stack up, then each step of the test with its
# markers on the console, where the host reads them. The host pulls and plugs the cable.
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in usb-common usbcore xhci-hcd xhci-pci; do insmod /mods/$m.ko; done

# Waits up to $2 tenths of a second for path $1.
wait_for() {
  i=0
  while [ ! -e "$1" ] && [ $i -lt "$2" ]; do sleep 0.1; i=$((i + 1)); done
  [ -e "$1" ]
}
step() {
  name=$1
  shift
  echo "USBTEST BEGIN $name"
  "$@"
  echo "USBTEST END $name rc=$?"
}

wait_for /sys/bus/usb/devices/1-1 100 || echo "USBTEST no FTDI chip on the bus"
UID_HOIST=1A000001
UID_QUIET=1A0000EE

# The default cable: libftdi over libusb, no kernel serial driver loaded.
unset TORVANE_CABLE
step probe /bin/torvane-usb-probe $UID_HOIST
step list sh -c 'torvane-cli list --seconds 2 --json > /tmp/list.json; rc=$?; cat /tmp/list.json; exit $rc'
step identify torvane-cli identify $UID_HOIST
step identify-silent torvane-cli identify $UID_QUIET
step update torvane-cli update-fw /data/demo-base.fwb --uid $UID_HOIST
echo "USBTEST PULL-READY"
step update-pulled torvane-cli -v update-fw /data/demo-base.fwb --uid $UID_HOIST

# The serial-port path: the kernel's ftdi_sio driver on the same chip.
for m in usbserial ftdi_sio; do insmod /mods/$m.ko; done
wait_for /dev/ttyUSB0 100 || echo "USBTEST no /dev/ttyUSB0"
export TORVANE_CABLE=tty:/dev/ttyUSB0
step tty-probe /bin/torvane-usb-probe $UID_HOIST
step tty-list torvane-cli list --seconds 2
step tty-identify torvane-cli identify $UID_HOIST
torvane-cli watch > /dev/null 2>&1 &
holder=$!
sleep 2
step tty-second torvane-cli list --seconds 1
kill -INT $holder
wait $holder
echo "USBTEST DONE"
poweroff -f
