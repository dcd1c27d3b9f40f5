// Random client bytes into torvane-sim's bridge, with zero bytes (breaks) among them, on
// the demo network in virtual time: whatever comes, the bridge's state stays bounded (the
// queue within its size and one second of wire time, a frame within its longest length)
// and the devices' bytes keep coming out.
//
// Byte 0 steers the run: bits 0-3 give the chunk size (1 to 16 bytes, as reads from a
// socket come), bits 4-7 the virtual time between chunks (0 to 15 times 250 us).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "sim/sim.h"
#include "simserve/simserve.h"

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "fuzz_simserve: %s\n", what);
        abort();
    }
}

void checkBounded(const SimserveBridge &b)
{
    check(b.queueCount >= 0 && b.queueCount <= SIMSERVE_QUEUE_SIZE, "queue count out of bounds");
    check(b.queuedNs >= 0 && b.queuedNs <= SIMSERVE_BACKLOG_NS, "queue beyond one second");
    check(b.queueHead >= 0 && b.queueHead < SIMSERVE_QUEUE_SIZE, "queue head out of bounds");
    check(b.length >= 0 && b.length <= SIMWIRE_FRAME_MAX, "frame beyond its longest");
}

SimserveBridge bridge;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    platform_useVirtualClock(1700000000);
    if (simserve_load(nullptr) != 0)
        return 0;
    bridge = SimserveBridge{};
    check(simserve_open(&bridge) == 0, "the sim cable does not open");
    const size_t chunk = (data[0] & 0x0F) + 1;
    const int64_t gapNs = (data[0] >> 4) * 250000LL;
    uint8_t out[512];
    for (size_t at = 1; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        check(simserve_fromOutside(&bridge, data + at, static_cast<int>(n)) == 0, "cable failed");
        checkBounded(bridge);
        platform_advanceNs(gapNs);
        check(simserve_toOutside(&bridge, out, sizeof out) >= 0, "cable failed");
        checkBounded(bridge);
    }
    // The client leaves: nothing it queued is left, and the line runs on.
    simserve_forgetPeer(&bridge);
    checkBounded(bridge);
    check(bridge.queueCount == 0 && bridge.queuedNs == 0, "a left client's queue stays");
    int got = 0;
    for (int i = 0; i < 3000 && got == 0; i++) {
        platform_advanceNs(1000000);
        const int n = simserve_toOutside(&bridge, out, sizeof out);
        check(n >= 0, "cable failed");
        got += n;
    }
    check(got > 0, "no device bytes within 3 s of the client leaving");
    simserve_close(&bridge);
    return 0;
}
