/*
 * Feeds status packets built by devtest::receive into the device registry and checks which record
 * fields each item and setup sub-item reaches, what is logged, and how short, oversized or
 * overrunning items are cut off. The fixture resets the table, pins the time zone to UTC and a
 * virtual clock so logged times are repeatable, then registers UID with kind 0, and rec() reads
 * that record back. checkCases runs table-driven cases, each in a freshly reset table, either as a
 * bare item or wrapped as the one sub-item of a setup item. Output printed while registering is
 * captured and thrown away, so only decoding output reaches the checked logs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "tests/support/devices_frame.h"
#include "platform/counter.h"

using devtest::receive;

namespace {

// Sender of every packet in these tests; SetUp and checkCases register it, so rec() finds a
// record.
const uint32_t UID = 0x00C0FFEE;
// Tue Nov 14 22:13:20 2023 UTC
const time_t CLOCK_START = 1700000000;

class StatusDecoding : public testing::Test {
protected:
    void SetUp() override
    {
        // Reset first so no record from an earlier test survives; the clock and zone are fixed
        // before any receive because error lines print the time of day (22:13:20 for CLOCK_START).
        dev_reset();
        // UTC0 plus tzset makes local-time formatting match the UTC dates in the expected logs
        // whatever the host zone is.
        setenv("TZ", "UTC0", 1);
        tzset();
        // From here the registry reads a virtual clock that only platform_advanceNs moves.
        platform_useVirtualClock(CLOCK_START);
        // Registering may print; capturing and discarding it leaves later captures empty.
        testing::internal::CaptureStdout();
        dev_setDevID(UID, 0);
        testing::internal::GetCapturedStdout();
    }
    // Restores the real clock so later tests in the binary do not inherit the virtual one.
    void TearDown() override { platform_useRealClock(); }

    // Dereferences without a null check, so it is valid only while UID is in the table.
    static Device &rec() { return *getDevUID(UID); }

    // Receives the items from UID and returns what was printed.
    static std::string receiveLog(std::initializer_list<Bytes> items)
    {
        testing::internal::CaptureStdout();
        receive(UID, items);
        return testing::internal::GetCapturedStdout();
    }
};

// A version as its count and numbers.
Bytes version(const DevVersion &v)
{
    // Count first, then every DEV_VER_NUMBERS slot including unused ones, so a check also proves
    // trailing numbers stayed zero; for example item {0xA1, 2, 1, 7} must give {2, 1, 7, 0}.
    Bytes got = {v.count};
    for (int i = 0; i < DEV_VER_NUMBERS; i++)
        got.push_back(v.num[i]);
    return got;
}

// Bytes received by a device of type `devID`, and the checks of the fields its record must
// then hold (each failure names its field).
struct FieldCase {
    // Label given to SCOPED_TRACE, so a failed check names its case.
    const char *what;
    // Kind registered before the bytes arrive; it decides which setup sub-items and status
    // sub-items are kept.
    uint8_t devID;
    Bytes bytes;
    // Runs after the packet on the record of UID.
    std::function<void(const Device &)> check;
};

// Receives each case's bytes in a fresh table: as an item, or as the one sub-item of a
// setup item when `setupTag` is non-zero.
template <size_t N>
void checkCases(const FieldCase (&cases)[N], uint8_t setupTag)
{
    for (const FieldCase &c : cases) {
        // Each case starts from an empty table so a field set by an earlier case cannot satisfy a
        // later check.
        dev_reset();
        testing::internal::CaptureStdout();
        dev_setDevID(UID, c.devID);
        Bytes item = c.bytes;
        if (setupTag) {
            // Prefixes setup tag and sub-item length; for example sub-item {4, 1, 47} becomes item
            // {0x08, 3, 4, 1, 47}.
            item = {setupTag, static_cast<uint8_t>(c.bytes.size())};
            item.insert(item.end(), c.bytes.begin(), c.bytes.end());
        }
        receive(UID, {item});
        testing::internal::GetCapturedStdout();
        // Trace is added after the capture ends, so failure messages show the case label.
        SCOPED_TRACE(c.what);
        c.check(*getDevUID(UID));
    }
}

TEST_F(StatusDecoding, EachItemReachesItsFields)
{
    // Each item is tag, length and value; multi-byte values are little-endian (0x34, 0x12 gives
    // error 0x1234), and items with a rejected length or an unknown tag leave their fields zero.
    const FieldCase cases[] = {
        {"type", 0, {0x0D, 1, 0x41}, [](const Device &d) { EXPECT_EQ(d.devID, 0x41); }},
        {"mode only", 0, {0x0A, 1, 4},
         [](const Device &d) { EXPECT_EQ(d.mode, 4); EXPECT_EQ(d.subMode, 0); }},
        {"mode and sub-mode", 0, {0x0A, 2, 3, 9},
         [](const Device &d) { EXPECT_EQ(d.mode, 3); EXPECT_EQ(d.subMode, 9); }},
        {"boards", 0, {0x09, 1, 2}, [](const Device &d) { EXPECT_EQ(d.boards, 2); }},
        {"battery", 0, {0xAF, 1, 0x90}, [](const Device &d) { EXPECT_EQ(d.batt, 0x90); }},
        {"error byte", 0, {0x0E, 1, 0x0A}, [](const Device &d) { EXPECT_EQ(d.error, 0x0A); }},
        {"error word", 0, {0x0E, 2, 0x34, 0x12},
         [](const Device &d) { EXPECT_EQ(d.error, 0x1234); }},
        {"channels", 0, {0x0C, 3, 0x01, 0x5A, 0xA5},
         [](const Device &d) {
             EXPECT_EQ(d.channCount, 3);
             EXPECT_EQ(d.chann[0], 0x01);
             EXPECT_EQ(d.chann[1], 0x5A);
             EXPECT_EQ(d.chann[2], 0xA5);
         }},
        {"channels after three bytes", 0, {0x0F, 5, 9, 9, 9, 0xAF, 0x5A},
         [](const Device &d) {
             // Tag 0x0F skips its first three value bytes, so length 5 leaves 2 channels.
             EXPECT_EQ(d.channCount, 2);
             EXPECT_EQ(d.chann[0], 0xAF);
             EXPECT_EQ(d.chann[1], 0x5A);
         }},
        {"no channels", 0, {0x0C, 0}, [](const Device &d) { EXPECT_EQ(d.channCount, 0); }},
        {"M128", 0, {0xA0, 3, 4, 12, 66},
         [](const Device &d) { EXPECT_EQ(version(d.verM128), (Bytes{3, 4, 12, 66})); }},
        {"M8", 0, {0xA1, 2, 1, 7},
         [](const Device &d) { EXPECT_EQ(version(d.verM8), (Bytes{2, 1, 7, 0})); }},
        {"FP", 0, {0xA2, 1, 5},
         [](const Device &d) { EXPECT_EQ(version(d.verFP), (Bytes{1, 5, 0, 0})); }},
        {"Hand sets a full battery", 0, {0xA3, 2, 1, 2},
         [](const Device &d) {
             // The Hand version item also sets batt to 100.
             EXPECT_EQ(version(d.verHand), (Bytes{2, 1, 2, 0}));
             EXPECT_EQ(d.batt, 100);
         }},
        {"board 2 EM128", 0, {0xA4, 3, 2, 4, 1},
         [](const Device &d) { EXPECT_EQ(version(d.extVer[2].verEM128), (Bytes{2, 4, 1, 0})); }},
        {"board 4 EM8", 0, {0xA5, 4, 4, 1, 2, 3},
         [](const Device &d) { EXPECT_EQ(version(d.extVer[4].verEM8), (Bytes{3, 1, 2, 3})); }},
        {"board 0 EFP", 0, {0xA6, 2, 0, 9},
         [](const Device &d) { EXPECT_EQ(version(d.extVer[0].verEFP), (Bytes{1, 9, 0, 0})); }},
        {"TALD status", 0x12, {0x06, 5, 1, 3, 0x07, 0x34, 0x12},
         [](const Device &d) {
             // Item 0x06 holds sub-items; sub-tag 1 with length 3 carries the status byte and then
             // a little-endian word, and is kept only for kind 0x12, not 0x11 or a shorter
             // sub-item.
             EXPECT_EQ(d.taldStatus, 0x07);
             EXPECT_EQ(d.taldStatusWord, 0x1234);
             EXPECT_TRUE(d.flags2 & DEV_F2_TALDSTATUS);
         }},
        {"status of a Base is ignored", 0x11, {0x06, 5, 1, 3, 0x07, 0x34, 0x12},
         [](const Device &d) { EXPECT_EQ(d.taldStatus, 0); EXPECT_EQ(d.flags2, 0); }},
        {"TALD status, short sub-item", 0x12, {0x06, 4, 1, 2, 0x07, 0x34},
         [](const Device &d) { EXPECT_EQ(d.taldStatus, 0); EXPECT_EQ(d.flags2, 0); }},
        {"TALD status after another sub-item", 0x12, {0x06, 7, 2, 0, 1, 3, 0x05, 0x01, 0x02},
         [](const Device &d) { EXPECT_EQ(d.taldStatus, 5); EXPECT_EQ(d.taldStatusWord, 0x0201); }},
        {"phase control", 0, {0x05, 4, 0xAA, 0xBB, 0xCC, 0xDD},
         [](const Device &d) {
             // pcm[0] holds the item length and the value bytes follow it, the rest staying zero.
             EXPECT_EQ(d.pcm[0], 4);
             EXPECT_EQ(d.pcm[1], 0xAA);
             EXPECT_EQ(d.pcm[2], 0xBB);
             EXPECT_EQ(d.pcm[3], 0xCC);
             EXPECT_EQ(d.pcm[4], 0);
         }},
        {"phase control of 39 bytes", 0, [] {
             Bytes b = {0x05, 39};
             for (int i = 0; i < 39; i++)
                 b.push_back(static_cast<uint8_t>(i + 1));
             return b;
         }(),
         [](const Device &d) {
             // 39 is the largest length kept: pcm[38] is the 38th value byte and pcm[39] stays
             // zero.
             EXPECT_EQ(d.pcm[0], 39);
             EXPECT_EQ(d.pcm[38], 38);
             EXPECT_EQ(d.pcm[39], 0);
         }},
        {"phase control of 40 bytes is ignored", 0, [] {
             Bytes b = {0x05, 40};
             // Padding to 42 bytes puts all 40 value bytes in the packet, so the rejection comes
             // from the length itself, not from a short packet.
             b.resize(42, 7);
             return b;
         }(),
         [](const Device &d) { EXPECT_EQ(d.pcm[0], 0); EXPECT_EQ(d.pcm[1], 0); }},
        {"unknown tag", 0, {0x07, 2, 1, 2},
         [](const Device &d) {
             // Compares the whole record byte for byte with a zeroed one carrying only uid, so the
             // unknown tag is shown to touch no field.
             Device zero{};
             zero.uid = d.uid;
             EXPECT_EQ(memcmp(&d, &zero, sizeof d), 0) << "the record changed";
         }},
    };
    checkCases(cases, 0);
}

TEST_F(StatusDecoding, SetupSubItemsByDeviceKind)
{
    // Sub-items are kept by kind: 0x11 keeps groups, autoreset, board channels, address,
    // front-panel mute, pickle and name; 0x12 keeps backlight, bypass time and name; 0x18 channel
    // limit; 0x17 multigroup; each kept sub-item except multigroup sets its own bit in flags or
    // flags2.
    const FieldCase cases[] = {
        {"groups", 0x11, {1, 3, 5, 6, 7},
         [](const Device &d) {
             EXPECT_EQ(d.groups[0], 5);
             EXPECT_EQ(d.groups[2], 7);
             EXPECT_EQ(d.flags, DEV_F_GROUPS);
         }},
        {"autoreset", 0x11, {2, 1, 1},
         [](const Device &d) { EXPECT_EQ(d.autoreset, 1); EXPECT_EQ(d.flags, DEV_F_AUTORESET); }},
        {"board channels", 0x11, {3, 2, 8, 4},
         [](const Device &d) {
             EXPECT_EQ(d.boardChannels[0], 8);
             EXPECT_EQ(d.boardChannels[1], 4);
             EXPECT_EQ(d.flags, DEV_F_BOARDCHANNELS);
         }},
        {"address", 0x11, {4, 1, 47},
         [](const Device &d) { EXPECT_EQ(d.address, 47); EXPECT_EQ(d.flags, DEV_F_ADDRESS); }},
        {"front-panel mute", 0x11, {5, 1, 3},
         [](const Device &d) { EXPECT_EQ(d.fpmutetime, 3); EXPECT_EQ(d.flags, DEV_F_FPMUTETIME); }},
        {"pickle", 0x11, {6, 1, 1},
         [](const Device &d) { EXPECT_EQ(d.pickle, 1); EXPECT_EQ(d.flags, DEV_F_PICKLE); }},
        {"name of 8 letters", 0x11, {10, 8, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
         [](const Device &d) {
             // Comparing 9 bytes checks the terminating zero after 8 letters; 9 letters fill all 9
             // bytes and 10 are rejected whole.
             EXPECT_EQ(std::string(d.name, 9), std::string("ABCDEFGH", 9));
             EXPECT_EQ(d.flags2, DEV_F2_NAME);
         }},
        {"name of 9 letters", 0x11, {10, 9, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'},
         [](const Device &d) { EXPECT_EQ(std::string(d.name, 9), std::string("ABCDEFGHI", 9)); }},
        {"name of 10 letters", 0x11, {10, 10, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'},
         [](const Device &d) { EXPECT_EQ(d.name[0], 0); EXPECT_EQ(d.flags2, 0); }},
        {"empty name of a Base", 0x11, {10, 0}, [](const Device &d) { EXPECT_EQ(d.flags2, 0); }},
        {"empty group list", 0x11, {1, 0}, [](const Device &d) { EXPECT_EQ(d.flags, 0); }},
        {"console sub-item on a Base", 0x11, {8, 1, 12},
         [](const Device &d) { EXPECT_EQ(d.channelLimit, 0); EXPECT_EQ(d.flags2, 0); }},
        {"backlight", 0x12, {7, 2, 80, 30},
         [](const Device &d) {
             // Backlight needs both bytes, the on value and the off value, or nothing is kept.
             EXPECT_EQ(d.backlight, 80);
             EXPECT_EQ(d.backlightOff, 30);
             EXPECT_EQ(d.flags, DEV_F_BACKLIGHT);
         }},
        {"backlight needs two bytes", 0x12, {7, 1, 80},
         [](const Device &d) { EXPECT_EQ(d.flags, 0); }},
        {"channel limit", 0x18, {8, 1, 12},
         [](const Device &d) {
             EXPECT_EQ(d.channelLimit, 12);
             EXPECT_EQ(d.flags2, DEV_F2_CHANNELLIMIT);
         }},
        {"bypass time", 0x12, {9, 2, 0x2C, 0x01},
         [](const Device &d) {
             // Little-endian word: 0x2C + 0x01 * 256 = 300.
             EXPECT_EQ(d.bypassTime, 300);
             EXPECT_EQ(d.flags2, DEV_F2_BYPASSTIME);
         }},
        {"empty console name", 0x12, {10, 0},
         [](const Device &d) { EXPECT_EQ(d.name[0], 0); EXPECT_EQ(d.flags2, DEV_F2_NAME); }},
        {"base sub-item on a console", 0x12, {4, 1, 47},
         [](const Device &d) { EXPECT_EQ(d.address, 0); EXPECT_EQ(d.flags, 0); }},
        {"multigroup", 0x17, {1, 2, 1, 0},
         [](const Device &d) {
             // Multigroup stores its bytes but sets no bit in either flag word.
             EXPECT_EQ(d.multi[0], 1);
             EXPECT_EQ(d.flags, 0);
             EXPECT_EQ(d.flags2, 0);
         }},
        {"multigroup of 64 bytes is ignored", 0x17, [] {
             Bytes b = {1, 64};
             // 66 bytes hold the full 64 claimed, so the length alone causes the rejection.
             b.resize(66, 1);
             return b;
         }(),
         [](const Device &d) { EXPECT_EQ(d.multi[0], 0); }},
        {"kind 0 keeps nothing", 0x00, {4, 1, 47}, [](const Device &d) { EXPECT_EQ(d.address, 0); }},
        {"TAL One keeps nothing", 0x13, {7, 2, 80, 30},
         [](const Device &d) { EXPECT_EQ(d.backlight, 0); }},
    };
    checkCases(cases, 0x08);
}

TEST_F(StatusDecoding, SetupIsDecodedByTheKindKnownAtThatMoment)
{
    // The kind is read as each setup item is decoded: with the type item after the setup item,
    // kind 0 drops the address; with it first, address 47 is kept.
    receiveLog({{0x08, 3, 4, 1, 47}, {0x0D, 1, 0x11}});
    EXPECT_EQ(rec().address, 0);
    EXPECT_EQ(rec().flags, 0);
    receiveLog({{0x0D, 1, 0x11}, {0x08, 3, 4, 1, 47}});
    EXPECT_EQ(rec().address, 47);
    EXPECT_EQ(rec().flags, DEV_F_ADDRESS);
}

TEST_F(StatusDecoding, PresenceFlagsAccumulate)
{
    receiveLog({{0x0D, 1, 0x11}, {0x08, 6, 2, 1, 0, 6, 1, 0}});
    receiveLog({{0x08, 3, 4, 1, 3}});
    // Flag bits add up across packets: the second packet adds DEV_F_ADDRESS to the autoreset and
    // pickle bits of the first.
    EXPECT_EQ(rec().flags, DEV_F_AUTORESET | DEV_F_PICKLE | DEV_F_ADDRESS);
}

TEST_F(StatusDecoding, PacketWithoutItemsOnlyMarksTheSenderHeard)
{
    testing::internal::CaptureStdout();
    // Forty refreshes push lostCount up; an empty status packet from the sender sets it back to 0.
    for (int i = 0; i < 40; i++)
        dev_isLost(UID);
    receive(0x77, {});
    receive(UID, {});
    // Only the new sender 0x77 is logged, as index 0 because its UID sorts before UID.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "New dev 0: 00000077\n");
    EXPECT_EQ(rec().lostCount, 0u);
    Device zero{};
    zero.uid = 0x77;
    // A new device whose packet has no items gets a record that is zero apart from uid.
    EXPECT_EQ(memcmp(getDevUID(0x77), &zero, sizeof zero), 0);
}

TEST_F(StatusDecoding, OtherPacketsAreIgnored)
{
    std::vector<Bytes> frames = {
        devicePacket(0x55, {3, 0x21, 0}),       // a command answer
        devicePacket(0x55, {}),                 // no class byte
        devicePacket(0x55, {2, 0x0D, 1, 0x11}), // another class
    };
    Bytes badSync = statusPacket(0x55, {{0x0D, 1, 0x11}});
    // Alters header byte 3 (0xFD in linkPacket), so the frame is no longer taken as a link packet.
    badSync[3] = 0xFE;
    frames.push_back(badSync);
    testing::internal::CaptureStdout();
    for (const Bytes &f : frames)
        app_info_parse(f.data());
    // None of these frames prints or registers its sender.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(getDevUID(0x55), nullptr);
}

TEST_F(StatusDecoding, LaterItemsOverrideEarlierOnes)
{
    // Items apply in order: the battery item after the Hand version replaces its 100; reversed,
    // the Hand version's 100 wins.
    receiveLog({{0xA3, 3, 1, 2, 3}, {0xAF, 1, 0x90}});
    EXPECT_EQ(rec().batt, 0x90);
    receiveLog({{0xAF, 1, 0x90}, {0xA3, 3, 1, 2, 3}});
    EXPECT_EQ(rec().batt, 100);
}

TEST_F(StatusDecoding, ItemsOfLengthZero)
{
    receiveLog({{0x0D, 1, 0x11}, {0x0A, 2, 3, 9}, {0x0E, 1, 0x02}, {0xA0, 1, 4},
                {0x0B, 4, 1, 0, 0, 0}, {0x0C, 1, 0x5A}});
    // Length 0 leaves type, mode, error and version at their earlier values, while the link list
    // and channel items take it as an empty list.
    std::string log = receiveLog({{0x0D, 0}, {0x0A, 0}, {0x0E, 0}, {0xA0, 0}, {0x0B, 0}, {0x0C, 0}});
    EXPECT_EQ(log, "");
    const Device &d = rec();
    EXPECT_EQ(d.devID, 0x11);
    EXPECT_EQ(d.mode, 3);
    EXPECT_EQ(d.error, 0x02);
    EXPECT_EQ(d.verM128.count, 1);
    EXPECT_EQ(d.linkedCount, 0);  // not skipped: empties the list
    EXPECT_EQ(d.linkedUids[0], 0u);
    EXPECT_EQ(d.channCount, 0);   // not skipped: no channels
}

TEST_F(StatusDecoding, ErrorChangesAreLoggedWithTheTimeOfDay)
{
    // The first change prints the error line stamped with the virtual time; for 0x41 a SYNC FLAG
    // line follows.
    EXPECT_EQ(receiveLog({{0x0E, 1, 0x41}}),
              " Dev 00C0FFEE Err=41 ESTOP  Tue Nov 14 22:13:20 2023\n"
              "Dev 00C0FFEE SYNC FLAG\n");
    // Only a change is logged, so the same error again prints nothing.
    EXPECT_EQ(receiveLog({{0x0E, 1, 0x41}}), "");
    // Sixty-one seconds later the next error line shows 22:14:21.
    platform_advanceNs(61LL * 1000000000LL);
    // The stored phase-control bytes later appear in the error line as PCM and three voltages.
    receiveLog({{0x05, 12, 1, 2, 3, 4, 0, 0xE6, 0, 0xE7, 0, 0xE8, 0, 0}});
    // An error item is read only with length 1 or 2, so this 3-byte one stores 0, which still
    // differs from 0x41 and is logged.
    EXPECT_EQ(receiveLog({{0x0E, 3, 1, 2, 3}}),
              " Dev 00C0FFEE Err=00 PCM=2.3. (230V 231V 232V) Tue Nov 14 22:14:21 2023\n");
    EXPECT_EQ(rec().error, 0);
}

TEST_F(StatusDecoding, SyncFlagIsLoggedOnlyWhenItRises)
{
    // The flag is already up after this error, so the changes below print only their error lines.
    receiveLog({{0x0E, 2, 0x40, 0x01}});
    EXPECT_EQ(receiveLog({{0x0E, 1, 0x42}}),
              " Dev 00C0FFEE Err=42 LOADCELL  Tue Nov 14 22:13:20 2023\n");
    EXPECT_EQ(receiveLog({{0x0E, 1, 0x00}}),
              " Dev 00C0FFEE Err=00  Tue Nov 14 22:13:20 2023\n");
}

TEST_F(StatusDecoding, LinkStateLogsOnlyChangedUids)
{
    // The link item is a list of little-endian 4-byte UIDs; each UID absent from the previous list
    // is logged, here all three.
    EXPECT_EQ(receiveLog({{0x0B, 12, 1, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE, 3, 0, 0, 0}}),
              " 00000001 deadbeef 00000003\n");
    EXPECT_EQ(rec().linkedCount, 3);
    // A dropped UID logs nothing and its freed slot is zeroed.
    EXPECT_EQ(receiveLog({{0x0B, 8, 1, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE}}), "");
    EXPECT_EQ(rec().linkedCount, 2);
    EXPECT_EQ(rec().linkedUids[2], 0u);
    // The ninth byte, too short for a UID, is ignored; only the new UID 2 is logged.
    EXPECT_EQ(receiveLog({{0x0B, 9, 1, 0, 0, 0, 2, 0, 0, 0, 7}}), " 00000002\n");
    EXPECT_EQ(rec().linkedCount, 2);
    EXPECT_EQ(receiveLog({{0x0B, 0}}), "");
    EXPECT_EQ(rec().linkedCount, 0);
    EXPECT_EQ(rec().linkedUids[0], 0u);
}

TEST_F(StatusDecoding, ExtensionBoardChangeIsLogged)
{
    receiveLog({{0x0D, 1, 0x11}});
    // The line shows kind 0x11 rather than the UID, then the new count; the same count again is
    // silent.
    EXPECT_EQ(receiveLog({{0x09, 1, 2}}), "Eboard 00000011 2\n");
    EXPECT_EQ(receiveLog({{0x09, 1, 2}}), "");
    EXPECT_EQ(rec().boards, 2);
}

TEST_F(StatusDecoding, ConsoleChannelChangesAreLogged)
{
    receiveLog({{0x0D, 1, 0x12}, {0x0C, 5, 0, 0x5A, 0x5A, 0x5A, 0x5A}});
    // For kind 0x12 a changed channel byte logs a TALD change line; the same bytes again are
    // silent.
    EXPECT_EQ(receiveLog({{0x0C, 5, 0, 0x5A, 0x5A, 0xA5, 0x5A}}), "TALD change:  D[03]  (1)\n");
    EXPECT_EQ(receiveLog({{0x0C, 5, 0, 0x5A, 0x5A, 0xA5, 0x5A}}), "");
    EXPECT_EQ(receiveLog({{0x0C, 4, 0xAF, 0x5A, 0x01, 0xA5}}),
              "TALD change:  M[00] E[02]  (2)\n");
    // With the kind switched to 0x11, channel changes are stored but not logged.
    receiveLog({{0x0D, 1, 0x11}});
    EXPECT_EQ(receiveLog({{0x0C, 2, 0x5A, 0x5A}}), "");
    EXPECT_EQ(rec().chann[0], 0x5A);
}

// Items that claim more than the packet or their enclosing item holds. The packets are
// exactly as long as their header says, so a read past one fails under the sanitizers.
TEST_F(StatusDecoding, ItemRunningPastThePayloadEndsTheWalk)
{
    // The battery item claims 5 bytes with 1 present, so the walk stops there and keeps the items
    // before it.
    receiveLog({{0x0A, 1, 4}, {0x0D, 1, 0x11}, {0xAF, 5, 0x90}});
    EXPECT_EQ(rec().mode, 4);
    EXPECT_EQ(rec().devID, 0x11);
    EXPECT_EQ(rec().batt, 0);

    receiveLog({{0x0A, 1, 5}, {0x0C}});  // a tag without its length byte
    EXPECT_EQ(rec().mode, 5);
    // Length 200 runs past the packet, so the link item and every later item are dropped and mode
    // stays 5.
    receiveLog({{0x0B, 200, 1, 2, 3, 4}, {0x0A, 1, 6}});
    EXPECT_EQ(rec().linkedCount, 0);
    EXPECT_EQ(rec().mode, 5);
}

TEST_F(StatusDecoding, SubItemRunningPastItsItemEndsTheSubWalk)
{
    receiveLog({{0x0D, 1, 0x11}});
    // The address sub-item fits, the name sub-item claims 9 bytes of the 3 left; the
    // item after the setup item is still decoded.
    receiveLog({{0x08, 8, 4, 1, 9, 10, 9, 'A', 'B', 'C'}, {0x0A, 1, 7}});
    EXPECT_EQ(rec().address, 9);
    EXPECT_EQ(rec().flags2 & DEV_F2_NAME, 0);
    EXPECT_EQ(rec().mode, 7);
    receiveLog({{0x0D, 1, 0x12}});
    // The TALD sub-item claims 3 bytes of the 2 left in its item, so nothing is taken and the flag
    // stays clear.
    receiveLog({{0x06, 4, 1, 3, 7, 7}});
    EXPECT_EQ(rec().flags2 & DEV_F2_TALDSTATUS, 0);
}

TEST_F(StatusDecoding, OversizedValuesKeepWhatTheFieldsHold)
{
    receiveLog({{0x0D, 1, 0x11}});

    // Only DEV_CHANN_MAX of the 100 channel bytes are kept, and none spills into the field after
    // them.
    Bytes channels = {0x0C, 100};
    channels.resize(102, 0x5A);
    receiveLog({channels});
    EXPECT_EQ(rec().channCount, DEV_CHANN_MAX);
    EXPECT_EQ(rec().mode, 0);  // the next field is untouched

    // Tag 0x0F with 2 value bytes, fewer than the 3 it skips, leaves zero channels.
    receiveLog({{0x0F, 2, 1, 2}});
    EXPECT_EQ(rec().channCount, 0);

    // 18 UIDs: the count is capped at DEV_LINKED_MAX and slot 15 holds the sixteenth UID.
    Bytes links = {0x0B, 72};
    for (uint8_t i = 1; i <= 18; i++)
        links.insert(links.end(), {i, 0, 0, 0});
    receiveLog({links});
    EXPECT_EQ(rec().linkedCount, DEV_LINKED_MAX);
    EXPECT_EQ(rec().linkedUids[15], 16u);

    // Eight board channels are kept (boardChannels[5] is 6) without reaching address.
    receiveLog({{0x08, 10, 3, 8, 1, 2, 3, 4, 5, 6, 7, 8}});
    EXPECT_EQ(rec().boardChannels[5], 6);
    EXPECT_EQ(rec().address, 0);  // the next field is untouched

    // Board index 5 lies outside extVer, an EM8 item with four numbers and an M128 item with four
    // numbers are each rejected whole, and none sets batt.
    receiveLog({{0xA4, 3, 5, 4, 1}, {0xA5, 5, 0, 1, 2, 3, 4}, {0xA0, 4, 1, 2, 3, 4}});
    for (const DevExtVersion &e : rec().extVer)
        EXPECT_EQ(e.verEM128.count, 0);
    EXPECT_EQ(rec().extVer[0].verEM8.count, 0);
    EXPECT_EQ(rec().verM128.count, 0);
    EXPECT_EQ(rec().batt, 0);
}

} // namespace
