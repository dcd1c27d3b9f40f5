// Replay of a wire capture: not available yet.
#include "platform/cable_backend.h"

const CableBackend *replay_backend(const char *)
{
    return nullptr;
}
