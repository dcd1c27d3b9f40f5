// A pcapng wire capture (TORVANE_CAPTURE=FILE.pcapng) played back through the replay cable.
#include "fuzz/replay_capture.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzzsupport::replayCapture(".pcapng", data, size);
}
