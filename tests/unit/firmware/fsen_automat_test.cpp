#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/message.h"
#include "cable/ftdi.h"
#include "firmware/fsen_automat.h"
#include "link/packet_structures.h"
#include "platform/counter.h"
#include "tests/support/firmware_wire.h"

namespace {

const uint32_t UID = 0x1A2B3C4D;

// Answers for the frames sent in one step (heard before the next step, as the reader
// receives a device's answer on the pass after the send).
using Responder = std::function<std::vector<Bytes>(const Bytes &frame)>;

// A bootloader as the devices carry it: "Boot" to a reboot request, "OK" and the number
// to a data frame inside the image, "END" to the first frame past it.
struct Bootloader {
    size_t size = 0;
    Bytes received;

    std::vector<Bytes> operator()(const Bytes &f)
    {
        if ((packet_isLink(f.data()) && f[19] == 3 && f[20] == 0xF0) || isDmx(f, 0xFF))
            return {bootAnswer("Boot")};
        if (!isDmx(f, 0xFE))
            return {};
        size_t offset = le16(f, 8) * 64u;
        if (offset >= size)
            return {bootAnswer("END")};
        size_t take = std::min<size_t>(64, size - offset);
        if (received.size() < offset + take)
            received.resize(offset + take);
        std::copy(f.begin() + 10, f.begin() + 10 + take, received.begin() + offset);
        return {okAnswer(le16(f, 8))};
    }
};

// The 64-byte data area of a frame.
Bytes dataOf(const Bytes &f)
{
    return Bytes(f.begin() + 10, f.begin() + 74);
}

Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return b;
}

class Automat : public testing::Test {
protected:
    void SetUp() override
    {
        platform_useVirtualClock(1700000000);
        ftdi_reset();
        message_reset();
        fsen_reset();
        fsen_automatReset();
        fake = &fakeCable_install();
        fake->cables = {{"SN1", "Cable one"}};
        testing::internal::CaptureStdout();
        EXPECT_EQ(openDevice(0), 0);
        testing::internal::GetCapturedStdout();
        frames.take(*fake);
    }
    void TearDown() override
    {
        fsen_automatReset();
        fsen_reset();
        ftdi_reset();
        platform_useRealClock();
    }

    // One step; its console lines go to `console`, its frames to `sent` (with the step
    // number in `sentAt`).
    int step()
    {
        testing::internal::CaptureStdout();
        int r = program_step(image.empty() ? nullptr : image.data(), static_cast<int32_t>(image.size()),
                             0xFFFF, 0, target, &progress, uid);
        console += testing::internal::GetCapturedStdout();
        steps++;
        for (Bytes &f : frames.take(*fake)) {
            sent.push_back(f);
            sentAt.push_back(steps);
        }
        return r;
    }
    void hear(const Bytes &answer)
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ(fileSender_parseBootPacket(answer.data()), 0);
        console += testing::internal::GetCapturedStdout();
    }
    // Steps until a result other than 0 (or `limit` steps); the frames of each step are
    // answered by `respond` before the next.
    int run(int limit, const Responder &respond)
    {
        for (int i = 0; i < limit; i++) {
            size_t before = sent.size();
            int r = step();
            if (r != 0)
                return r;
            for (size_t k = before; k < sent.size(); k++)
                for (const Bytes &a : respond(sent[k]))
                    hear(a);
        }
        return 0;
    }
    // Steps until the automaton has sent `count` more frames (at most `limit` steps).
    void stepUntilSent(size_t count, int limit = 10000)
    {
        size_t want = sent.size() + count;
        for (int i = 0; i < limit && sent.size() < want; i++)
            ASSERT_EQ(step(), 0);
        ASSERT_EQ(sent.size(), want);
    }
    // Through the reboot phase: the first request answered "Boot", the step that sees it.
    void reachData()
    {
        stepUntilSent(1);
        hear(bootAnswer("Boot"));
        ASSERT_EQ(step(), 0);
        ASSERT_EQ(status, STEP_DATA);
    }
    // Frames 0 to n-1 sent and each acknowledged; frame n is next.
    void acknowledgeFrames(uint16_t n)
    {
        for (uint16_t k = 0; k < n; k++) {
            stepUntilSent(1);
            hear(okAnswer(k));
        }
    }
    int count(const std::string &line) const
    {
        int n = 0;
        for (size_t at = console.find(line); at != std::string::npos; at = console.find(line, at + 1))
            n++;
        return n;
    }

    FakeCableState *fake = nullptr;
    SentFrames frames;
    Bytes image = pattern(1000);
    const char *target = "HX-400 main";
    uint32_t uid = 0;
    int32_t progress = -7;
    int steps = 0;
    std::string console;
    std::vector<Bytes> sent;
    std::vector<int> sentAt;
};

TEST_F(Automat, UnansweredBroadcastRebootGivesUpAfterElevenRequests)
{
    int64_t start = 0;
    int r = 0;
    while (r == 0 && steps < 1000) {
        start = platform_nowNs();
        r = step();
    }
    EXPECT_EQ(r, FSEN_MESSAGE_POSTED);
    EXPECT_EQ(steps, 152);
    ASSERT_EQ(sent.size(), 11u);
    for (size_t i = 0; i < sent.size(); i++) {
        const Bytes &f = sent[i];
        ASSERT_TRUE(isDmx(f, 0xFF)) << i;
        EXPECT_EQ(le16(f, 4), 0xFFFF);
        EXPECT_EQ(le16(f, 6), 0);
        EXPECT_EQ(le16(f, 8), i);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&f[10])), target);
        EXPECT_EQ(sentAt[i], 2 + 15 * static_cast<int>(i));
    }
    EXPECT_EQ(count("Sending reboot packet src=0000 dst=FFFF msg=HX-400 main\n"), 1);
    EXPECT_EQ(count("Sending reboot packet"), 1);
    EXPECT_EQ(count("Cannot reboot\n"), 1);
    EXPECT_EQ(msgType, -1);
    EXPECT_STREQ(message, "Cannot start BOOTLOADER in device.\nHX-400 main");
    EXPECT_EQ(status, STEP_INIT);
    // The last request ends with a busy wait of 100 ms.
    EXPECT_GE(platform_nowNs() - start, 100000000);
}

TEST_F(Automat, RebootRequestToAUidIsALinkPacket)
{
    uid = UID;
    stepUntilSent(2);
    for (const Bytes &f : sent) {
        ASSERT_TRUE(packet_isLink(f.data()));
        ASSERT_EQ(f.size(), 19u + 3 + 11);
        EXPECT_EQ(packet_dst(f.data()), UID);
        EXPECT_EQ(packet_src(f.data()), 0xFFFFFFFFu);
        EXPECT_EQ(packet_dsize(f.data()), 14);
        EXPECT_EQ(Bytes(f.begin() + 19, f.begin() + 22), (Bytes{0x03, 0xF0, 11}));
        EXPECT_EQ(std::string(f.begin() + 22, f.end()), target);
        EXPECT_EQ(packet_checksum(f.data()), le16(f, 16));
    }
    EXPECT_EQ(sentAt[1] - sentAt[0], 15);
    EXPECT_EQ(console, "Sending reboot packet UID=1A2B3C4D  msg=HX-400 main\n");
}

struct RebootEnd {
    const char *name;
    const char *answer;
    int result;
    int steps;              // step that returns the result
    const char *message;
};

class RebootEnding : public Automat, public testing::WithParamInterface<RebootEnd> {};

// The answer arrives after the first request (step 2).
TEST_P(RebootEnding, ByTheAnswer)
{
    const RebootEnd &e = GetParam();
    stepUntilSent(1);
    hear(bootAnswer(e.answer));
    int r = run(20000, [](const Bytes &) { return std::vector<Bytes>{}; });
    EXPECT_EQ(r, e.result);
    EXPECT_EQ(steps, e.steps);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_STREQ(message, e.message);
    EXPECT_EQ(status, STEP_INIT);
}

INSTANTIATE_TEST_SUITE_P(
    Automat, RebootEnding,
    testing::Values(RebootEnd{"End", "END", -1, 3, ""},
                    // PGMERR uses up the 8000-step budget one step at a time once the
                    // 15-step pause is over: 1 + 1 + 15 + 7999 steps, then the message.
                    RebootEnd{"Pgmerr", "PGMERR", -1, 8017, "Cannot start BOOTLOADER in device.\nHX-400 main"},
                    RebootEnd{"Unrecognized", "HELLO", -1, 8017,
                              "Cannot start BOOTLOADER in device.\nHX-400 main"}),
    [](const testing::TestParamInfo<RebootEnd> &i) { return i.param.name; });

TEST_F(Automat, FirstDataFrameFollowsTheBootAnswer)
{
    uid = UID;
    reachData();
    EXPECT_EQ(sent.size(), 1u);
    stepUntilSent(1, 1);
    const Bytes &f = sent.back();
    ASSERT_TRUE(isDmx(f, 0xFE));
    // Data frames keep the broadcast destination and source 0 whatever the UID.
    EXPECT_EQ(le16(f, 4), 0xFFFF);
    EXPECT_EQ(le16(f, 6), 0);
    EXPECT_EQ(le16(f, 8), 0);
    EXPECT_EQ(dataOf(f), Bytes(image.begin(), image.begin() + 64));
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(packets, 1000 / 64 - 1);
}

TEST_F(Automat, UnansweredFrameIsSentEveryThirtyOneStepsAtMostOneHundredOneTimes)
{
    reachData();
    acknowledgeFrames(1);
    int r = run(10000, [](const Bytes &) { return std::vector<Bytes>{}; });
    EXPECT_EQ(r, -1);
    ASSERT_EQ(sent.size(), 2u + 101);
    for (size_t i = 2; i < sent.size(); i++)
        EXPECT_EQ(le16(sent[i], 8), 1);
    for (size_t i = 3; i < sent.size(); i++)
        EXPECT_EQ(sentAt[i] - sentAt[i - 1], 31);
    EXPECT_NE(console.find("packet 1/14 filesize 936 (101)\n"), std::string::npos);
    EXPECT_NE(console.find("Device not responding.\n =1 s=0066h\n"), std::string::npos);
    // The due step after the last send gives up, the next one reports.
    EXPECT_EQ(steps, sentAt.back() + 31 + 1);
    EXPECT_EQ(status, STEP_INIT);
}

TEST_F(Automat, NextFrameGoesOutOnTheStepAfterTheAcknowledgement)
{
    reachData();
    stepUntilSent(1);
    int frame0 = steps;
    hear(okAnswer(0));
    EXPECT_EQ(step(), 0);           // takes the acknowledgement
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(step(), 0);           // sends frame 1
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(steps, frame0 + 2);
    EXPECT_EQ(le16(sent.back(), 8), 1);
    EXPECT_EQ(progress, 1);
    // The same acknowledgement again changes nothing: frame 1 is not sent twice.
    hear(okAnswer(0));
    for (int i = 0; i < 30; i++)
        EXPECT_EQ(step(), 0);
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(Automat, HundredByteImage)
{
    image = pattern(100);
    reachData();
    acknowledgeFrames(1);
    stepUntilSent(1);
    EXPECT_EQ(packets, 0);
    Bytes expected(image.begin() + 64, image.end());
    expected.resize(64, 0);
    EXPECT_EQ(dataOf(sent.back()), expected);
    EXPECT_NE(console.find("packet 1/0 filesize 36 (1)\n"), std::string::npos);
}

TEST_F(Automat, FramesPastTheImageAreZeroUntilEnd)
{
    image = pattern(128);
    reachData();
    acknowledgeFrames(2);
    stepUntilSent(2);
    for (size_t i = sent.size() - 2; i < sent.size(); i++) {
        EXPECT_EQ(le16(sent[i], 8), 2);
        EXPECT_EQ(dataOf(sent[i]), Bytes(64, 0));
    }
    hear(bootAnswer("END"));
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(status, STEP_DONE);
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(status, STEP_INIT);
}

TEST_F(Automat, ZeroLengthImageFailsAtTheFirstDataStep)
{
    image.clear();
    reachData();
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(status, STEP_ERROR);
    EXPECT_EQ(step(), -1);
    EXPECT_EQ(sent.size(), 1u);
}

struct Healthy {
    const char *name;
    size_t size;
    uint32_t uid;
};

class HealthyUpdate : public Automat, public testing::WithParamInterface<Healthy> {};

// With every answer on the step after its frame: one step to start, one reboot request,
// one to take "Boot", two per frame (send, take the acknowledgement) for the n frames of
// the image, then the frame past it, the step that takes "END" and the one that reports.
TEST_P(HealthyUpdate, ArrivesByteExactInTheImpliedNumberOfSteps)
{
    image = pattern(GetParam().size);
    uid = GetParam().uid;
    Bootloader boot;
    boot.size = image.size();
    int r = run(100000, std::ref(boot));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(boot.received, image);
    int frames = static_cast<int>((image.size() + 63) / 64);
    EXPECT_EQ(steps, 2 * frames + 6);
    EXPECT_EQ(progress, frames);
    EXPECT_EQ(status, STEP_INIT);
}

INSTANTIATE_TEST_SUITE_P(Automat, HealthyUpdate,
                         testing::Values(Healthy{"Image64KiBBroadcast", 65536, 0},
                                         Healthy{"Image64KiBToUid", 65536, UID},
                                         Healthy{"Image1000Bytes", 1000, 0}),
                         [](const testing::TestParamInfo<Healthy> &i) { return i.param.name; });

struct EndlessAnswer {
    const char *name;
    const char *answer;     // the bootloader's answer to every data frame from frame 2 on
    int result;
    const char *console;
};

class DataPhaseBound : public Automat, public testing::WithParamInterface<EndlessAnswer> {};

TEST_P(DataPhaseBound, EndsAWaitThatWouldLastForEver)
{
    const EndlessAnswer &e = GetParam();
    reachData();
    acknowledgeFrames(2);
    stepUntilSent(1);
    hear(bootAnswer(e.answer));
    int r = run(100000, [](const Bytes &) { return std::vector<Bytes>{}; });
    EXPECT_EQ(r, e.result);
    // Nothing more is sent while it waits.
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_NE(console.find(e.console), std::string::npos);
    // Waited FSEN_ANSWER_WAIT_STEPS steps, then STEP_ERROR reports.
    EXPECT_EQ(steps, sentAt.back() + FSEN_ANSWER_WAIT_STEPS + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Automat, DataPhaseBound,
    testing::Values(EndlessAnswer{"Pgmerr", "PGMERR", FSEN_PGMERR, "Bootloader reports PGMERR for 3131 steps.\n"},
                    EndlessAnswer{"Unrecognized", "WHAT", FSEN_UNRECOGNIZED,
                                  "Bootloader answers not recognized for 3131 steps.\n"}),
    [](const testing::TestParamInfo<EndlessAnswer> &i) { return i.param.name; });

TEST_F(Automat, PgmerrFollowedByAnAcknowledgementGoesOn)
{
    reachData();
    stepUntilSent(1);
    hear(bootAnswer("PGMERR"));
    for (int i = 0; i < FSEN_ANSWER_WAIT_STEPS; i++)
        ASSERT_EQ(step(), 0);
    hear(okAnswer(0));
    stepUntilSent(1, 3);
    EXPECT_EQ(le16(sent.back(), 8), 1);
    EXPECT_EQ(answerWait, 0);
}

struct BootAgain {
    const char *name;
    bool answerBoot;        // frame 0 answered "Boot" (else: no answer at all)
};

class BootRepeated : public Automat, public testing::WithParamInterface<BootAgain> {};

TEST_P(BootRepeated, FrameZeroIsNotSentForEver)
{
    bool answerBoot = GetParam().answerBoot;
    reachData();
    int r = run(100000, [answerBoot](const Bytes &) {
        return answerBoot ? std::vector<Bytes>{bootAnswer("Boot")} : std::vector<Bytes>{};
    });
    EXPECT_EQ(r, FSEN_BOOT_REPEATED);
    ASSERT_EQ(sent.size(), 1u + FSEN_BOOT_SENDS);
    for (size_t i = 1; i < sent.size(); i++)
        EXPECT_EQ(le16(sent[i], 8), 0);
    EXPECT_NE(console.find("Bootloader acknowledged none of 101 sends of frame 0.\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Automat, BootRepeated,
                         testing::Values(BootAgain{"AnsweredBoot", true}, BootAgain{"Silent", false}),
                         [](const testing::TestParamInfo<BootAgain> &i) { return i.param.name; });

TEST_F(Automat, BootAfterAcknowledgementsRestartsFromFrameZero)
{
    reachData();
    acknowledgeFrames(3);
    // The device restarted its bootloader: the image is sent again from the start, and
    // the bound on frame 0 counts afresh.
    stepUntilSent(1);
    hear(bootAnswer("Boot"));
    stepUntilSent(1);
    EXPECT_EQ(le16(sent.back(), 8), 0);
    EXPECT_EQ(bootSends, 1);
    hear(okAnswer(0));
    stepUntilSent(1);
    EXPECT_EQ(le16(sent.back(), 8), 1);
}

// A stray acknowledgement of frame 65535 (no image has that many frames) must not stop
// the sending; the usual bound then ends the update.
TEST_F(Automat, AcknowledgementOfTheLastFrameNumberStillSends)
{
    reachData();
    stepUntilSent(1);
    hear(okAnswer(0xFFFF));
    stepUntilSent(1, 32);
    EXPECT_EQ(dataOf(sent.back()), Bytes(64, 0));
}

TEST_F(Automat, TargetTextIsCutToTheDataArea)
{
    std::string longTarget(80, 'T');
    target = longTarget.c_str();
    uid = UID;
    stepUntilSent(1);
    EXPECT_EQ(packet_dsize(sent[0].data()), 3 + 64);
    EXPECT_EQ(sent[0][21], 64);
    target = "";
    fsen_automatReset();
    uid = 0;
    stepUntilSent(1);
    EXPECT_EQ(dataOf(sent.back()), Bytes(64, 0));
}

TEST_F(Automat, UnknownStateGoesBackToStart)
{
    status = 9;
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(status, STEP_INIT);
    EXPECT_TRUE(sent.empty());
}

} // namespace
