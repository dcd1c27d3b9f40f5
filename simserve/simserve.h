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
    // What the line may still owe from outside: beyond it bytes are dropped and counted,
    // as a real line would lose what the tool sends faster than the wire carries it.
    SIMSERVE_BACKLOG_NS = 1000000000,
    // How far ahead of the wire bytes are handed to the sim cable: a whole frame (12 ms).
    SIMSERVE_LOOKAHEAD_NS = 20000000,
};

enum : int {
    // Bytes and breaks waiting for the wire: one second of bytes and some.
    SIMSERVE_QUEUE_SIZE = 24576,
    SIMSERVE_QUEUE_BREAK = 0x100, // a queue entry that is a break, not a byte
};

struct SimserveBridge {
    FT_HANDLE cable;         // the sim cable, open at 250 000 baud 8N2
    bool armed;              // a break came: the next bytes are a frame
    int length;              // bytes of that frame so far
    uint8_t frame[SIMWIRE_FRAME_MAX];
    int64_t lastByteNs;      // when the last byte of the frame came
    uint32_t breaks;         // breaks passed on
    uint32_t frames;         // whole frames passed on
    uint32_t dropped;        // bytes and breaks from outside beyond the backlog, lost
    // What waits for the wire, in order: bytes and SIMSERVE_QUEUE_BREAK entries.
    uint16_t queue[SIMSERVE_QUEUE_SIZE];
    int queueHead, queueCount;
    int64_t queuedNs;        // wire time of what waits
    bool inBreak;            // the line is held low at 9600 baud since breakStartNs
    int64_t breakStartNs;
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
// Closes the cable and forgets a frame in progress and what waited for the wire;
// settings and counts are kept.
void simserve_close(SimserveBridge *b);

// Bytes from outside, in order: zero bytes between frames become breaks, the rest goes
// onto the sim cable. Nothing waits here: they join the queue for the wire (what exceeds
// SIMSERVE_BACKLOG_NS of wire time is dropped and counted) and the queue is served as far
// as the wire's time allows. 0, or -1 when the cable failed.
int simserve_fromOutside(SimserveBridge *b, const uint8_t *bytes, int count);
// Hands the sim cable what the wire can take by now: a break's 9600 baud lasts its
// wire time, bytes go at most SIMSERVE_LOOKAHEAD_NS ahead of the wire. Never waits.
// 0, or -1 when the cable failed.
int simserve_pump(SimserveBridge *b);
// Nanoseconds after which the queue may move on again (-1: nothing waits).
int64_t simserve_nextDueNs(const SimserveBridge *b);
// Forgets a frame in progress (the outside peer went away in the middle of one).
void simserve_forgetFrame(SimserveBridge *b);
// Forgets a frame in progress and everything the outside peer queued (it went away).
void simserve_forgetPeer(SimserveBridge *b);

// Serves the queue (simserve_pump), brings the network up to now and takes up to `size` bytes the devices have sent into
// `out`: their count (0 when none), or -1 when the cable failed.
int simserve_toOutside(SimserveBridge *b, uint8_t *out, int size);

// Writes the image of every device that has taken a new one since the last call to
// `imageDir`/UID.bin (eight upper-case hex digits), so a test outside the process can
// check it byte for byte. The count of files written (0 without `imageDir`), or -1 after
// one line on stderr for each file that cannot be written (the others are still written;
// a failed one is not tried again).
int simserve_saveImages(SimserveBridge *b);
