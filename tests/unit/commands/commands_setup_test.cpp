// Setup, console setup, locked link, multigroup and extension-board commands: the request
// bytes, and what confirms them.
#include <cstring>

#include "tests/support/commands_fixture.h"

namespace {

// mc and tald are value-initialised for each test, so every field a test leaves unset is zero.
class SetupCommands : public CommandTest {
protected:
    // A Base device whose status has told its type, its channel count and nothing else.
    Device *base(uint8_t channels)
    {
        Device *d = record(UID, 0x01);
        d->channCount = channels;
        return d;
    }
    // Status items of a Base device: its type, then one setup item of `subItems`.
    static Bytes setupStatus(const Bytes &subItems)
    {
        // Builds the fixed leading items, then item 0x08, whose size byte is taken from subItems.
        // For example, {0x01, 0x05, 1, 2, 3, 0, 24} gives a size of 7.
        Bytes items{0x0D, 0x01, 0x01, 0x08, static_cast<uint8_t>(subItems.size())};
        items.insert(items.end(), subItems.begin(), subItems.end());
        return statusPacket(UID, items);
    }
    McSetup mc{};
    TaldSetup tald{};
};

TEST_F(SetupCommands, FiveChannelDeviceWithOnlyGroupsGetsGroupsAndIsConfirmedByItsStatus)
{
    Device *d = base(5);
    d->flags = DEV_F_GROUPS;
    const uint8_t groups[5] = {1, 2, 3, 0, 24};
    memcpy(mc.groups, groups, sizeof groups);
    // The device acknowledges nothing; its next status shows the new groups.
    net->respond = [this](const Bytes &, int) {
        net->queue(setupStatus({0x01, 0x05, 1, 2, 3, 0, 24}));
    };
    EXPECT_EQ(run([this] { return app_setup(UID, &mc); }), 1);
    // The size byte 0x07 is 2 for the item header plus 5 group bytes. The group count follows
    // channCount.
    EXPECT_EQ(payloadOf(net->requests.at(0)), (Bytes{0x03, 0x70, 0x07, 0x01, 0x05, 1, 2, 3, 0, 24}));
    // rfind with position 0 checks that the console starts with this line.
    EXPECT_EQ(console.rfind("Setup req\n", 0), 0u);
    EXPECT_EQ(linesWith(console, "repeat"), "");
    // One 29-byte sending (19 more than the 10-byte payload) plus a single 55 ms window.
    EXPECT_EQ(elapsedNs, sendNs(29) + 55 * 1000000LL);
}

TEST_F(SetupCommands, EveryReportedValueIsSentInItsOrder)
{
    Device *d = base(3);
    d->flags = 0xFF;
    d->flags2 = DEV_F2_NAME;
    d->pickle = 0;
    mc.autoreset = 1;
    mc.groups[0] = 4;
    mc.groups[1] = 5;
    mc.groups[2] = 6;
    mc.address = 47;
    mc.fpmutetime = 2;
    strcpy(mc.name, "HOIST");
    mc.pickle = 1;
    // Items go out in a fixed order: 0x02 autoreset, 0x01 groups, 0x04 address, 0x05 mute time,
    // 0x0A name, and 0x06 pickle last. The size is 3+5+3+3+10+3 = 27 = 0x1B. "HOIST" is
    // zero-padded to 8 bytes.
    run([this] { return app_setup(UID, &mc); });
    EXPECT_EQ(payloadOf(net->requests.at(0)),
              (Bytes{0x03, 0x70, 0x1B, 0x02, 0x01, 1, 0x01, 0x03, 4, 5, 6, 0x04, 0x01, 47, 0x05, 0x01, 2,
                     0x0A, 0x08, 'H', 'O', 'I', 'S', 'T', 0, 0, 0, 0x06, 0x01, 1}));
    EXPECT_EQ(linesWith(console, "pickle"), "Setup + pickle\n");
}

TEST_F(SetupCommands, EqualPickleIsNotSent)
{
    Device *d = base(1);
    d->flags = DEV_F_PICKLE;
    d->pickle = 1;
    mc.pickle = 1;
    mc.address = 3; // keeps the check failing: the run goes to its end
    run([this] { return app_setup(UID, &mc); });
    // Only the pickle flag is set and the pickle is unchanged, so no item is written and the size
    // byte is 0.
    EXPECT_EQ(payloadOf(net->requests.at(0)), (Bytes{0x03, 0x70, 0x00}));
    EXPECT_EQ(linesWith(console, "pickle"), "");
}

// The acknowledge does not end the setup: only the status does. An address the device
// never reports can therefore never be confirmed.
TEST_F(SetupCommands, AcknowledgeWithoutTheValuesInTheStatusFails)
{
    Device *d = base(2);
    d->flags = DEV_F_GROUPS;
    mc.groups[0] = 1;
    mc.groups[1] = 1;
    mc.address = 5;
    net->respond = [this](const Bytes &, int) {
        net->queue(answer(UID, {0x71, 0x00}));
        net->queue(setupStatus({0x01, 0x02, 1, 1}));
    };
    EXPECT_EQ(run([this] { return app_setup(UID, &mc); }), 0);
    // Lengths are compared rather than text: ten ack lines mean the ack arrived on all ten
    // attempts without ending the command.
    EXPECT_EQ(linesWith(console, "Setup ack").size(), 10 * std::string("Setup ack\n").size());
    EXPECT_EQ(net->requests.size(), 10u);
    EXPECT_EQ(d, getDevUID(UID));
    // The status still updated the record in place: the groups arrive, but the address does not.
    EXPECT_EQ(d->groups[1], 1);
}

TEST_F(SetupCommands, NeverSendsMoreGroupsThanTheSetupHolds)
{
    Device *d = base(200);
    d->flags = DEV_F_GROUPS;
    memset(mc.groups, 9, sizeof mc.groups);
    mc.address = 1;
    run([this] { return app_setup(UID, &mc); });
    Bytes payload = payloadOf(net->requests.at(0));
    // 200 channels are capped at DEV_GROUPS_MAX group bytes. Both the size byte and the count byte
    // follow the cap.
    ASSERT_EQ(payload.size(), 3u + 2 + DEV_GROUPS_MAX);
    EXPECT_EQ(payload[2], 2 + DEV_GROUPS_MAX);
    EXPECT_EQ(payload[4], DEV_GROUPS_MAX);
}

TEST_F(SetupCommands, CheckComparesWhatTheDeviceReported)
{
    Device *d = base(2);
    McSetup s{};
    // An all-zero setup matches a fresh record.
    EXPECT_EQ(app_setup_check(d, &s), 0);
    s.pickle = 1; // not reported: ignored
    s.fpmutetime = 3;
    strcpy(s.name, "X");
    // The pickle, mute time and name differ here, but their flags are clear, so the result is
    // still a match.
    EXPECT_EQ(app_setup_check(d, &s), 0);
    d->flags = DEV_F_PICKLE;
    EXPECT_EQ(app_setup_check(d, &s), -1);
    d->pickle = 1;
    EXPECT_EQ(app_setup_check(d, &s), 0);
    s.autoreset = 1; // compared whether reported or not
    EXPECT_EQ(app_setup_check(d, &s), -1);
    d->autoreset = 1;
    s.groups[1] = 4;
    // Groups inside the channel count are compared.
    EXPECT_EQ(app_setup_check(d, &s), -1);
    d->groups[1] = 4;
    s.groups[2] = 4; // beyond the device's channels
    // Index 2 is beyond the 2 channels, so the difference is ignored.
    EXPECT_EQ(app_setup_check(d, &s), 0);
    d->flags2 = DEV_F2_NAME;
    EXPECT_EQ(app_setup_check(d, &s), -1);
    memcpy(d->name, "X\0junk", 6);
    // The comparison stops at the terminator, so "X\0junk" equals "X".
    EXPECT_EQ(app_setup_check(d, &s), 0);
    // A full 9-character record name is compared without running past it.
    memcpy(d->name, "ABCDEFGHI", 9);
    strcpy(s.name, "ABCDEFGH");
    EXPECT_EQ(app_setup_check(d, &s), -1);
}

TEST_F(SetupCommands, ConsoleSetupSendsItsItemsAndEndsOnTheAcknowledge)
{
    Device *d = record(UID, 0x02);
    d->flags = DEV_F_BACKLIGHT;
    d->flags2 = DEV_F2_BYPASSTIME | DEV_F2_CHANNELLIMIT | DEV_F2_NAME;
    tald.bypassTime = 0x0196;
    tald.channelLimit = 12;
    tald.backlight = 80;
    tald.backlightOff = 30;
    strcpy(tald.name, "CONSOLE12");
    net->respond = [this](const Bytes &, int n) {
        if (n == 2)
            net->queue(answer(UID, {0x71, 0x00}));
    };
    EXPECT_EQ(run([this] { return app_setupTALD(UID, &tald); }), 1);
    // bypassTime goes out little-endian (0x0196 becomes 0x96, 0x01), and "CONSOLE12" is cut to 8
    // bytes. The size is 4+3+4+10 = 21 = 0x15. Only flagged items are sent.
    EXPECT_EQ(payloadOf(net->requests.at(0)),
              (Bytes{0x03, 0x70, 0x15, 0x09, 0x02, 0x96, 0x01, 0x08, 0x01, 12, 0x07, 0x02, 80, 30, 0x0A,
                     0x08, 'C', 'O', 'N', 'S', 'O', 'L', 'E', '1'}));
    EXPECT_EQ(console.rfind("SetupTALD req\n", 0), 0u);
    // The ack answers the second sending, so exactly one repeat line is printed, with counter 9
    // out of the 10 attempts.
    EXPECT_EQ(linesWith(console, "repeat"), "SetupTALD repeat = 9\n");
}

TEST_F(SetupCommands, ConsoleSetupIsConfirmedByTheStatusToo)
{
    Device *d = record(UID, 0x02);
    d->flags = DEV_F_BACKLIGHT;
    tald.backlight = 80;
    tald.backlightOff = 30;
    net->respond = [this](const Bytes &, int) {
        // The type and the 0x07 item inside the 0x08 item match what was sent, so the first window
        // confirms without any ack.
        net->queue(statusPacket(UID, {0x0D, 0x01, 0x02, 0x08, 0x04, 0x07, 0x02, 80, 30}));
    };
    EXPECT_EQ(run([this] { return app_setupTALD(UID, &tald); }), 1);
    EXPECT_EQ(payloadOf(net->requests.at(0)), (Bytes{0x03, 0x70, 0x04, 0x07, 0x02, 80, 30}));
    EXPECT_EQ(net->requests.size(), 1u);
}

struct LinkCase {
    const char *name;
    uint8_t mode;
    // The list ends at a zero UID.
    std::vector<uint32_t> list; // empty: no list given
    Bytes payload;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class LockedLink : public CommandTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(LockedLink, SendsTheModeAndTheList)
{
    const LinkCase &c = GetParam();
    // An empty vector becomes nullptr, which exercises the path with no list.
    const uint32_t *list = c.list.empty() ? nullptr : c.list.data();
    run([&c, list] { return app_setup_link(UID, c.mode, list); });
    EXPECT_EQ(payloadOf(net->requests.at(0)), c.payload);
    // link_sended keeps the mode argument (1 or 0), not the mode byte that goes in the payload.
    EXPECT_EQ(link_sended, c.mode);
    EXPECT_EQ(console.rfind("Link req\n", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LockedLink,
    testing::Values(LinkCase{"createThree", 1, {0x11223344, 0xA0B0C0D0, 0x00000005, 0},
                             {0x03, 0x40, 0x0D, 0x02, 0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0,
                              0x05, 0x00, 0x00, 0x00}},
                    LinkCase{"createEmptyList", 1, {0}, {0x03, 0x40, 0x01, 0x02}},
                    LinkCase{"createWithoutList", 1, {}, {0x03, 0x40, 0x01, 0x01}},
                    LinkCase{"clear", 0, {0x11223344, 0}, {0x03, 0x40, 0x01, 0x00}}),
    [](const testing::TestParamInfo<LinkCase> &i) { return std::string(i.param.name); });

TEST_F(SetupCommands, LockedLinkCreateDumpsItsRequest)
{
    const uint32_t list[2] = {0x01020304, 0};
    run([&list] { return app_setup_link(UID, 1, list); });
    EXPECT_NE(console.find("Setup cmd:\n [03, 40, 05, 02, 04, 03, 02, 01]\n\n"), std::string::npos);
}

TEST_F(SetupCommands, LockedLinkListStopsAtSixteenUids)
{
    // Twenty non-zero UIDs with no terminator, so only the DEV_LINKED_MAX cap ends the list.
    uint32_t list[DEV_LINKED_MAX + 4];
    for (uint32_t i = 0; i < DEV_LINKED_MAX + 4; i++)
        list[i] = 0x100 + i;
    run([&list] { return app_setup_link(UID, 1, list); });
    Bytes payload = payloadOf(net->requests.at(0));
    EXPECT_EQ(payload.size(), 4u + 4 * DEV_LINKED_MAX);
    EXPECT_EQ(payload[2], 1 + 4 * DEV_LINKED_MAX);
}

TEST_F(SetupCommands, LockedLinkAcknowledgeMustCarryTheSentMode)
{
    const uint32_t list[2] = {0x01020304, 0};
    // A create sends mode byte 2 but is acknowledged with 1.
    net->respond = [this](const Bytes &, int n) {
        // Every sending gets an ack that carries the sent byte 2, which the parser rejects without
        // printing. The third sending also gets an ack that carries 1, so the command ends after
        // three requests with one ack line.
        net->queue(answer(UID, {0x41, 0x01, 0x02}));
        if (n == 3)
            net->queue(answer(UID, {0x41, 0x01, 0x01}));
    };
    EXPECT_EQ(run([&list] { return app_setup_link(UID, 1, list); }), 1);
    EXPECT_EQ(net->requests.size(), 3u);
    EXPECT_EQ(linesWith(console, "Setup link ack"), "Setup link ack\n");
}

TEST_F(SetupCommands, MultigroupSendsChannelsLessOneEnables)
{
    Device *d = record(UID, 0x07);
    d->channCount = 25;
    uint8_t enables[84];
    for (int i = 0; i < 84; i++)
        enables[i] = static_cast<uint8_t>(i % 2);
    net->respond = [this](const Bytes &, int) { net->queue(answer(UID, {0x71, 0x00})); };
    EXPECT_EQ(run([&enables] { return app_setup_zemGroup(UID, enables, sizeof enables); }), 1);
    const Bytes &req = net->requests.at(0);
    // Byte 18 holds the payload length: 3 + 2 + 24 = 29.
    EXPECT_EQ(req[18], 29);
    // 25 channels give 24 enables. The size byte is 26 = 2 + 24, and 0x18 in the dump is the count
    // of 24.
    Bytes expected{0x03, 0x70, 26, 0x01, 24};
    expected.insert(expected.end(), enables, enables + 24);
    EXPECT_EQ(payloadOf(req), expected);
    EXPECT_EQ(console.rfind("ZEM setup multi req\nSetup cmd:\n [03, 70, 1A, 01, 18, 00, 01,", 0), 0u);
}

struct Refused {
    const char *name;
    uint8_t channels;
    size_t tableSize;
    const char *line;
};

void PrintTo(const Refused &c, std::ostream *os)
{
    *os << c.name;
}

class MultigroupRefused : public CommandTest, public testing::WithParamInterface<Refused> {};

TEST_P(MultigroupRefused, SendsNothing)
{
    const Refused &c = GetParam();
    record(UID, 0x07)->channCount = c.channels;
    // Only the first entry is 1; the rest are zero.
    uint8_t table[DEV_MULTI_MAX] = {1};
    EXPECT_EQ(run([&c, &table] { return app_setup_zemGroup(UID, table, c.tableSize); }), 0);
    // The whole console is compared: a refusal prints the request line and its reason, with no
    // dump.
    EXPECT_EQ(console, std::string("ZEM setup multi req\n") + c.line);
    EXPECT_TRUE(net->requests.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MultigroupRefused,
    testing::Values(Refused{"noChannels", 0, 64, "ZEM setup multi: the device reports no channels, nothing sent\n"},
                    Refused{"tableTooShort", 25, 10,
                            "ZEM setup multi: 24 groups, the enable table holds 10, nothing sent\n"},
                    Refused{"moreGroupsThanAnyTable", 66, 64,
                            "ZEM setup multi: 65 groups, the enable table holds 64, nothing sent\n"}),
    [](const testing::TestParamInfo<Refused> &i) { return std::string(i.param.name); });

TEST_F(SetupCommands, ExtensionBoardWithEqualPickleSendsFourteenBytes)
{
    Device *d = base(4);
    d->flags = DEV_F_PICKLE | DEV_F_BOARDCHANNELS;
    d->pickle = 1;
    mc.pickle = 1;
    mc.boards = 2;
    const uint8_t channels[6] = {4, 8, 8, 0, 0, 0};
    memcpy(mc.boardChannels, channels, 6);
    // An answer with low nibble 0 is logged but ends nothing; the next one does.
    net->respond = [this](const Bytes &, int n) {
        // Sending 1 gets 0x60, which is logged only. Sending 2 gets 0x61, which ends the command,
        // so there are two requests and two lines.
        net->queue(answer(UID, {static_cast<uint8_t>(n == 1 ? 0x60 : 0x61), 0x00}));
    };
    EXPECT_EQ(run([this] { return app_eboard(UID, &mc); }), 1);
    EXPECT_EQ(payloadOf(net->requests.at(0)),
              (Bytes{0x03, 0x60, 0x01, 2, 0x08, 0x08, 0x03, 0x06, 4, 8, 8, 0, 0, 0}));
    EXPECT_EQ(net->requests.size(), 2u);
    EXPECT_EQ(linesWith(console, "eboard resp."), "eboard resp.\neboard resp.\n");
}

TEST_F(SetupCommands, ExtensionBoardSendsADifferentPickleAndIsConfirmedByTheStatus)
{
    Device *d = base(4);
    d->flags = DEV_F_PICKLE | DEV_F_BOARDCHANNELS;
    mc.pickle = 1;
    mc.boards = 1;
    mc.boardChannels[0] = 4;
    mc.boardChannels[1] = 12;
    net->respond = [this](const Bytes &, int n) {
        // Both statuses arrive after the second sending, and together they bring the record level
        // with the setup. One repeat line with counter 4 is printed.
        if (n == 2)
            net->queue(setupStatus({0x06, 0x01, 1, 0x03, 0x06, 4, 12, 0, 0, 0, 0}));
        if (n == 2)
            net->queue(statusPacket(UID, {0x09, 0x01, 1}));
    };
    EXPECT_EQ(run([this] { return app_eboard(UID, &mc); }), 1);
    EXPECT_EQ(payloadOf(net->requests.at(0)),
              (Bytes{0x03, 0x60, 0x01, 1, 0x08, 0x0B, 0x06, 0x01, 1, 0x03, 0x06, 4, 12, 0, 0, 0, 0}));
    EXPECT_EQ(net->requests.at(0)[18], 17);
    EXPECT_EQ(net->requests.size(), 2u);
    EXPECT_EQ(linesWith(console, "repeat"), "EBoard repeat = 4\n");
}

TEST_F(SetupCommands, BoardCheck)
{
    Device *d = base(4);
    McSetup s{};
    EXPECT_EQ(app_eboard_check(d, &s), 0);
    s.boards = 3; // board count not reported: ignored
    // The board count is compared only once DEV_F_BOARDCHANNELS is set.
    EXPECT_EQ(app_eboard_check(d, &s), 0);
    d->flags = DEV_F_BOARDCHANNELS;
    EXPECT_EQ(app_eboard_check(d, &s), -1);
    d->boards = 3;
    s.boardChannels[5] = 1; // compared whether reported or not
    EXPECT_EQ(app_eboard_check(d, &s), -1);
    d->boardChannels[5] = 1;
    s.pickle = 1;
    // The pickle differs but is ignored until DEV_F_PICKLE is set.
    EXPECT_EQ(app_eboard_check(d, &s), 0);
    d->flags |= DEV_F_PICKLE;
    EXPECT_EQ(app_eboard_check(d, &s), -1);
}

// The record compared is looked up by UID after every window: a device inserted in front
// of it moves it, and the comparison must follow it.
TEST_F(SetupCommands, ConfirmationFollowsTheRecordWhenTheTableMoves)
{
    Device *d = base(1);
    d->flags = DEV_F_BOARDCHANNELS;
    mc.boards = 1;
    net->respond = [this](const Bytes &, int) {
        // A new device with a lower UID arrives first; the record of UID moves up.
        net->queue(statusPacket(0x00000010, {0x0D, 0x01, 0x01, 0x09, 0x01, 1}));
    };
    EXPECT_EQ(run([this] { return app_eboard(UID, &mc); }), 0);
    // The table now holds 0x10 at index 0, where d pointed before, and UID's record has moved to
    // index 1.
    EXPECT_EQ(getDevicesArray()[0].uid, 0x10u);
    EXPECT_EQ(getDevicesArray()[1].uid, UID);
}

} // namespace
