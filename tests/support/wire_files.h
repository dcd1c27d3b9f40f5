// The cable state the capture and replay tests leave.
#pragma once
#include <cstdlib>

#include "cable/ftdi.h"
#include "platform/backend_replay.h"
#include "platform/cable_backend.h"
#include "platform/capture.h"
#include "platform/counter.h"

namespace wiretest {

// No capture, no replay, the default backend, no open cable, real time.
inline void resetCableState()
{
    unsetenv("TORVANE_CAPTURE");
    capture_reset();
    replay_reset();
    platform_cableUse(nullptr);
    ftdi_reset();
    platform_useRealClock();
}

} // namespace wiretest
