/*
 * Tests the reader pass, cableReader, and its timer wrappers against the fake cable. The tests
 * cover reporting cable opens and pulls, the reopen countdown kept in readerCnt, moving received
 * bytes into the device table, and stepping a firmware update. Window effects are counted through
 * hooks given to reader_setWindowHooks. Update steps go through recordingStep, installed with
 * reader_setUpdateStep. TearDown resets the reader, the cable and selected_dev and returns to the
 * real clock. The last test inspects the GLib timer that startReaderTimer adds to the default main
 * context.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/message.h"
#include "app/state_reset.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "devices/devices.h"
#include "platform/counter.h"
#include "tests/support/fake_cable.h"
#include "tests/support/frames.h"

namespace {

// Counts each hook call; lastEnable stays -1 until the enable hook runs.
struct WindowCalls {
    int progress = 0;
    int title = 0;
    int enable = 0;
    int lastEnable = -1;
};
// Global so that the capture-less hook lambdas can reach it. SetUp clears it for each test.
WindowCalls calls;

const ReaderWindowHooks windowHooks = {
    [] { calls.progress++; },
    [] { calls.title++; },
    [](int enable) {
        calls.enable++;
        calls.lastEnable = enable;
    },
};

class Reader : public testing::Test {
protected:
    void SetUp() override
    {
        platform_useVirtualClock(1700000000);
        state_resetAll();
        calls = WindowCalls{};
        reader_setWindowHooks(&windowHooks);
        fake = &fakeCable_install();
    }
    void TearDown() override
    {
        reader_reset();
        ftdi_reset();
        // Restores the all-ones selection, since update tests change selected_dev.
        selected_dev = 0xFFFFFFFFu;
        platform_useRealClock();
    }
    // Runs `n` passes and returns what they printed.
    static std::string passes(int n)
    {
        testing::internal::CaptureStdout();
        for (int i = 0; i < n; i++)
            EXPECT_EQ(cableReader(), 1);
        return testing::internal::GetCapturedStdout();
    }
    void openFirstCable()
    {
        testing::internal::CaptureStdout();
        ASSERT_EQ(openDevice(0), 0);
        testing::internal::GetCapturedStdout();
    }
    // Counts the open attempts the fake recorded, counting only entries that begin with "open ".
    int openCalls() const
    {
        int n = 0;
        for (const std::string &c : fake->calls)
            n += c.rfind("open ", 0) == 0;
        return n;
    }
    FakeCableState *fake = nullptr;
};

// The first pass after opening prints the event once and calls the title hook. Later passes with
// nothing new print nothing and leave the title count alone.
TEST_F(Reader, FirstPassReportsTheOpenCableOnce)
{
    fake->cables = {{"SN1", "Cable one"}};
    openFirstCable();
    EXPECT_EQ(passes(1), "Cable event:0\n");
    EXPECT_EQ(calls.title, 1);
    EXPECT_EQ(passes(3), "");
    EXPECT_EQ(calls.title, 1);
    EXPECT_EQ(reader, 0);
}

// One pass notices the pull, closes the cable and reports -1, and later passes stay silent. After
// the cable is plugged in again, one pass reopens it and the next reports it, each calling the
// title hook.
TEST_F(Reader, PulledCableClosesInOnePassAndASingleCableIsReopened)
{
    fake->cables = {{"SN1", "Cable one"}};
    openFirstCable();
    passes(1);
    fake->cables.clear();
    EXPECT_EQ(passes(1), "Close device SN1\nCable event:-1\n");
    EXPECT_FALSE(ftdi_isOpen());
    EXPECT_EQ(passes(5), "");

    // Plugged in again: the next pass opens it, the one after reports it.
    fake->cables = {{"SN1", "Cable one"}};
    int titles = calls.title;
    EXPECT_EQ(passes(1), "Opened device SN1 Cable one\n");
    EXPECT_TRUE(ftdi_isOpen());
    EXPECT_EQ(calls.title, titles + 1);
    EXPECT_EQ(passes(1), "Cable event:0\n");
    EXPECT_EQ(calls.title, titles + 2);
}

// Trace: attempt 1 sets readerCnt to 5000. It then counts down 2000 and stays put for 7000 passes
// with two cables. The next 3000 passes reach 0 without an attempt. The following pass makes
// attempt 2 and sets the count back to 5000.
TEST_F(Reader, AfterAnAttemptTheNextWaitsFiveThousandPassesWithOneCable)
{
    fake->cables = {{"SN1", "Cable one"}};
    fake->openFails = true;
    testing::internal::CaptureStdout();
    cableReader();
    EXPECT_EQ(openCalls(), 1);
    for (int i = 0; i < 2000; i++)
        cableReader();
    // Passes without exactly one cable do not count down.
    fake->cables.push_back({"SN2", "Cable two"});
    for (int i = 0; i < 7000; i++)
        cableReader();
    fake->cables.pop_back();
    EXPECT_EQ(openCalls(), 1);
    for (int i = 0; i < 3000; i++)
        cableReader();
    EXPECT_EQ(openCalls(), 1);
    EXPECT_EQ(readerCnt, 0);
    cableReader();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(openCalls(), 2);
    EXPECT_EQ(readerCnt, 5000);
}

// With two cables the event -1 is printed once. No open is tried, and readerCnt never starts.
TEST_F(Reader, TwoCablesAreNeverOpenedAutomatically)
{
    fake->cables = {{"SN1", "Cable one"}, {"SN2", "Cable two"}};
    EXPECT_EQ(passes(10), "Cable event:-1\n");
    EXPECT_EQ(openCalls(), 0);
    EXPECT_EQ(readerCnt, 0);
    EXPECT_FALSE(ftdi_isOpen());
}

// With several cables, startup returns -2 and prints how many there are. With one cable it returns
// 0 and opens it.
TEST_F(Reader, AtStartSeveralCablesOpenNoneAndSaySo)
{
    fake->cables = {{"SN1", "Cable one"}, {"SN2", "Cable two"}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(cable_openAtStart(), -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "2 cables are attached: none is opened by itself; choose one with DISCOVERY.\n");
    EXPECT_EQ(openCalls(), 0);
    fake->cables = {{"SN1", "Cable one"}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(cable_openAtStart(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ftdi_isOpen());
}

// After a pull only the same cable is re-opened, also among several; another one alone is
// said once and left alone.
TEST_F(Reader, PulledCableIsReopenedOnlyBySerialNumber)
{
    fake->cables = {{"SN1", "Cable one"}};
    openFirstCable();
    passes(1);
    fake->cables.clear();
    passes(1);
    fake->cables = {{"SN2\x1B[2J", "Console cable"}};
    // Printed once over three passes. The message names only the pulled serial, not the new
    // cable's.
    EXPECT_EQ(passes(3), "Cable SN1 was pulled; another cable is not opened by itself.\n");
    EXPECT_EQ(openCalls(), 1);
    EXPECT_EQ(msgType, 0) << "no update runs: no dialog";
    fake->cables = {{"SN2\x1B[2J", "Console cable"}, {"SN1", "Cable one"}};
    EXPECT_EQ(passes(1), "Opened device SN1 Cable one\n");
    EXPECT_STREQ(getOpenedSerial(), "SN1");
    // Closed on purpose: a single cable is opened again, whichever it is.
    testing::internal::CaptureStdout();
    closeDevice();
    testing::internal::GetCapturedStdout();
    fake->cables = {{"SN2", "Cable two"}};
    // Clearing readerCnt lets the next pass try the open without waiting out the countdown.
    readerCnt = 0;
    passes(1);
    EXPECT_STREQ(getOpenedSerial(), "SN2");
}

TEST_F(Reader, ReceivedFramesReachTheDeviceTableWithinThePass)
{
    fake->cables = {{"SN1", "Cable one"}};
    openFirstCable();
    Bytes status = linkPacket(0x00C0FFEE, 0xFFFFFFFFu, {1});
    // Split over two passes: the frame completes in the second.
    fake->incoming.assign(status.begin(), status.begin() + 10);
    passes(1);
    EXPECT_EQ(getDevUID(0x00C0FFEE), nullptr);
    fake->incoming.assign(status.begin() + 10, status.end());
    passes(1);
    EXPECT_NE(getDevUID(0x00C0FFEE), nullptr);
}

// Shared with recordingStep. innerPass, when set, re-enters a pass from inside a step. stepResult
// is what the step returns. stepCalls and stepTarget record the calls.
int (*innerPass)() = nullptr;
int stepResult = 0;
int stepCalls = 0;
uint32_t stepTarget = 0;

int recordingStep(uint32_t target)
{
    stepCalls++;
    stepTarget = target;
    if (innerPass) {
        EXPECT_EQ(innerPass(), 1);
    }
    return stepResult;
}

const char *firmwarePath()
{
    // The path contains <, > and &, so the error message shows that they are escaped.
    return "/tmp/fw <new>&.fwb";
}

class ReaderUpdate : public Reader {
protected:
    void SetUp() override
    {
        Reader::SetUp();
        innerPass = nullptr;
        stepResult = 0;
        stepCalls = 0;
        stepTarget = 0xDEAD;
        reader_setUpdateStep(recordingStep, firmwarePath);
        fake->cables = {{"SN1", "Cable one"}};
        openFirstCable();
        passes(1);
        // With thrTrans at 0xFF, passes call the update step. The end-of-update tests see it drop
        // to 0.
        thrTrans = 0xFF;
    }
};

// A pass started inside a step prints "Reader skipped" but still reports success. Two steps in
// total show the inner pass never reached the step.
TEST_F(ReaderUpdate, PassInsideAPassIsSkipped)
{
    innerPass = cableReader;
    EXPECT_EQ(passes(1), "Reader skipped\n");
    innerPass = [] { return cableTimerFunc(nullptr) ? 1 : 0; };
    EXPECT_EQ(passes(1), "Reader skipped\n");
    EXPECT_EQ(stepCalls, 2);
    EXPECT_EQ(reader, 0);
}

// myThrPause makes the timer skip its pass with no step, while still returning true to stay
// scheduled. A direct cableReader call steps anyway.
TEST_F(ReaderUpdate, PauseStopsOnlyTheTimerPasses)
{
    myThrPause = 1;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(cableTimerFunc(nullptr));
    EXPECT_EQ(stepCalls, 0);
    EXPECT_EQ(cableReader(), 1);
    EXPECT_EQ(stepCalls, 1);
    myThrPause = 0;
    EXPECT_TRUE(cableTimerFunc(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(stepCalls, 2);
}

// With no selection the step receives 0; otherwise it receives the selected UID. A step returning
// 0 leaves the update running and does not touch the enable hook.
TEST_F(ReaderUpdate, StepsGetTheSelectedDeviceOrZero)
{
    passes(1);
    EXPECT_EQ(stepTarget, 0u);
    selected_dev = 0x12345678;
    passes(1);
    EXPECT_EQ(stepTarget, 0x12345678u);
    EXPECT_EQ(thrTrans, 0xFF);
    EXPECT_EQ(calls.enable, 0);
}

// Passes without a cable do not step. The pass that reopens the cable does not step either, so
// only the pass after it adds the third step.
TEST_F(ReaderUpdate, MissingCablePausesTheUpdate)
{
    passes(2);
    fake->cables.clear();
    passes(3);
    EXPECT_EQ(stepCalls, 2);
    fake->cables = {{"SN1", "Cable one"}};
    passes(1); // re-open
    passes(1);
    EXPECT_EQ(stepCalls, 3);
    EXPECT_EQ(thrTrans, 0xFF);
}

// An update never goes on on another cable: it stays paused with a message until its own
// cable is back.
TEST_F(ReaderUpdate, PulledCableDuringAnUpdateIsWaitedFor)
{
    passes(1);
    fake->cables.clear();
    passes(2);
    fake->cables = {{"SN9", "Other cable"}};
    // Twenty passes with a foreign cable neither open it nor step. The message and msgType -1 stay
    // in place meanwhile.
    passes(20);
    EXPECT_EQ(openCalls(), 1);
    EXPECT_EQ(stepCalls, 1);
    EXPECT_EQ(msgType, -1);
    EXPECT_STREQ(message, "Update paused: plug cable SN1 in again.\nThe update goes on only on that cable.");
    EXPECT_EQ(thrTrans, 0xFF);
    fake->cables = {{"SN9", "Other cable"}, {"SN1", "Cable one"}};
    // Once SN1 is listed again, even beside another cable, one pass reopens it and the next steps.
    passes(2);
    EXPECT_STREQ(getOpenedSerial(), "SN1");
    EXPECT_EQ(stepCalls, 2);
}

// One way an update can end: the step's result, the expected console text, and the dialog's type
// and text.
struct UpdateEnd {
    int result;
    const char *console;
    int32_t msgType;
    const char *message;
};

class ReaderUpdateEnd : public ReaderUpdate, public testing::WithParamInterface<UpdateEnd> {};

TEST_P(ReaderUpdateEnd, EndsTheUpdateWithItsMessage)
{
    const UpdateEnd &e = GetParam();
    stepResult = e.result;
    // Any nonzero result ends the update. thrTrans drops to 0, and the enable hook is called once
    // with 1.
    EXPECT_EQ(passes(1), e.console);
    EXPECT_EQ(thrTrans, 0);
    EXPECT_EQ(msgType, e.msgType);
    EXPECT_STREQ(message, e.message);
    EXPECT_EQ(calls.enable, 1);
    EXPECT_EQ(calls.lastEnable, 1);
    // Finished: no further steps.
    passes(2);
    EXPECT_EQ(stepCalls, 1);
}

// 1 prints and shows the done text with msgType 1. -10 ends silently with msgType 0 and an empty
// message. -1, -3 and 2 show the error with the escaped path.
INSTANTIATE_TEST_SUITE_P(
    Results, ReaderUpdateEnd,
    testing::Values(UpdateEnd{1, "\nUpdate done.\n\n", 1, "\nUpdate done.\n\n"},
                    UpdateEnd{-10, "", 0, ""},
                    UpdateEnd{-1, "", -1, "Update error:\n/tmp/fw &lt;new&gt;&amp;.fwb"},
                    UpdateEnd{-3, "", -1, "Update error:\n/tmp/fw &lt;new&gt;&amp;.fwb"},
                    UpdateEnd{2, "", -1, "Update error:\n/tmp/fw &lt;new&gt;&amp;.fwb"}));

// Each tick calls the progress hook and returns true to stay scheduled. Without hooks it still
// runs and calls nothing.
TEST_F(Reader, WindowTickRunsTheRefreshAndKeepsGoing)
{
    EXPECT_TRUE(winTimer(nullptr));
    EXPECT_TRUE(winTimer(nullptr));
    EXPECT_EQ(calls.progress, 2);
    reader_setWindowHooks(nullptr);
    EXPECT_TRUE(winTimer(nullptr));
    EXPECT_EQ(calls.progress, 2);
}

} // namespace

namespace {

// Milliseconds until the default main context's next timer is due (-1: none).
gint nextTimeout()
{
    GMainContext *ctx = g_main_context_default();
    gint priority = 0;
    gint timeout = -1;
    GPollFD fds[16];
    // GLib requires prepare, query and check in this order. check ends the iteration without
    // dispatching, so no timer fires here.
    g_main_context_prepare(ctx, &priority);
    gint n = g_main_context_query(ctx, G_MAXINT, &timeout, fds, 16);
    // query may report more descriptors than the array holds, so check receives at most 16.
    g_main_context_check(ctx, G_MAXINT, fds, n < 16 ? n : 16);
    return timeout;
}

// The context is acquired so it can be inspected from the test. No timer is due at first.
// startReaderTimer adds one due within 14 ms, and reader_reset removes it again.
TEST_F(Reader, TimersRunEveryFourteenMillisecondsUntilReset)
{
    GMainContext *ctx = g_main_context_default();
    ASSERT_TRUE(g_main_context_acquire(ctx));
    ASSERT_EQ(nextTimeout(), -1);
    startReaderTimer();
    gint due = nextTimeout();
    EXPECT_GT(due, 0);
    EXPECT_LE(due, 14);
    reader_reset();
    EXPECT_EQ(nextTimeout(), -1);
    g_main_context_release(ctx);
}

} // namespace
