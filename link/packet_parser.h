// The byte-by-byte receiver: finds frames by their sync bytes, checks them and hands each
// complete frame, in place, to the part that understands it.
#pragma once
#include <cstdint>

// Size of the receive buffer: one byte more than the longest link packet.
enum : int { PACKET_RX_BUFFER_SIZE = 275 };

// Feeds `count` received bytes to the receiver, in order.
void packet_receive(const uint8_t *bytes, int count);
// One receiver step for one byte.
void appendByte(uint8_t byte);
// Drops the oldest byte held (the capture keeps it as a byte dropped while hunting).
void shiftData();
// Empties the receive buffer (the capture keeps what it held as one frame).
void clearData();
// Empties the buffer and restarts the packet count and the scrambler state.
void packet_parserReset();

// Number of bytes held in the receive buffer.
int32_t packet_parserReceived();
// Running count of command packets received.
int32_t packet_parserPacketCount();
