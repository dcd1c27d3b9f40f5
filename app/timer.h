// The busy-wait timing lives in platform/timer.h; this name stays for programs built
// against the core's earlier layout (the shared USB trial includes it).
#pragma once
#include "platform/timer.h"
