// A sysfs and procfs laid out in a test folder: two FTDI chips with their kernel ttys, a
// program (upsd, pid 4321) holding the first one's port, and this process the third's.
#pragma once
#include <string>
#include <unistd.h>

#include "platform/tty_holder.h"
#include "tests/support/temp_folder.h"

namespace ttyholdertest {

inline void makeTree(const TempFolder &tmp)
{
    const std::string usb = "sys/bus/usb/devices/";
    tmp.write(usb + "1-1/busnum", "1\n");
    tmp.write(usb + "1-1/devnum", "5\n");
    tmp.write(usb + "1-1:1.0/bInterfaceNumber", "00\n");
    tmp.write(usb + "1-1:1.0/ttyUSB3/dev", "188:3\n");
    tmp.write(usb + "1-2/busnum", "1\n");
    tmp.write(usb + "1-2/devnum", "7\n");
    tmp.write(usb + "1-2:1.0/bInterfaceNumber", "00\n");
    tmp.write(usb + "1-2:1.0/ttyUSB4/dev", "188:4\n");
    tmp.write(usb + "1-2:1.1/bInterfaceNumber", "01\n");
    tmp.write(usb + "1-2:1.1/ttyUSB5/dev", "188:5\n");
    tmp.write(usb + "usb1/busnum", "1\n");
    tmp.write(usb + "usb1/devnum", "1\n");
    const std::string dev = tmp.file("dev");
    tmp.write("proc/4321/comm", "upsd\n");
    tmp.write("proc/4321/fd/.keep", "");
    symlink((dev + "/ttyUSB3").c_str(), tmp.file("proc/4321/fd/7").c_str());
    symlink("/dev/null", tmp.file("proc/4321/fd/0").c_str());
    const std::string self = "proc/" + std::to_string(getpid());
    tmp.write(self + "/comm", "tests\n");
    tmp.write(self + "/fd/.keep", "");
    symlink((dev + "/ttyUSB5").c_str(), tmp.file(self + "/fd/9").c_str());
    tmp.write("proc/self/fd/.keep", "");
    ttyholder_setRoots(tmp.file("sys").c_str(), tmp.file("proc").c_str(), dev.c_str());
}

} // namespace ttyholdertest
