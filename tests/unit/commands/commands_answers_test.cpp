/*
 * Checks each answer parser against frames built by the support helpers: a well-formed answer
 * stores the sender's UID in that parser's slot and prints its console line, while a wrong code,
 * data size, class or sync byte leaves the slot at zero and prints nothing. The table cases run
 * through the AnswerParser fixture, which resets all state around each case so every slot starts
 * cleared. The link parser also reads link_sended, so each case sets it before parsing. Separate
 * tests cover how the learn parser splits the code nibble from the channel byte, that a later
 * answer overwrites the earlier one, and that the resets clear everything.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/state_reset.h"
#include "tests/support/frames.h"
#include "tests/support/parsers_slots.h"

namespace {

// Non-zero, so a filled slot can be told apart from a cleared one.
const uint32_t DEV = 0xA1B2C3D4;

// Hands a frame to a parser the way the receiver does: in place, with whatever follows
// the packet in the receive buffer (here a non-zero byte that must never be read).
std::string parse(void (*parser)(const uint8_t *), Bytes frame)
{
    // If a parser read past the packet's declared size, it would pick up 0x77 and the expected
    // values would not match. For example, "N 1 without the byte" would give a channel of 0x77
    // instead of 0.
    frame.push_back(0x77);
    // Captured so that the console text can be compared exactly, including when nothing at all
    // should be printed.
    testing::internal::CaptureStdout();
    parser(frame.data());
    return testing::internal::GetCapturedStdout();
}

Bytes withBadSync(Bytes frame)
{
    // Every case built with this helper expects the parser to reject the frame.
    frame[2] = 0xAA;
    return frame;
}

Bytes withClass(Bytes frame, uint8_t packetClass)
{
    // Byte 19 is what the cases vary as the packet class, and a class of 1 is expected to be
    // ignored.
    frame[19] = packetClass;
    return frame;
}

struct SlotCase {
    const char *name;
    void (*parser)(const uint8_t *);
    Bytes frame;
    uint32_t (*slot)();
    uint32_t expected;     // slot value after parsing (0: left cleared)
    const char *console;
    // Copied into link_sended before parsing. Only the link cases set it, and the default 0
    // matches a clear.
    uint8_t linkSended = 0;
};

void PrintTo(const SlotCase &c, std::ostream *os) { *os << c.name; }

// testRele, setup and service accept low nibbles 1 and F and reject 0, while identify also rejects
// 0x23. eboard prints its line for 0x60 but fills its slot only for 0x61. identify alone accepts a
// single data byte. link and setup share setupSlot, and genUid and service share uidSlot.
const SlotCase SLOT_CASES[] = {
    {"identify 0x21", app_identify_parse, answer(DEV, {0x21, 0x00}), identifySlot, DEV, "identify: answ 21\n"},
    {"identify dsize 2", app_identify_parse, answer(DEV, {0x21}), identifySlot, DEV, "identify: answ 21\n"},
    {"identify 0x23 ignored", app_identify_parse, answer(DEV, {0x23, 0x00}), identifySlot, 0, ""},
    {"identify class 1 ignored", app_identify_parse, withClass(answer(DEV, {0x21, 0x00}), 1), identifySlot, 0, ""},
    {"identify bad sync ignored", app_identify_parse, withBadSync(answer(DEV, {0x21, 0x00})), identifySlot, 0, ""},
    {"identify no code ignored", app_identify_parse, linkPacket(DEV, 0xFFFFFFFF, {3}), identifySlot, 0, ""},

    {"testRele 0x31", app_testRele_parse, answer(DEV, {0x31, 0x00}), releSlot, DEV, ""},
    {"testRele 0x3F", app_testRele_parse, answer(DEV, {0x3F, 0x00}), releSlot, DEV, ""},
    {"testRele 0x30 ignored", app_testRele_parse, answer(DEV, {0x30, 0x00}), releSlot, 0, ""},
    {"testRele dsize 2 ignored", app_testRele_parse, answer(DEV, {0x31}), releSlot, 0, ""},
    {"testRele other family ignored", app_testRele_parse, answer(DEV, {0x21, 0x00}), releSlot, 0, ""},
    {"testRele bad sync ignored", app_testRele_parse, withBadSync(answer(DEV, {0x31, 0x00})), releSlot, 0, ""},

    {"learn 0x51", app_learn_parse, answer(DEV, {0x51, 0x01, 0x06}), learnSlot, DEV, "LEARN resp.:\n [03, 51, 01, 06]\n"},
    {"learn 0x50 ignored", app_learn_parse, answer(DEV, {0x50, 0x01, 0x06}), learnSlot, 0, ""},
    {"learn dsize 2 ignored", app_learn_parse, answer(DEV, {0x51}), learnSlot, 0, ""},
    {"learn bad sync ignored", app_learn_parse, withBadSync(answer(DEV, {0x51, 0x01, 0x06})), learnSlot, 0, ""},

    {"eboard 0x61", app_eboard_parse, answer(DEV, {0x61, 0x00}), eboardSlot, DEV, "eboard resp.\n"},
    {"eboard 0x60 logged only", app_eboard_parse, answer(DEV, {0x60, 0x00}), eboardSlot, 0, "eboard resp.\n"},
    {"eboard dsize 2 ignored", app_eboard_parse, answer(DEV, {0x61}), eboardSlot, 0, ""},
    {"eboard class 1 ignored", app_eboard_parse, withClass(answer(DEV, {0x61, 0x00}), 1), eboardSlot, 0, ""},

    {"setup 0x71", app_setup_parse, answer(DEV, {0x71, 0x00}), setupSlot, DEV, "Setup ack\n"},
    {"setup 0x7F", app_setup_parse, answer(DEV, {0x7F, 0x00}), setupSlot, DEV, "Setup ack\n"},
    {"setup dsize 4 ignored", app_setup_parse, answer(DEV, {0x71, 0x01, 0x00}), setupSlot, 0, ""},
    {"setup 0x70 ignored", app_setup_parse, answer(DEV, {0x70, 0x00}), setupSlot, 0, ""},
    {"setup other family ignored", app_setup_parse, answer(DEV, {0x61, 0x00}), setupSlot, 0, ""},

    {"link ack of a create", app_setup_link_parse, answer(DEV, {0x41, 0x01, 0x01}), setupSlot, DEV, "Setup link ack\n", 1},
    {"link ack of a clear", app_setup_link_parse, answer(DEV, {0x41, 0x01, 0x00}), setupSlot, DEV, "Setup link ack\n", 0},
    {"link ack with sent byte 2 ignored", app_setup_link_parse, answer(DEV, {0x41, 0x01, 0x02}), setupSlot, 0, "", 1},
    {"link ack N 2 ignored", app_setup_link_parse, answer(DEV, {0x41, 0x02, 0x01}), setupSlot, 0, "", 1},
    {"link ack dsize 5 ignored", app_setup_link_parse, answer(DEV, {0x41, 0x01, 0x01, 0x00}), setupSlot, 0, "", 1},
    {"link ack dsize 3 ignored", app_setup_link_parse, answer(DEV, {0x41, 0x01}), setupSlot, 0, "", 1},
    {"link 0x45 ignored", app_setup_link_parse, answer(DEV, {0x45, 0x01, 0x01}), setupSlot, 0, "", 1},

    {"genUid 0x11", app_genUid_parse, answer(DEV, {0x11, 0x00}), uidSlot, DEV, ""},
    {"genUid 0x10 ignored", app_genUid_parse, answer(DEV, {0x10, 0x00}), uidSlot, 0, ""},
    {"genUid dsize 2 ignored", app_genUid_parse, answer(DEV, {0x11}), uidSlot, 0, ""},
    {"genUid bad sync ignored", app_genUid_parse, withBadSync(answer(DEV, {0x11, 0x00})), uidSlot, 0, ""},

    {"service 0x80", app_service_parse, answer(DEV, {0x80, 0x00}), uidSlot, DEV, ""},
    {"service 0x8F", app_service_parse, answer(DEV, {0x8F, 0x00}), uidSlot, DEV, ""},
    {"service dsize 2 ignored", app_service_parse, answer(DEV, {0x81}), uidSlot, 0, ""},
    {"service other family ignored", app_service_parse, answer(DEV, {0x91, 0x00}), uidSlot, 0, ""},
    {"service class 1 ignored", app_service_parse, withClass(answer(DEV, {0x81, 0x00}), 1), uidSlot, 0, ""},
};

class AnswerParser : public testing::TestWithParam<SlotCase> {
protected:
    // Resetting on both sides keeps a slot filled by one case from leaking into the next case or
    // into other suites in the binary.
    void SetUp() override { state_resetAll(); }
    void TearDown() override { state_resetAll(); }
};

TEST_P(AnswerParser, FillsOrLeavesItsSlot)
{
    const SlotCase &c = GetParam();
    // The link parser accepts an ack only when its last byte equals link_sended: {0x41, 0x01,
    // 0x01} passes with 1 and {0x41, 0x01, 0x00} passes with 0.
    link_sended = c.linkSended;
    EXPECT_EQ(parse(c.parser, c.frame), c.console) << c.name;
    EXPECT_EQ(c.slot(), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Parsers, AnswerParser, testing::ValuesIn(SLOT_CASES));

// ---- Learn: code nibble and channel byte -------------------------------------------------

struct LearnCase {
    const char *name;
    Bytes frame;
    uint8_t err;
    uint8_t chann;
};

void PrintTo(const LearnCase &c, std::ostream *os) { *os << c.name; }

// l_err takes the low nibble of the code (0x52 gives 2), and l_chann takes the byte after N only
// when the packet holds it. "N larger than the data" still takes 9.
const LearnCase LEARN_CASES[] = {
    {"success with 6 channels", answer(DEV, {0x51, 0x01, 0x06}), 1, 6},
    {"error 3", answer(DEV, {0x52, 0x01, 0x03}), 2, 3},
    {"no data keeps channels", answer(DEV, {0x51, 0x00}), 1, 0},
    // N says one byte follows but the packet ends: the byte after it is not taken.
    {"N 1 without the byte", answer(DEV, {0x51, 0x01}), 1, 0},
    {"N larger than the data", answer(DEV, {0x51, 0x05, 0x09}), 1, 9},
};

class LearnParser : public testing::TestWithParam<LearnCase> {
protected:
    // Clears uidAnswLearn, l_err and l_chann, as the overwrite test below confirms.
    void SetUp() override { app_learn_reset(); }
    void TearDown() override { app_learn_reset(); }
};

TEST_P(LearnParser, TakesCodeNibbleAndChannelByte)
{
    const LearnCase &c = GetParam();
    // The console text is discarded here; only the stored values are checked.
    parse(app_learn_parse, c.frame);
    EXPECT_EQ(uidAnswLearn, DEV) << c.name;
    EXPECT_EQ(l_err, c.err) << c.name;
    EXPECT_EQ(l_chann, c.chann) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Parsers, LearnParser, testing::ValuesIn(LEARN_CASES));

TEST(ParsersLearn, LaterAnswerOverwritesTheSlot)
{
    app_learn_reset();
    parse(app_learn_parse, answer(DEV, {0x51, 0x01, 0x06}));
    // A second answer from another UID replaces all three values: code 0x53 gives err 3 and the
    // byte after N gives channel 2.
    parse(app_learn_parse, answer(0x11223344, {0x53, 0x01, 0x02}));
    EXPECT_EQ(uidAnswLearn, 0x11223344u);
    EXPECT_EQ(l_err, 3);
    EXPECT_EQ(l_chann, 2);
    app_learn_reset();
    EXPECT_EQ(uidAnswLearn, 0u);
    EXPECT_EQ(l_err, 0);
    EXPECT_EQ(l_chann, 0);
}

TEST(ParsersSetup, ResetClearsSlotAndLinkMode)
{
    // Set to 1 first so that the ack ending in 0x01 is accepted. The ASSERT then proves the slot
    // was filled before the reset is tested.
    link_sended = 1;
    parse(app_setup_link_parse, answer(DEV, {0x41, 0x01, 0x01}));
    ASSERT_EQ(uidAnswSetup, DEV);
    // One call clears both the setup slot and the link mode.
    app_setup_reset();
    EXPECT_EQ(uidAnswSetup, 0u);
    EXPECT_EQ(link_sended, 0);
}

} // namespace
