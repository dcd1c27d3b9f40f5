// Requests to simulated devices: the answer form of each command, settings that show in
// the next status, and frames the devices must not take.
#include "tests/support/sim_tool.h"

namespace {

using namespace simtest;

class SimRequests : public SimTest {
protected:
    // Sends the request payload to `uid` and returns the payloads of its answers.
    std::vector<Bytes> ask(uint32_t uid, const Bytes &payload, uint32_t from = 0)
    {
        // Reading off what is already queued means only frames sent after this request are
        // returned.
        line.run(1); // drop what is queued
        line.read();
        line.send(request(uid, payload));
        std::vector<Bytes> out;
        for (auto &f : line.answersFrom(from ? from : uid, 30)) {
            EXPECT_TRUE(f.checksumOk());
            out.push_back(f.payloadBytes());
        }
        return out;
    }
    // Waits up to 500 ms for the device's next status and returns its items keyed by item number.
    std::map<uint8_t, Bytes> nextStatus(uint32_t uid)
    {
        Frame f = line.statusOf(uid, 500);
        EXPECT_TRUE(f.status());
        return items(f);
    }
};

constexpr uint32_t BASE = 0x1A000001, TALD = 0x1A000010, ZEM = 0x1A000030;

struct AnswerCase {
    const char *what;
    uint32_t uid;
    Bytes request;
    Bytes answer;
};

TEST_F(SimRequests, EachRequestGetsItsAnswerForm)
{
    // Each request is class 3, a command, a length byte, then data. The expected answer is the
    // command plus one, with any answer data after its own length.
    const AnswerCase cases[] = {
        {"identify", BASE, {3, 0x20, 0}, {3, 0x21, 0}},
        {"test relay", BASE, {3, 0x30, 0}, {3, 0x31, 0}},
        {"learn", BASE, {3, 0x50, 0}, {3, 0x51, 1, 8}},
        {"extension board", BASE, {3, 0x60, 1, 2, 0x08, 8, 0x03, 6, 4, 2, 2, 0, 0, 0}, {3, 0x61, 0}},
        {"setup", BASE, {3, 0x70, 3, 0x02, 1, 1}, {3, 0x71, 0}},
        {"console setup", TALD, {3, 0x70, 4, 0x07, 2, 50, 10}, {3, 0x71, 0}},
        {"multigroup", ZEM, {3, 0x70, 4, 0x01, 2, 1, 0}, {3, 0x71, 0}},
        {"locked link create", TALD, {3, 0x40, 5, 2, 1, 0, 0, 0x1A}, {3, 0x41, 1, 1}},
        {"locked link create, device's own list", TALD, {3, 0x40, 1, 1}, {3, 0x41, 1, 1}},
        {"locked link clear", TALD, {3, 0x40, 1, 0}, {3, 0x41, 1, 0}},
        {"OEM brand", BASE, {3, 0x80, 3, 1, 1, 0x40}, {3, 0x81, 0}},
        {"phase-control setup", BASE,
         {3, 0x80, 0x0F, 2, 0x0D, 0x53, 0xE6, 0xFD, 0, 0xCF, 0, 5, 0x6E, 0x7F, 0, 0x63, 0, 5},
         {3, 0x81, 0}},
        {"phase-control calibration", BASE, {3, 0x80, 4, 2, 2, 0x41, 0x07}, {3, 0x81, 0}},
    };
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts a fresh network holding all three devices. The base has a phase-control
        // module so the phase-control cases are accepted.
        sim_reset();
        add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE)->pcm.present = 1;
        add(TALD, SIM_BRAND_QRB | SIM_KIND_TALD);
        add(ZEM, SIM_BRAND_QRB | SIM_KIND_ZEM);
        start();
        auto answers = ask(c.uid, c.request);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.answer);
        // The line is closed before the next case resets the simulation.
        line.close();
    }
}

TEST_F(SimRequests, LearnErrorIsReportedWithItsCode)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE)->learnError = 3;
    start();
    auto a = ask(BASE, {3, 0x50, 0});
    ASSERT_EQ(a.size(), 1u);
    // A learn error is answered 0x52 carrying the error code, instead of 0x51.
    EXPECT_EQ(a[0], (Bytes{3, 0x52, 1, 3}));
}

TEST_F(SimRequests, MotorControllerSetupShowsInTheNextStatus)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    // Sub-items are id, length, data. This group list is expected back unchanged as sub-item 1.
    const Bytes groups = {0, 2, 2, 3, 3, 4, 4, 5, 24};
    Bytes req = {3, 0x70, 0, 0x02, 1, 1, 0x01, 9};
    req.insert(req.end(), groups.begin(), groups.end());
    for (uint8_t b : Bytes{0x04, 1, 33, 0x05, 1, 2, 0x0A, 8, 'N', 'E', 'W', 'N', 'A', 'M', 'E', 0, 0x06, 1, 1})
        req.push_back(b);
    // The length byte is patched in last: 36 bytes in total minus the 3-byte header gives 33.
    req[2] = static_cast<uint8_t>(req.size() - 3);
    ASSERT_EQ(ask(BASE, req).size(), 1u);
    auto sub = subItems(nextStatus(BASE)[0x08]);
    EXPECT_EQ(sub[1], groups);
    EXPECT_EQ(sub[2], Bytes{1});
    EXPECT_EQ(sub[4], Bytes{33});
    EXPECT_EQ(sub[5], Bytes{2});
    EXPECT_EQ(sub[6], Bytes{1});
    // The name is sent with a trailing zero, but the status holds only its 7 letters.
    EXPECT_EQ(sub[10], (Bytes{'N', 'E', 'W', 'N', 'A', 'M', 'E'}));
}

TEST_F(SimRequests, OutOfRangeSetupValueIsAcknowledgedButNotTaken)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    // Value 48 for sub-item 4 is acknowledged, but the status keeps the earlier value 1.
    ASSERT_EQ(ask(BASE, {3, 0x70, 3, 0x04, 1, 48}).size(), 1u);
    EXPECT_EQ(subItems(nextStatus(BASE)[0x08])[4], Bytes{1});
}

TEST_F(SimRequests, ConsoleAndGroupSettingsShowInTheNextStatus)
{
    add(TALD, SIM_BRAND_QRB | SIM_KIND_TALD);
    add(ZEM, SIM_BRAND_QRB | SIM_KIND_ZEM);
    start();
    // The length 17 covers the four sub-items 0x09, 0x08, 0x07 and 0x0A. The name's trailing zero
    // again does not appear in the status.
    ASSERT_EQ(ask(TALD, {3, 0x70, 17, 0x09, 2, 0x2C, 0x01, 0x08, 1, 12, 0x07, 2, 40, 0,
                         0x0A, 4, 'A', 'B', 'C', 0}).size(), 1u);
    auto sub = subItems(nextStatus(TALD)[0x08]);
    EXPECT_EQ(sub[9], (Bytes{0x2C, 0x01}));
    EXPECT_EQ(sub[8], Bytes{12});
    EXPECT_EQ(sub[7], (Bytes{40, 0}));
    EXPECT_EQ(sub[10], (Bytes{'A', 'B', 'C'}));

    Bytes enables(24, 0);
    enables[0] = enables[5] = 1;
    // The length byte 26 is the sub-item id, its length byte and the 24 enable flags.
    Bytes req = {3, 0x70, 26, 0x01, 24};
    req.insert(req.end(), enables.begin(), enables.end());
    ASSERT_EQ(ask(ZEM, req).size(), 1u);
    EXPECT_EQ(subItems(nextStatus(ZEM)[0x08])[1], enables);
}

TEST_F(SimRequests, LockedLinkListsShowInTheNextStatus)
{
    add(TALD, SIM_BRAND_QRB | SIM_KIND_TALD);
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    add(ZEM, SIM_BRAND_QRB | SIM_KIND_ZEM);
    start();
    // A list of explicit uid bytes is shown back unchanged in item 0x0B.
    ask(TALD, {3, 0x40, 5, 2, 0x44, 0x33, 0x22, 0x11});
    EXPECT_EQ(nextStatus(TALD)[0x0B], (Bytes{0x44, 0x33, 0x22, 0x11}));
    // Data 1 without a list locks the console to the devices it hears: BASE 0x1A000001 and ZEM
    // 0x1A000030, each little-endian.
    ask(TALD, {3, 0x40, 1, 1});
    EXPECT_EQ(nextStatus(TALD)[0x0B], (Bytes{0x01, 0, 0, 0x1A, 0x30, 0, 0, 0x1A}))
        << "without a list the console locks to the devices it hears";
    // Data 0 clears the list, leaving item 0x0B empty.
    ask(TALD, {3, 0x40, 1, 0});
    EXPECT_TRUE(nextStatus(TALD)[0x0B].empty());
}

TEST_F(SimRequests, BoardsBrandAndPhaseControlShowInTheNextStatus)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE)->pcm.present = 1;
    start();
    ask(BASE, {3, 0x60, 1, 3, 0x08, 11, 0x06, 1, 1, 0x03, 6, 4, 2, 2, 2, 0, 0});
    auto m = nextStatus(BASE);
    EXPECT_EQ(m[0x09], Bytes{3});
    EXPECT_EQ(subItems(m[0x08])[3], (Bytes{4, 2, 2, 2, 0, 0}));
    EXPECT_EQ(subItems(m[0x08])[6], Bytes{1});

    ask(BASE, {3, 0x80, 3, 1, 1, 0x40});
    EXPECT_EQ(nextStatus(BASE)[0x0D], Bytes{0x41});

    ask(BASE, {3, 0x80, 0x0F, 2, 0x0D, 0x53, 0xE6, 0xFD, 0, 0xCF, 0, 5, 0x6E, 0x7F, 0, 0x63, 0, 5});
    const Bytes pcm = nextStatus(BASE)[0x05];
    ASSERT_GE(pcm.size(), 32u);
    // Of the sent phase-control values, offsets 22 to 31 of item 0x05 must hold the ten bytes
    // listed here.
    EXPECT_EQ(Bytes(pcm.begin() + 22, pcm.begin() + 32), (Bytes{0xFD, 0, 0xCF, 0, 5, 0x7F, 0, 0x63, 0, 5}));

    ask(BASE, {3, 0x80, 4, 2, 2, 0x41, 0x07});
    // A calibration request is counted on the device rather than shown in the status.
    EXPECT_EQ(sim_device(BASE)->pcm.calibrations, 1u);
}

TEST_F(SimRequests, NewUidAnswersThenLivesUnderTheNewUid)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    // The new uid bytes 01 02 1F 35 are little-endian 0x351F0201. The answer still comes from the
    // old uid, which ask() listens to.
    auto a = ask(BASE, {3, 0x10, 4, 0x01, 0x02, 0x1F, 0x35});
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], (Bytes{3, 0x11, 0}));
    EXPECT_EQ(sim_device(BASE), nullptr);
    ASSERT_NE(sim_device(0x351F0201), nullptr);
    bool oldSeen = false, newSeen = false;
    // For 500 ms, status frames appear only under the new uid.
    for (auto &f : line.collect(500)) {
        oldSeen |= f.status() && f.src() == BASE;
        newSeen |= f.status() && f.src() == 0x351F0201;
    }
    EXPECT_FALSE(oldSeen);
    EXPECT_TRUE(newSeen);
    EXPECT_EQ(ask(0x351F0201, {3, 0x20, 0}).size(), 1u);
}

TEST_F(SimRequests, ScenarioAnswerCodesReplaceTheUsualOnes)
{
    struct Case {
        const char *what;
        uint8_t identifyCode, serviceCode;
        Bytes request;
        Bytes answer;
    };
    // A non-zero identifyCode replaces 0x21, and a non-zero serviceCode replaces 0x81 for 0x80
    // requests. 0x21 as serviceCode falls outside that family and is not used.
    const Case cases[] = {
        {"identify 0x23", 0x23, 0, {3, 0x20, 0}, {3, 0x23, 0}},
        {"identify 0x2F", 0x2F, 0, {3, 0x20, 0}, {3, 0x2F, 0}},
        {"OEM brand 0x80", 0, 0x80, {3, 0x80, 3, 1, 1, 0x40}, {3, 0x80, 0}},
        {"phase-control setup 0x80", 0, 0x80,
         {3, 0x80, 0x0F, 2, 0x0D, 0x53, 0xE6, 0xFD, 0, 0xCF, 0, 5, 0x6E, 0x7F, 0, 0x63, 0, 5},
         {3, 0x80, 0}},
        {"calibration 0x8F", 0, 0x8F, {3, 0x80, 4, 2, 2, 0x41, 0x07}, {3, 0x8F, 0}},
        {"service code of another family is not used", 0, 0x21, {3, 0x80, 4, 2, 2, 0x41, 0x07}, {3, 0x81, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim_reset();
        SimDevice *d = add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
        d->pcm.present = 1;
        d->identifyCode = c.identifyCode;
        d->serviceCode = c.serviceCode;
        start();
        auto answers = ask(BASE, c.request);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.answer);
        line.close();
    }
}

TEST_F(SimRequests, NewUidAnsweredFromTheNewUid)
{
    // Here the answer comes from the new uid, so ask(), which listens to BASE, cannot be used.
    // Every answer frame is collected instead.
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE)->newUidFromNew = 1;
    start();
    line.run(1);
    line.read();
    line.send(request(BASE, {3, 0x10, 4, 0x01, 0x02, 0x1F, 0x35}));
    std::vector<Frame> answers;
    for (auto &f : line.collect(30))
        if (f.answer())
            answers.push_back(f);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].src(), 0x351F0201u);
    EXPECT_EQ(answers[0].payloadBytes(), (Bytes{3, 0x11, 0}));
    EXPECT_TRUE(answers[0].checksumOk());
    EXPECT_EQ(sim_device(BASE), nullptr);
    EXPECT_NE(sim_device(0x351F0201), nullptr);
}

TEST_F(SimRequests, FramesTheDevicesMustNotTake)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    add(TALD, SIM_BRAND_QRB | SIM_KIND_TALD);
    start();
    struct Case {
        const char *what;
        Bytes frame;
        bool withBreak;
        int breakUs;
    };
    Bytes badSum = request(BASE, {3, 0x20, 0});
    // Flipping one bit makes the frame's checksum fail.
    badSum[16] ^= 1;
    // A 1041 µs break is taken and a 500 µs one is not. Apart from those two, each case changes a
    // single thing from a valid request.
    const Case cases[] = {
        {"no break", request(BASE, {3, 0x20, 0}), false, 0},
        {"break too short", request(BASE, {3, 0x20, 0}), true, 500},
        {"bad checksum", badSum, true, 1041},
        {"another device's UID", request(0x1A000099, {3, 0x20, 0}), true, 1041},
        {"answer code, not a request", request(BASE, {3, 0x21, 0}), true, 1041},
        {"status class", request(BASE, {1, 0x20, 0}), true, 1041},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        line.run(1);
        line.send(c.frame, c.withBreak, c.breakUs);
        for (auto &f : line.collect(30))
            EXPECT_FALSE(f.answer()) << "answer from " << std::hex << f.src();
    }
    // identified stays 0, so no case was taken even silently.
    EXPECT_EQ(sim_device(BASE)->identified, 0u);
}

TEST_F(SimRequests, FrameWithoutBreakChangesNoSetting)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    // The final false sends the frame without a break. Setup sub-item 4 sets the device's address,
    // which must stay at 1.
    line.send(request(BASE, {3, 0x70, 3, 0x04, 1, 9}), false);
    line.run(30);
    EXPECT_EQ(sim_device(BASE)->address, 1);
    // The same frame behind a break is taken.
    line.send(request(BASE, {3, 0x70, 3, 0x04, 1, 9}));
    line.run(30);
    EXPECT_EQ(sim_device(BASE)->address, 9);
}

TEST_F(SimRequests, AnswerComesAfterTheConfiguredDelay)
{
    // Status periods of 60 s on both the network and the device keep status frames out of the
    // timing window below.
    sim_network()->answerDelayUs = 5000;
    sim_network()->periodMs = 60000; // keep status packets off the line
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE)->periodMs = 60000;
    start();
    line.run(60001);
    line.send(request(BASE, {3, 0x20, 0}));
    // The request's last byte left the cable; the answer begins 5 ms later plus a break.
    EXPECT_TRUE(line.run(5).empty());
    Bytes b = line.run(3);
    EXPECT_EQ(frames(b).size(), 1u);
}

} // namespace
