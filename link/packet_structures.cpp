/*
 * Builds and reads little-endian link packet fields and scrambles kind 0x02 frames. A link packet
 * is built by packet_fillHeader, then by packet_fillData calls that grow dsize, then by
 * packet_fillCrc, which reads dsize to know how many bytes to sum. packet_scramble leaves its
 * final state in rngValue, and packet_scramblerReset clears it.
 */
#include "link/packet_structures.h"

#include "link/crc.h"

uint16_t rngValue = 0;

uint16_t packet_getU16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t packet_getU32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void packet_putU16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void packet_putU32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool packet_hasSync(const uint8_t *frame)
{
    return frame[0] == PACKET_SYNC0 && frame[1] == PACKET_SYNC1 && frame[2] == PACKET_SYNC2;
}

bool packet_isLink(const uint8_t *frame)
{
    return packet_hasSync(frame) && frame[PACKET_OFS_KIND] == PACKET_KIND_LINK;
}

uint8_t *packet_fillHeader(uint8_t *packet, uint32_t dst)
{
    packet[0] = PACKET_SYNC0;
    packet[1] = PACKET_SYNC1;
    packet[2] = PACKET_SYNC2;
    packet[PACKET_OFS_KIND] = PACKET_KIND_LINK;
    packet_putU32(packet + PACKET_OFS_DST, dst);
    packet_putU32(packet + PACKET_OFS_SRC, PACKET_TOOL_UID);
    // Zeroing runs through the dsize byte, so packet_fillData starts appending at byte 19.
    for (int i = PACKET_OFS_RESERVED2; i <= PACKET_OFS_DSIZE; i++)
        packet[i] = 0;
    return packet;
}

// With dsize 250 and count 10, five bytes go in, dsize ends at 255 and 5 is returned.
int packet_fillData(uint8_t *packet, const uint8_t *bytes, int count)
{
    int appended = 0;
    // dsize is one byte: a payload never grows past 255, so the packet stays within 274 bytes.
    while (appended < count && packet[PACKET_OFS_DSIZE] < PACKET_MAX_DSIZE) {
        packet[PACKET_OFS_PAYLOAD + packet[PACKET_OFS_DSIZE]] = bytes[appended++];
        packet[PACKET_OFS_DSIZE]++;
    }
    return appended;
}

uint16_t packet_checksum(const uint8_t *packet)
{
    int length = PACKET_HEADER_SIZE + packet_dsize(packet);
    // Every byte but the two of the checksum field: the plain sum, less those two, is the
    // same modulo 2^16 and runs without a test per byte.
    uint32_t sum = 0;
    // At most 274 bytes of 255 each, or 69870, so the 32-bit sum cannot overflow before the cast
    // keeps its low 16 bits.
    for (int i = 0; i < length; i++)
        sum += packet[i];
    sum -= packet[PACKET_OFS_CHECKSUM] + packet[PACKET_OFS_CHECKSUM + 1];
    return static_cast<uint16_t>(sum);
}

void packet_fillCrc(uint8_t *packet)
{
    packet_putU16(packet + PACKET_OFS_CHECKSUM, packet_checksum(packet));
}

int packet_scramble(uint8_t *frame)
{
    // The seed bytes lie outside the scrambled range, so a second pass starts from the same seed,
    // rebuilds the same sequence and undoes the XOR.
    uint16_t r = packet_getU16(frame + DMX_OFS_SEED);
    if (r == 0)
        return 0;
    // k runs 12, 14, ..., 72: 31 state steps, each covering two bytes, the last pair being 72 and
    // 73.
    for (int k = DMX_OFS_SCRAMBLED; k < DMX_OFS_CRC; k += 2) {
        r = crc16_update(r, 0x6C);
        frame[k] ^= static_cast<uint8_t>(r);
        frame[k + 1] ^= static_cast<uint8_t>(r >> 8);
    }
    rngValue = r;
    return 1;
}

void packet_scramblerReset()
{
    rngValue = 0;
}
