// The ftdi cable backend (real cables over libftdi1): test hooks.
#pragma once
#include "platform/ftdi_seam.h"

// Puts a fake in place of libftdi; null restores the real library.
void ftdiusb_useSeam(const FtdiSeam *seam);
// Closes what the backend holds and forgets every device it has seen.
void ftdiusb_reset();
