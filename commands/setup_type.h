// Which setup a device takes, from its brand, kind and main firmware version: what the
// SETUP DEVICE action and the command line's setup commands decide from.
#pragma once
#include "devices/devices.h"

enum {
    SETUP_TYPE_NONE = 0,        // the device has no settings
    SETUP_TYPE_MC = 1,          // motor-controller setup
    SETUP_TYPE_LINK_VIEW = 2,   // locked-link setup without holder
    SETUP_TYPE_LINK_EDIT = 3,   // locked-link setup with holder
    SETUP_TYPE_TALD = 4,        // console display setup
    SETUP_TYPE_ZEM = 5,         // multigroup setup
};

// The setup type (SETUP_TYPE_*) of a device record; SETUP_TYPE_NONE for null.
int getDevSetupType(const Device *dev);
