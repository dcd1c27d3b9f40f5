// The seam between the network (devices, time, the shared line) and the cable port that
// the tool drives. Not part of the test API.
#pragma once
#include <cstdint>

// The line's speed and the wire time of a byte and of a break.
#include "platform/line_settings.h"

// Network time: the last instant the network has been brought up to.
int64_t simnet_now();
// A frame the tool has put on the line, complete at `endNs`; the devices hear it then.
void simnet_toolFrame(int64_t endNs, const uint8_t *frame, int length);
// The tool holds the line until `endNs`: the devices wait with their own frames.
void simnet_lineBusy(int64_t endNs);

// Provided by the cable port: a byte that reaches the cable end of the line.
void simcable_deliver(uint8_t byte);
// Closes every cable and empties its queues.
void simcable_reset();
