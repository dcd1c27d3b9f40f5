// A wire capture played back through the replay cable: the loader, then the reader
// passes that hand the received chunks at their times to the packet receiver.
#include <cstdint>
#include <string>

#include "cable/ftdi.h"
#include "cable/reader.h"
#include "fuzz/fuzz_support.h"
#include "platform/backend_replay.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"

namespace {

std::string path;

void pass(int64_t advanceNs)
{
    platform_advanceNs(advanceNs);
    cableReader();
    fuzzsupport::checkTable();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzzsupport::inputAsFile(".cap", data, size, &path))
        return 0;
    if (ftdi_isOpen())
        closeDevice();
    ftdi_reset();
    reader_reset();
    fuzzsupport::resetReceivingSide();
    platform_useVirtualClock(1700000000);
    const CableBackend *replay =
        fuzzsupport::withoutStderr([] { return replay_backend(path.c_str()); });
    if (!replay)
        return 0;
    platform_cableUse(replay);
    if (openDevice(0) == 0) {
        // The first chunks at the reader's pace, then every later one.
        for (int i = 0; i < 8; i++)
            pass(14000000);
        pass(3600LL * 1000000000);
        pass(INT64_MAX / 2);
        closeDevice();
    }
    replay_reset();
    return 0;
}
