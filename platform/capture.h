// Wire capture for support: TORVANE_CAPTURE=FILE records everything the open cable sends
// and receives, whichever backend drives it. The file is text: a first line
// "# torvane-capture 1", then one line per chunk: seconds since the cable was first opened
// (six decimals), a blank, RX, TX or BREAK, and for RX and TX the bytes as upper-case hex
// pairs, each after a blank. Lines starting with '#' are comments.
#pragma once
#include <cstdint>

// The cable library reports each event of the open cable here.
void capture_cableOpened(const char *serial);
void capture_cableClosed();
void capture_baudRate(uint32_t baud);
void capture_sent(const uint8_t *bytes, uint32_t count);
void capture_received(const uint8_t *bytes, uint32_t count);

// Closes the capture file and forgets it; TORVANE_CAPTURE is read again at the next open.
void capture_reset();
