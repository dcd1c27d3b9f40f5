/*
 * Builds and checks the two frame kinds of the simulated wire. Link packets have a 19-byte header,
 * a payload of up to 255 bytes, and a 16-bit additive checksum over every byte except the checksum
 * field. Boot frames are a fixed 76 bytes with a CRC over bytes 1 to 73. Multi-byte fields are
 * little-endian through the get and put helpers. A reader that takes bytes as they arrive asks
 * simwire_expected how long the frame will be, then validates the complete buffer with
 * simwire_linkOk or simwire_dmxOk.
 */
#include "sim/sim_wire.h"

#include <cstring>

namespace {
// Both frame kinds start with these sync bytes; the byte at offset 3 then chooses the layout.
const uint8_t SYNC[3] = {0x91, 0x29, 0xA9};
constexpr uint8_t KIND_LINK = 0xFD;

bool isDmxKind(uint8_t kind)
{
    return kind == 0xFE || kind == 0xFF || kind == 0x02 || kind == 0x03;
}
} // namespace

uint16_t simwire_get16(const uint8_t *p)
{
    // Little-endian: bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t simwire_get32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void simwire_put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void simwire_put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t simwire_crc(const uint8_t *bytes, int length)
{
    // Starting from 0, a zero-length input yields 0.
    uint16_t crc = 0;
    for (int i = 0; i < length; i++) {
        uint8_t x = static_cast<uint8_t>(bytes[i] ^ (crc & 0xFF));
        x = static_cast<uint8_t>(x ^ (x << 4));
        crc = static_cast<uint16_t>(((x << 8) | (crc >> 8)) ^ (x >> 4) ^ (x << 3));
    }
    return crc;
}

uint16_t simwire_checksum(const uint8_t *packet, int length)
{
    uint16_t sum = 0;
    for (int i = 0; i < length; i++)
        if (i != 16 && i != 17)
            sum = static_cast<uint16_t>(sum + packet[i]);
    return sum;
}

int simwire_link(uint8_t *out, uint32_t dst, uint32_t src, const uint8_t *payload, int size)
{
    // The size is clamped to 0 to 255 because the data size field is one byte. out must hold
    // SIMWIRE_HEADER + size bytes, at most SIMWIRE_LINK_MAX.
    if (size < 0)
        size = 0;
    if (size > 255)
        size = 255;
    memcpy(out, SYNC, 3);
    out[SIMWIRE_OFS_KIND] = KIND_LINK;
    simwire_put32(out + SIMWIRE_OFS_DST, dst);
    simwire_put32(out + SIMWIRE_OFS_SRC, src);
    // Zeroes bytes 12 to 18, including the checksum and size fields; the later steps overwrite
    // those.
    memset(out + SIMWIRE_OFS_RESERVED, 0, SIMWIRE_HEADER - SIMWIRE_OFS_RESERVED);
    out[SIMWIRE_OFS_DSIZE] = static_cast<uint8_t>(size);
    if (size)
        memcpy(out + SIMWIRE_HEADER, payload, static_cast<size_t>(size));
    const int length = SIMWIRE_HEADER + size;
    // Written last, because the sum covers the size byte and the payload.
    simwire_put16(out + SIMWIRE_OFS_CHECKSUM, simwire_checksum(out, length));
    return length;
}

int simwire_dmx(uint8_t *out, uint8_t kind, uint16_t dst, uint16_t src, uint16_t number,
                const uint8_t *data, int size)
{
    // Zero-filling means data bytes past size read as 0. Data is capped at 64 bytes, from offset
    // 10 up to the CRC at 74.
    memset(out, 0, SIMWIRE_DMX);
    memcpy(out, SYNC, 3);
    out[SIMWIRE_OFS_KIND] = kind;
    simwire_put16(out + SIMWIRE_DMX_OFS_DST, dst);
    simwire_put16(out + SIMWIRE_DMX_OFS_SRC, src);
    simwire_put16(out + SIMWIRE_DMX_OFS_NUMBER, number);
    if (size > 64)
        size = 64;
    if (size > 0)
        memcpy(out + SIMWIRE_DMX_OFS_DATA, data, static_cast<size_t>(size));
    simwire_put16(out + SIMWIRE_DMX_OFS_CRC, simwire_crc(out + 1, SIMWIRE_DMX_OFS_CRC - 1));
    return SIMWIRE_DMX;
}

int simwire_expected(const uint8_t *bytes, int have)
{
    // Checks the sync bytes seen so far, up to three, so a stray byte is refused at once.
    for (int i = 0; i < have && i < 3; i++)
        if (bytes[i] != SYNC[i])
            return -1;
    if (have < 4)
        return 0;
    if (bytes[SIMWIRE_OFS_KIND] == KIND_LINK)
        return have < SIMWIRE_HEADER ? 0 : SIMWIRE_HEADER + bytes[SIMWIRE_OFS_DSIZE];
    return isDmxKind(bytes[SIMWIRE_OFS_KIND]) ? SIMWIRE_DMX : -1;
}

bool simwire_linkOk(const uint8_t *frame, int length)
{
    // The length must match the expected length exactly, so a buffer with trailing bytes fails.
    return length >= SIMWIRE_HEADER && simwire_expected(frame, length) == length &&
           frame[SIMWIRE_OFS_KIND] == KIND_LINK &&
           simwire_get16(frame + SIMWIRE_OFS_CHECKSUM) == simwire_checksum(frame, length);
}

bool simwire_dmxOk(const uint8_t *frame, int length)
{
    return length == SIMWIRE_DMX && simwire_expected(frame, length) == length &&
           simwire_get16(frame + SIMWIRE_DMX_OFS_CRC) == simwire_crc(frame + 1, SIMWIRE_DMX_OFS_CRC - 1);
}
