// The firmware transfer's state that the UPDATE FW action, the cable reader and the
// window's progress bar share.
#pragma once
#include <cstdint>

enum { FW_PATH_SIZE = 260 };

// Path of the firmware file chosen last.
extern char file[FW_PATH_SIZE];
// Folder in which the firmware file chooser opens; starts as ".".
extern char lastFile[FW_PATH_SIZE];
// Progress of the running transfer: count (0 at start) and total (100 at start).
extern int32_t pStatusSt;
extern int32_t pStatusTop;

// The start values.
void fwstate_reset();
