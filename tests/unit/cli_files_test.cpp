// torvane-cli with files: a firmware update to a simulated device (whole, and stopped by
// Ctrl-C halfway), and device setup files saved and loaded to several devices.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "app/devfile.h"
#include "firmware/fw_state.h"
#include "cable/reader.h"
#include "devices/devices.h"
#include "tests/unit/cli_fixture.h"

namespace {

using namespace clitest;

std::string imageOf(uint32_t uid)
{
    uint32_t length = 0;
    const uint8_t *p = sim_deviceImage(uid, &length);
    return p ? std::string(reinterpret_cast<const char *>(p), length) : std::string();
}

TEST_F(CliTest, UpdateDeliversSixtyFourKiBByteExact)
{
    add(BASE_A);
    add(BASE_B);
    sim_start();
    const std::string image = pattern(65536);
    write("base.fwb", "Torvane test image\nTarget: BASE\nDATA:\n" + image);
    ASSERT_EQ(run({"update-fw", path("base.fwb"), "--uid", "1A000001"}), CLI_DONE);
    EXPECT_EQ(out, "1A000001: updated, firmware 4.3, 65536 bytes\n");
    EXPECT_EQ(imageOf(BASE_A), image);
    EXPECT_EQ(sim_device(BASE_A)->updates, 1u);
    EXPECT_EQ(sim_device(BASE_A)->inBootloader, 0);
    // Only the device named took the image.
    EXPECT_EQ(sim_device(BASE_B)->updates, 0u);
    // Not a terminal: plain lines, one per tenth, the last at the end.
    EXPECT_NE(err.find("update-fw: 103/1024 frames (10%)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("update-fw: 922/1024 frames (90%)\n"), std::string::npos) << err;
    // 100 % is for the bootloader's "END" alone; the frame that asks for it is not the end.
    EXPECT_EQ(err.find("(100%)"), std::string::npos) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos);
    EXPECT_EQ(thrTrans, 0);
}

TEST_F(CliTest, UpdateToASilentBootloaderFailsWithTheReason)
{
    add(BASE_A);
    sim_start();
    write("other.fwb", "Target: NOT-THIS-ONE\nDATA:\n" + pattern(1000));
    EXPECT_EQ(run({"update-fw", path("other.fwb"), "--uid", "1A000001"}), CLI_FAILED);
    EXPECT_EQ(out, "1A000001: not updated: its bootloader never answered (firmware 4.3)\n");
    EXPECT_NE(err.find("torvane-cli: update-fw: 1A000001: not updated: its bootloader never answered"),
              std::string::npos) << err;
    EXPECT_EQ(sim_device(BASE_A)->updates, 0u);
}

void interruptHalfway()
{
    static bool raised = false;
    if (pStatusSt == 0)
        raised = false;
    if (!raised && pStatusSt >= 512) {
        raised = true;
        raise(SIGINT);
    }
}

TEST_F(CliTest, InterruptedUpdateStopsAndLeavesTheDeviceInItsBootloader)
{
    add(BASE_A);
    sim_start();
    write("base.fwb", "Target: BASE\nDATA:\n" + pattern(65536));
    passHook = interruptHalfway;
    EXPECT_EQ(run({"update-fw", path("base.fwb"), "--uid", "1A000001"}), 128 + SIGINT);
    EXPECT_EQ(out, "");
    const std::string last = err.substr(err.rfind("torvane-cli:"));
    EXPECT_EQ(last, "torvane-cli: update-fw: stopped by SIGINT at frame 512 of 1024: device 1A000001 is "
                    "left in its bootloader without a complete image; run update-fw again to "
                    "finish\n");
    EXPECT_EQ(sim_device(BASE_A)->inBootloader, 1);
    EXPECT_EQ(sim_device(BASE_A)->updates, 0u);
    // Nothing was sent after the stop: the device holds frames up to the one sent last.
    EXPECT_LE(imageOf(BASE_A).size(), 513u * 64u);
    EXPECT_EQ(thrTrans, 0);

    // A second run finishes the image the device waits for in its bootloader.
    passHook = nullptr;
    const std::string image = pattern(65536);
    EXPECT_EQ(run({"update-fw", path("base.fwb"), "--uid", "1A000001"}), CLI_DONE) << err;
    EXPECT_EQ(imageOf(BASE_A), image);
    EXPECT_EQ(sim_device(BASE_A)->inBootloader, 0);
}

TEST_F(CliTest, SetupLoadToThreeDevicesOneSilent)
{
    add(BASE_A);
    add(BASE_B)->answerFrom = 1000000;   // hears no request
    add(BASE_C);
    sim_start();
    write("rig.dev", "[APP]\nmajor = 1\nminor = 22\n\n[DEV_MC]\nuid = 1A0000AA\nchannels   = 8\n"
                     "autoreset  = 1\naddress    = 9\nfpmutetime = 2\n"
                     "groups     = 3 3 4 4 5 5 6 6\n");
    EXPECT_EQ(run({"setup", "load", path("rig.dev"), "1A000001", "1A000002", "1A000003"}),
              CLI_FAILED);
    EXPECT_EQ(out, "1A000001: setup loaded from " + path("rig.dev") + ", confirmed\n"
                   "1A000003: setup loaded from " + path("rig.dev") + ", confirmed\n");
    EXPECT_EQ(lines(err), 2) << err;
    EXPECT_NE(err.find("torvane-cli: setup load: 1A000002 not confirmed"), std::string::npos) << err;
    EXPECT_NE(err.find("1 of 3 devices failed"), std::string::npos) << err;
    const uint8_t groups[8] = {3, 3, 4, 4, 5, 5, 6, 6};
    for (uint32_t uid : {BASE_A, BASE_C}) {
        // The devices hold the values, and their status as the tool decoded it shows them.
        const SimDevice *s = sim_device(uid);
        EXPECT_EQ(s->address, 9);
        EXPECT_EQ(s->autoreset, 1);
        EXPECT_EQ(s->fpmutetime, 2);
        EXPECT_EQ(memcmp(s->groups, groups, sizeof groups), 0);
        const Device *d = getDevUID(uid);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->address, 9);
        EXPECT_EQ(d->fpmutetime, 2);
        EXPECT_EQ(memcmp(d->groups, groups, sizeof groups), 0);
    }
    EXPECT_EQ(sim_device(BASE_B)->address, 1);
    // Ten sendings to the silent one, as the window's setup makes.
    EXPECT_EQ(sim_device(BASE_B)->requests, 10u);
}

TEST_F(CliTest, SetupSavedFromOneDeviceLoadsIntoAnother)
{
    SimDevice *a = add(BASE_A);
    a->address = 12;
    a->autoreset = 1;
    memcpy(a->groups, "\x02\x02\x02\x07\x07\x00\x01\x01", 8);
    add(BASE_B);
    add(0x1A000010, SIM_BRAND_TIMBERVALE | SIM_KIND_TALD);
    sim_start();
    ASSERT_EQ(run({"setup", "save", "1A000001", path("a.dev")}), CLI_DONE) << err;
    EXPECT_EQ(out, "1A000001: setup saved to " + path("a.dev") + "\n");
    McSetupFile f;
    ASSERT_EQ(devfile_loadChecked(path("a.dev").c_str(), &f), 0);
    EXPECT_EQ(f.uid, BASE_A);
    EXPECT_EQ(f.address, 12);
    EXPECT_EQ(f.autoreset, 1);
    EXPECT_EQ(memcmp(f.groups, "\x02\x02\x02\x07\x07\x00\x01\x01", 8), 0);

    EXPECT_EQ(run({"setup", "load", path("a.dev"), "1A000002"}), CLI_DONE) << err;
    EXPECT_EQ(sim_device(BASE_B)->address, 12);
    EXPECT_EQ(memcmp(sim_device(BASE_B)->groups, "\x02\x02\x02\x07\x07\x00\x01\x01", 8), 0);

    // A console has no motor-controller setup: refused, nothing sent to it.
    EXPECT_EQ(run({"setup", "save", "1A000010", path("t.dev")}), CLI_FAILED);
    EXPECT_EQ(err, "torvane-cli: setup save: 1A000010 has no motor-controller setup\n");
    EXPECT_EQ(run({"setup", "load", path("a.dev"), "1A000010"}), CLI_FAILED);
    EXPECT_EQ(err, "torvane-cli: setup load: 1A000010 has no motor-controller setup\n");
    EXPECT_EQ(sim_device(0x1A000010)->requests, 0u);
}

} // namespace
