// The reader and the commands against the simulated device network, in virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/message.h"
#include "app/state_reset.h"
#include "platform/timer.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "commands/app_eboard.h"
#include "commands/app_genUid.h"
#include "commands/app_identify.h"
#include "commands/app_learn.h"
#include "commands/app_setup.h"
#include "commands/app_testRele.h"
#include "devices/devices.h"
#include "link/packet_parser.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "sim/sim.h"
#include "tests/support/parsers_slots.h"
#include "tests/support/sim_tool.h"

namespace {

// UIDs of the simulated devices. The repeat lines print them in hex, as "(1A000001)" for BASE.
constexpr uint32_t BASE = 0x1A000001;
constexpr uint32_t TALD = 0x1A000010;
constexpr uint32_t OTHER = 0x1A000020;
// Nanoseconds per millisecond. Window counts in ms times MS compare directly with differences of
// platform_nowNs.
constexpr int64_t MS = 1000000;

// The sim cable with the time spent inside each sending recorded: from the break (the
// switch to 9600 baud) to the first cable listing after it, which is the next reader pass.
struct SendClock {
    // A copy of the sim cable's function table with setBaudRate and list swapped for the timing
    // wrappers. sim keeps the original table, which the wrappers forward to.
    CableBackend backend{};
    const CableBackend *sim = nullptr;
    // -1 means no sending is being timed. Otherwise it holds the virtual time of the 9600-baud
    // switch that began the current sending.
    int64_t sendStart = -1;
    // Virtual ns spent inside sendings since run() last cleared it. Tests subtract it from
    // elapsedNs to get the pure waiting.
    int64_t inSends = 0;
    int sends = 0;
};
// A global because the cable functions take no context to carry it. SetUp rebuilds it for each
// test.
SendClock clock;

// Only the first switch to 9600 of a sending starts the clock and counts a send. Further switches
// before the next listing neither restart nor recount. Every call still reaches the sim.
FT_STATUS timedBaud(FT_HANDLE h, FT_DWORD baud)
{
    if (baud == 9600 && clock.sendStart < 0) {
        clock.sendStart = platform_nowNs();
        clock.sends++;
    }
    return clock.sim->setBaudRate(h, baud);
}

// Closes the open sending at the next reader pass's listing. A break at 100 ms and a listing at
// 103 ms add 3 ms to inSends. A listing with no open sending adds nothing.
FT_STATUS timedList(FT_DWORD *count)
{
    if (clock.sendStart >= 0) {
        clock.inSends += platform_nowNs() - clock.sendStart;
        clock.sendStart = -1;
    }
    return clock.sim->list(count);
}

class SimCommands : public simtest::SimTest {
protected:
    void SetUp() override
    {
        simtest::SimTest::SetUp();
        // Cleared first, so nothing from the previous test's sim pointer or counts survives.
        clock = SendClock{};
        clock.sim = sim_cable();
        // The copy is taken before the two entries are overridden, so every other call still goes
        // straight to the sim.
        clock.backend = *clock.sim;
        clock.backend.setBaudRate = timedBaud;
        clock.backend.list = timedList;
        platform_cableUse(&clock.backend);
        state_resetAll();
    }
    void TearDown() override
    {
        // Closing prints to stdout; that output is captured and thrown away.
        testing::internal::CaptureStdout();
        if (ftdi_isOpen())
            closeDevice();
        testing::internal::GetCapturedStdout();
        // Reader and cable state are cleared so the next test starts with no cable open.
        reader_reset();
        ftdi_reset();
        simtest::SimTest::TearDown();
    }
    // Starts the network, opens its cable and reads until every device is in the table.
    void start()
    {
        sim_start();
        testing::internal::CaptureStdout();
        ASSERT_EQ(openDevice(0), 0);
        // At most 1000 passes, each followed by 1 ms of virtual time. The loop stops as soon as
        // the table holds every device.
        for (int ms = 0; ms < 1000 && !allKnown(); ms++) {
            cableReader();
            wait_us(1000);
        }
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(allKnown());
    }
    static bool allKnown()
    {
        // True when each simulated device's UID is in the device table. With no devices it is true
        // at once.
        for (int i = 0; i < sim_deviceCount(); i++)
            if (!getDevUID(sim_deviceAt(i)->uid))
                return false;
        return true;
    }
    int run(int (*command)())
    {
        testing::internal::CaptureStdout();
        // Cleared so that sends and inSends cover this command only. elapsedNs includes the time
        // spent sending.
        clock.inSends = 0;
        clock.sends = 0;
        int64_t start = platform_nowNs();
        int result = command();
        elapsedNs = platform_nowNs() - start;
        console = testing::internal::GetCapturedStdout();
        return result;
    }
    // Reader passes at the timer's pace for `ms`; what they printed.
    static std::string passes(int ms)
    {
        testing::internal::CaptureStdout();
        // One timer call per 14 ms, the last one starting before `ms`. passes(500) makes 36 calls,
        // at 0 through 490.
        for (int t = 0; t < ms; t += 14) {
            cableTimerFunc(nullptr);
            wait_us(14000);
        }
        return testing::internal::GetCapturedStdout();
    }
    static size_t count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        // The search resumes one character past each hit, so overlapping occurrences are counted
        // too.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }

    std::string console;
    int64_t elapsedNs = 0;
};

TEST_F(SimCommands, DeviceAnsweringFromTheThirdIdentifyGivesTwoRepeats)
{
    // The device answers only from its third identify. The first two sends go unanswered, giving
    // two repeat lines counting down from 4 to 3.
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE)->answerFrom = 3;
    start();
    EXPECT_EQ(run([] { return app_identify(BASE); }), 1);
    EXPECT_EQ(count(console, "identify repeat = "), 2u);
    EXPECT_NE(console.find("identify repeat = 4 (1A000001)\nidentify repeat = 3 (1A000001)\n"), std::string::npos);
    EXPECT_EQ(sim_device(BASE)->identified, 1u);
}

struct SilentCase {
    const char *name;
    int (*command)();
    // For identify: 5 attempts x 10 windows x 55 ms gives 2750 ms.
    int64_t waitMs; // attempts x windows x polls (+ 100)
    const char *lastRepeat;
};

// Lets gtest print a case by its name instead of as raw bytes.
void PrintTo(const SilentCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimSilent : public SimCommands, public testing::WithParamInterface<SilentCase> {};

// A device that hears everything and never answers: the waiting, apart from the time the
// sendings themselves take on the line, is exactly the command's windows.
TEST_P(SimSilent, WaitsExactlyItsWindows)
{
    const SilentCase &c = GetParam();
    // Both devices hear every sending and never answer, so every attempt runs to its end.
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE)->answers = 0;
    add(TALD, SIM_BRAND_TIMBERVALE | SIM_KIND_TALD)->answers = 0;
    start();
    EXPECT_EQ(run(c.command), 0);
    // With the sending time removed, the elapsed time must equal the windows to the nanosecond.
    EXPECT_EQ(elapsedNs - clock.inSends, c.waitMs * MS);
    // The line for repeat 0 shows the last attempt was reached.
    EXPECT_NE(console.find(c.lastRepeat), std::string::npos);
    EXPECT_GT(clock.sends, 0);
}

// Only the link case waits 100 ms beyond its windows: 10 x 5 x 55 + 100 = 2850 ms.
INSTANTIATE_TEST_SUITE_P(
    Sim, SimSilent,
    testing::Values(SilentCase{"identify", [] { return app_identify(BASE); }, 5 * 10 * 55,
                               "identify repeat = 0 (1A000001)\n"},
                    SilentCase{"testRele", [] { return app_testRele(BASE); }, 3 * 5 * 155, "testRele repeat = 0\n"},
                    SilentCase{"learn", [] { return app_learn(BASE); }, 5 * 6 * 155, "Learn repeat = 0\n"},
                    SilentCase{"link", [] { return app_setup_link(TALD, 0, nullptr); }, 10 * 5 * 55 + 100,
                               "Setup link repeat = 0\n"},
                    SilentCase{"calibration", [] { return app_sendPCMCal(BASE); }, 5 * 5 * 55,
                               "Calibration repeat = 0\n"}),
    [](const testing::TestParamInfo<SilentCase> &i) { return std::string(i.param.name); });

struct LateCase {
    const char *name;
    int (*command)();
    int polls, windows;   // the command's window: K polls, W windows per attempt
    int attempt, window;  // where the answer to the first sending is awaited
    const char *repeats;  // the repeat lines before it
};

void PrintTo(const LateCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimLateAnswer : public SimCommands, public testing::WithParamInterface<LateCase> {};

// The device answers half a window into the window under test: the command ends after
// exactly that many windows (past the last one, in the first window after the repeat).
TEST_P(SimLateAnswer, EndsAfterTheWindowItArrivedIn)
{
    const LateCase &c = GetParam();
    // The whole windows that pass before the window under test. IdentifyPastTheLastWindow, at
    // attempt 2, window 1, with 10 windows, gives (2-1)*10+0 = 10.
    const int64_t windowsBefore = static_cast<int64_t>(c.attempt - 1) * c.windows + (c.window - 1);
    SimDevice *d = add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    d->pcm.present = 1;
    // Half a window into the window under test, in µs. IdentifySecondWindow gives (1*55 +
    // 55/2)*1000 = 82000 µs, the division truncating 27.5 to 27.
    d->answerDelayUs = static_cast<uint32_t>((windowsBefore * c.polls + c.polls / 2) * 1000);
    start();
    EXPECT_EQ(run(c.command), 1);
    // The command ends at the close of the window the answer arrived in. IdentifySecondWindow
    // gives (1+1)*55 ms = 110 ms.
    EXPECT_EQ(elapsedNs - clock.inSends, (windowsBefore + 1) * c.polls * MS);
    // An answer awaited in attempt 2 means a second sending went out, so the send count equals the
    // attempt.
    EXPECT_EQ(clock.sends, c.attempt);
    EXPECT_EQ(count(console, "repeat"), static_cast<size_t>(c.attempt - 1));
    // An empty repeats text means no repeat line is expected, so that check is skipped.
    if (c.repeats[0]) {
        EXPECT_NE(console.find(c.repeats), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SimLateAnswer,
    testing::Values(
        LateCase{"IdentifySecondWindow", [] { return app_identify(BASE); }, 55, 10, 1, 2, ""},
        LateCase{"IdentifyFourthWindow", [] { return app_identify(BASE); }, 55, 10, 1, 4, ""},
        LateCase{"IdentifyTenthWindow", [] { return app_identify(BASE); }, 55, 10, 1, 10, ""},
        LateCase{"IdentifyPastTheLastWindow", [] { return app_identify(BASE); }, 55, 10, 2, 1,
                 "identify repeat = 4 (1A000001)\n"},
        LateCase{"TestReleThirdWindow", [] { return app_testRele(BASE); }, 155, 5, 1, 3, ""},
        LateCase{"LearnLastWindow", [] { return app_learn(BASE) == 8 ? 1 : 0; }, 155, 6, 1, 6, ""},
        LateCase{"LearnPastTheLastWindow", [] { return app_learn(BASE) == 8 ? 1 : 0; }, 155, 6, 2, 1,
                 "Learn repeat = 4\n"},
        LateCase{"CalibrationFifthWindow", [] { return app_sendPCMCal(BASE); }, 55, 5, 1, 5, ""}),
    [](const testing::TestParamInfo<LateCase> &i) { return std::string(i.param.name); });

struct CodeCase {
    const char *name;
    // The codes the simulated device answers identify and the service commands with. Each case
    // sets only the one its command uses.
    uint8_t identifyCode, serviceCode;
    int (*command)();
    int result;
};

void PrintTo(const CodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimAnswerCode : public SimCommands, public testing::WithParamInterface<CodeCase> {};

// Identify takes its answer code 0x21 only; the service commands take any code of their
// family, 0x80 included. Taken: the first window ends it; refused: every window runs out.
TEST_P(SimAnswerCode, OnlyTheCommandsOwnCodesConfirm)
{
    const CodeCase &c = GetParam();
    SimDevice *d = add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    d->pcm.present = 1;
    d->identifyCode = c.identifyCode;
    d->serviceCode = c.serviceCode;
    start();
    EXPECT_EQ(run(c.command), c.result);
    // Taken: one 55 ms window and no repeat. Refused, which here happens only in the identify
    // cases: all 5 x 10 windows pass, the device answered all five identifies, and no answer line
    // was printed.
    if (c.result) {
        EXPECT_EQ(elapsedNs - clock.inSends, 55 * MS);
        EXPECT_EQ(count(console, "repeat"), 0u);
    } else {
        EXPECT_EQ(elapsedNs - clock.inSends, 5 * 10 * 55 * MS);
        EXPECT_EQ(sim_device(BASE)->identified, 5u);
        EXPECT_EQ(sim_device(BASE)->answersSent, 5u) << "the device did answer every time";
        EXPECT_EQ(console.find("identify: answ"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SimAnswerCode,
    testing::Values(CodeCase{"Identify21", 0x21, 0, [] { return app_identify(BASE); }, 1},
                    CodeCase{"Identify23", 0x23, 0, [] { return app_identify(BASE); }, 0},
                    CodeCase{"Identify2F", 0x2F, 0, [] { return app_identify(BASE); }, 0},
                    CodeCase{"Calibration80", 0, 0x80, [] { return app_sendPCMCal(BASE); }, 1},
                    CodeCase{"Calibration81", 0, 0x81, [] { return app_sendPCMCal(BASE); }, 1},
                    CodeCase{"Calibration8F", 0, 0x8F, [] { return app_sendPCMCal(BASE); }, 1},
                    CodeCase{"PhaseControlSetup80", 0, 0x80, [] {
                                 // Static, because the lambda must stay captureless to convert to
                                 // the int (*)() field.
                                 static const PcmSetup p = {240, 200, 3, 120, 95, 3};
                                 return app_sendPCMSetup(BASE, &p);
                             }, 1}),
    [](const testing::TestParamInfo<CodeCase> &i) { return std::string(i.param.name); });

// Devices that never answer but take the settings: their next status confirms.
TEST_F(SimCommands, SettingsAreConfirmedThroughTheStatusAlone)
{
    // The device never answers, so each command below can succeed only through the status that
    // follows it.
    add(BASE, SIM_BRAND_NONE | SIM_KIND_BASE)->answers = 0;
    start();

    // Static for the same captureless-lambda reason; the assignment below restarts it from zeros.
    static McSetup mc;
    mc = McSetup{};
    // Groups, mute time and name are copied from the table, so only group 1, autoreset and address
    // differ from the device's current settings.
    memcpy(mc.groups, getDevUID(BASE)->groups, DEV_GROUPS_MAX);
    mc.groups[1] = 7;
    mc.autoreset = 1;
    mc.address = 9;
    mc.fpmutetime = getDevUID(BASE)->fpmutetime;
    memcpy(mc.name, getDevUID(BASE)->name, DEV_NAME_LEN);
    EXPECT_EQ(run([] { return app_setup(BASE, &mc); }), 1);
    EXPECT_EQ(count(console, "repeat"), 0u);
    EXPECT_EQ(sim_device(BASE)->groups[1], 7);
    EXPECT_EQ(sim_device(BASE)->address, 9);

    static McSetup boards;
    boards = McSetup{};
    boards.boards = 1;
    boards.boardChannels[0] = 8;
    boards.boardChannels[1] = 4;
    EXPECT_EQ(run([] { return app_eboard(BASE, &boards); }), 1);
    EXPECT_EQ(count(console, "repeat"), 0u);
    EXPECT_EQ(getDevUID(BASE)->boardChannels[1], 4);

    // After this command the test expects the table's devID to read 0x31.
    EXPECT_EQ(run([] { return app_sendProprietary(BASE, 0x30); }), 1);
    EXPECT_EQ(count(console, "repeat"), 0u);
    EXPECT_EQ(getDevUID(BASE)->devID, 0x31);
    // No answer was ever sent, so all three confirmations came from status reports.
    EXPECT_EQ(sim_device(BASE)->answersSent, 0u);
}

TEST_F(SimCommands, PhaseControlSettingsAreConfirmedThroughTheStatusAlone)
{
    SimDevice *b = add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    b->answers = 0;
    b->pcm = SimPcm{1, {1, 4}, 1, {231, 229, 230}, 0x01, 250, 200, 4, 120, 90, 4, 0};
    start();
    static const PcmSetup p = {253, 207, 5, 127, 99, 5};
    // The check on the table's setup block gives 0 before the sending and -1 after it, so the
    // table's copy changed through the status alone.
    EXPECT_EQ(app_pcmCheckSetup(getDevUID(BASE)->pcm + APP_PCM_SETUP_BLOCK, &p), 0);
    EXPECT_EQ(run([] { return app_sendPCMSetup(BASE, &p); }), 1);
    EXPECT_EQ(count(console, "repeat"), 0u);
    EXPECT_EQ(sim_device(BASE)->pcm.max230, 253);
    EXPECT_EQ(app_pcmCheckSetup(getDevUID(BASE)->pcm + APP_PCM_SETUP_BLOCK, &p), -1);
}

TEST_F(SimCommands, EverySimpleCommandSucceeds)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE)->pcm = SimPcm{1, {1, 4}, 1, {231, 229, 230}, 0x01, 250, 200, 4, 120, 90, 4, 0};
    // A second device whose learn reports error 3. app_learn returns -1 for it and prints that
    // error.
    SimDevice *faulty = add(OTHER, SIM_BRAND_QRB | SIM_KIND_BASE);
    faulty->learnError = 3;
    start();
    EXPECT_EQ(run([] { return app_identify(BASE); }), 1);
    EXPECT_EQ(run([] { return app_testRele(BASE); }), 1);
    EXPECT_EQ(sim_device(BASE)->relayTests, 1u);
    EXPECT_EQ(run([] { return app_learn(BASE); }), 8);
    EXPECT_NE(console.find("\nLEARN = 8\n"), std::string::npos);
    EXPECT_EQ(run([] { return app_learn(OTHER); }), -1);
    EXPECT_NE(console.find("\nLEARN error = 3\n"), std::string::npos);
    EXPECT_EQ(run([] { return app_sendPCMCal(BASE); }), 1);
    EXPECT_EQ(sim_device(BASE)->pcm.calibrations, 1u);
}

TEST_F(SimCommands, NewUidEndsWhenTheDeviceAnswersUnderIt)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    // The sim moves the device to its new UID, leaving nothing under BASE.
    EXPECT_EQ(run([] { return app_genUid(BASE, 0x35654201); }), 1);
    EXPECT_EQ(count(console, "repeat"), 0u);
    EXPECT_NE(sim_device(0x35654201), nullptr);
    EXPECT_EQ(sim_device(BASE), nullptr);
    // The device now reports under its new UID.
    dev_removeAll();
    // Up to 500 passes of 1 ms each. Each pass's output is captured and dropped.
    for (int ms = 0; ms < 500 && !getDevUID(0x35654201); ms++) {
        testing::internal::CaptureStdout();
        cableReader();
        wait_us(1000);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_NE(getDevUID(0x35654201), nullptr);
}

// The device answers already under its new UID: nothing from the old UID confirms, so
// only the answer under the new one ends the command, in its first window.
TEST_F(SimCommands, NewUidConfirmedByTheAnswerUnderTheNewUid)
{
    // The device sends its answer already under the new UID, so only that answer can confirm the
    // command.
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE)->newUidFromNew = 1;
    start();
    EXPECT_EQ(run([] { return app_genUid(BASE, 0x35654201); }), 1);
    EXPECT_EQ(elapsedNs - clock.inSends, 55 * MS);
    EXPECT_EQ(clock.sends, 1);
    EXPECT_EQ(count(console, "repeat"), 0u);
    ASSERT_NE(sim_device(0x35654201), nullptr);
    EXPECT_EQ(sim_device(0x35654201)->answersSent, 1u);
    EXPECT_EQ(sim_device(BASE), nullptr);
}

TEST_F(SimCommands, LockedLinkCreateAndClearAreAcknowledged)
{
    add(TALD, SIM_BRAND_TIMBERVALE | SIM_KIND_TALD);
    start();
    EXPECT_EQ(run([] {
                  // A zero-terminated list of two UIDs, which the device then holds as two links.
                  static const uint32_t list[3] = {BASE, OTHER, 0};
                  return app_setup_link(TALD, 1, list);
              }),
              1);
    EXPECT_NE(console.find("Setup link ack\n"), std::string::npos);
    EXPECT_EQ(sim_device(TALD)->linkedCount, 2);
    // Mode 0 with no list clears the links again.
    EXPECT_EQ(run([] { return app_setup_link(TALD, 0, nullptr); }), 1);
    EXPECT_EQ(sim_device(TALD)->linkedCount, 0);
}

TEST_F(SimCommands, PulledCableIsClosedAndTheSingleCableReopened)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    // The cable is away from 1000 to 1500 ms of virtual time, inside the 3000 ms of timer passes
    // below.
    sim_pullCable(1000, 1500);
    start();
    std::string log = passes(3000);
    // Closing the cable and event -1 must be printed before the reopen is logged.
    size_t closed = log.find("Close device SIM00001\nCable event:-1\n");
    size_t opened = log.find("Opened device SIM00001 Simulated network\n");
    size_t event = log.find("Cable event:0\n", opened);
    ASSERT_NE(closed, std::string::npos) << log;
    ASSERT_NE(opened, std::string::npos) << log;
    EXPECT_LT(closed, opened);
    EXPECT_NE(event, std::string::npos);
    EXPECT_TRUE(ftdi_isOpen());
    // The reader pass counter must reach this exact value after the 3000 ms.
    EXPECT_EQ(readerCnt, 5000);
}

TEST_F(SimCommands, TwoCablesAreLeftForTheOperatorToChoose)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    // Two cables: the reader must not choose between them, so it prints only event -1 and opens
    // none.
    sim_network()->cables = 2;
    sim_start();
    EXPECT_EQ(passes(500), "Cable event:-1\n");
    EXPECT_FALSE(ftdi_isOpen());
}

} // namespace
