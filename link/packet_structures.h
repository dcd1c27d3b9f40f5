// The two frame formats on the wire, building and sending link packets, and the
// scrambler of kind 0x02 network frames. All multi-byte fields are little-endian.
#pragma once
#include <cstdint>

// Both formats start with the same three sync bytes and a kind byte.
enum : uint8_t {
    PACKET_SYNC0 = 0x91,
    PACKET_SYNC1 = 0x29,
    PACKET_SYNC2 = 0xA9,
    PACKET_KIND_LINK = 0xFD,   // link packet
    DMX_KIND_NETWORK = 0x02,   // network frame, decoded for the console only
    DMX_KIND_BOOT = 0x03,      // bootloader answer
    DMX_KIND_DATA = 0xFE,      // data frame / bootloader answer
    DMX_KIND_REBOOT = 0xFF,    // reboot frame / bootloader answer
};

// Link packet layout.
enum : int {
    PACKET_OFS_KIND = 3,
    PACKET_OFS_DST = 4,
    PACKET_OFS_SRC = 8,
    PACKET_OFS_RESERVED1 = 12,
    PACKET_OFS_RESERVED2 = 14,
    PACKET_OFS_CHECKSUM = 16,
    PACKET_OFS_DSIZE = 18,
    PACKET_OFS_PAYLOAD = 19,
    PACKET_HEADER_SIZE = 19,
    PACKET_MAX_DSIZE = 255,
    PACKET_MAX_SIZE = PACKET_HEADER_SIZE + PACKET_MAX_DSIZE, // 274
};

// Payload byte 0: packet class.
enum : uint8_t {
    PACKET_CLASS_STATUS = 1,
    PACKET_CLASS_COMMAND = 3,
};

// A command packet's payload (class 3), from the first payload byte: class, code, the
// data length N and the data.
enum : int {
    CMD_OFS_CLASS = 0,
    CMD_OFS_CODE = 1,
    CMD_OFS_N = 2,
    CMD_OFS_DATA = 3,
};

// The tool's own source address.
constexpr uint32_t PACKET_TOOL_UID = 0xFFFFFFFFu;

// Dmx packet layout (always 76 bytes).
enum : int {
    DMX_OFS_KIND = 3,
    DMX_OFS_DST = 4,
    DMX_OFS_SRC = 6,
    DMX_OFS_NUMBER = 8,
    DMX_OFS_DATA = 10,
    DMX_DATA_SIZE = 64,
    DMX_OFS_CRC = 74,
    DMX_PACKET_SIZE = 76,
    DMX_CRC_FIRST = 1,         // the CRC covers bytes 1 to 73
    DMX_CRC_LENGTH = 73,
    DMX_OFS_SEED = 10,         // kind 0x02: scrambling seed
    DMX_OFS_SCRAMBLED = 12,    // kind 0x02: first scrambled byte (through byte 73)
    DMX_OFS_INNER_CRC = 72,    // kind 0x02: inner CRC
};

// Little-endian field access.
uint16_t packet_getU16(const uint8_t *p);
uint32_t packet_getU32(const uint8_t *p);
void packet_putU16(uint8_t *p, uint16_t v);
void packet_putU32(uint8_t *p, uint32_t v);

// True when bytes 0 to 2 are the sync bytes.
bool packet_hasSync(const uint8_t *frame);
// True when the frame starts with the sync bytes and the link packet kind.
bool packet_isLink(const uint8_t *frame);

// Link packet fields of a frame.
inline uint32_t packet_dst(const uint8_t *packet) { return packet_getU32(packet + PACKET_OFS_DST); }
inline uint32_t packet_src(const uint8_t *packet) { return packet_getU32(packet + PACKET_OFS_SRC); }
inline int packet_dsize(const uint8_t *packet) { return packet[PACKET_OFS_DSIZE]; }
inline const uint8_t *packet_payload(const uint8_t *packet) { return packet + PACKET_OFS_PAYLOAD; }

// Writes sync, kind, dst, src = the tool, and zero into bytes 14 to 18; bytes 12 to 13 are
// left as they are. Returns the same buffer.
uint8_t *packet_fillHeader(uint8_t *packet, uint32_t dst);
// Appends `count` bytes at 19 + dsize, one dsize step per byte. Bytes that would take the
// payload beyond 255 are refused. Returns the number of bytes appended.
int packet_fillData(uint8_t *packet, const uint8_t *bytes, int count);
// The additive checksum of the 19 + dsize bytes, taken with the checksum field as 0.
uint16_t packet_checksum(const uint8_t *packet);
// Stores the checksum in bytes 16 to 17.
void packet_fillCrc(uint8_t *packet);

// Scrambler state left by the last scrambled kind 0x02 frame.
extern uint16_t rngValue;
// Scrambles (or, applied again, descrambles) bytes 12 to 73 of a 76-byte kind 0x02 frame
// with the seed in bytes 10 to 11. Returns 0 when the seed is 0 (frame untouched), else 1.
int packet_scramble(uint8_t *frame);
// Clears the scrambler state.
void packet_scramblerReset();
