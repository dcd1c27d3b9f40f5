// What the two capture targets share: a capture file played back through the replay
// cable, the loader first, then the reader passes that hand the received chunks at their
// times to the packet receiver.
#pragma once
#include <cstdint>
#include <string>

#include "cable/ftdi.h"
#include "cable/reader.h"
#include "fuzz/fuzz_support.h"
#include "platform/backend_replay.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"

namespace fuzzsupport {

inline void replayPass(int64_t advanceNs)
{
    platform_advanceNs(advanceNs);
    cableReader();
    checkTable();
}

// `suffix` names the file as a technician would (the reader tells formats by content).
inline int replayCapture(const char *suffix, const uint8_t *data, size_t size)
{
    static std::string path;
    if (!inputAsFile(suffix, data, size, &path))
        return 0;
    if (ftdi_isOpen())
        closeDevice();
    ftdi_reset();
    reader_reset();
    resetReceivingSide();
    platform_useVirtualClock(1700000000);
    const CableBackend *replay = withoutStderr([] { return replay_backend(path.c_str()); });
    if (!replay)
        return 0;
    platform_cableUse(replay);
    if (openDevice(0) == 0) {
        // The first chunks at the reader's pace, then every later one.
        for (int i = 0; i < 8; i++)
            replayPass(14000000);
        replayPass(3600LL * 1000000000);
        replayPass(INT64_MAX / 2);
        closeDevice();
    }
    replay_reset();
    return 0;
}

} // namespace fuzzsupport
