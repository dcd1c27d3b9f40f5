// The bridge between the simulated network and a byte stream outside the process: it
// plays the tool's side of the sim cable. A zero byte from outside, between frames, is
// the peer's break and becomes a real break on the sim cable (9600 baud, one zero byte,
// back to 250 000); the frame's bytes follow at the line's speed. What the devices send
// comes back out, each frame behind a zero byte that stands for its break.
#pragma once
#include <cstdint>

#include "platform/ftlib.h"
#include "sim/sim.h"
#include "sim/sim_wire.h"

enum : int64_t {
    // A frame from outside that stalls this long is given up: the next zero is a break
    // again. A whole frame of 274 bytes takes 12 ms on the wire.
    SIMSERVE_FRAME_STALL_NS = 100000000,
    // The longest wait for the sim cable to send what it holds before or during a break.
    SIMSERVE_DRAIN_LIMIT_NS = 50000000,
};

struct SimserveBridge {
    FT_HANDLE cable;         // the sim cable, open at 250 000 baud 8N2
    bool armed;              // a break came: the next bytes are a frame
    int length;              // bytes of that frame so far
    uint8_t frame[SIMWIRE_FRAME_MAX];
    int64_t lastByteNs;      // when the last byte of the frame came
    uint32_t breaks;         // breaks passed on
    uint32_t frames;         // whole frames passed on
    // Called with every whole frame from outside (the -v log); null: nobody listens.
    void (*heard)(const uint8_t *frame, int length);
    // Where each firmware image a device takes is written as UID.bin; null: nowhere.
    const char *imageDir;
    uint32_t updatesSeen[SIM_MAX_DEVICES]; // images taken so far, by device index
};

// Selects the sim cable backend on the demo (`scenario` null) or on a scenario file, and
// makes every device break reach the cable as a zero byte. 0, or -1 after one line on
// stderr (the scenario loader's own report for a bad file).
int simserve_load(const char *scenario);

// Opens the first cable of the selected backend for the bridge at 250 000 baud 8N2, the
// frame state cleared; `heard`, `imageDir` and the counts are kept, so a cable the
// network pulled is opened again without losing them. 0, or -1 when no cable could be
// opened.
int simserve_open(SimserveBridge *b);
// Closes the cable and forgets a frame in progress; settings and counts are kept.
void simserve_close(SimserveBridge *b);

// Bytes from outside, in order: zero bytes between frames become breaks, the rest goes
// onto the sim cable. 0, or -1 when the cable failed (what came is then lost).
int simserve_fromOutside(SimserveBridge *b, const uint8_t *bytes, int count);
// Forgets a frame in progress (the outside peer went away in the middle of one).
void simserve_forgetFrame(SimserveBridge *b);

// Brings the network up to now and takes up to `size` bytes the devices have sent into
// `out`: their count (0 when none), or -1 when the cable failed.
int simserve_toOutside(SimserveBridge *b, uint8_t *out, int size);

// Writes the image of every device that has taken a new one since the last call to
// `imageDir`/UID.bin (eight upper-case hex digits), so a test outside the process can
// check it byte for byte. The count of files written (0 without `imageDir`), or -1 after
// one line on stderr when a file cannot be written.
int simserve_saveImages(SimserveBridge *b);
