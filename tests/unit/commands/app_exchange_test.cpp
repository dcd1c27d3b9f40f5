// Every command against a device that never answers: the repeat lines, the result and the
// exact time the command takes.
#include <cstdio>

#include "tests/support/commands_fixture.h"

namespace {

McSetup mc;
TaldSetup tald;
PcmSetup pcm;
uint8_t enables[DEV_MULTI_MAX];

// A device that has reported everything, and setups that all differ from it.
void prepareSilentDevice()
{
    Device *d = dev_findOrAdd(UID);
    d->devID = 0x01;
    d->channCount = 5;
    d->flags = 0xFF;
    d->flags2 = DEV_F2_BYPASSTIME | DEV_F2_NAME | DEV_F2_CHANNELLIMIT;
    mc = McSetup{};
    mc.address = 7;
    mc.boardChannels[0] = 4;
    tald = TaldSetup{};
    tald.backlight = 50;
    pcm = PcmSetup{253, 207, 5, 127, 99, 5};
    for (uint8_t &e : enables)
        e = 1;
}

struct Silent {
    const char *name;
    int (*command)();
    int attempts, windows, polls;
    bool pause;           // 100 ms after the attempt whose counter is 5
    const char *repeat;   // the repeat line, given the counter (and the UID)
};

void PrintTo(const Silent &c, std::ostream *os)
{
    *os << c.name;
}

const Silent silentCases[] = {
    {"identify", [] { return app_identify(UID); }, 5, 10, 55, false, "identify repeat = %d (12345678)\n"},
    {"testRele", [] { return app_testRele(UID); }, 3, 5, 155, false, "testRele repeat = %d\n"},
    {"learn", [] { return app_learn(UID); }, 5, 6, 155, false, "Learn repeat = %d\n"},
    {"eboard", [] { return app_eboard(UID, &mc); }, 5, 5, 55, false, "EBoard repeat = %d\n"},
    {"setup", [] { return app_setup(UID, &mc); }, 10, 5, 55, true, "Setup repeat = %d\n"},
    {"setupTALD", [] { return app_setupTALD(UID, &tald); }, 10, 5, 55, true, "SetupTALD repeat = %d\n"},
    {"linkCreate", [] { const uint32_t l[3] = {0x10, 0x20, 0}; return app_setup_link(UID, 1, l); },
     10, 5, 55, true, "Setup link repeat = %d\n"},
    {"zemGroup", [] { return app_setup_zemGroup(UID, enables, sizeof enables); }, 10, 5, 55, true,
     "Setup ZEM repeat = %d\n"},
    {"genUid", [] { return app_genUid(UID, 0x35654201); }, 5, 5, 55, false, "UID repeat = %d\n"},
    {"proprietary", [] { return app_sendProprietary(UID, 0x30); }, 5, 5, 55, false,
     "Proprietary repeat = %d\n"},
    {"pcmCal", [] { return app_sendPCMCal(UID); }, 5, 5, 55, false, "Calibration repeat = %d\n"},
    {"pcmSetup", [] { return app_sendPCMSetup(UID, &pcm); }, 5, 5, 55, false,
     "Calibration repeat = %d\n"},
};

class SilentDevice : public CommandTest, public testing::WithParamInterface<Silent> {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        prepareSilentDevice();
    }
};

TEST_P(SilentDevice, RepeatsThenFailsInExactlyItsTime)
{
    const Silent &c = GetParam();
    EXPECT_EQ(run(c.command), 0);

    std::string repeats;
    for (int counter = c.attempts - 1; counter >= 0; counter--) {
        char line[64];
        snprintf(line, sizeof line, c.repeat, counter);
        repeats += line;
    }
    EXPECT_EQ(linesWith(console, "repeat"), repeats);

    // The same request every time, one per attempt.
    ASSERT_EQ(net->requests.size(), static_cast<size_t>(c.attempts));
    for (const Bytes &r : net->requests)
        EXPECT_EQ(r, net->requests[0]);

    const int64_t windowNs = static_cast<int64_t>(c.windows) * c.polls * 1000000;
    const int64_t send = sendNs(net->requests[0].size());
    const int64_t pauseNs = c.pause ? 100000000 : 0;
    EXPECT_EQ(elapsedNs, c.attempts * (windowNs + send) + pauseNs);
    // The extra wait falls between the attempt whose counter is 5 and the next sending.
    for (int i = 1; i < c.attempts; i++) {
        int counterBefore = c.attempts - i;
        int64_t expected = windowNs + send + (c.pause && counterBefore == 5 ? pauseNs : 0);
        EXPECT_EQ(net->requestTimes[i] - net->requestTimes[i - 1], expected) << "sending " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, SilentDevice, testing::ValuesIn(silentCases),
                         [](const testing::TestParamInfo<Silent> &i) { return std::string(i.param.name); });

// Without a cable the sendings cost nothing: the waiting alone is the whole duration.
TEST_F(CommandTest, WithoutACableOnlyTheWindowsCount)
{
    net->fake->cables.clear();
    testing::internal::CaptureStdout();
    cableReader(); // notices the pulled cable
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run([] { return app_identify(UID); }), 0);
    EXPECT_EQ(elapsedNs, 5LL * 10 * 55 * 1000000);
    EXPECT_EQ(run([] { return app_setup_link(UID, 0, nullptr); }), 0);
    EXPECT_EQ(elapsedNs, 10LL * 5 * 55 * 1000000 + 100000000);
    EXPECT_TRUE(net->requests.empty());
}

// Commands that need the device's record send nothing without it.
struct NoRecord {
    const char *name;
    int (*command)();
    const char *console;
};

void PrintTo(const NoRecord &c, std::ostream *os)
{
    *os << c.name;
}

const NoRecord noRecordCases[] = {
    {"eboard", [] { return app_eboard(UID, &mc); }, ""},
    {"setup", [] { return app_setup(UID, &mc); }, "Setup req\n"},
    {"setupTALD", [] { return app_setupTALD(UID, &tald); }, "SetupTALD req\n"},
    {"zemGroup", [] { return app_setup_zemGroup(UID, enables, sizeof enables); },
     "ZEM setup multi req\n"},
    {"proprietary", [] { return app_sendProprietary(UID, 0x30); }, ""},
    {"pcmSetup", [] { return app_sendPCMSetup(UID, &pcm); }, ""},
};

class MissingRecord : public CommandTest, public testing::WithParamInterface<NoRecord> {};

TEST_P(MissingRecord, ReturnsZeroWithoutSending)
{
    // Another device is known, the addressed one is not.
    dev_findOrAdd(0x00000001);
    EXPECT_EQ(run(GetParam().command), 0);
    EXPECT_EQ(console, GetParam().console);
    EXPECT_TRUE(net->requests.empty());
    EXPECT_EQ(elapsedNs, 0);
    EXPECT_EQ(getDevUID(UID), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Commands, MissingRecord, testing::ValuesIn(noRecordCases),
                         [](const testing::TestParamInfo<NoRecord> &i) { return std::string(i.param.name); });

} // namespace
