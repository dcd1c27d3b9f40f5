#!/usr/bin/env python3
"""Host side of the USB test: serves the simulated network with torvane-sim on a unix
socket, boots the guest under QEMU with the emulated FTDI chip on that socket, reads the
guest's console, pulls and plugs the cable through QEMU's monitor in the middle of an
update, and checks every step. The guest's console is the test's log."""
import argparse
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time

ap = argparse.ArgumentParser()
for a in ('build', 'work', 'kernel', 'initrd', 'scenario', 'firmware'):
    ap.add_argument('--' + a, required=True)
ap.add_argument('--timeout', type=float, default=1800)
args = ap.parse_args()

work = args.work
sock = os.path.join(work, 'cable.sock')
mon = os.path.join(work, 'monitor.sock')
images = os.path.join(work, 'images')
log_path = os.path.join(work, 'guest.log')
os.makedirs(images, exist_ok=True)
for p in (sock, mon):
    if os.path.exists(p):
        os.unlink(p)
for f in os.listdir(images):
    os.unlink(os.path.join(images, f))

failures = []


def check(ok, what):
    print(('PASS ' if ok else 'FAIL ') + what, flush=True)
    if not ok:
        failures.append(what)


def firmware_image(path):
    data = open(path, 'rb').read()
    m = re.search(rb'(^|\n)DATA:\r?\n', data)
    return data[m.end():] if m else None


sim_log = open(os.path.join(work, 'sim.log'), 'w')
sim = subprocess.Popen([os.path.join(args.build, 'torvane-sim'), '--scenario', args.scenario,
                        '--socket', sock, '--image-dir', images, '-v'],
                       stdout=sim_log, stderr=subprocess.STDOUT)
for _ in range(100):
    if os.path.exists(sock):
        break
    time.sleep(0.05)
if not os.path.exists(sock):
    sim.kill()
    sys.exit('test-usb: torvane-sim did not open ' + sock)

accel = os.environ.get('TORVANE_USB_ACCEL', 'tcg')
# A real cable carries its serial number in its EEPROM; without one QEMU makes it up from
# the USB port, which may change when the cable is plugged back. The tool re-opens a pulled
# cable by its serial number only.
CABLE = 'usb-serial,chardev=c0,id=cable0,serial=TV0USB01'
qemu = subprocess.Popen(
    ['qemu-system-x86_64', '-accel', accel, '-m', '512', '-display', 'none', '-no-reboot',
     '-serial', 'stdio', '-monitor', 'unix:%s,server=on,wait=off' % mon,
     '-kernel', args.kernel, '-initrd', args.initrd,
     '-append', 'console=ttyS0 panic=-1 quiet',
     '-device', 'qemu-xhci', '-chardev', 'socket,id=c0,path=' + sock,
     '-device', CABLE],
    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def monitor(command):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(mon)
    s.settimeout(5)
    s.sendall(command.encode() + b'\n')
    time.sleep(0.5)
    try:
        s.recv(65536)
    except OSError:
        pass
    s.close()


timer = threading.Timer(args.timeout, qemu.kill)
timer.start()
steps = {}      # name -> (rc, lines)
current = None
lines = []
pull = {'ready': False, 'pulled_at': None, 'plugged_at': None}
log = open(log_path, 'w')
ansi = re.compile(r'\x1b\[[0-9;?]*[a-zA-Z]')
for raw in qemu.stdout:
    line = ansi.sub('', raw.decode('utf-8', 'replace')).rstrip('\r\n')
    log.write(line + '\n')
    log.flush()
    print(line, flush=True)
    m = re.match(r'USBTEST BEGIN (\S+)', line)
    if m:
        current, lines = m.group(1), []
        continue
    m = re.match(r'USBTEST END (\S+) rc=(\d+)', line)
    if m:
        steps[m.group(1)] = (int(m.group(2)), lines)
        current = None
        # Each update's image is checked on its own: the next one writes the file again.
        done = os.path.join(images, '1A000001.bin')
        if os.path.exists(done):
            os.replace(done, os.path.join(images, m.group(1) + '.bin'))
        continue
    if current:
        lines.append(line)
    if line.startswith('USBTEST PULL-READY'):
        pull['ready'] = True
    # Pull the cable a third of the way into the second update, plug it back 3 s later.
    if current == 'update-pulled' and pull['pulled_at'] is None:
        frame = re.search(r'\b(\d+)\s*/\s*1024\b', line)
        if frame and int(frame.group(1)) >= 340:
            monitor('device_del cable0')
            pull['pulled_at'] = time.time()
            print('HOST pulled the cable at frame %s' % frame.group(1), flush=True)

            def plug():
                monitor('device_add ' + CABLE)
                pull['plugged_at'] = time.time()
                print('HOST plugged the cable back', flush=True)
            threading.Timer(3.0, plug).start()
qemu.wait()
timer.cancel()
sim.terminate()
sim.wait()

hoist, quiet = '1A000001', '1A0000EE'
image = firmware_image(args.firmware)


def step_ok(name, rc=0):
    got = steps.get(name)
    check(got is not None and got[0] == rc, '%s exits %d (got %s)' % (name, rc, got and got[0]))
    return got[1] if got else []


out = step_ok('probe')
probe = ' '.join(l for l in out if l.startswith('PROBE'))
check('identify=1' in probe, 'probe: identify answered through libftdi')
out = step_ok('list')
try:
    doc = json.loads('\n'.join(out))
    text = json.dumps(doc)
    check(hoist in text.upper() and quiet in text.upper(), 'list --json names both devices')
except ValueError as e:
    check(False, 'list --json parses (%s)' % e)
step_ok('identify')
step_ok('identify-silent', 1)
step_ok('update')
check(pull['pulled_at'] is not None and pull['plugged_at'] is not None,
      'the cable was pulled and plugged back during the second update')
out = step_ok('update-pulled')
joined = '\n'.join(out)
check('Cable event:-1' in joined, 'the guest saw the cable go')
check(joined.count('Opened device') >= 2, 'the tool re-opened the cable itself')
for name in ('update', 'update-pulled'):
    path = os.path.join(images, name + '.bin')
    got = open(path, 'rb').read() if os.path.exists(path) else None
    check(image is not None and got == image, '%s: the image arrived byte-exact (%s of %d bytes)'
          % (name, len(got) if got else 0, len(image or b'')))
out = step_ok('tty-probe')
out = step_ok('tty-list')
check(any(hoist in l.upper() for l in out), 'tty: list shows the answering device')
step_ok('tty-identify')
out = step_ok('tty-second', 1)
check(any('/dev/ttyUSB0' in l and 'another program' in l for l in out),
      'tty: a second program is refused, naming the port')
check(any('USBTEST DONE' in l for l in open(log_path)), 'the guest ran to the end')
if failures:
    print('test-usb: %d check(s) failed; the guest console is in %s' % (len(failures), log_path))
    sys.exit(1)
print('test-usb: all checks passed')
