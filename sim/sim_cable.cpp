// The simulated device network as a cable: not built yet, so it lists no cable.
#include "platform/backend_none.h"

const CableBackend *sim_backend(const char *)
{
    return platform_noCableBackend("sim");
}
