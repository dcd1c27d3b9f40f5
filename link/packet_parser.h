// The byte-by-byte receiver: finds, checks and dispatches frames.
#pragma once
#include <cstdint>

void packet_receive(const uint8_t *bytes, int count);
