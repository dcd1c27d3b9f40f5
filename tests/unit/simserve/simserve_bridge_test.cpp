// The torvane-sim bridge in virtual time: bytes from outside with a zero byte for each
// break reach the simulated devices as real breaks and frames; what the devices send
// comes back out with a zero byte before every frame.
#include <cstdio>
#include <cstring>
#include <glib.h>
#include <string>
#include <unistd.h>

#include "simserve/simserve.h"
#include "tests/support/temp_folder.h"
#include "tests/support/sim_tool.h"

namespace {

using namespace simtest;

constexpr uint32_t BASE = 0x1A000001, TALD = 0x1A000010;

std::vector<Bytes> heardFrames;
void rememberFrame(const uint8_t *frame, int length)
{
    heardFrames.push_back(Bytes(frame, frame + length));
}

Bytes withBreak(const Bytes &frame)
{
    Bytes b{0x00};
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

Bytes identify(uint32_t uid)
{
    return request(uid, {0x03, 0x20, 0x00});
}

class Bridge : public testing::Test {
protected:
    SimserveBridge bridge{};

    void SetUp() override
    {
        platform_useVirtualClock(1700000000);
        sim_reset();
        platform_cableUse(sim_cable());
        heardFrames.clear();
    }
    void TearDown() override
    {
        simserve_close(&bridge);
        sim_reset();
        platform_useRealClock();
    }
    SimDevice *add(uint32_t uid, uint8_t devID)
    {
        SimDevice d;
        sim_defaultDevice(&d, uid, devID);
        return sim_deviceAt(sim_addDevice(&d));
    }
    // Two devices with the break byte on, as torvane-sim runs them, and the bridge open.
    void start(uint32_t periodMs = 200)
    {
        add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
        add(TALD, SIM_BRAND_TIMBERVALE | SIM_KIND_TALD);
        sim_network()->periodMs = periodMs;
        sim_network()->breakByte = 1;
        sim_start();
        ASSERT_EQ(simserve_open(&bridge), 0);
        bridge.heard = rememberFrame;
    }
    void feed(const Bytes &bytes)
    {
        ASSERT_EQ(simserve_fromOutside(&bridge, bytes.data(), static_cast<int>(bytes.size())), 0);
    }
    // What goes out within `ms` of virtual time, served every 100 us as torvane-sim's loop
    // serves a waiting break.
    Bytes run(int ms)
    {
        Bytes all;
        uint8_t chunk[512];
        for (int i = 0; i < ms * 10; i++) {
            wait_us(100);
            const int n = simserve_toOutside(&bridge, chunk, sizeof chunk);
            EXPECT_GE(n, 0);
            if (n > 0)
                all.insert(all.end(), chunk, chunk + n);
        }
        return all;
    }
    std::vector<Frame> answersFrom(uint32_t uid, const Bytes &stream)
    {
        std::vector<Frame> out;
        for (auto &f : frames(stream))
            if (f.answer() && f.src() == uid)
                out.push_back(f);
        return out;
    }
};

struct RequestCase {
    const char *name;
    uint8_t code;
    uint8_t answer;
    uint32_t SimDevice::*counter;
};

TEST_F(Bridge, RequestBehindAZeroByteIsTakenAndAnswered)
{
    const RequestCase cases[] = {
        {"identify", 0x20, 0x21, &SimDevice::identified},
        {"test relay", 0x30, 0x31, &SimDevice::relayTests},
    };
    start(5000); // quiet line: nothing but the answers
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = sim_device(BASE)->*c.counter;
        feed(withBreak(request(BASE, {0x03, c.code, 0x00})));
        const Bytes out = run(30);
        EXPECT_EQ(sim_device(BASE)->*c.counter, before + 1);
        const auto answers = answersFrom(BASE, out);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].payloadBytes(), (Bytes{0x03, c.answer, 0x00}));
        EXPECT_EQ(answers[0].dst(), 0xFFFFFFFFu);
        EXPECT_EQ(sim_device(TALD)->requests, 0u);
    }
    EXPECT_EQ(bridge.breaks, 2u);
    EXPECT_EQ(bridge.frames, 2u);
}

TEST_F(Bridge, FrameWithoutAZeroByteIsNotHeard)
{
    start(5000);
    feed(identify(BASE));
    const Bytes out = run(30);
    EXPECT_EQ(sim_device(BASE)->identified, 0u);
    EXPECT_TRUE(answersFrom(BASE, out).empty());
    // Its own zero bytes come between frames and so are breaks, but none opens a frame.
    EXPECT_GT(bridge.breaks, 0u);
    EXPECT_TRUE(heardFrames.empty());
    EXPECT_EQ(bridge.frames, 0u);
}

TEST_F(Bridge, EveryDeviceFrameGoesOutBehindAZeroByte)
{
    start();
    const Bytes out = run(1000);
    size_t junk = 0;
    const auto got = frames(out, &junk);
    size_t statusFrames = 0;
    for (auto &f : got)
        statusFrames += f.status() && f.checksumOk() ? 1 : 0;
    EXPECT_GE(statusFrames, 8u); // two devices, a packet every 200 ms or so
    EXPECT_EQ(statusFrames, got.size());
    // The stream is nothing but a zero byte and a frame, again and again (the last frame
    // may still be on its way).
    size_t at = 0;
    for (auto &f : got) {
        ASSERT_LT(at + f.bytes.size(), out.size());
        EXPECT_EQ(out[at], 0x00) << "before the frame at " << at + 1;
        EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.end(), out.begin() + static_cast<long>(at + 1)))
            << "frame at " << at + 1;
        at += 1 + f.bytes.size();
    }
    EXPECT_LT(out.size() - at, static_cast<size_t>(SIMWIRE_FRAME_MAX + 1));
    if (at < out.size()) {
        EXPECT_EQ(out[at], 0x00);
    }
    EXPECT_LE(junk, got.size() + 1);
}

TEST_F(Bridge, ZeroByteInsideAFrameIsData)
{
    start(5000);
    const Bytes frame = identify(BASE);
    // Split the frame just before each of its zero bytes: the zero opens the second piece
    // and must still count as data, not as a new break.
    int cuts = 0;
    for (size_t k = 1; k < frame.size(); k++) {
        if (frame[k] != 0x00)
            continue;
        SCOPED_TRACE(k);
        cuts++;
        const uint32_t before = sim_device(BASE)->identified;
        const uint32_t breaks = bridge.breaks;
        Bytes first{0x00};
        first.insert(first.end(), frame.begin(), frame.begin() + static_cast<long>(k));
        feed(first);
        wait_us(100);
        feed(Bytes(frame.begin() + static_cast<long>(k), frame.end()));
        const Bytes out = run(20);
        EXPECT_EQ(bridge.breaks, breaks + 1);
        EXPECT_EQ(sim_device(BASE)->identified, before + 1);
        EXPECT_EQ(answersFrom(BASE, out).size(), 1u);
        ASSERT_FALSE(heardFrames.empty());
        EXPECT_EQ(heardFrames.back(), frame);
    }
    EXPECT_GE(cuts, 5); // dst high bytes, reserved, the payload's last byte
}

TEST_F(Bridge, ZeroByteAfterAWholeFrameIsTheNextBreak)
{
    start(5000);
    Bytes two = withBreak(identify(BASE));
    const Bytes second = withBreak(identify(TALD));
    two.insert(two.end(), second.begin(), second.end());
    feed(two);
    const Bytes out = run(40);
    EXPECT_EQ(bridge.breaks, 2u);
    EXPECT_EQ(sim_device(BASE)->identified, 1u);
    EXPECT_EQ(sim_device(TALD)->identified, 1u);
    EXPECT_EQ(answersFrom(BASE, out).size(), 1u);
    EXPECT_EQ(answersFrom(TALD, out).size(), 1u);
    ASSERT_EQ(heardFrames.size(), 2u);
    EXPECT_EQ(Frame{heardFrames[1]}.dst(), TALD);
}

TEST_F(Bridge, WhatIsNoFrameEndsAndTheNextZeroIsABreak)
{
    struct Case {
        const char *name;
        Bytes before;
        uint32_t breaks; // breaks passed on for `before` and the request behind it
    };
    const Case cases[] = {
        {"noise after a break", {0x00, 0x55, 0x66}, 2},
        {"sync cut short by a zero", {0x00, 0x91, 0x29}, 2},
        {"a long break read as several zero bytes", {0x00, 0x00, 0x00}, 4},
        {"noise without a break", {0x12, 0x34}, 1},
    };
    start(5000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t breaks = bridge.breaks, before = sim_device(BASE)->identified;
        Bytes bytes = c.before;
        const Bytes req = withBreak(identify(BASE));
        bytes.insert(bytes.end(), req.begin(), req.end());
        feed(bytes);
        const Bytes out = run(30);
        EXPECT_EQ(bridge.breaks - breaks, c.breaks);
        EXPECT_EQ(sim_device(BASE)->identified, before + 1);
        EXPECT_EQ(answersFrom(BASE, out).size(), 1u);
    }
}

TEST_F(Bridge, StalledFrameIsGivenUp)
{
    start(5000);
    const Bytes frame = identify(BASE);
    feed(Bytes(frame.begin(), frame.begin() + 1)); // no break yet: plain noise
    feed(withBreak(Bytes(frame.begin(), frame.begin() + 10)));
    // Right away, the zero would be byte 11 of that frame; after the stall it is a break.
    run(static_cast<int>(SIMSERVE_FRAME_STALL_NS / 1000000) + 10);
    feed(withBreak(frame));
    const Bytes out = run(30);
    EXPECT_EQ(bridge.breaks, 2u);
    EXPECT_EQ(sim_device(BASE)->identified, 1u);
    EXPECT_EQ(answersFrom(BASE, out).size(), 1u);
}

TEST_F(Bridge, FrameWithinTheStallLimitGoesOn)
{
    start(5000);
    const Bytes frame = identify(BASE);
    feed(withBreak(Bytes(frame.begin(), frame.begin() + 10)));
    run(static_cast<int>(SIMSERVE_FRAME_STALL_NS / 1000000) - 10);
    feed(Bytes(frame.begin() + 10, frame.end()));
    run(30);
    EXPECT_EQ(bridge.breaks, 1u);
    EXPECT_EQ(sim_device(BASE)->identified, 1u);
    ASSERT_EQ(heardFrames.size(), 1u);
    EXPECT_EQ(heardFrames[0], frame);
}

TEST_F(Bridge, BootFramesAreCutAtTheirOwnLength)
{
    start(5000);
    const uint8_t text[] = "BASE";
    const Bytes reboot = bootFrame(0xFF, 0, text, 4);
    ASSERT_EQ(reboot.size(), 76u);
    Bytes bytes = withBreak(reboot);
    const Bytes req = withBreak(identify(TALD));
    bytes.insert(bytes.end(), req.begin(), req.end());
    feed(bytes);
    run(30);
    ASSERT_EQ(heardFrames.size(), 2u);
    EXPECT_EQ(heardFrames[0], reboot);
    EXPECT_EQ(heardFrames[1], identify(TALD));
    EXPECT_EQ(bridge.breaks, 2u);
    EXPECT_EQ(sim_device(TALD)->identified, 1u);
}

TEST_F(Bridge, PulledCableFailsBothWays)
{
    start();
    sim_pullCable(20, 10000);
    int result = 0;
    uint8_t chunk[256];
    for (int i = 0; i < 50 && result >= 0; i++) {
        wait_us(1000);
        result = simserve_toOutside(&bridge, chunk, sizeof chunk);
    }
    EXPECT_EQ(result, -1);
    const Bytes req = withBreak(identify(BASE));
    EXPECT_EQ(simserve_fromOutside(&bridge, req.data(), static_cast<int>(req.size())), -1);
    simserve_close(&bridge);
    EXPECT_EQ(simserve_open(&bridge), -1);
}

TEST_F(Bridge, LoadTurnsTheBreakByteOnForTheDemoAndForAScenario)
{
    ASSERT_EQ(simserve_load(nullptr), 0);
    EXPECT_EQ(sim_deviceCount(), 12);
    EXPECT_EQ(sim_network()->breakByte, 1);

    const TempFolder tmp("simserve");
    const std::string file = tmp.write("net.ini", "[network]\nbreak_byte = 0\n[device one]\nuid = 1A0000AA\n");
    ASSERT_EQ(simserve_load(file.c_str()), 0);
    EXPECT_EQ(sim_deviceCount(), 1);
    EXPECT_NE(sim_device(0x1A0000AA), nullptr);
    EXPECT_EQ(sim_network()->breakByte, 1);
    ASSERT_EQ(simserve_open(&bridge), 0);
}

TEST_F(Bridge, LoadRefusesABadScenarioAndKeepsTheNetwork)
{
    ASSERT_EQ(simserve_load(nullptr), 0);
    const TempFolder tmp("simserve");
    const std::string file = tmp.write("net.ini", "[device one]\nuid = 1A0000AA\naddress = 99\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(simserve_load(file.c_str()), -1);
    EXPECT_EQ(simserve_load("/nonexistent/net.ini"), -1);
    EXPECT_EQ(simserve_load(""), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(file + ":3: address"), std::string::npos) << err;
    EXPECT_NE(err.find("/nonexistent/net.ini"), std::string::npos) << err;
    EXPECT_EQ(sim_deviceCount(), 12);
}

} // namespace

namespace {

// An image a device takes through the bridge is written once, under its UID, byte for byte.
TEST_F(Bridge, TakenImageIsWrittenOnceUnderTheUid)
{
    start();
    const TempFolder dir("simserve-images");
    ASSERT_FALSE(dir.path().empty());
    bridge.imageDir = dir.path().c_str();
    SimDevice *d = sim_device(BASE);
    ASSERT_NE(d, nullptr);
    d->fwSize = 640;
    Bytes image(640);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = static_cast<uint8_t>(i * 13 + i / 256);
    const std::string target = d->target;
    Bytes reboot = {3, 0xF0, static_cast<uint8_t>(target.size())};
    reboot.insert(reboot.end(), target.begin(), target.end());
    feed(withBreak(request(BASE, reboot)));
    run(20);
    EXPECT_EQ(simserve_saveImages(&bridge), 0); // nothing taken yet
    for (uint16_t n = 0; n <= 10; n++) { // frame 10 is past the end: "END"
        uint8_t chunk[64] = {0};
        if (n < 10)
            memcpy(chunk, image.data() + n * 64, 64);
        feed(withBreak(bootFrame(0xFE, n, chunk, 64)));
        run(10);
    }
    ASSERT_EQ(d->updates, 1u);
    EXPECT_EQ(simserve_saveImages(&bridge), 1);
    EXPECT_EQ(simserve_saveImages(&bridge), 0);
    const std::string path = dir.file("1A000001.bin");
    gchar *got = nullptr;
    gsize n = 0;
    ASSERT_TRUE(g_file_get_contents(path.c_str(), &got, &n, nullptr));
    EXPECT_EQ(Bytes(got, got + n), image);
    g_free(got);

    // A folder that cannot take the file is reported, not passed over.
    bridge.imageDir = "/nonexistent/folder";
    d->updates++;
    testing::internal::CaptureStderr();
    EXPECT_EQ(simserve_saveImages(&bridge), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent/folder"), std::string::npos);
}

} // namespace
