/*
 * Exercises the boot-answer parser by feeding it frames built with bootAnswer and checking three
 * things: its return value, what it printed, and the globals bootStatus and resp_cnt it leaves
 * behind. The fixture resets that state before and after each test, so every case starts from
 * BOOT_STATUS_NONE. Word answers are parameterised, and the other behaviours each get their own
 * test.
 */
#include <gtest/gtest.h>

#include <string>

#include "firmware/fileSenderAutomat.h"
#include "tests/support/frames.h"

namespace {

class BootParser : public testing::Test {
protected:
    // Resetting on both sides keeps one test's parsed answer out of the next.
    // BadCrcIsRejectedWithoutTrace relies on bootStatus starting as BOOT_STATUS_NONE.
    void SetUp() override { fsen_reset(); }
    void TearDown() override { fsen_reset(); }

    std::string parse(const Bytes &frame, int expectedResult = 0)
    {
        testing::internal::CaptureStdout();
        int r = fileSender_parseBootPacket(frame.data());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, expectedResult);
        return out;
    }
};

struct WordCase {
    const char *text;
    uint32_t status;
    const char *console;
};

void PrintTo(const WordCase &c, std::ostream *os) { *os << c.text; }

// "Boot" followed by more text still counts as BOOT. "PGM" (a prefix of PGMERR) and lowercase
// "boot" are unknown, and their answer bytes are printed as a 20-entry hex dump.
const WordCase WORD_CASES[] = {
    {"Boot", BOOT_STATUS_BOOT, "boot: Boot\n"},
    {"Bootloader 2.1", BOOT_STATUS_BOOT, "boot: Bootloader 2.1\n"},
    {"END", BOOT_STATUS_END, "boot: END\n"},
    {"PGMERR", BOOT_STATUS_PGMERR, "boot: PGMERR\n"},
    {"PGM", BOOT_STATUS_UNKNOWN,
     "boot: unrecognized answ.: PGM\n [50, 47, 4D, 00, 00, 00, 00, 00, 00, 00, 00, 00, 00, 00, "
     "00, 00, 00, 00, 00, 00]\n\n\n"},
    {"boot", BOOT_STATUS_UNKNOWN,
     "boot: unrecognized answ.: boot\n [62, 6F, 6F, 74, 00, 00, 00, 00, 00, 00, 00, 00, 00, 00, "
     "00, 00, 00, 00, 00, 00]\n\n\n"},
};

class BootWord : public BootParser, public testing::WithParamInterface<WordCase> {};

TEST_P(BootWord, SetsStatusAndLogs)
{
    EXPECT_EQ(parse(bootAnswer(GetParam().text)), GetParam().console);
    EXPECT_EQ(bootStatus, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Parsers, BootWord, testing::ValuesIn(WORD_CASES));

// The number is the two extra bytes read low byte first, so 0x06, 0x01 gives 0x0106 = 262. The
// same number twice raises resp_cnt and prints it in brackets, and a new number sets it back to 0.
TEST_F(BootParser, AcknowledgementNumberAndRepeats)
{
    EXPECT_EQ(parse(bootAnswer("OK", {0x05, 0x00})), "boot: OK 5\n");
    EXPECT_EQ(bootStatus, 5u);
    EXPECT_EQ(resp_cnt, 0);
    EXPECT_EQ(parse(bootAnswer("OK", {0x05, 0x00})), "boot: OK 5 (1)\n");
    EXPECT_EQ(bootStatus, 5u);
    EXPECT_EQ(resp_cnt, 1);
    EXPECT_EQ(parse(bootAnswer("OK", {0x06, 0x01})), "boot: OK 262\n");
    EXPECT_EQ(bootStatus, 262u);
    EXPECT_EQ(resp_cnt, 0);
}

// Either changed byte must make the parser return -1, print nothing and leave bootStatus as it
// was.
TEST_F(BootParser, BadCrcIsRejectedWithoutTrace)
{
    Bytes frame = bootAnswer("END");
    frame[74] ^= 0x01;
    EXPECT_EQ(parse(frame, -1), "");
    EXPECT_EQ(bootStatus, BOOT_STATUS_NONE);
    frame = bootAnswer("END");
    frame[40] ^= 0x80; // a data byte changed on the way
    EXPECT_EQ(parse(frame, -1), "");
    EXPECT_EQ(bootStatus, BOOT_STATUS_NONE);
}

// With 64 non-zero characters and no terminator, the printed line must end after them: the
// 26-character prefix, 64 Q, then a newline.
TEST_F(BootParser, TextWithoutZeroStopsAtTheDataArea)
{
    std::string text(64, 'Q');
    std::string out = parse(bootAnswer(text.c_str()));
    EXPECT_EQ(out.substr(0, 26 + 64 + 1), "boot: unrecognized answ.: " + text + "\n");
}

TEST_F(BootParser, InitForgetsTheLastAnswer)
{
    parse(bootAnswer("Boot"));
    filesSnder_init();
    EXPECT_EQ(bootStatus, BOOT_STATUS_NONE);
}

} // namespace
