// The window tick's decisions without a display: row texts, PROPRIETARY rule, title and
// the automatic OEM naming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/message.h"
#include "app/settings.h"
#include "app/state_reset.h"
#include "app/window_logic.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "commands/app_genUid.h"
#include "devices/dev_texts.h"
#include "devices/devices.h"
#include "link/packet_parser.h"
#include "platform/counter.h"
#include "tests/support/fake_cable.h"
#include "tests/support/frames.h"

namespace {

// Each test starts with a virtual clock, the fake cable installed, all state reset and stdout
// captured. TearDown closes any cable the test opened.
class WindowLogic : public testing::Test {
protected:
    void SetUp() override
    {
        platform_useVirtualClock(1765526400);
        cable = &fakeCable_install();
        // cfg is zeroed after the reset, so every test starts with proprietaryCount 0 and no
        // proprietary codes.
        state_resetAll();
        memset(&cfg, 0, sizeof cfg);
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        closeDevice();
        // Ends the capture begun in SetUp and discards the text.
        testing::internal::GetCapturedStdout();
    }

    // getDevUID's result is dereferenced without a check, so this relies on findDevUID having
    // added the UID to the table.
    Device *add(uint32_t uid, uint8_t devID)
    {
        findDevUID(uid);
        Device *d = getDevUID(uid);
        d->devID = devID;
        return d;
    }

    // Renders one table row exactly as the window does, in a buffer of ROW_TEXT_SIZE.
    static std::string row(const Device *d)
    {
        char out[ROW_TEXT_SIZE];
        getDeviceText(d, out, sizeof out);
        return out;
    }

    // The zeroed buffer keeps the result terminated even when the writer writes nothing. counted
    // differs only in accepting writers that return an int, which is ignored.
    static std::string piece(void (*write)(uint32_t, char *, size_t), uint32_t uid)
    {
        char buf[300] = {};
        write(uid, buf, sizeof buf);
        return buf;
    }
    static std::string counted(int (*write)(uint32_t, char *, size_t), uint32_t uid)
    {
        char buf[300] = {};
        write(uid, buf, sizeof buf);
        return buf;
    }

    // Slides a 21-byte window over every byte written so far. Only the UID's low two bytes are
    // compared, at offsets 4 and 5. For example, 0x100 must show 0x00 at offset 4 and 0x01 at
    // offset 5.
    int proprietaryRequests(uint32_t uid) const
    {
        // A request to `uid` with class 3 and the service code.
        const std::vector<uint8_t> &w = cable->written;
        int n = 0;
        for (size_t i = 0; i + 21 <= w.size(); i++)
            if (w[i] == 0x91 && w[i + 1] == 0x29 && w[i + 4] == (uid & 0xFF) &&
                w[i + 5] == ((uid >> 8) & 0xFF) && w[i + 19] == 3 && w[i + 20] == 0x80)
                n++;
        return n;
    }

    FakeCableState *cable = nullptr;
};

// Without links the expected row is "0000BEEF mode ver \n chann err". Each piece comes from the
// same dev_ writers the row builder uses, so only the layout is pinned.
TEST_F(WindowLogic, RowHasTwoLinesWithoutLinksAndThreeWithThem)
{
    Device *d = add(0x0000BEEF, 0xF1);
    d->channCount = 3;
    d->chann[0] = 0xAF;
    d->chann[1] = 0x5A;
    d->chann[2] = 0xA5;
    d->error = 0x01;
    std::string mode = piece(dev_getModeStr, d->uid);
    std::string ver = counted(dev_getVerStr, d->uid);
    std::string chann = piece(dev_getChannStr, d->uid);
    std::string err = counted(dev_getErrorStr, d->uid);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(row(d), "0000BEEF " + mode + " " + ver + " \n " + chann + " " + err);

    // A nonzero linkedCount adds the link text as its own middle line, and that text must carry
    // the linked UID in eight hex digits.
    d->linkedCount = 1;
    d->linkedUids[0] = 0x0000CAFE;
    std::string link = piece(dev_getLinkStateStr, d->uid);
    ASSERT_NE(link.find("0000CAFE"), std::string::npos) << link;
    EXPECT_EQ(row(d), "0000BEEF " + mode + " " + ver + " \n " + link + "\n " + chann + " " + err);
}

// The device is never refreshed. The first thirty renderings lack the lost mark. The thirty-first
// shows "Dev. LOST" in place of the channel text, still followed by the error text.
TEST_F(WindowLogic, LostDeviceShowsLostInPlaceOfItsChannelsAndKeepsItsErrors)
{
    Device *d = add(0x0000BEEF, 0xF1);
    d->error = 0x01;
    std::string err = counted(dev_getErrorStr, d->uid);
    for (int tick = 1; tick <= 30; tick++)
        EXPECT_EQ(row(d).find("Dev. LOST"), std::string::npos) << tick;
    std::string lost = row(d);
    EXPECT_NE(lost.find("\n Dev. LOST " + err), std::string::npos) << lost;
}

// Only 10 of the 12 bytes are offered. The row keeps 9 characters plus the terminator, "0000BEEF "
// here, and out[10] stays 'x'. This shows nothing is written past the given size.
TEST_F(WindowLogic, RowIsCutToItsBuffer)
{
    Device *d = add(0x0000BEEF, 0xF1);
    char out[12];
    memset(out, 'x', sizeof out);
    getDeviceText(d, out, 10);
    EXPECT_STREQ(out, "0000BEEF ");
    EXPECT_EQ(out[10], 'x');
}

// Row 0 holds 0x100 although 0x200 was added first. Index 2 is past the last record. DEV_MAX and
// -1 lie outside the table, and all three return 0.
TEST_F(WindowLogic, TickRowsStopAtTheFirstEmptyRecordOrTheTableEnd)
{
    add(0x200, 0xF1);
    add(0x100, 0xF1);
    char out[ROW_TEXT_SIZE];
    ASSERT_EQ(window_tickRow(0, out, sizeof out), 1);
    // rfind with position 0 succeeds only at the start, so this is a starts-with check.
    EXPECT_EQ(std::string(out).rfind("00000100 ", 0), 0u);
    ASSERT_EQ(window_tickRow(1, out, sizeof out), 1);
    EXPECT_EQ(std::string(out).rfind("00000200 ", 0), 0u);
    EXPECT_EQ(window_tickRow(2, out, sizeof out), 0);
    EXPECT_EQ(window_tickRow(DEV_MAX, out, sizeof out), 0);
    EXPECT_EQ(window_tickRow(-1, out, sizeof out), 0);
}

// One row of the proprietary rule. count and proprietary go into cfg, selection picks an entry of
// the selections array, and visible is the expected return.
struct VisibleCase {
    uint8_t count;
    int32_t proprietary;
    int selection; // 0 none, 1 unbranded device, 2 branded device, 3 a UID not in the table
    int visible;
};

class ProprietaryRule : public WindowLogic, public testing::WithParamInterface<VisibleCase> {};

TEST_P(ProprietaryRule, Decides)
{
    add(0x100, 0x01);
    add(0x200, 0x41);
    // The all-ones UID stands for no selection. 0x300 is never added.
    const uint32_t selections[] = {0xFFFFFFFFu, 0x100, 0x200, 0x300};
    cfg.proprietaryCount = GetParam().count;
    cfg.proprietary = GetParam().proprietary;
    EXPECT_EQ(window_proprietaryVisible(&cfg, selections[GetParam().selection]),
              GetParam().visible);
}

// With no codes, nothing is visible. With two or more codes, the rows given are visible whatever
// the selection. With exactly one code, the row is visible when cfg.proprietary is set or the
// unbranded device 0x100 is selected. It is hidden for the branded 0x200, for no selection and for
// an unknown UID.
INSTANTIATE_TEST_SUITE_P(
    Settings, ProprietaryRule,
    testing::Values(VisibleCase{0, 1, 1, 0}, VisibleCase{0, 0, 1, 0}, VisibleCase{1, 1, 0, 1},
                    VisibleCase{1, 1, 2, 1}, VisibleCase{2, 0, 0, 1}, VisibleCase{15, 0, 2, 1},
                    VisibleCase{1, 0, 1, 1}, VisibleCase{1, 0, 2, 0}, VisibleCase{1, 0, 0, 0},
                    VisibleCase{1, 0, 3, 0}));

// UID 0 finds the empty record, whose brand 0 would look unbranded. It must still count as nothing
// selected.
TEST_F(WindowLogic, EmptyRecordIsNoSelectedDevice)
{
    add(0x100, 0x41);
    cfg.proprietaryCount = 1;
    EXPECT_EQ(window_proprietaryVisible(&cfg, 0), 0) << "record 1 is empty, its brand 0";
}

// Without a cable the title is only the name and version. With one, it adds the description and
// serial in parentheses. A 16-byte buffer keeps 15 characters and cuts inside the suffix.
TEST_F(WindowLogic, TitleWithAndWithoutCable)
{
    char title[TITLE_SIZE];
    getTitle(title, sizeof title);
    EXPECT_STREQ(title, "Torvane 1.22.");
    cable->cables.push_back({"FT12AB", "USB-RS485 Cable"});
    ASSERT_GE(openDevice(0), 0);
    getTitle(title, sizeof title);
    EXPECT_STREQ(title, "Torvane 1.22. (USB-RS485 Cable - sn:FT12AB)");
    getTitle(title, 16);
    EXPECT_STREQ(title, "Torvane 1.22. (");
}

// There is one code and an unbranded device. Ticks 1 to AUTOSET_TICKS-1 send nothing, and tick
// AUTOSET_TICKS sends one request. Because the answer is queued, the send succeeds, autosetCount
// stays at AUTOSET_TICKS, and 200 more ticks send nothing.
TEST_F(WindowLogic, AutosetSendsTheOnlyBrandOnTheFiftiethTickOnce)
{
    cable->cables.push_back({"SN1", "Cable"});
    ASSERT_GE(openDevice(0), 0);
    cfg.proprietaryCount = 1;
    cfg.proprietaryCodes[0] = 0x40;
    Device *d = add(0x100, 0x01);
    for (int tick = 1; tick < AUTOSET_TICKS; tick++)
        window_autoset(d);
    EXPECT_EQ(proprietaryRequests(0x100), 0);
    // The device answers the request at once.
    cable->incoming = answer(0x100, {0x81, 0});
    window_autoset(d);
    EXPECT_EQ(proprietaryRequests(0x100), 1);
    EXPECT_EQ(d->autosetCount, AUTOSET_TICKS);
    for (int tick = 0; tick < 200; tick++)
        window_autoset(d);
    EXPECT_EQ(proprietaryRequests(0x100), 1);
    // The capture is ended to inspect it, then restarted so TearDown has one to end.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Autoset proprietary\n"),
              std::string::npos);
    testing::internal::CaptureStdout();
}

// No answer is queued, so the send fails and autosetCount returns to 0. Another AUTOSET_TICKS
// ticks pass before it tries again. The retry writes as many requests as the first attempt did,
// which is why first is only required to be positive.
TEST_F(WindowLogic, AutosetRepeatsFiftyTicksAfterAFailedSend)
{
    cable->cables.push_back({"SN1", "Cable"});
    ASSERT_GE(openDevice(0), 0);
    cfg.proprietaryCount = 1;
    cfg.proprietaryCodes[0] = 0x40;
    Device *d = add(0x100, 0x01);
    for (int tick = 1; tick <= AUTOSET_TICKS; tick++)
        window_autoset(d);
    int first = proprietaryRequests(0x100);
    EXPECT_GT(first, 0);
    EXPECT_EQ(d->autosetCount, 0);
    for (int tick = 1; tick < AUTOSET_TICKS; tick++)
        window_autoset(d);
    EXPECT_EQ(proprietaryRequests(0x100), first);
    window_autoset(d);
    EXPECT_EQ(proprietaryRequests(0x100), 2 * first);
}

struct NoAutosetCase {
    uint8_t count;
    uint8_t devID;
};

class NoAutoset : public WindowLogic, public testing::WithParamInterface<NoAutosetCase> {};

// In each parameter row, three full autoset periods pass without a request and with the counter
// left at 0.
TEST_P(NoAutoset, LeavesTheDeviceAlone)
{
    cable->cables.push_back({"SN1", "Cable"});
    ASSERT_GE(openDevice(0), 0);
    cfg.proprietaryCount = GetParam().count;
    cfg.proprietaryCodes[0] = 0x40;
    cfg.proprietaryCodes[1] = 0x10;
    Device *d = add(0x100, GetParam().devID);
    for (int tick = 0; tick < 3 * AUTOSET_TICKS; tick++)
        window_autoset(d);
    EXPECT_EQ(proprietaryRequests(0x100), 0);
    EXPECT_EQ(d->autosetCount, 0);
}

// The rows cover no codes, two codes, and one code with devices whose devID is 0x11 or 0xF7.
INSTANTIATE_TEST_SUITE_P(Cases, NoAutoset,
                         testing::Values(NoAutosetCase{0, 0x01}, NoAutosetCase{2, 0x01},
                                         NoAutosetCase{1, 0x11}, NoAutosetCase{1, 0xF7}));

} // namespace

namespace {

struct SearchCase {
    const char *key;
    bool found;
};

class RowSearch : public testing::TestWithParam<SearchCase> {};

// The key may match any part of either row line, whatever the letter case. Changing one character
// of an otherwise matching key makes it fail.
TEST_P(RowSearch, FindsPartOfTheRowWhateverTheCase)
{
    const char *row = "1A00016D QRB HOIST37 Base [STANDALONE] verM128=4.3.;\n M M M M M M M M";
    EXPECT_EQ(window_rowMatches(row, GetParam().key) != 0, GetParam().found) << GetParam().key;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RowSearch,
    testing::Values(SearchCase{"HOIST37", true}, SearchCase{"hoist3", true},
                    SearchCase{"1a00016d", true}, SearchCase{"16D", true},
                    SearchCase{"qrb", true}, SearchCase{"base [st", true},
                    SearchCase{"HOIST38", false}, SearchCase{"VORNA", false},
                    SearchCase{"1A00016E", false}));

} // namespace
