// Real FTDI cables over libftdi1: not wired yet, so the backend lists no cable.
#include "platform/backend_none.h"

const CableBackend *ftdi_backend(const char *)
{
    return platform_noCableBackend("ftdi");
}
