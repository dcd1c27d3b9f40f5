// Which setup dialog a device takes (the decision itself is the core's), and the records
// the SETUP DEVICE and BOARD actions keep.
#pragma once
#include "commands/setup_type.h"

// Clears the records that SETUP DEVICE and BOARD keep from run to run (tests).
void setupActions_reset();
