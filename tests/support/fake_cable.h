// A scriptable cable backend for tests: a list of cables, a log of every call, the bytes
// written, and bytes to hand out on reads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cable_backend.h"

struct FakeCable {
    std::string serial;
    std::string description;
};

struct FakeCableState {
    std::vector<FakeCable> cables;   // what is attached
    std::vector<std::string> calls;  // "open SN1", "baud 9600", "write 22", ...
    std::vector<uint8_t> written;    // every byte written, in order
    std::vector<uint8_t> incoming;   // bytes waiting to be read
    uint32_t txQueueReports = 0;     // status calls that still report a busy transmitter
    int64_t statusCostNs = 0;        // virtual time a status query takes (USB round trip)
    bool listFails = false;
    bool statusFails = false;
    bool writeFails = false;
    bool openFails = false;
    int openIndex = -1;              // index (in `cables`) of the open cable
};

// Resets the fake and installs it as the cable backend.
FakeCableState &fakeCable_install();
