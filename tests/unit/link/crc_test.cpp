/*
 * Checks the link's CRC routines against catalogue check values for the digits "123456789", and
 * against a bitwise reference. crc16_update from 0 gives ARC. get_CRC gives KERMIT, and
 * get_CRC_init with seed 0xFFFF gives MCRF4XX, so get_CRC_init with seed 0 equals get_CRC. The
 * byte step crc_ccitt_update is compared with the bitwise form for every byte from several start
 * states. A 300-byte buffer shows that the length is not cut to 8 bits.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "link/crc.h"

namespace {

const uint8_t DIGITS[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

uint16_t crc16Of(uint16_t crc, const uint8_t *bytes, size_t n)
{
    for (size_t i = 0; i < n; i++)
        crc = crc16_update(crc, bytes[i]);
    return crc;
}

// Bit-by-bit reflected CRC-CCITT (polynomial 0x1021 reflected = 0x8408), for comparison
// with the table-free byte step.
uint16_t ccittBitwise(uint16_t crc, uint8_t byte)
{
    crc ^= byte;
    for (int i = 0; i < 8; i++)
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    return crc;
}

struct CheckValue {
    const char *name;
    uint16_t (*run)();
    uint16_t expected;
};

// With no data the result is the seed unchanged: 0 for get_CRC, or whatever seed is given to
// get_CRC_init.
const CheckValue CHECK_VALUES[] = {
    {"ARC", [] { return crc16Of(0, DIGITS, sizeof DIGITS); }, 0xBB3D},
    {"KERMIT", [] { return get_CRC(DIGITS, sizeof DIGITS); }, 0x2189},
    {"MCRF4XX", [] { return get_CRC_init(0xFFFF, DIGITS, sizeof DIGITS); }, 0x6F91},
    {"KERMIT empty", [] { return get_CRC(DIGITS, 0); }, 0x0000},
    {"init empty keeps start", [] { return get_CRC_init(0xBEEF, DIGITS, 0); }, 0xBEEF},
    {"init 0 equals get_CRC", [] { return get_CRC_init(0, DIGITS, sizeof DIGITS); }, 0x2189},
};

class CrcCheckValue : public testing::TestWithParam<CheckValue> {};

TEST_P(CrcCheckValue, Matches)
{
    EXPECT_EQ(GetParam().run(), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Link, CrcCheckValue, testing::ValuesIn(CHECK_VALUES));

TEST(LinkCrc, CcittStepAgreesWithBitwiseForEveryByteAndManyStates)
{
    const uint16_t states[] = {0x0000, 0xFFFF, 0x1234, 0x8001, 0x00FF, 0xFF00, 0xA5A5};
    for (uint16_t s : states)
        for (int b = 0; b < 256; b++)
            ASSERT_EQ(crc_ccitt_update(s, static_cast<uint8_t>(b)), ccittBitwise(s, static_cast<uint8_t>(b)))
                << "state " << s << " byte " << b;
}

TEST(LinkCrc, LongBufferLengthIsNotTruncated)
{
    // 300 bytes: a length counted in 8 bits would stop at 44.
    uint8_t bytes[300];
    for (int i = 0; i < 300; i++)
        bytes[i] = static_cast<uint8_t>(i * 7);
    uint16_t expected = 0;
    for (uint8_t b : bytes)
        expected = ccittBitwise(expected, b);
    EXPECT_EQ(get_CRC(bytes, sizeof bytes), expected);
}

} // namespace
