// A backend that lists no cable; the fallback of a backend that cannot run here.
#pragma once
#include "platform/cable_backend.h"

const CableBackend *platform_noCableBackend(const char *name);
