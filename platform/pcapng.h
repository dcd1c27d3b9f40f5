// pcapng as Torvane writes and reads it: one section, one interface of link type
// LINKTYPE_USER0 (no registered link type carries a serial bus with breaks and its own
// framing) with microsecond time stamps, and one enhanced packet block per record with
// the direction in its flags. Every packet starts with one byte naming the record
// (CAPTURE_RECORD_*): a frame as the receiver delimited it or as it was sent, bytes the
// receiver dropped while hunting for sync, a break, or a note on the cable (opened,
// closed), whose text also stands in the block's comment. dist/torvane.lua decodes them.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    PCAPNG_BLOCK_SECTION = 0x0A0D0D0A,
    PCAPNG_BLOCK_INTERFACE = 1,
    PCAPNG_BLOCK_PACKET = 6,
    PCAPNG_BYTE_ORDER = 0x1A2B3C4D,
    PCAPNG_LINKTYPE_USER0 = 147,
};

// The pcapng direction in the packet flags (bits 0 to 1).
enum : uint32_t {
    PCAPNG_DIRECTION_NONE = 0,
    PCAPNG_DIRECTION_IN = 1,
    PCAPNG_DIRECTION_OUT = 2,
};

// The first byte of every packet.
enum : uint8_t {
    CAPTURE_RECORD_FRAME = 1,    // a whole frame, or what the receiver took for one
    CAPTURE_RECORD_UNFRAMED = 2, // bytes dropped while hunting for sync
    CAPTURE_RECORD_BREAK = 3,    // the break before a frame sent; no bytes follow
    CAPTURE_RECORD_CABLE = 4,    // the text of a cable's open or close follows
};

// Bytes after the record byte in one packet block; longer writes take several blocks.
enum : uint32_t { PCAPNG_MAX_DATA = 1024 };
// Longest comment kept on a block.
enum : uint32_t { PCAPNG_MAX_COMMENT = 255 };
// Longest block the writer makes.
enum : size_t { PCAPNG_MAX_BLOCK = 28 + 4 + PCAPNG_MAX_DATA + 12 + 4 + PCAPNG_MAX_COMMENT + 1 + 4 + 4 };

// The section header and the interface, into `out` (PCAPNG_MAX_BLOCK bytes): the length.
size_t pcapng_fileHeader(uint8_t *out, const char *application);
// One packet block of `count` bytes (at most PCAPNG_MAX_DATA) after the record byte, with
// an optional comment (cut to PCAPNG_MAX_COMMENT), into `out`: the length.
size_t pcapng_packet(uint8_t *out, int64_t timeUs, uint32_t direction, uint8_t record,
                     const uint8_t *bytes, uint32_t count, const char *comment);

// A packet of a Torvane interface, as the reader hands it on.
struct PcapngPacket {
    int64_t timeNs;       // since the epoch, in the interface's resolution
    uint32_t direction;   // PCAPNG_DIRECTION_*
    uint8_t record;       // the record byte
    const uint8_t *bytes; // after the record byte
    uint32_t count;
};

// True when `data` starts like a pcapng file.
bool pcapng_isPcapng(const uint8_t *data, size_t size);
// Walks every block of a pcapng file held in memory and hands each packet of a
// LINKTYPE_USER0 interface to `take` (which returns false to stop with a fault). Returns
// null when the whole file was read, else why it stopped, with `*faultAt` the offset of
// the block at fault.
const char *pcapng_read(const uint8_t *data, size_t size,
                        bool (*take)(const PcapngPacket &packet, void *user), void *user,
                        size_t *faultAt);
