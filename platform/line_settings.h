// The device network's line, in one place: its speed and framing, the break in front of
// every frame, and the wire time of a byte. The cable link, the backends, the capture, the
// simulated line and torvane-sim all take them from here.
#pragma once
#include <cstdint>

// 250 000 baud, 8 data bits, 2 stop bits, no parity (8N2).
enum : uint32_t {
    LINE_BAUD = 250000,
    LINE_DATA_BITS = 8,
    LINE_STOP_BITS = 2,
    LINE_PARITY = 0,
};

// The break that opens a frame, as every FTDI-style chip can make it: the line switched to
// 9600 baud, one zero byte, back to the line's speed. Only the backends' break operation
// (platform/cable_break.cpp by default) uses the slow rate.
enum : uint32_t { LINE_BREAK_BAUD = 9600 };

enum : int64_t {
    LINE_BYTE_NS = 44000,          // one byte of 8N2 at 250 000 baud (11 bits)
    LINE_BREAK_BYTE_NS = 1041667,  // the break's zero byte at 9600 baud (10 bits)
    LINE_BREAK_LOW_NS = 937500,    // start bit and eight zero bits at 9600 baud
};

enum : int32_t {
    // How long the cable link holds the break before it switches back to the line's speed.
    LINE_BREAK_HOLD_US = 1041,
    // What the cable link waits per byte written before it asks whether the queue drained,
    // and how often it asks then (one byte's wire time).
    LINE_WRITE_WAIT_US = 40,
    LINE_BYTE_US = 44,
};
