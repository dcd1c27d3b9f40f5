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
    const struct {
        const char *folder, *bus, *address;
    } devices[] = {{"1-1", "1\n", "5\n"}, {"1-2", "1\n", "7\n"}, {"usb1", "1\n", "1\n"}};
    for (const auto &d : devices) {
        tmp.write(usb + d.folder + "/busnum", d.bus);
        tmp.write(usb + d.folder + "/devnum", d.address);
    }
    const struct {
        const char *folder, *number, *tty;
    } interfaces[] = {{"1-1:1.0", "00\n", "ttyUSB3"}, {"1-2:1.0", "00\n", "ttyUSB4"},
                      {"1-2:1.1", "01\n", "ttyUSB5"}};
    for (const auto &i : interfaces) {
        tmp.write(usb + i.folder + "/bInterfaceNumber", i.number);
        tmp.write(usb + i.folder + "/" + i.tty + "/dev", "188:0\n");
    }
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
