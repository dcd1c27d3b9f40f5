// Who holds a cable's kernel serial port: before libftdi takes a chip from the kernel's
// serial driver, its /dev/ttyUSBn must not be open in another program (a console cable,
// a UPS), which would be cut off and sent our breaks and frames.
#pragma once
#include <cstddef>

// Where sysfs, procfs and the device nodes are ("/sys", "/proc", "/dev"; null restores
// the default). For tests.
void ttyholder_setRoots(const char *sys, const char *proc, const char *dev);

// The kernel tty ("ttyUSB0") bound to USB interface `interfaceNumber` of the device at
// `bus`/`address`, into `name`; false when the kernel has none bound there.
bool ttyholder_ttyOf(int bus, int address, int interfaceNumber, char *name, size_t size);

// A process other than this one that holds the device node of tty `name` open: its pid,
// its command name in `command`; 0 when none is seen (processes of other users are seen
// only by root).
int ttyholder_holder(const char *name, char *command, size_t size);
