// Frames as the devices write and read them: link packets with their additive checksum,
// 76-byte boot frames with their CRC.
//
// The simulated network is an independent peer: it keeps its own frame layout and its own
// checksum and CRC on purpose, written from the devices' side, rather than link/'s. A
// misreading of the wire in link/ then shows up as a failed exchange with the simulated
// devices instead of being mirrored by them. It shares only named codes with the tool
// (link/protocol_tags.h) and the line's settings (platform/line_settings.h).
#pragma once
#include <cstdint>

enum {
    // Link packet: sync, kind, destination, source, reserved, checksum, data size, payload.
    SIMWIRE_OFS_KIND = 3,
    SIMWIRE_OFS_DST = 4,
    SIMWIRE_OFS_SRC = 8,
    SIMWIRE_OFS_RESERVED = 12,
    SIMWIRE_OFS_CHECKSUM = 16,
    SIMWIRE_OFS_DSIZE = 18,
    SIMWIRE_HEADER = 19,          // the payload's first byte
    SIMWIRE_LINK_MAX = 19 + 255,
    // Boot frame (76 bytes): sync, kind, 16-bit destination and source, frame number, 64
    // bytes of data, CRC over bytes 1 to 73.
    SIMWIRE_DMX_OFS_DST = 4,
    SIMWIRE_DMX_OFS_SRC = 6,
    SIMWIRE_DMX_OFS_NUMBER = 8,
    SIMWIRE_DMX_OFS_DATA = 10,
    SIMWIRE_DMX_OFS_CRC = 74,
    SIMWIRE_DMX = 76,
    SIMWIRE_FRAME_MAX = SIMWIRE_LINK_MAX,
};

// Reflected CRC-CCITT from 0 over the bytes (the boot frame CRC).
uint16_t simwire_crc(const uint8_t *bytes, int length);
// Sum of the link packet's bytes with its checksum field taken as 0.
uint16_t simwire_checksum(const uint8_t *packet, int length);

// Writes a link packet from `src` to `dst` with the payload; its length.
int simwire_link(uint8_t *out, uint32_t dst, uint32_t src, const uint8_t *payload, int size);
// Writes a 76-byte boot frame with `data` (at most 64 bytes, zero-filled) and its CRC.
int simwire_dmx(uint8_t *out, uint8_t kind, uint16_t dst, uint16_t src, uint16_t number,
                const uint8_t *data, int size);

// Length the frame will have once complete, from the bytes seen so far: 0 while not yet
// known, -1 when the bytes are no frame.
int simwire_expected(const uint8_t *bytes, int have);
// True for a complete link packet with a good checksum / a boot frame with a good CRC.
bool simwire_linkOk(const uint8_t *frame, int length);
bool simwire_dmxOk(const uint8_t *frame, int length);

uint16_t simwire_get16(const uint8_t *p);
uint32_t simwire_get32(const uint8_t *p);
void simwire_put16(uint8_t *p, uint16_t v);
void simwire_put32(uint8_t *p, uint32_t v);
