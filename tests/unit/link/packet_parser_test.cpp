/*
 * Tests the receiver that takes raw bytes through packet_receive, finds the three-byte sync 0x91
 * 0x29 0xA9, and assembles two kinds of frame: link packets (kind byte 0xFD, payload length at
 * byte 18, 16-bit byte sum at bytes 16-17) and fixed 76-byte dmx frames. Complete frames go to
 * parsers chosen by payload class and command family, and the results are read back from global
 * slots, device lookups, bootStatus and the parser's counters. Every test resets all state before
 * and after itself, so no slot or held byte leaks between tests. Console output is captured and
 * compared character for character.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "app/state_reset.h"
#include "devices/devices.h"
#include "firmware/fileSenderAutomat.h"
#include "link/crc.h"
#include "link/packet_parser.h"
#include "link/packet_structures.h"
#include "tests/support/frames.h"
#include "tests/support/parsers_slots.h"

namespace {

const uint32_t DEV = 0xA1B2C3D4;

void resetAll()
{
    // Runs in both SetUp and TearDown, so a test that fails midway still leaves clean globals for
    // the next one.
    state_resetAll();
}

class Receiver : public testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }

    // Feeds the bytes in one read and returns the console output.
    static std::string feed(const Bytes &bytes)
    {
        // The whole vector goes to packet_receive in a single call. Tests of split reads therefore
        // call feed once per piece.
        testing::internal::CaptureStdout();
        packet_receive(bytes.data(), static_cast<int>(bytes.size()));
        return testing::internal::GetCapturedStdout();
    }
};

// dsize is the full payload length, class byte included. For example, answer(DEV, {0x21, 0x00})
// carries {3, 0x21, 0x00}, so dsize is 3. The destination text is fixed, so this line only matches
// packets sent to FFFFFFFF.
std::string dvarLine(int count, uint8_t code, int dsize, uint32_t src)
{
    char line[128];
    snprintf(line, sizeof line,
             "packetparser: DVAR packet CMD %d (0x%02x) dsize=%d src=%08X dst=FFFFFFFF\n", count,
             code, dsize, src);
    return line;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(Receiver, LeadingGarbageIsDroppedAndThePacketDelivered)
{
    // One zero byte comes before the sync. A received count of 0 afterwards shows that the byte
    // was discarded and nothing else is held.
    Bytes bytes = concat({{0x00}, answer(DEV, {0x21, 0x00})});
    EXPECT_EQ(feed(bytes), dvarLine(0, 0x21, 3, DEV) + "identify: answ 21\n");
    EXPECT_EQ(uidAnswIdentify, DEV);
    EXPECT_EQ(packet_parserReceived(), 0);
    EXPECT_EQ(packet_parserPacketCount(), 1);
}

TEST_F(Receiver, HeaderOnlyPacketHasNoHandler)
{
    // An empty payload gives length byte 0 and a 19-byte frame.
    EXPECT_EQ(feed(linkPacket(DEV, 0xFFFFFFFF, {})), "");
    EXPECT_EQ(packet_parserReceived(), 0);
    EXPECT_EQ(getDevUID(DEV), nullptr);
}

TEST_F(Receiver, OneByteCommandPacketIsLoggedNotDispatched)
{
    // A payload holding only the class byte logs code 0x00 with dsize 1. It still counts as a
    // packet.
    EXPECT_EQ(feed(linkPacket(DEV, 0xFFFFFFFF, {3})), dvarLine(0, 0x00, 1, DEV));
    EXPECT_EQ(packet_parserPacketCount(), 1);
}

TEST_F(Receiver, StatusPacketReachesTheDecoder)
{
    feed(linkPacket(DEV, 0xFFFFFFFF, {1}));
    EXPECT_NE(getDevUID(DEV), nullptr);
    EXPECT_EQ(packet_parserPacketCount(), 0);
}

TEST_F(Receiver, OtherClassIsDiscardedSilently)
{
    EXPECT_EQ(feed(linkPacket(DEV, 0xFFFFFFFF, {2, 0x21, 0x00})), "");
    EXPECT_EQ(uidAnswIdentify, 0u);
    EXPECT_EQ(getDevUID(DEV), nullptr);
}

// ---- Dispatch by command family -----------------------------------------------------------

struct DispatchCase {
    const char *name;
    Bytes codeAndData;
    // Compared with DEV for the single matching slot and with zero for every other slot.
    uint32_t (*slot)();   // the one slot that must hold DEV afterwards, or null
    // Text expected after the DVAR log line; empty when the handler prints nothing.
    const char *handlerOutput;
};

// Lets gtest name each parameter by its case name in failure messages instead of dumping raw
// bytes.
void PrintTo(const DispatchCase &c, std::ostream *os) { *os << c.name; }

// The high nibble of the first code byte picks the family. Inside family 0x4, codes 0x45 and 0x40
// are sync packets that touch no slot, while 0x41 fills setupSlot. Service code 0x80 fills
// uidSlot, the same slot as 0x11.
const DispatchCase DISPATCH_CASES[] = {
    {"new UID", {0x11, 0x00}, uidSlot, ""},
    {"identify", {0x21, 0x00}, identifySlot, "identify: answ 21\n"},
    {"test relay", {0x31, 0x00}, releSlot, ""},
    {"locked link", {0x41, 0x01, 0x01}, setupSlot, "Setup link ack\n"},
    {"sync 0x45", {0x45, 0x01, 0x01}, nullptr, "\n\nReceived SYNC packet from A1B2C3D4\n\n"},
    {"sync 0x40", {0x40, 0x00}, nullptr, "\n\nReceived SYNC packet from A1B2C3D4\n\n"},
    {"learn", {0x51, 0x01, 0x04}, learnSlot, "LEARN resp.:\n [03, 51, 01, 04]\n"},
    {"extension board", {0x61, 0x00}, eboardSlot, "eboard resp.\n"},
    {"setup", {0x71, 0x00}, setupSlot, "Setup ack\n"},
    {"service", {0x80, 0x00}, uidSlot, ""},
    {"family 0x00", {0x01, 0x00}, nullptr, ""},
    {"family 0x90", {0x91, 0x00}, nullptr, ""},
    {"family 0xF0", {0xF1, 0x00}, nullptr, ""},
};

class ReceiverDispatch : public Receiver, public testing::WithParamInterface<DispatchCase> {};

TEST_P(ReceiverDispatch, AnswerReachesItsFamilyParserOnly)
{
    const DispatchCase &c = GetParam();
    link_sended = 1;
    Bytes payload{3};
    payload.insert(payload.end(), c.codeAndData.begin(), c.codeAndData.end());
    std::string out = feed(linkPacket(DEV, 0xFFFFFFFF, payload));
    // For "locked link" the payload is {3, 0x41, 0x01, 0x01}, so the expected dsize is 4.
    EXPECT_EQ(out, dvarLine(0, c.codeAndData[0], static_cast<int>(payload.size()), DEV) + c.handlerOutput);
    // All six slots are checked on every case. When c.slot is null, each slot must stay zero.
    for (auto slot : {uidSlot, identifySlot, releSlot, setupSlot, learnSlot, eboardSlot})
        EXPECT_EQ(slot(), slot == c.slot ? DEV : 0u);
}

INSTANTIATE_TEST_SUITE_P(Link, ReceiverDispatch, testing::ValuesIn(DISPATCH_CASES));

TEST_F(Receiver, PacketsOfEveryDestinationAreHandedOn)
{
    Bytes payload{3, 0x21, 0x00};
    // Destination 0x00000001 is not broadcast, yet the answer still reaches the identify handler.
    EXPECT_NE(feed(linkPacket(DEV, 0x00000001, payload)), "");
    EXPECT_EQ(uidAnswIdentify, DEV);
}

// ---- Checksum failures and framing -----------------------------------------------------

TEST_F(Receiver, BadChecksumIsLoggedWithDumpAndDropped)
{
    Bytes bad = answer(DEV, {0x21, 0x00});
    // The checksum is read little-endian from bytes 16-17. Flipping bit 0 of byte 16 changes it by
    // exactly one.
    uint16_t good = static_cast<uint16_t>(bad[16] | (bad[17] << 8));
    bad[16] ^= 0x01;
    uint16_t sent = static_cast<uint16_t>(bad[16] | (bad[17] << 8));
    char head[96];
    // The 22 on the third line is the frame length: 19 header bytes plus a 3-byte payload.
    snprintf(head, sizeof head, "Dev A1B2C3D4 CRC ERROR\n %04X!=%04X\n22\n", sent, good);
    // The dump shows the packet with the recomputed checksum in its field.
    char dump[256];
    // The dump covers bytes 0 to 21 of the frame. Bytes 16-17 hold the recomputed checksum, not
    // the damaged one.
    snprintf(dump, sizeof dump,
             " [91, 29, A9, FD, FF, FF, FF, FF, D4, C3, B2, A1, 00, 00, 00, 00, %02X, %02X, 03, "
             "03, 21, 00]\n",
             good & 0xFF, good >> 8);
    EXPECT_EQ(feed(bad), std::string(head) + dump);
    EXPECT_EQ(uidAnswIdentify, 0u);
    EXPECT_EQ(packet_parserReceived(), 0);
    EXPECT_EQ(packet_parserPacketCount(), 0);
}

// A frame cut short swallows the start of the next one; the bytes after the damaged
// frame's sync are searched again, so only the damaged frame is lost.
TEST_F(Receiver, LostBytesCostOnlyTheDamagedPacket)
{
    struct Cut {
        const char *name;
        size_t at, count; // bytes lost from the first frame
    };
    // Each cut leaves the frame shorter than its length byte claims, so the frame takes its
    // remaining bytes from the next frame's start.
    const Cut cuts[] = {
        {"one byte of the header", 10, 1},
        {"a break's worth in the payload", 19, 3},
        {"the last byte", 21, 1},
    };
    for (const Cut &c : cuts) {
        // The fixture's SetUp runs only once for the whole loop, so the parser and the slot are
        // cleared by hand before each case.
        packet_parserReset();
        uidAnswIdentify = 0;
        Bytes damaged = answer(0x01020304, {0x21, 0x00});
        damaged.erase(damaged.begin() + static_cast<long>(c.at),
                      damaged.begin() + static_cast<long>(c.at + c.count));
        Bytes next = answer(0x05060708, {0x21, 0x00});
        std::string out = feed(concat({damaged, next}));
        EXPECT_NE(out.find("CRC ERROR"), std::string::npos) << c.name;
        EXPECT_EQ(uidAnswIdentify, 0x05060708u) << c.name;
        EXPECT_EQ(packet_parserReceived(), 0) << c.name;
    }
    // A boot answer behind a damaged status frame (the end of an update) is not lost.
    packet_parserReset();
    Bytes status = linkPacket(DEV, 0xFFFFFFFF, {1, 0x0D, 1, 1});
    // Two of the four payload bytes are removed. The status frame then ends two bytes into the
    // boot frame.
    status.erase(status.begin() + 19, status.begin() + 21);
    feed(concat({status, bootAnswer("END")}));
    EXPECT_EQ(bootStatus, BOOT_STATUS_END);
}

TEST_F(Receiver, BackToBackPacketsInOneRead)
{
    // Three frames arrive in one read. The count is 2 because the status packet in the middle is
    // not counted.
    feed(concat({answer(0x01020304, {0x31, 0x00}), linkPacket(DEV, 0xFFFFFFFF, {1}),
                 answer(DEV, {0x21, 0x00})}));
    EXPECT_EQ(uidAnswRele, 0x01020304u);
    EXPECT_NE(getDevUID(DEV), nullptr);
    EXPECT_EQ(uidAnswIdentify, DEV);
    EXPECT_EQ(packet_parserPacketCount(), 2);
}

TEST_F(Receiver, LongestPacketIsDeliveredWithoutOverload)
{
    Bytes payload(255, 0x00);
    // With 255 payload bytes the length byte reaches its maximum, giving a 274-byte frame. Code
    // 0x80 stores the sender in uidAnswUID.
    payload[0] = 3;
    payload[1] = 0x80;
    payload[2] = 252;
    std::string out = feed(linkPacket(DEV, 0xFFFFFFFF, payload));
    EXPECT_EQ(out, dvarLine(0, 0x80, 255, DEV));
    EXPECT_EQ(uidAnswUID, DEV);
}

TEST_F(Receiver, SplitPacketIsAssembledAcrossReads)
{
    Bytes p = answer(DEV, {0x21, 0x00});
    for (size_t i = 0; i + 1 < p.size(); i++) {
        // Bytes are fed one per call. The identify slot must stay zero until the final byte
        // completes the frame.
        feed({p[i]});
        ASSERT_EQ(uidAnswIdentify, 0u) << "after byte " << i;
    }
    feed({p.back()});
    EXPECT_EQ(uidAnswIdentify, DEV);
}

TEST_F(Receiver, UnknownKindIsHeldThenResynchronised)
{
    // Kind 0x10 is not a known frame kind. The 4 header bytes plus 14 filler bytes make the 18
    // bytes held.
    Bytes junk = {0x91, 0x29, 0xA9, 0x10};
    for (int i = 0; i < 14; i++)
        junk.push_back(static_cast<uint8_t>(0x30 + i));
    feed(junk); // 18 bytes: held, nothing dropped yet
    EXPECT_EQ(packet_parserReceived(), 18);
    feed({0x55}); // the 19th byte: the first byte goes
    EXPECT_EQ(packet_parserReceived(), 18);
    feed({0x56}); // no sync left: everything but the last three bytes goes
    EXPECT_EQ(packet_parserReceived(), 3);
    EXPECT_EQ(feed(answer(DEV, {0x21, 0x00})), dvarLine(0, 0x21, 3, DEV) + "identify: answ 21\n");
    EXPECT_EQ(packet_parserReceived(), 0);
}

TEST_F(Receiver, UnknownKindResynchronisesOnASyncInsideIt)
{
    Bytes inner = answer(DEV, {0x21, 0x00});
    // Two junk bytes sit between the unknown header and a complete answer. The answer's own sync
    // must be found inside the held bytes.
    Bytes bytes = {0x91, 0x29, 0xA9, 0x10, 0x01, 0x02};
    bytes.insert(bytes.end(), inner.begin(), inner.end());
    feed(bytes);
    EXPECT_EQ(uidAnswIdentify, DEV);
}

// ---- Dmx frames -------------------------------------------------------------------------

TEST_F(Receiver, BootFrameInThreeReadsIsHandedOverOnce)
{
    Bytes f = bootAnswer("Boot");
    // 76 bytes, fed below in reads of 30, 30 and 16.
    ASSERT_EQ(f.size(), 76u);
    EXPECT_EQ(feed(Bytes(f.begin(), f.begin() + 30)), "");
    EXPECT_EQ(feed(Bytes(f.begin() + 30, f.begin() + 60)), "");
    EXPECT_EQ(bootStatus, BOOT_STATUS_NONE);
    EXPECT_EQ(feed(Bytes(f.begin() + 60, f.end())), "boot: Boot\n");
    EXPECT_EQ(bootStatus, BOOT_STATUS_BOOT);
    EXPECT_EQ(packet_parserReceived(), 0);
}

TEST_F(Receiver, EveryBootloaderKindGoesToTheBootParser)
{
    // The frame kinds expected to reach the boot parser. Each case feeds an "END" frame and
    // expects bootStatus to reach BOOT_STATUS_END.
    for (uint8_t kind : {0xFE, 0xFF, 0x03}) {
        fsen_reset();
        Bytes f = dmxFrame(kind, 0, 1, 0, {'E', 'N', 'D'});
        EXPECT_EQ(feed(f), "boot: END\n") << int(kind);
        EXPECT_EQ(bootStatus, BOOT_STATUS_END) << int(kind);
    }
}

TEST_F(Receiver, BootFrameWithBadCrcChangesNothing)
{
    Bytes f = bootAnswer("END");
    // Byte 75 is the high byte of the CRC stored little-endian at bytes 74-75.
    f[75] ^= 0xFF;
    EXPECT_EQ(feed(f), "");
    EXPECT_EQ(bootStatus, BOOT_STATUS_NONE);
    EXPECT_EQ(packet_parserReceived(), 0);
}

// A network frame before scrambling: seed, data and the inner CRC (or a wrong one).
Bytes networkPlain(uint16_t seed, bool innerGood)
{
    // Kind 0x02 with dst 0x0102, src 0x0304 and number 9. These are the values the log prints as
    // "ID HAND 9  dst 0102 src 0304".
    Bytes f = dmxFrame(0x02, 0x0102, 0x0304, 9, {});
    putLe(f, 10, seed, 2);
    for (int i = 12; i < 72; i++)
        f[i] = static_cast<uint8_t>(i * 5);
    // The inner CRC takes its initial value from bytes 12-13 and runs over the 62 bytes from 10 to
    // 71, which include the seed.
    uint16_t inner = get_CRC_init(static_cast<uint16_t>(f[12] | (f[13] << 8)), f.data() + 10, 62);
    putLe(f, 72, innerGood ? inner : inner ^ 0x0F0F, 2);
    return f;
}

// The same as sent: scrambled when the seed is non-zero, then the outer CRC.
Bytes networkFrame(uint16_t seed, bool innerGood)
{
    Bytes f = networkPlain(seed, innerGood);
    // Scrambling comes first. The outer CRC at bytes 74-75 therefore covers the bytes exactly as
    // they travel.
    packet_scramble(f.data());
    putLe(f, 74, get_CRC(f.data() + 1, 73), 2);
    return f;
}

std::string dumpOf(const Bytes &f, int from, int count)
{
    std::string s = " [";
    char hex[8];
    for (int i = 0; i < count; i++) {
        // Formats count bytes from offset from in the same " [XX, YY]" style as the parser's own
        // dumps. The tests pass 10 and 64, which covers the seed, the data and the inner CRC.
        snprintf(hex, sizeof hex, i ? ", %02X" : "%02X", f[from + i]);
        s += hex;
    }
    return s + "]\n";
}

TEST_F(Receiver, NetworkFrameWithoutSeedIsLoggedPlain)
{
    Bytes f = networkFrame(0, true);
    EXPECT_EQ(feed(f), "packetparser: dmx_packet (76) - packe ID HAND 9  dst 0102 src 0304 data "
                       "encr 0 CRC OK\n" +
                           dumpOf(f, 10, 64));
    EXPECT_EQ(bootStatus, BOOT_STATUS_NONE);
}

TEST_F(Receiver, ScrambledNetworkFrameIsDescrambledForTheLog)
{
    Bytes plain = networkPlain(0x1234, true);
    Bytes f = networkFrame(0x1234, true);
    // Confirms that scrambling really changed bytes 12 to 73. Without that, a matching dump could
    // not show that descrambling happened.
    ASSERT_NE(Bytes(f.begin() + 12, f.begin() + 74), Bytes(plain.begin() + 12, plain.begin() + 74));
    // Puts the scrambler back to its initial state, so rngValue after one frame can be compared
    // with a fixed number.
    packet_scramblerReset();
    std::string out = feed(f);
    EXPECT_EQ(out.substr(0, out.find('[') - 1),
              "packetparser: dmx_packet (76) - packe ID HAND 9  dst 0102 src 0304 data encr 1 CRC OK\n");
    // Bytes 12 to 73 appear as they were before scrambling.
    EXPECT_EQ(out.substr(out.find('[') - 1), dumpOf(plain, 10, 64));
    EXPECT_EQ(rngValue, 0x588E);
}

TEST_F(Receiver, NetworkFrameInnerCrcErrorShowsBothValues)
{
    Bytes f = networkFrame(0, false);
    uint16_t stored = static_cast<uint16_t>(f[72] | (f[73] << 8));
    char line[160];
    snprintf(line, sizeof line,
             "packetparser: dmx_packet (76) - packe ID HAND 9  dst 0102 src 0304 data encr 0 CRC "
             "ERROR %04X %04X\n",
             stored ^ 0x0F0F, stored);
    EXPECT_EQ(feed(f), std::string(line) + dumpOf(f, 10, 64));
}

TEST_F(Receiver, NetworkFrameWithBadOuterCrcIsDroppedSilently)
{
    Bytes f = networkFrame(0x1234, true);
    // An outer CRC failure produces no log at all, unlike the inner CRC failure in the test above.
    f[74] ^= 0x01;
    EXPECT_EQ(feed(f), "");
    EXPECT_EQ(packet_parserReceived(), 0);
}

// ---- Whatever the wire holds ------------------------------------------------------------

TEST_F(Receiver, RandomBytesNeverOverflowTheBuffer)
{
    // A fixed seed keeps the noise, and so any failure, the same on every run.
    std::mt19937 rng(12345);
    Bytes noise(200000);
    for (auto &b : noise) {
        uint32_t r = rng();
        b = static_cast<uint8_t>(r);
    }
    // Plenty of syncs so that frames of every kind and length start.
    for (size_t i = 0; i + 4 < noise.size(); i += 97) {
        noise[i] = 0x91;
        noise[i + 1] = 0x29;
        noise[i + 2] = 0xA9;
    }
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < noise.size(); i += 13) {
        size_t n = std::min<size_t>(13, noise.size() - i);
        packet_receive(noise.data() + i, static_cast<int>(n));
        // Checked after each 13-byte read, so a single overrun is caught at the read that caused
        // it.
        ASSERT_LE(packet_parserReceived(), PACKET_RX_BUFFER_SIZE);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("rxbuffer overload"), std::string::npos);
}

TEST_F(Receiver, ResetEmptiesBufferAndCounters)
{
    feed(answer(DEV, {0x21, 0x00}));
    // Sync, link kind 0xFD and one destination byte: an unfinished header that stays held.
    feed({0x91, 0x29, 0xA9, 0xFD, 0x00});
    ASSERT_EQ(packet_parserReceived(), 5);
    packet_parserReset();
    EXPECT_EQ(packet_parserReceived(), 0);
    EXPECT_EQ(packet_parserPacketCount(), 0);
    // A fresh packet is not completed by the bytes held before the reset.
    feed(answer(DEV, {0x31, 0x00}));
    EXPECT_EQ(uidAnswRele, DEV);
}

} // namespace
