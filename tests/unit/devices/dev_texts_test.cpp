/*
 * Checks the functions that turn a device record into short texts: channel states, brand and mode,
 * versions, linked UIDs, error bits and phase-control values. In SetUp, the DeviceTexts fixture
 * clears the device table and registers one UID. Each test sets fields directly through rec(),
 * then calls a text function with a zeroed 300-byte buffer, so a function that writes nothing
 * reads back as an empty string. The table-only tests call lookups that need no record. The last
 * tests cover truncation, a full table and a UID not yet known.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/dev_texts.h"
#include "devices/devices.h"

namespace {

const uint32_t UID = 0x0000BEEF;

class DeviceTexts : public testing::Test {
protected:
    void SetUp() override
    {
        dev_reset();
        // findDevUID adds the record and prints a New dev line; capturing stdout keeps that line
        // out of the test output.
        testing::internal::CaptureStdout();
        findDevUID(UID);
        testing::internal::GetCapturedStdout();
    }

    // The reference stays valid until the table is reset or reordered, which is why ModeText looks
    // the record up again after each reset.
    static Device &rec() { return *getDevUID(UID); }

    static void setChannels(std::vector<uint8_t> states)
    {
        rec().channCount = static_cast<uint8_t>(states.size());
        // An empty vector may have no data pointer, so the copy is skipped.
        if (!states.empty())
            memcpy(rec().chann, states.data(), states.size());
    }

    static void setName(const char *name)
    {
        memset(rec().name, 0, sizeof rec().name);
        // At most DEV_NAME_LEN bytes are copied over the cleared field. The name bit is set
        // because the mode text shows a name only when it is set.
        memcpy(rec().name, name, strnlen(name, DEV_NAME_LEN));
        rec().flags2 |= DEV_F2_NAME;
    }

    // The text that `write` gives for the device.
    static std::string text(void (*write)(uint32_t, char *, size_t))
    {
        char buf[300] = {};
        write(UID, buf, sizeof buf);
        return buf;
    }
    // The same for the functions that count what they wrote, checking the count.
    static std::string counted(int (*write)(uint32_t, char *, size_t))
    {
        char buf[300] = {};
        int n = write(UID, buf, sizeof buf);
        // The returned count must equal the length of the text written.
        EXPECT_EQ(n, static_cast<int>(strlen(buf)));
        return buf;
    }
    static std::string chann() { return text(dev_getChannStr); }
    static std::string mode() { return text(dev_getModeStr); }
    static std::string link() { return text(dev_getLinkStateStr); }
    static std::string ver() { return counted(dev_getVerStr); }
    static std::string error() { return counted(dev_getErrorStr); }
};

TEST(DeviceTextTables, BrandNames)
{
    EXPECT_STREQ(dev_getProprietaryName(0x10), "VORNA");
    EXPECT_STREQ(dev_getProprietaryName(0x30), "DURN-FEL");
    EXPECT_STREQ(dev_getProprietaryName(0x40), "tiMBERvale");
    EXPECT_STREQ(dev_getProprietaryName(0xF0), "QRB");
    // The lookup uses the whole byte: 0x11 and 0x41 give no name, though their high nibbles have
    // names.
    for (uint8_t other : {0x00, 0x20, 0x50, 0xE0, 0x11, 0x41})
        EXPECT_EQ(dev_getProprietaryName(other), nullptr) << int(other);
}

TEST(DeviceTextTables, ChannelLetters)
{
    EXPECT_EQ(getChannDir(0xAF), 'M');
    EXPECT_EQ(getChannDir(0x5A), 'U');
    EXPECT_EQ(getChannDir(0xA5), 'D');
    // Any state other than the three known values reads as E.
    for (uint8_t other : {0x00, 0x01, 0x5B, 0xFF})
        EXPECT_EQ(getChannDir(other), 'E') << int(other);
}

struct ChannCase {
    std::vector<uint8_t> states;
    const char *text;
};

TEST_F(DeviceTexts, ChannelText)
{
    const ChannCase cases[] = {
        {{}, ""},
        {{0x00}, "P"},
        {{0x01}, "G"},
        {{0xAF}, "M"},
        {{0xA5}, "D"},
        {{0x5A, 0x5A}, "U U"},
        {{0x01, 0x5A, 0xA5, 0xAF, 0x00, 0x5A, 0x5A}, "G UDME UU"},
        {{0x00, 0x5A, 0x5A, 0x5A, 0x5A}, "P UUUU"},
        {{0x00, 0x5A, 0x5A, 0x5A, 0x5A, 0xA5}, "P UUUU D"},
        {std::vector<uint8_t>(64, 0x5A), ""},
        {std::vector<uint8_t>(65, 0x5A), ""},
    };
    // The first channel stands alone and the rest follow in space-separated groups of four. The
    // first channel has its own letters, P and G, while a later 0x00 reads as E, as in G UDME UU.
    // Sixty-four or more channels give no text.
    for (const ChannCase &c : cases) {
        setChannels(c.states);
        EXPECT_EQ(chann(), c.text) << c.states.size() << " channels";
    }
    setChannels(std::vector<uint8_t>(63, 0xA5));
    std::string longest = chann();
    // 63 channels give 79 characters: 63 letters and 16 spaces, one before each of the 15 full
    // groups and one before the last group of two.
    EXPECT_EQ(longest.size(), 79u);
    EXPECT_EQ(longest.substr(0, 12), "D DDDD DDDD ");
    EXPECT_EQ(longest.back(), 'D');
}

struct ModeCase {
    uint8_t devID;
    uint8_t mode;
    uint8_t subMode;
    uint8_t channCount;
    const char *name;  // null: no name reported
    const char *text;
};

TEST_F(DeviceTexts, ModeText)
{
    // Known brand bytes print their name and others print two hex digits. A reported name goes
    // after the brand, and mode numbers with no text print [unknown]. An empty name, or one
    // holding the byte 0x80, is not shown.
    const ModeCase cases[] = {
        {0x00, 0, 0, 0, nullptr, "00 UNKNOWN"},
        {0x11, 0, 0, 0, "HOIST1", "VORNA HOIST1 Base [STANDALONE]"},
        {0x21, 1, 8, 0, nullptr, "21 Base [TALD-PICKLE]"},
        {0x31, 2, 9, 0, nullptr, "DURN-FEL Base [WIFI-PICKLE+CTRL]"},
        {0x01, 3, 7, 0, nullptr, "01 Base [SLAVE]"},
        {0xF1, 4, 0, 0, nullptr, "QRB Base [MASTER]"},
        {0x01, 5, 0, 0, nullptr, "01 Base [unknown]"},
        {0x01, 6, 0, 0, nullptr, "01 Base [unknown]"},
        {0x01, 7, 0, 0, nullptr, "01 Base [ZEM]"},
        {0x01, 8, 0, 0, nullptr, "01 Base [PICKLE]"},
        {0x01, 9, 0, 0, nullptr, "01 Base [unknown]"},
        {0x43, 0, 0, 9, nullptr, "tiMBERvale VX-1D"},
        {0x42, 0, 0, 1, nullptr, "tiMBERvale VX-1D"},
        {0x42, 0, 0, 2, nullptr, "tiMBERvale VX-2D"},
        {0x42, 0, 0, 3, nullptr, "tiMBERvale VX-2D"},
        {0x42, 0, 0, 4, nullptr, "tiMBERvale VX-3D"},
        {0x13, 0, 0, 0, nullptr, "VORNA TAL One"},
        {0x12, 0, 0, 5, "DESK", "VORNA DESK TALD"},
        {0x17, 0, 0, 0, nullptr, "VORNA ZEM"},
        {0x15, 0, 0, 0, nullptr, "VORNA QM VERDA"},
        {0x16, 5, 0, 3, nullptr, "VORNA ZOR2-FQ2 [LOCAL]"},
        {0x16, 6, 0, 1, nullptr, "VORNA ZOR-FQ [REMOTE]"},
        {0x16, 0, 0, 0, nullptr, "VORNA ZOR-FQ [unknown]"},
        {0x48, 0, 0, 5, nullptr, "tiMBERvale VX-4D"},
        {0x18, 0, 0, 5, nullptr, "VORNA REZ4"},
        {0x18, 0, 0, 2, nullptr, "VORNA REZ2"},
        {0x14, 0, 0, 0, nullptr, "VORNA UNKNOWN"},
        {0xF9, 0, 0, 0, "NINELETTR", "QRB NINELETTR UNKNOWN"},
        {0x17, 0, 0, 0, "\x80" "BAD", "VORNA ZEM"},
        {0x17, 0, 0, 0, "", "VORNA ZEM"},
    };
    // Each case starts from an empty table, so no name or field carries over from the case before.
    for (const ModeCase &c : cases) {
        dev_reset();
        testing::internal::CaptureStdout();
        findDevUID(UID);
        testing::internal::GetCapturedStdout();
        rec().devID = c.devID;
        rec().mode = c.mode;
        rec().subMode = c.subMode;
        rec().channCount = c.channCount;
        if (c.name)
            setName(c.name);
        EXPECT_EQ(mode(), c.text);
    }
}

TEST_F(DeviceTexts, NameWithoutItsPresenceBitIsNotShown)
{
    rec().devID = 0x17;
    memcpy(rec().name, "HIDDEN", 6);
    // The name bytes are there, but without DEV_F2_NAME the text leaves them out.
    EXPECT_EQ(mode(), "VORNA ZEM");
}

struct VerListCase {
    DevVersion ver;
    const char *text;
};

TEST(DeviceTextTables, VersionNumberList)
{
    const VerListCase cases[] = {
        {{0, {1, 2, 3}}, "; "},
        {{1, {4, 0, 0}}, "4.; "},
        {{2, {4, 11, 0}}, "4.11.; "},
        {{3, {2, 14, 66}}, "2.14.B.; "},
        {{3, {2, 14, 0x40}}, "2.14.64.; "},
        {{3, {0x41, 0x41, 0x41}}, "65.65.A.; "},
        {{4, {1, 2, 3}}, "1.2.3.; "},
        {{255, {1, 2, 3}}, "1.2.3.; "},
    };
    // The count sets how many numbers print: 0 gives only the ending, and counts above 3 print all
    // three. The third number prints as a letter for 66 and 0x41 but as 64 for 0x40, while the
    // first two always print in decimal.
    for (const VerListCase &c : cases) {
        char buf[64] = {};
        EXPECT_EQ(getVerStr(buf, sizeof buf, &c.ver), static_cast<int>(strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
    }
}

TEST_F(DeviceTexts, VersionText)
{
    EXPECT_EQ(ver(), "");
    rec().verM128 = {2, {4, 11, 0}};
    // With only verM128 reported the label is just ver; once another version is reported it
    // becomes verM128.
    EXPECT_EQ(ver(), " ver=4.11.; ");
    rec().verFP = {1, {7, 0, 0}};
    EXPECT_EQ(ver(), " verM128=4.11.;  verFP=7.; ");
    rec().verM8 = {3, {1, 2, 0x43}};
    EXPECT_EQ(ver(), " verM128=4.11.;  verFP=7.;  verM8=1.2.C.; ");

    // A count the record cannot hold hides the version but still names M128.
    rec().verFP = {4, {7, 0, 0}};
    rec().verM8 = {0, {}};
    EXPECT_EQ(ver(), " verM128=4.11.; ");
}

TEST_F(DeviceTexts, BatteryShowsOnlyWithAHandHeldVersion)
{
    rec().batt = 100;
    EXPECT_EQ(ver(), "");
    rec().verHand = {1, {3, 0, 0}};
    // The battery shows only when verHand is reported and batt is not zero.
    EXPECT_EQ(ver(), " verHand=3.; Batt.=3.61V");
    rec().batt = 0;
    EXPECT_EQ(ver(), " verHand=3.; ");
}

TEST_F(DeviceTexts, ExtensionVersionsOfBoardZeroOnlyWithBoardsFitted)
{
    rec().extVer[0].verEM128 = {2, {1, 5, 0}};
    rec().extVer[0].verEFP = {1, {9, 0, 0}};
    rec().extVer[1].verEM8 = {1, {8, 0, 0}};
    EXPECT_EQ(ver(), "");
    rec().boards = 2;
    // Only board 0's versions appear, and only once boards is not zero; extVer[1] stays hidden.
    EXPECT_EQ(ver(), " verEM128=1.5.;  verEFP=9.; ");
}

TEST_F(DeviceTexts, LinkText)
{
    EXPECT_EQ(link(), "");
    rec().linkedCount = 2;
    rec().linkedUids[0] = 0xABCD;
    rec().linkedUids[1] = 0xDEADBEEF;
    rec().linkedUids[2] = 0x1234;
    // Only linkedCount entries are shown, each as eight upper-case hex digits, so the third UID is
    // left out.
    EXPECT_EQ(link(), "Link: 0000ABCD DEADBEEF");
    rec().linkedCount = 200;  // never read past the list
    // The text stops at 16 entries: 5 characters for Link: and 9 for each space and UID, 149 in
    // all.
    EXPECT_EQ(link().size(), 5u + 16 * 9);
}

TEST_F(DeviceTexts, ErrorText)
{
    const std::pair<uint16_t, const char *> cases[] = {
        {0x0000, ""},
        {0x000A, "Err=0A LOADCELL POWER"},
        {0x0040, "Err=40"},
        {0x0100, "Err=100"},
        {0x00FF, "Err=FF ESTOP LOADCELL FP POWER LINK SAFETY GROUP_STOP"},
        {0xFF81, "Err=FF81 ESTOP GROUP_STOP"},
    };
    // The code prints in upper-case hex with at least two digits. Bit 0x40 and the high byte add
    // no names, as 0x0040 and 0xFF81 show.
    for (const auto &c : cases) {
        rec().error = c.first;
        EXPECT_EQ(error(), c.second);
    }
}

TEST_F(DeviceTexts, PhaseControlText)
{
    char buf[300];
    memset(buf, 'x', sizeof buf);
    // A null block makes the function use the record's own data; a fresh record gives 0 and leaves
    // the buffer untouched.
    EXPECT_EQ(dev_getPCMStr(UID, nullptr, buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], 'x');

    const uint8_t pcm[DEV_PCM_LEN] = {12, 1, 2, 7, 0, 1, 0xE6, 0, 0x10, 0x27, 0xFF, 0xFF};
    memcpy(rec().pcm, pcm, sizeof pcm);
    const char *expected = "PCM=2.7. (230V 10000V 65535V)";
    EXPECT_EQ(dev_getPCMStr(UID, nullptr, buf, sizeof buf), static_cast<int>(strlen(expected)));
    EXPECT_STREQ(buf, expected);

    // A block of its own is formatted whatever the UID.
    const uint8_t block[DEV_PCM_LEN] = {20, 1, 3, 1, 0, 0, 110, 0, 111, 0, 112, 0};
    // A block passed in is formatted directly, and its UID is not added to the table.
    dev_getPCMStr(0x999, block, buf, sizeof buf);
    EXPECT_STREQ(buf, "PCM=3.1. (110V 111V 112V)");
    EXPECT_EQ(getDevUID(0x999), nullptr);
}

TEST_F(DeviceTexts, TextsAreCutToTheBuffer)
{
    rec().error = 0x00FF;
    char buf[12];
    memset(buf, 'x', sizeof buf);
    // A size of 8 holds seven characters and the terminator, and byte 8 keeps its x.
    EXPECT_EQ(dev_getErrorStr(UID, buf, 8), 7);
    EXPECT_STREQ(buf, "Err=FF ");
    EXPECT_EQ(buf[8], 'x');
    // A zero size writes nothing and returns 0.
    EXPECT_EQ(dev_getErrorStr(UID, buf, 0), 0);

    rec().verM128 = {3, {10, 20, 30}};
    // The cut can fall inside the version, leaving only the label.
    EXPECT_EQ(dev_getVerStr(UID, buf, 6), 5);
    EXPECT_STREQ(buf, " ver=");
    DevVersion v = {3, {100, 100, 100}};
    // With size 1, only the terminator fits.
    EXPECT_EQ(getVerStr(buf, 1, &v), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(DeviceTexts, FullTableWritesNothing)
{
    testing::internal::CaptureStdout();
    // The fixture's UID plus these DEV_MAX - 1 fill the table, so stranger cannot be added.
    for (uint32_t i = 1; i < DEV_MAX; i++)
        findDevUID(0x10000 + i);
    testing::internal::GetCapturedStdout();
    const uint32_t stranger = 0x7777;
    char buf[300];
    memset(buf, 'x', sizeof buf);
    dev_getChannStr(stranger, buf, sizeof buf);
    dev_getModeStr(stranger, buf, sizeof buf);
    dev_getLinkStateStr(stranger, buf, sizeof buf);
    EXPECT_EQ(dev_getVerStr(stranger, buf, sizeof buf), 0);
    EXPECT_EQ(dev_getErrorStr(stranger, buf, sizeof buf), 0);
    EXPECT_EQ(dev_getPCMStr(stranger, nullptr, buf, sizeof buf), 0);
    // None of the six calls wrote to the buffer.
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(getDevUID(stranger), nullptr);
}

TEST_F(DeviceTexts, TextFunctionsAddAnUnknownDevice)
{
    char buf[150] = {};
    testing::internal::CaptureStdout();
    dev_getModeStr(0x55, buf, sizeof buf);
    // An unknown UID is added on the spot; 0x55 is below the fixture's 0xBEEF, so it becomes
    // record 0.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "New dev 0: 00000055\n");
    EXPECT_STREQ(buf, "00 UNKNOWN");
}

} // namespace
