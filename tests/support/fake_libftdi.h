// A fake libftdi behind the ftdi backend's seam: a USB bus of FTDI chips whose transmitter
// takes real (virtual) time to send what it is given, and whose bulk IN endpoint hands out
// USB packets of the chip's own size, each starting with two status bytes.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/ftdi_seam.h"

struct FakeChip {
    int vendor, product, bus, address;
    std::string serial, description;
    int stringsRc;         // what reading its strings returns (-4: no permission)
    int packetSize = 64;   // of its bulk endpoints: 512 on a high-speed chip (FT232H, FT2232H)
};

struct BaudSwitch {
    int baud;
    int64_t atNs;
    bool transmitterEmpty;
};

// A read the backend allocated: in flight from its submission until its callback.
struct FakeRead {
    unsigned char *buf;
    int size;
    int packetSize;
    FtdiReadCallback done;
    void *user;
    bool pending, cancelled;
};

struct FakeFtdiState {
    std::vector<FakeChip> chips;                // the bus, in listing order
    std::vector<std::string> calls;             // "open 0403:6001 - FT1ABC", "baud 250000", ...
    std::deque<std::vector<uint8_t>> rxChunks;  // what the chip has received, one USB read each
    std::vector<std::unique_ptr<FakeRead>> reads;       // allocated reads
    FtdiReadEnd readEnd = FTDI_READ_DONE;  // how the reads in flight end when not with bytes
    int submitRc = 0;                      // a libusb error the next submissions return
    bool allocFails = false;
    bool hotplugFollowed = true;
    unsigned char lineStatus = 0x60;       // second status byte of each packet
    int submitted = 0, handled = 0;
    int modemRc = 0;
    int openRc = 0;
    int baudNow = 9600;
    int64_t busyUntilNs = 0;               // the transmitter sends until then
    bool transmitterStuck = false;
    std::vector<BaudSwitch> baudSwitches;
    std::vector<std::vector<uint8_t>> written;
};

// Resets the fake and puts it behind the ftdi backend's seam.
FakeFtdiState &fakeFtdi_install();
// Puts the real libftdi back.
void fakeFtdi_remove();
