// The two CRC families of the network: the CRC-16 step (polynomial 0xA001) and the
// reflected CRC-CCITT that protects dmx packets.
#pragma once
#include <cstdint>

// One byte step of the reflected CRC-16, polynomial 0xA001 (CRC-16/ARC when started at 0).
uint16_t crc16_update(uint16_t crc, uint8_t byte);
// One byte step of the reflected CRC-CCITT.
uint16_t crc_ccitt_update(uint16_t crc, uint8_t byte);
// CRC-CCITT of `length` bytes started at 0 (CRC-16/KERMIT); 0 for no bytes.
uint16_t get_CRC(const uint8_t *bytes, uint16_t length);
// The same from a given start value; the start value itself for no bytes.
uint16_t get_CRC_init(uint16_t start, const uint8_t *bytes, uint16_t length);
