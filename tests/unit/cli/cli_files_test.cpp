// torvane-cli with files: a firmware update to a simulated device (whole, and stopped by
// Ctrl-C halfway), and device setup files saved and loaded to several devices.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

#include "firmware/fw_state.h"
#include "cable/reader.h"
#include "devices/devices.h"
#include "tests/support/cli_fixture.h"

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
    // One reason for the failure, the command line's own.
    EXPECT_EQ(err.substr(err.find("torvane-cli:")), "torvane-cli: update-fw: no bootloader answered the reboot request for target "
                   "NOT-THIS-ONE to 1A000001 after 11 requests (2.2 s); 1A000001 is a base, the "
                   "file is for NOT-THIS-ONE\n");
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
    const std::string saved = tmp.read("a.dev");
    for (const char *line : {"\nuid = 1A000001\n", "\nchannels   = 8\n", "\nautoreset  = 1\n",
                             "\naddress    = 12\n", "\ngroups     = 2 2 2 7 7 0 1 1\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << saved;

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

// A .dev file with a typo or a value out of range is refused whole: one line naming the
// file, the line, the key and the reason, exit 2, and nothing sent to any device.
TEST_F(CliTest, SetupLoadChecksEveryValueAndDeviceBeforeSendingAnything)
{
    struct Case {
        std::string body; // of [DEV_MC], from line 2 on
        std::string refusal;
    } cases[] = {
        {"address = seven\n", "2: address = \"seven\": not a number"},
        {"channels = 8\ngroups = 5 6 x 8 9 10 11 12\n",
         "3: groups = \"5 6 x 8 9 10 11 12\": entry 3, \"x\", is not a number"},
        {"address = 9\ngroups = 99 -1 x\n",
         "3: groups = \"99 -1 x\": entry 1, 99, is outside 0 to 24"},
        {"address = 9\ngroups = 3 -1\n", "3: groups = \"3 -1\": entry 2, -1, is outside 0 to 24"},
        {"autoreset = 7\n", "2: autoreset = \"7\": outside 0 to 1"},
        {"fpmutetime = 3.9\n", "2: fpmutetime = \"3.9\": not a number"},
        {"address = 9\nfpmutetime = 1\naddress = 10\n",
         "4: address = \"10\": given twice (first on line 2)"},
        {"channels = 4\ngroups = 1 1 1 1 1\n",
         "3: groups: 5 entries, but the file has channels = 4"},
        // Both devices have 8 channels; the second device of the next case has 4.
        {"address = 9\ngroups = 1 2 3 4 5 6 7 8 9\n",
         "3: groups: 9 entries, but 1A000001 has 8 channels"},
        {"address = 9\ngroups = 1 2 3 4 5 6 7 8\n",
         "3: groups: 8 entries, but 1A000002 has 4 channels"},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        sim_reset();
        state_resetAll();
        add(BASE_A);
        if (++i == static_cast<int>(std::size(cases)))
            add(BASE_B)->channCount = 5;
        else
            add(BASE_B);
        sim_start();
        write("rig.dev", "[DEV_MC]\n" + c.body);
        EXPECT_EQ(run({"setup", "load", path("rig.dev"), "1A000001", "1A000002"}), CLI_USAGE);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "torvane-cli: " + path("rig.dev") + ":" + c.refusal + "\n");
        for (uint32_t uid : {BASE_A, BASE_B}) {
            const SimDevice *s = sim_device(uid);
            EXPECT_EQ(s->requests, 0u) << std::hex << uid;
            EXPECT_EQ(s->address, 1);
            EXPECT_EQ(s->groups[0], 1);
        }
    }
}

// A groups line longer than inih takes in one piece (63 channels) goes out and comes back
// whole.
TEST_F(CliTest, SetupOfSixtyThreeChannelsRoundTrips)
{
    SimDevice *d = add(BASE_A);
    d->channCount = 64;
    for (int c = 1; c < 64; c++)
        d->chann[c] = d->chann[1];
    uint8_t groups[63];
    for (int g = 0; g < 63; g++)
        groups[g] = static_cast<uint8_t>(24 - g % 5);
    memcpy(d->groups, groups, sizeof groups);
    sim_start();
    ASSERT_EQ(run({"setup", "save", "1A000001", path("big.dev")}), CLI_DONE) << err;
    EXPECT_NE(tmp.read("big.dev").find("\nchannels   = 63\n"), std::string::npos);
    // The device's groups change; the file brings them back.
    memset(sim_device(BASE_A)->groups, 1, sizeof groups);
    ASSERT_EQ(run({"setup", "load", path("big.dev"), "1A000001"}), CLI_DONE) << err;
    EXPECT_EQ(memcmp(sim_device(BASE_A)->groups, groups, sizeof groups), 0);
}

bool isKind(const std::string &path, mode_t kind)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// Saves replace regular files only; "-" is standard output.
TEST_F(CliTest, SetupSaveWritesRegularFilesOrStandardOutput)
{
    add(BASE_A);
    sim_start();
    ASSERT_EQ(mkfifo(path("fifo.dev").c_str(), 0644), 0);
    EXPECT_EQ(run({"setup", "save", "1A000001", path("fifo.dev")}), CLI_USAGE);
    EXPECT_EQ(err, "torvane-cli: " + path("fifo.dev") + ": a FIFO, not a regular file\n");
    EXPECT_TRUE(isKind(path("fifo.dev"), S_IFIFO));
    EXPECT_EQ(counting.opens, 0) << "refused before the cable is opened";

    ASSERT_EQ(mkdir(path("folder.dev").c_str(), 0755), 0);
    EXPECT_EQ(run({"setup", "save", "1A000001", path("folder.dev")}), CLI_USAGE);
    EXPECT_EQ(err, "torvane-cli: " + path("folder.dev") + ": Is a directory\n");
    EXPECT_TRUE(isKind(path("folder.dev"), S_IFDIR));

    ASSERT_EQ(symlink("/dev/null", path("null.dev").c_str()), 0);
    EXPECT_EQ(run({"setup", "save", "1A000001", path("null.dev")}), CLI_USAGE);
    EXPECT_EQ(err, "torvane-cli: " + path("null.dev") +
                       ": link to /dev/null: a device node, not a regular file\n");
    EXPECT_TRUE(isKind(path("null.dev"), S_IFLNK));

    // A link: its target takes the file, the link stays.
    write("kept/hoist.dev", "old\n");
    ASSERT_EQ(symlink("kept/hoist.dev", path("link.dev").c_str()), 0);
    ASSERT_EQ(run({"setup", "save", "1A000001", path("link.dev")}), CLI_DONE) << err;
    EXPECT_EQ(out, "1A000001: setup saved to " + path("link.dev") + "\n");
    EXPECT_TRUE(isKind(path("link.dev"), S_IFLNK));
    const std::string saved = tmp.read("kept/hoist.dev");
    EXPECT_NE(saved.find("\nuid = 1A000001\n"), std::string::npos) << saved;

    // Standard output: the file text alone. A file named "-" would land in the working
    // folder: run there.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(tmp.path());
    int status = run({"setup", "save", "1A000001", "-"});
    bool fileMade = std::filesystem::exists("-");
    std::filesystem::current_path(before);
    EXPECT_EQ(status, CLI_DONE) << err;
    EXPECT_FALSE(fileMade);
    EXPECT_EQ(out, saved);
    EXPECT_EQ(err.find("saved"), std::string::npos) << err;
}

} // namespace
