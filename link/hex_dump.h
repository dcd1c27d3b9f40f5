// The hex dump of the console log: bytes of a frame as the receiver, the commands and the
// firmware automaton print them.
#pragma once
#include <cstdint>

// Prints `count` bytes as " [XX, XX, ...]" and a line feed.
void dumpBuffer(const uint8_t *bytes, int count);
