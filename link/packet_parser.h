// The byte-by-byte receiver: finds frames by their sync bytes, checks them and hands each
// complete frame, in place, to the handler registered for it. The handlers live above
// (devices/, commands/, firmware/) and are registered at start-up (app/wiring.h), so the
// receiver knows nothing of them.
#pragma once
#include <cstdint>

// A handler takes a whole, checked frame in place; it is valid during the call only.
typedef void (*PacketHandler)(const uint8_t *frame);
// A handler of bootloader frames (76 bytes): negative when the frame is not one after all,
// and the bytes after its sync are searched again.
typedef int (*PacketBootHandler)(const uint8_t *frame);

// Status packets (link packets of class 1).
void packet_setStatusHandler(PacketHandler handler);
// Command packets (class 3) whose code lies in `first`..`last`; a later registration over
// the same codes takes them over. Null removes.
void packet_setCommandHandler(uint8_t first, uint8_t last, PacketHandler handler);
// Bootloader frames (data, reboot and boot kinds; network frames are printed here).
void packet_setBootHandler(PacketBootHandler handler);

// Who hears how the receiver took the bytes apart (the wire capture): each frame as it
// delimited it (whole, damaged or cut short) and each byte dropped while hunting for sync.
struct PacketObserver {
    void (*frame)(const uint8_t *bytes, uint32_t count);
    void (*unframed)(uint8_t byte);
};
// Installs the observer (copied); null removes it.
void packet_setObserver(const PacketObserver *observer);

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
