// Text from the wire printed as data: escape sequences, line feeds and bytes that are not
// UTF-8 in device names, cable strings and bootloader answers never reach a terminal or a
// log line raw.
#include <gtest/gtest.h>

#include <cstring>
#include <glib.h>
#include <string>

#include "cli/cli_options.h"
#include "devices/dev_texts.h"
#include "devices/devices.h"
#include "firmware/fileSenderAutomat.h"
#include "platform/safe_text.h"
#include "tests/support/frames.h"
#include "tests/support/cli_fixture.h"

namespace {

// No byte below 0x20 but the line feeds `allowed` counts, no DEL, valid UTF-8 without C1.
::testing::AssertionResult printable(const std::string &s, int lineFeeds = 0)
{
    int feeds = 0;
    for (unsigned char c : s) {
        if (c == '\n')
            feeds++;
        else if (c < 0x20 || c == 0x7F)
            return ::testing::AssertionFailure() << "control byte " << int(c) << " in " << s;
    }
    if (feeds != lineFeeds)
        return ::testing::AssertionFailure() << feeds << " line feeds in " << s;
    if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr))
        return ::testing::AssertionFailure() << "not UTF-8: " << s;
    for (const char *p = s.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (c >= 0x80 && c <= 0x9F)
            return ::testing::AssertionFailure() << "C1 control in " << s;
    }
    return ::testing::AssertionSuccess();
}

struct SafeCase {
    const char *name;
    std::string in;
    const char *out;
};

void PrintTo(const SafeCase &c, std::ostream *os) { *os << c.name; }

const SafeCase SAFE_CASES[] = {
    {"plain", "HOIST 1", "HOIST 1"},
    {"window title", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
    {"clear screen", "\x1B[2J", "\\x1B[2J"},
    {"hidden text", "\x1B[8m", "\\x1B[8m"},
    {"forged log line", "\nUpdate done.\n", "\\x0AUpdate done.\\x0A"},
    {"carriage return and tab", "a\rb\tc", "a\\x0Db\\x09c"},
    {"delete", "x\x7Fy", "x\\x7Fy"},
    {"C1 control as UTF-8", "a\xC2\x9B" "2Jb", "a\\x9B2Jb"},
    {"C1 byte alone", "a\x9B" "2J", "a\xEF\xBF\xBD" "2J"},
    {"invalid bytes", "\xFF\xFEok", "\xEF\xBF\xBD\xEF\xBF\xBDok"},
    {"cut sequence", "ab\xE2\x82", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"valid UTF-8 kept", "Grüße €", "Grüße €"},
    {"ends at a zero byte", std::string("ab\0\x1B", 4), "ab"},
};

class SafeText : public testing::TestWithParam<SafeCase> {};

TEST_P(SafeText, ControlsEscapedAndInvalidBytesReplaced)
{
    const SafeCase &c = GetParam();
    char out[safetext_size(32)];
    EXPECT_STREQ(safetext(out, sizeof out, c.in.data(), c.in.size()), c.out);
    EXPECT_TRUE(printable(out));
}

INSTANTIATE_TEST_SUITE_P(Wire, SafeText, testing::ValuesIn(SAFE_CASES));

TEST(SafeTextCut, NeverSplitsAnEscapeOrACharacter)
{
    const std::string in = "ab\x1B" "\xE2\x82\xAC";
    // Room for "ab" and part of "\x1B": the escape is left out whole.
    char small[6];
    EXPECT_STREQ(safetext(small, sizeof small, in.data(), in.size()), "ab");
    char mid[9];
    EXPECT_STREQ(safetext(mid, sizeof mid, in.data(), in.size()), "ab\\x1B");
    char whole[safetext_size(6)];
    EXPECT_STREQ(safetext(whole, sizeof whole, in.data(), in.size()), "ab\\x1B\xE2\x82\xAC");
    char none[1] = {'x'};
    EXPECT_STREQ(safetext(none, sizeof none, in.data(), in.size()), "");
    // The worst case fits the size it promises.
    const std::string worst(16, '\x01');
    char fits[safetext_size(16)];
    EXPECT_EQ(strlen(safetext(fits, sizeof fits, worst.data(), worst.size())), 64u);
    EXPECT_STREQ(safetext_str(fits, sizeof fits, nullptr), "");
}

// A bootloader answer is one line of the console log, whatever it holds.
TEST(SafeTextBoot, AnswerWithLineFeedsIsOneLogLine)
{
    const char *answers[] = {"END\nUpdate done.\n", "Boot\x1B[2J", "PGMERR\r\n\xFF",
                             "\nUpdate done.\n\n"};
    for (const char *a : answers) {
        SCOPED_TRACE(a);
        fsen_reset();
        testing::internal::CaptureStdout();
        fileSender_parseBootPacket(bootAnswer(a).data());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string first = out.substr(0, out.find('\n') + 1);
        EXPECT_EQ(first.rfind("boot: ", 0), 0u) << out;
        EXPECT_TRUE(printable(first, 1));
        EXPECT_EQ(out.find("\nUpdate done."), std::string::npos) << out;
    }
    fsen_reset();
}

// The model text (the window's row and the CLI's) shows a name as safe text.
TEST(SafeTextDevice, NameInTheModelTextIsSafe)
{
    const char *names[] = {"\x1B]0;x\x07", "\x1B[2J", "\x1B[8m", "A\nB", "Z\x7F\xFF\xC2"};
    for (const char *n : names) {
        SCOPED_TRACE(n);
        dev_removeAll();
        Device *d = dev_findOrAdd(0x1A000001);
        ASSERT_NE(d, nullptr);
        d->devID = 0xF1;
        memset(d->name, 0, sizeof d->name);
        memcpy(d->name, n, strlen(n));
        d->flags2 |= DEV_F2_NAME;
        char mode[150];
        dev_getModeStr(d->uid, mode, sizeof mode);
        EXPECT_TRUE(printable(mode)) << mode;
        EXPECT_NE(strstr(mode, "\\x"), nullptr) << mode;
    }
    dev_removeAll();
}

} // namespace

namespace clitest {
namespace {

// torvane-cli list | cat -v: no raw ESC or BEL, one line per device, in every column.
TEST_F(CliTest, ListShowsHostileNamesAsData)
{
    const char *names[] = {"\x1B]0;x\x07", "\x1B[2J", "\x1B[8m", "A\nB\nC", "\xFF\xFE" "ab"};
    uint32_t uid = BASE_A;
    for (const char *n : names) {
        SimDevice *d = add(uid++);
        memset(d->name, 0, sizeof d->name);
        memcpy(d->name, n, strlen(n));
    }
    sim_start();
    ASSERT_EQ(run({"list", "--seconds", "1"}), CLI_DONE);
    EXPECT_EQ(lines(out), 6) << out;
    EXPECT_TRUE(printable(out, 6));
    EXPECT_NE(out.find("\\x1B]0;x\\x07"), std::string::npos) << out;
    EXPECT_NE(out.find("A\\x0AB\\x0AC"), std::string::npos) << out;
}

} // namespace
} // namespace clitest
