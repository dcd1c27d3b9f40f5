// What one simulated device says and how it reacts to what it hears. Used by the network
// (sim_net.cpp); not part of the test API.
#pragma once
#include <cstdint>

#include "sim/sim.h"
#include "sim/sim_wire.h"

// Where the device's bootloader keeps the image it receives.
struct SimBoot {
    uint8_t *image;
    uint32_t length;
};

enum { SIMDEV_MAX_STATUS_FRAMES = 3 };

// The device's status packets (one, or more when its items do not fit one payload).
int simdev_status(const SimDevice *d, uint8_t frames[][SIMWIRE_FRAME_MAX], int *lengths);
// A frame the tool sent, as the device heard it. Writes the device's answer frame into
// `answer` and returns its length, 0 when the device stays silent.
int simdev_hear(SimDevice *d, SimBoot *boot, const uint8_t *frame, int length, uint8_t *answer);
// The link requests (class 3 packets addressed to the device).
int simdev_request(SimDevice *d, const uint8_t *frame, int length, uint8_t *answer);
// The bootloader's part: reboot requests and data frames.
int simdev_boot(SimDevice *d, SimBoot *boot, const uint8_t *frame, int length, uint8_t *answer);

// Provided by the network: the UIDs of the other devices on the line, ascending; and
// whether a UID is in use.
int simnet_heardUids(uint32_t self, uint32_t *out, int max);
bool simnet_uidTaken(uint32_t uid);
