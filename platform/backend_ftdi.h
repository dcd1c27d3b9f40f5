// The ftdi cable backend (real cables over libftdi1): test hooks and bus figures.
#pragma once
#include "platform/ftdi_seam.h"

// What the backend has asked of the USB bus since the last ftdiusb_reset.
struct FtdiBusCounts {
    unsigned long controls;    // control requests: status queries, baud, line, latency, reset
    unsigned long bulkWrites;  // writes of bytes to the line
    unsigned long readSubmits; // asynchronous reads put in flight
    unsigned long stringReads; // string descriptor readings (a new device on the bus)
    unsigned long overruns;    // packets in which the chip said its receive buffer overflowed
};

// Puts a fake in place of libftdi; null restores the real library.
void ftdiusb_useSeam(const FtdiSeam *seam);
// The counts so far.
FtdiBusCounts ftdiusb_busCounts();
// Closes what the backend holds and forgets every device it has seen.
void ftdiusb_reset();
