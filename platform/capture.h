// Wire capture for support: TORVANE_CAPTURE=FILE records everything the open cable sends
// and receives, whichever backend drives it, into a file only its owner may read, up to
// TORVANE_CAPTURE_MAX bytes (default 256 MiB).
//
// A name ending in .pcapng gives a pcapng file (platform/pcapng.h): one record per frame
// as the receiver delimits it or as it was sent, the bytes dropped while hunting for sync,
// each break, each cable open and close. Any other name gives text: a first line
// "# torvane-capture 1", then one line per chunk read or written: seconds since the cable
// was first opened (six decimals), a blank, RX, TX or BREAK, and for RX and TX the bytes
// as upper-case hex pairs, each after a blank. Lines starting with '#' are comments.
#pragma once
#include <cstdint>

// The cable library reports each event of the open cable here.
void capture_cableOpened(const char *serial);
void capture_cableClosed();
void capture_break();
void capture_sent(const uint8_t *bytes, uint32_t count);
void capture_received(const uint8_t *bytes, uint32_t count);

// The receiver reports how it took the received bytes apart: a frame as it delimited it
// (whole, damaged or cut short), and each byte it dropped while hunting for sync.
void capture_frame(const uint8_t *bytes, uint32_t count);
void capture_unframed(uint8_t byte);

// Closes the capture file and forgets it; TORVANE_CAPTURE is read again at the next open.
void capture_reset();
