// The sending side of the link as the protocol layers see it: bytes behind a break, through
// the sender the program installs at start-up (the cable link's sendData, app/wiring.h).
#pragma once
#include <cstdint>

// Sends `length` bytes after a break: the bytes written, or -1 on failure.
typedef int (*LinkSender)(const uint8_t *bytes, int length);
// Installs the sender; null removes it.
void link_setSender(LinkSender sender);
// Sends through the installed sender: its result, -1 without one.
int link_send(const uint8_t *bytes, int length);
// Fills a link packet's checksum and sends its 19 + dsize bytes: the result of link_send.
int link_sendPacket(uint8_t *packet);
