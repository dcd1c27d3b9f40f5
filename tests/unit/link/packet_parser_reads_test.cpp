// However the cable cuts the byte stream into reads, the receiver hands on the same frames
// with the same console lines as when it is given one byte at a time (appendByte): whole
// frames, frames split anywhere, garbage, damaged frames and resynchronisation.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/state_reset.h"
#include "devices/devices.h"
#include "firmware/fileSenderAutomat.h"
#include "link/packet_parser.h"
#include "tests/support/device_diff.h"
#include "tests/support/frames.h"
#include "tests/support/parsers_slots.h"

namespace {

Bytes status(uint32_t uid, uint8_t devID, uint8_t state)
{
    return linkPacket(uid, 0xFFFFFFFFu,
                      {1, 0x0D, 1, devID, 0x0C, 3, 0xAF, state, 0xA5, 0xA0, 2, 4, 3});
}

void append(Bytes &to, const Bytes &b)
{
    to.insert(to.end(), b.begin(), b.end());
}

// Every kind of frame and fault the receiver knows, back to back.
Bytes mixedStream()
{
    Bytes s = {0x00, 0x91, 0x29, 0x00, 0x91, 0x91, 0x29, 0xA9}; // partial syncs, then one
    append(s, status(0x1A000001, 0x11, 0x5A));
    append(s, answer(0x1A000001, {0x21, 0x00}));
    append(s, status(0x1A000002, 0x42, 0xAF));
    Bytes damaged = answer(0x1A000002, {0x31, 0x00});
    damaged.erase(damaged.begin() + 9); // a lost byte: this and the next frame fail
    append(s, damaged);
    append(s, answer(0x1A000003, {0x51, 0x01, 0x06}));
    Bytes bad = answer(0x1A000003, {0x61, 0x00});
    bad[16] ^= 0x01;
    append(s, bad);
    append(s, answer(0x1A000002, {0x41, 0x01, 0x01}));
    append(s, answer(0x1A000002, {0x45, 0x00}));
    append(s, answer(0x1A000001, {0x11, 0x00}));
    append(s, answer(0x1A000001, {0x71, 0x00}));
    append(s, linkPacket(0x1A000004, 0xFFFFFFFFu, {}));   // header only
    append(s, linkPacket(0x1A000004, 0xFFFFFFFFu, {3}));  // command without a code
    Bytes longest(255, 0x00);
    longest[0] = 3;
    longest[1] = 0x80;
    longest[2] = 252;
    append(s, linkPacket(0x1A000004, 0xFFFFFFFFu, longest));
    append(s, bootAnswer("Boot"));
    append(s, {0x91, 0x29, 0xA9, 0x10, 0x01, 0x02}); // unknown kind, then a sync inside it
    append(s, status(0x1A000003, 0x13, 0xA5));
    append(s, dmxFrame(0xFE, 0, 1, 0, {'O', 'K', 5, 0}));
    append(s, dmxFrame(0x02, 0xFFFF, 0x0001, 7, {0, 0, 1, 2, 3}));
    Bytes unknown = {0x91, 0x29, 0xA9, 0x10};
    for (int i = 0; i < 20; i++)
        unknown.push_back(static_cast<uint8_t>(0x30 + i));
    append(s, unknown);
    append(s, dmxFrame(0xFF, 0, 1, 0, {'E', 'N', 'D'}));
    append(s, status(0x1A000001, 0x11, 0xAF));
    append(s, {0x91, 0x29, 0xA9, 0xFD, 0x00}); // a frame that never completes
    return s;
}

struct Outcome {
    std::string console;
    Bytes table;
    std::vector<uint32_t> slots;
    uint32_t boot;
    int32_t held;
    int32_t commands;
};

Outcome outcome(std::string console)
{
    const uint8_t *t = reinterpret_cast<const uint8_t *>(getDevicesArray());
    return Outcome{console,
                   Bytes(t, t + DEV_MAX * sizeof(Device)),
                   {identifySlot(), releSlot(), learnSlot(), eboardSlot(), setupSlot(), uidSlot()},
                   bootStatus,
                   packet_parserReceived(),
                   packet_parserPacketCount()};
}

Outcome oneByteAtATime(const Bytes &s)
{
    state_resetAll();
    testing::internal::CaptureStdout();
    for (uint8_t b : s)
        appendByte(b);
    return outcome(testing::internal::GetCapturedStdout());
}

// Reads of the sizes given, over and over; a size of 0 draws each size at random (1 to 80).
Outcome inReads(const Bytes &s, const std::vector<size_t> &sizes, unsigned seed)
{
    state_resetAll();
    std::mt19937 rng(seed);
    testing::internal::CaptureStdout();
    size_t at = 0, k = 0;
    while (at < s.size()) {
        size_t n = sizes[k++ % sizes.size()];
        if (n == 0)
            n = 1 + rng() % 80;
        if (n > s.size() - at)
            n = s.size() - at;
        packet_receive(s.data() + at, static_cast<int>(n));
        at += n;
    }
    return outcome(testing::internal::GetCapturedStdout());
}

struct Cutting {
    const char *name;
    std::vector<size_t> sizes;
    unsigned seed;
};

class ReceiverReads : public testing::TestWithParam<Cutting> {
protected:
    void TearDown() override { state_resetAll(); }
};

TEST_P(ReceiverReads, SameFramesAndLinesAsOneByteAtATime)
{
    const Bytes s = mixedStream();
    const Outcome expected = oneByteAtATime(s);
    // The stream exercises what it claims to.
    ASSERT_NE(expected.console.find("CRC ERROR"), std::string::npos);
    ASSERT_NE(expected.console.find("boot: END"), std::string::npos);
    ASSERT_NE(expected.console.find("dmx_packet (76)"), std::string::npos);
    ASSERT_NE(expected.console.find("Received SYNC packet"), std::string::npos);
    ASSERT_EQ(expected.held, 5);
    const Outcome got = inReads(s, GetParam().sizes, GetParam().seed);
    EXPECT_EQ(got.console, expected.console);
    EXPECT_EQ(deviceTableDiff(got.table.data(), expected.table.data(), DEV_MAX), "");
    EXPECT_EQ(got.slots, expected.slots);
    EXPECT_EQ(got.boot, expected.boot);
    EXPECT_EQ(got.held, expected.held);
    EXPECT_EQ(got.commands, expected.commands);
}

INSTANTIATE_TEST_SUITE_P(
    Link, ReceiverReads,
    testing::Values(Cutting{"Whole", {1u << 20}, 0}, Cutting{"Bytes", {1}, 0},
                    Cutting{"Pairs", {2}, 0}, Cutting{"ThreeAndSeven", {3, 7}, 0},
                    Cutting{"HeaderSized", {18, 1, 1}, 0}, Cutting{"Nineteen", {19}, 0},
                    Cutting{"Frames", {76}, 0}, Cutting{"Long", {100, 3}, 0},
                    Cutting{"Random1", {0}, 1}, Cutting{"Random2", {0}, 2},
                    Cutting{"Random3", {0}, 3}, Cutting{"Random4", {0}, 4}),
    [](const testing::TestParamInfo<Cutting> &i) { return i.param.name; });

} // namespace
