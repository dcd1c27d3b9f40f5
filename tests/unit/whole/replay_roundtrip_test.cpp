// A session captured with TORVANE_CAPTURE and replayed with TORVANE_CABLE=replay: gives the
// same device table, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/state_reset.h"
#include "cable/ftdi.h"
#include "devices/devices.h"
#include "link/packet_parser.h"
#include "platform/backend_replay.h"
#include "platform/cable_backend.h"
#include "platform/capture.h"
#include "platform/counter.h"
#include "sim/sim.h"
#include "tests/support/device_diff.h"
#include "tests/support/fake_cable.h"
#include "tests/support/frames.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wire_files.h"

namespace {


// Records a session with capture switched on, replays the capture file through the replay backend,
// and checks that the device table comes out byte for byte the same, once for each capture format.
// Reader passes are paced on a virtual clock every 14 ms, so both runs see the same timing. In the
// live run, scripted arrivals feed the fake cable. Between the runs, fresh() resets the clock,
// simulator, capture, replay and app state, so the replay starts from an empty table. The second
// test uses the simulator's demo network instead of a script.
const time_t CLOCK_START = 1700000000;
const int64_t PASS_NS = 14000000; // the cable reader's period

// What the network sends, and when (nanoseconds after the cable was opened).
struct Arrival {
    int64_t atNs;
    Bytes bytes;
};

std::vector<Arrival> network()
{
    Bytes motor = statusPacket(
        0x00C0FFEE, {{0x0D, 1, 0x11}, {0x0A, 2, 3, 9}, {0x0C, 3, 0x01, 0x5A, 0xA5}, {0x0E, 1, 0x02}});
    Bytes console = statusPacket(0x12345678, {{0x0D, 1, 0x12}, {0x06, 5, 1, 3, 0x07, 0x34, 0x12}});
    Bytes branded = statusPacket(0x0000BEEF, {{0x0D, 1, 0xF1}, {0x09, 1, 2}});
    Bytes consoleLater = statusPacket(0x12345678, {{0x06, 5, 1, 3, 0x07, 0x78, 0x56}});
    // The motor frame is split in half: the first half arrives at 100 ms and the rest at 120 ms.
    // The pass at 112 ms therefore sees only the first half, and the frame completes at the 126 ms
    // pass.
    Bytes half(motor.begin(), motor.begin() + motor.size() / 2);
    Bytes rest(motor.begin() + motor.size() / 2, motor.end());
    return {
        {100000000, half},          // a frame split across two reads
        {120000000, rest},
        {300000000, console},
        {300500000, Bytes{0x00}},    // line noise between frames
        {900000000, branded},
        {1200000000, consoleLater},
    };
}

// Reader passes every 14 ms for `untilNs`, handing `arrivals` to the fake cable on time.
void runPasses(int64_t untilNs, const std::vector<Arrival> &arrivals, FakeCableState *fake)
{
    const int64_t start = platform_nowNs();
    size_t next = 0;
    // untilNs is inclusive: 1500000000 gives passes at 0, 14, …, 1498 ms, 108 in all.
    for (int64_t t = 0; t <= untilNs; t += PASS_NS) {
        // The clock is moved by whatever brings it to start + t, so each pass lands exactly on a
        // 14 ms multiple however far the clock already stands.
        platform_advanceNs(start + t - platform_nowNs());
        // Arrivals must be sorted by atNs, since delivery stops at the first one still in the
        // future. When fake is null, as in replay, nothing is delivered.
        for (; fake && next < arrivals.size() && arrivals[next].atNs <= t; next++)
            fake->incoming.insert(fake->incoming.end(), arrivals[next].bytes.begin(),
                                  arrivals[next].bytes.end());
        receiveData();
    }
}

std::vector<Device> table()
{
    const Device *d = getDevicesArray();
    // The records are copied, so the snapshot survives the resets that follow.
    return std::vector<Device>(d, d + DEV_MAX);
}

// Both capture formats, told apart by the file name.
class ReplayRoundTrip : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        fresh();
    }
    void TearDown() override
    {
        wiretest::resetCableState();
        dev_reset();
        packet_parserReset();
        sim_reset();
    }
    static void fresh()
    {
        platform_useVirtualClock(CLOCK_START);
        sim_reset();
        capture_reset();
        replay_reset();
        state_resetAll();
    }
    TempFolder tmp{"wire"};
    // The parameter gives "site.cap" or "site.pcapng", and the file name selects the capture
    // format.
    const std::string path = tmp.file(std::string("site") + GetParam());
};

TEST_P(ReplayRoundTrip, SameDeviceTable)
{
    testing::internal::CaptureStdout();
    FakeCableState &fake = fakeCable_install();
    fake.cables = {{"FT1ABC", "USB-RS485 Cable"}};
    setenv("TORVANE_CAPTURE", path.c_str(), 1);
    ASSERT_EQ(openDevice(0), 0);
    const std::vector<Arrival> arrivals = network();
    runPasses(1500000000, arrivals, &fake);
    closeDevice();
    const std::vector<Device> onSite = table();
    ASSERT_NE(getDevUID(0x00C0FFEE), nullptr);
    ASSERT_NE(getDevUID(0x12345678), nullptr);
    ASSERT_NE(getDevUID(0x0000BEEF), nullptr);
    const std::string siteLog = testing::internal::GetCapturedStdout();

    unsetenv("TORVANE_CAPTURE");
    fresh();
    testing::internal::CaptureStdout();
    // The "replay:" prefix selects the replay backend reading the capture at path.
    ASSERT_EQ(platform_cableSelect(("replay:" + path).c_str()), 0);
    ASSERT_EQ(openDevice(0), 0);
    // With no fake cable, every byte the reader sees comes from the capture file.
    runPasses(1500000000, arrivals, nullptr);
    closeDevice();
    const std::string deskLog = testing::internal::GetCapturedStdout();

    const std::vector<Device> atDesk = table();
    EXPECT_EQ(deviceTableDiff(onSite.data(), atDesk.data(), DEV_MAX), "");
    // The console tells the same story, apart from the cable's name.
    auto fromFirstPacket = [](const std::string &log) { return log.substr(log.find('\n') + 1); };
    // Both logs are cut before their last "Close device". The first line of each is then dropped
    // before comparing.
    EXPECT_EQ(fromFirstPacket(siteLog.substr(0, siteLog.rfind("Close device"))),
              fromFirstPacket(deskLog.substr(0, deskLog.rfind("Close device"))));
}

TEST_P(ReplayRoundTrip, SimulatedSessionGivesTheSameDeviceTable)
{
    testing::internal::CaptureStdout();
    sim_loadDemo();
    ASSERT_GE(sim_deviceCount(), 10);
    platform_cableUse(sim_cable());
    setenv("TORVANE_CAPTURE", path.c_str(), 1);
    ASSERT_EQ(openDevice(0), 0);
    runPasses(3000000000, {}, nullptr);
    closeDevice();
    const std::vector<Device> onSite = table();
    // The output is captured only to keep the console quiet; it is thrown away.
    testing::internal::GetCapturedStdout();
    int heard = 0;
    // This counts the records up to the first zero uid, so it relies on the table filling from the
    // front.
    while (heard < DEV_MAX && onSite[heard].uid)
        heard++;
    EXPECT_EQ(heard, sim_deviceCount());

    unsetenv("TORVANE_CAPTURE");
    fresh();
    testing::internal::CaptureStdout();
    ASSERT_EQ(platform_cableSelect(("replay:" + path).c_str()), 0);
    ASSERT_EQ(openDevice(0), 0);
    runPasses(3000000000, {}, nullptr);
    closeDevice();
    testing::internal::GetCapturedStdout();
    const std::vector<Device> atDesk = table();
    EXPECT_EQ(deviceTableDiff(onSite.data(), atDesk.data(), DEV_MAX), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, ReplayRoundTrip, testing::Values(".cap", ".pcapng"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             // Skipping the leading dot names the instances "cap" and "pcapng".
                             return std::string(info.param + 1);
                         });

} // namespace
