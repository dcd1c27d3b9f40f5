/*
 * Byte-wise steps of two reflected 16-bit CRCs; get_CRC_init folds crc_ccitt_update over a buffer,
 * and get_CRC starts it at 0.
 */
#include "link/crc.h"

uint16_t crc16_update(uint16_t crc, uint8_t byte)
{
    crc ^= byte;
    for (int i = 0; i < 8; i++)
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    return crc;
}

uint16_t crc_ccitt_update(uint16_t crc, uint8_t byte)
{
    // Table-free CCITT step: x mixes the byte with crc's low half, and the shifts of x apply the
    // polynomial.
    uint8_t x = static_cast<uint8_t>(byte ^ (crc & 0xFF));
    x = static_cast<uint8_t>(x ^ (x << 4));
    return static_cast<uint16_t>(((x << 8) | (crc >> 8)) ^ (x >> 4) ^ (x << 3));
}

uint16_t get_CRC_init(uint16_t start, const uint8_t *bytes, uint16_t length)
{
    uint16_t crc = start;
    for (uint16_t i = 0; i < length; i++)
        crc = crc_ccitt_update(crc, bytes[i]);
    return crc;
}

uint16_t get_CRC(const uint8_t *bytes, uint16_t length)
{
    return get_CRC_init(0, bytes, length);
}
