// Replay of a wire capture: not available yet.
#include <cstdio>

#include "platform/cable_backend.h"

const CableBackend *replay_backend(const char *)
{
    fprintf(stderr, "TORVANE_CABLE=replay: is not available in this build\n");
    return nullptr;
}
