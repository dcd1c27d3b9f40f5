/*
 * Checks how link packets are built, dumped as hex, sent and scrambled. As the expected bytes
 * show, a packet is sync 91 29 A9, kind FD, destination and source as little-endian 32-bit values
 * (source FFFFFFFF), bytes 12-13 left as found, bytes 14-15 zero, a 16-bit little-endian checksum
 * at 16-17, the data size at 18 and up to 255 data bytes from 19, 274 bytes in all. Sending goes
 * through a fake cable and puts the break's zero byte first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "cable/ftdi.h"
#include "link/crc.h"
#include "link/hex_dump.h"
#include "link/packet_structures.h"
#include "platform/counter.h"
#include "tests/support/fake_cable.h"
#include "tests/support/frames.h"

namespace {

// A packet buffer of 274 bytes followed by guard bytes that must stay untouched.
struct GuardedPacket {
    // Buffer and guard are adjacent, so writing past the packet's end would change the guard
    // bytes.
    uint8_t bytes[PACKET_MAX_SIZE];
    uint8_t guard[16];
    GuardedPacket()
    {
        memset(bytes, 0xEE, sizeof bytes);
        memset(guard, 0xCC, sizeof guard);
    }
    bool guardIntact() const
    {
        for (uint8_t g : guard)
            if (g != 0xCC)
                return false;
        return true;
    }
};

// A packet to `dst` with the longest payload, every byte `fill`.
void fillLongest(uint8_t *p, uint32_t dst, uint8_t fill)
{
    packet_fillHeader(p, dst);
    uint8_t data[PACKET_MAX_DSIZE];
    memset(data, fill, sizeof data);
    packet_fillData(p, data, PACKET_MAX_DSIZE);
}

TEST(LinkPacket, HeaderOnlyPacketChecksumExample)
{
    uint8_t p[PACKET_MAX_SIZE];
    memset(p, 0xEE, sizeof p);
    p[12] = p[13] = 0;
    EXPECT_EQ(packet_fillHeader(p, 0x12345678), p);
    packet_fillCrc(p);
    // The checksum is the plain sum of all other bytes: 0x91+0x29+0xA9+0xFD = 608, destination
    // 276, source 1020, total 1904 = 0x0770, stored as 70 07.
    const uint8_t expected[19] = {0x91, 0x29, 0xA9, 0xFD, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x70, 0x07, 0x00};
    EXPECT_EQ(memcmp(p, expected, sizeof expected), 0);
}

TEST(LinkPacket, HeaderLeavesFirstReservedFieldAsItIs)
{
    uint8_t p[PACKET_MAX_SIZE];
    memset(p, 0xAB, sizeof p);
    packet_fillHeader(p, 1);
    EXPECT_EQ(p[12], 0xAB);
    EXPECT_EQ(p[13], 0xAB);
    for (int i = 14; i <= 18; i++)
        EXPECT_EQ(p[i], 0) << i;
}

TEST(LinkPacket, ChecksumCoversReservedFieldAndIgnoresOldChecksum)
{
    // Zeroed, so every byte the checksum covers is known.
    uint8_t p[PACKET_MAX_SIZE] = {};
    packet_fillHeader(p, 0x12345678);
    p[12] = 0x01;
    p[13] = 0x02;
    p[16] = 0x55; // stale checksum must not count
    p[17] = 0x66;
    packet_fillCrc(p);
    // The stale bytes at 16-17 are skipped and the reserved 01 02 are counted: 0x0770 + 3 =
    // 0x0773.
    EXPECT_EQ(p[16], 0x73);
    EXPECT_EQ(p[17], 0x07);
}

TEST(LinkPacket, ChecksumWrapsModulo65536)
{
    uint8_t p[PACKET_MAX_SIZE] = {};
    fillLongest(p, 0xFFFFFFFF, 0xFF);
    // Sync and kind, dst and src all 0xFF, dsize 0xFF, 255 payload bytes of 0xFF.
    uint32_t sum = 0x91 + 0x29 + 0xA9 + 0xFD + 8 * 0xFF + 0xFF + 255 * 0xFF;
    packet_fillCrc(p);
    EXPECT_EQ(packet_getU16(p + 16), sum & 0xFFFF);
    EXPECT_GT(sum, 0xFFFFu);
}

TEST(LinkPacket, FillDataTwiceAppendsInCallOrder)
{
    uint8_t p[PACKET_MAX_SIZE] = {};
    packet_fillHeader(p, 7);
    const uint8_t a[] = {0x03, 0x20};
    const uint8_t b[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(packet_fillData(p, a, 2), 2);
    EXPECT_EQ(packet_fillData(p, b, 3), 3);
    // Each call appends after the data already present and adds to the size byte: 2 + 3 = 5.
    EXPECT_EQ(p[18], 5);
    const uint8_t expected[] = {0x03, 0x20, 0x01, 0x02, 0x03};
    EXPECT_EQ(memcmp(p + 19, expected, 5), 0);
}

TEST(LinkPacket, FillDataNeverWritesPastTheLongestPacket)
{
    GuardedPacket g;
    packet_fillHeader(g.bytes, 7);
    uint8_t chunk[200];
    memset(chunk, 0x5A, sizeof chunk);
    EXPECT_EQ(packet_fillData(g.bytes, chunk, 200), 200);
    // 200 bytes fit, then only 55 until the 255-byte limit, then none. The last one lands at byte
    // 273.
    EXPECT_EQ(packet_fillData(g.bytes, chunk, 200), 55);
    EXPECT_EQ(packet_fillData(g.bytes, chunk, 1), 0);
    EXPECT_EQ(g.bytes[18], 255);
    EXPECT_EQ(g.bytes[PACKET_MAX_SIZE - 1], 0x5A);
    EXPECT_TRUE(g.guardIntact());
}

TEST(LinkPacket, FillDataIgnoresNegativeCount)
{
    uint8_t p[PACKET_MAX_SIZE] = {};
    packet_fillHeader(p, 7);
    const uint8_t a[] = {1};
    // A negative count copies nothing and leaves the size at 0.
    EXPECT_EQ(packet_fillData(p, a, -3), 0);
    EXPECT_EQ(p[18], 0);
}

TEST(LinkHexDump, DumpBuffer)
{
    static const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    testing::internal::CaptureStdout();
    dumpBuffer(bytes, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " [00, AB, 7F]\n");
    testing::internal::CaptureStdout();
    dumpBuffer(bytes, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " []\n");
}

TEST(LinkPacket, LittleEndianAccess)
{
    uint8_t b[4];
    packet_putU32(b, 0x12345678);
    EXPECT_EQ(b[0], 0x78);
    EXPECT_EQ(b[3], 0x12);
    EXPECT_EQ(packet_getU32(b), 0x12345678u);
    packet_putU16(b, 0xBEEF);
    EXPECT_EQ(b[0], 0xEF);
    EXPECT_EQ(packet_getU16(b), 0xBEEF);
}

// ---- Sending ---------------------------------------------------------------------------

class LinkSend : public testing::Test {
protected:
    void SetUp() override
    {
        // Virtual clock, so the baud-switch waits cost no real time.
        platform_useVirtualClock(1700000000);
        ftdi_reset();
        fake = &fakeCable_install();
        fake->cables.push_back({"LNK001", "Link cable"});
        testing::internal::CaptureStdout();
        int opened = openDevice(0);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(opened, 0);
        // Only the bytes of the packet under test remain for comparison.
        fake->written.clear();
    }
    void TearDown() override
    {
        ftdi_reset();
        platform_useRealClock();
    }
    FakeCableState *fake = nullptr;
};

TEST_F(LinkSend, IdentifyRequestIsSentExactlyAfterTheBreak)
{
    uint8_t p[PACKET_MAX_SIZE] = {};
    packet_fillHeader(p, 0x12345678);
    const uint8_t payload[] = {0x03, 0x20, 0x00};
    packet_fillData(p, payload, 3);
    // 19 header bytes plus 3 data bytes make 22. The cable also receives the break byte before
    // them.
    EXPECT_EQ(cable_sendPacket(p), 22);
    const Bytes expected = {0x00, // the break byte at 9600 baud
                            0x91, 0x29, 0xA9, 0xFD, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF,
                            0xFF, 0x00, 0x00, 0x00, 0x00, 0x96, 0x07, 0x03, 0x03, 0x20, 0x00};
    EXPECT_EQ(fake->written, expected);
}

TEST_F(LinkSend, SendingAgainRecomputesTheChecksum)
{
    uint8_t p[PACKET_MAX_SIZE] = {};
    packet_fillHeader(p, 0x12345678);
    const uint8_t payload[] = {0x03, 0x20, 0x00};
    packet_fillData(p, payload, 3);
    ASSERT_EQ(cable_sendPacket(p), 22);
    p[21] = 0x01; // the caller changes a data byte
    fake->written.clear();
    ASSERT_EQ(cable_sendPacket(p), 22);
    ASSERT_EQ(fake->written.size(), 23u);
    // Changing one data byte from 0 to 1 moves the checksum to 0x0797, so sending fills it in
    // again each time.
    EXPECT_EQ(fake->written[17], 0x97);
    EXPECT_EQ(fake->written[18], 0x07);
}

TEST_F(LinkSend, LongestPacketGoesOutWhole)
{
    uint8_t p[PACKET_MAX_SIZE] = {};
    fillLongest(p, 1, 0x11);
    // The full 274 bytes are sent, plus the break byte.
    EXPECT_EQ(cable_sendPacket(p), 274);
    EXPECT_EQ(fake->written.size(), 275u);
}

TEST_F(LinkSend, WriteFailureAndClosedCableGiveMinusOne)
{
    uint8_t p[PACKET_MAX_SIZE] = {};
    packet_fillHeader(p, 1);
    fake->writeFails = true;
    EXPECT_EQ(cable_sendPacket(p), -1);
    fake->writeFails = false;
    testing::internal::CaptureStdout();
    closeDevice();
    testing::internal::GetCapturedStdout();
    fake->written.clear();
    // Once the cable is closed, sending fails before anything is written.
    EXPECT_EQ(cable_sendPacket(p), -1);
    EXPECT_TRUE(fake->written.empty());
}

// ---- Scrambler -------------------------------------------------------------------------

Bytes networkFrame(uint16_t seed)
{
    Bytes data(64);
    for (int i = 0; i < 64; i++)
        data[i] = static_cast<uint8_t>(3 * i + 1);
    // The payload's first two bytes carry the scrambler seed, little-endian.
    data[0] = static_cast<uint8_t>(seed);
    data[1] = static_cast<uint8_t>(seed >> 8);
    return dmxFrame(0x02, 0x0102, 0x0304, 9, data);
}

TEST(LinkScrambler, SeedZeroChangesNothing)
{
    packet_scramblerReset();
    Bytes f = networkFrame(0);
    Bytes before = f;
    // Seed 0 returns 0 and leaves the frame and the generator value as they were.
    EXPECT_EQ(packet_scramble(f.data()), 0);
    EXPECT_EQ(f, before);
    EXPECT_EQ(rngValue, 0);
}

TEST(LinkScrambler, ScramblesOnlyBytes12To73AndTwiceRestores)
{
    Bytes f = networkFrame(0x1234);
    Bytes before = f;
    // Only bytes 12 to 73 are XORed with the generator output, low byte first. XORing with the
    // same sequence again restores the frame.
    EXPECT_EQ(packet_scramble(f.data()), 1);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(f[i], before[i]) << i;
    EXPECT_EQ(f[74], before[74]);
    EXPECT_EQ(f[75], before[75]);
    // First and last generator values for seed 0x1234: 0xFA13 ... 0x588E.
    EXPECT_EQ(f[12], before[12] ^ 0x13);
    EXPECT_EQ(f[13], before[13] ^ 0xFA);
    EXPECT_EQ(f[72], before[72] ^ 0x8E);
    EXPECT_EQ(f[73], before[73] ^ 0x58);
    EXPECT_EQ(rngValue, 0x588E);
    EXPECT_EQ(packet_scramble(f.data()), 1);
    EXPECT_EQ(f, before);
}

} // namespace
