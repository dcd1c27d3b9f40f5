// A whole firmware update against the simulated network, paced by reader passes every
// 14 ms of virtual time: file loading, the automaton, the receiver and the reader's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/state_reset.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "devices/devices.h"
#include "firmware/fileSenderAutomat.h"
#include "firmware/fsen_automat.h"
#include "firmware/fw_load.h"
#include "firmware/fw_outcome.h"
#include "link/packet_parser.h"
#include "tests/support/temp_folder.h"
#include "tests/support/sim_tool.h"

namespace {

using namespace simtest;

constexpr uint32_t BASE = 0x1A000001, TALD = 0x1A000010;
constexpr int64_t PASS_NS = 14000000;

Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>((i * 31) ^ (i >> 8));
    return b;
}

class FirmwareSim : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        state_resetAll();
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        closeDevice();
        console += testing::internal::GetCapturedStdout();
        // The failures were printed in there, at the end of a long log.
        if (HasFailure())
            fprintf(stderr, "%s", console.substr(console.size() > 6000 ? console.size() - 6000 : 0).c_str());
        state_resetAll();
        SimTest::TearDown();
    }
    // The target device alone: once it is in its bootloader the line is quiet but for the
    // update, so every pass count is exact.
    void network() { add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE); }
    void startTool()
    {
        sim_start();
        ASSERT_EQ(openDevice(0), 0);
        pass();
        passes = 0;
    }
    // Writes a firmware file and loads it: 1 when the transfer started.
    int load(const std::string &header, const Bytes &image)
    {
        path = tmp.file("base.fwb");
        std::ofstream out(path, std::ios::binary);
        out << header;
        out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
        out.close();
        return fw_load(path.c_str());
    }
    // One reader pass; the next one starts 14 ms after this one started.
    void pass()
    {
        int64_t next = platform_nowNs() + PASS_NS;
        cableReader();
        int64_t now = platform_nowNs();
        if (now < next)
            platform_advanceNs(next - now);
        passes++;
    }
    // Passes until the update ended (at most `limit`), the wait for the devices to report
    // back included; the number of passes until the transfer ended (the wire's part).
    int runUpdate(int limit = 200000)
    {
        int ended = 0;
        while (thrTrans && passes < limit) {
            pass();
            if (!ended && (fwout_waiting() || !thrTrans))
                ended = passes;
        }
        return ended ? ended : passes;
    }
    // The message starts with `head` and names the device's outcome after it.
    static void expectMessage(const std::string &head, const char *device = nullptr)
    {
        std::string shown = message;
        EXPECT_EQ(shown.rfind(head, 0), 0u) << shown;
        if (device) {
            EXPECT_NE(shown.find(device, head.size()), std::string::npos) << shown;
        }
    }
    Bytes imageOf(uint32_t uid)
    {
        uint32_t length = 0;
        const uint8_t *p = sim_deviceImage(uid, &length);
        return p ? Bytes(p, p + length) : Bytes();
    }
    std::string output()
    {
        console += testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return console;
    }

    TempFolder tmp{"fwsim"};
    std::string path, console;
    int passes = 0;
};

struct Addressing {
    const char *name;
    uint32_t selected;
    const char *firstRequest;
};

class HealthySimUpdate : public FirmwareSim, public testing::WithParamInterface<Addressing> {};

// One pass starts the automaton, one sends the reboot request, one takes "Boot"; each of
// the 1024 frames takes two (send, take the acknowledgement); then frame 1024, past the
// image, is answered "END", taken on the next pass, and the pass after reports: 2054.
TEST_P(HealthySimUpdate, SixtyFourKiBArriveByteExact)
{
    network();
    startTool();
    selected_dev = GetParam().selected;
    Bytes image = pattern(65536);
    ASSERT_EQ(load("Torvane test image\nTarget: BASE\nDATA:\n", image), 1);
    EXPECT_EQ(pStatusTop, 1024);
    EXPECT_EQ(runUpdate(), 2054);
    EXPECT_EQ(thrTrans, 0);
    EXPECT_EQ(msgType, 1);
    EXPECT_STREQ(message, "\nUpdate done.\n\n");
    EXPECT_EQ(imageOf(BASE), image);
    EXPECT_EQ(sim_device(BASE)->updates, 1u);
    EXPECT_EQ(pStatusSt, 1024);
    std::string out = output();
    EXPECT_NE(out.find(GetParam().firstRequest), std::string::npos);
    EXPECT_NE(out.find("packet 1023/1023 filesize 64 (1)\n"), std::string::npos);
    EXPECT_NE(out.find("boot: END\n"), std::string::npos);
    EXPECT_NE(out.find("\nUpdate done.\n\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    FirmwareSim, HealthySimUpdate,
    testing::Values(Addressing{"SelectedUid", BASE, "Sending reboot packet UID=1A000001  msg= BASE\n"},
                    Addressing{"Broadcast", 0xFFFFFFFFu, "Sending reboot packet src=0000 dst=FFFF msg= BASE\n"}),
    [](const testing::TestParamInfo<Addressing> &i) { return i.param.name; });

// Another device keeps sending its status: where it meets an acknowledgement on the line
// both are lost and the frame goes out again after its pause. The other device, of
// another target, takes nothing.
TEST_F(FirmwareSim, BroadcastAmongOtherTrafficStillArrivesByteExact)
{
    network();
    add(TALD, SIM_BRAND_TIMBERVALE | SIM_KIND_TALD);
    startTool();
    Bytes image = pattern(65536);
    ASSERT_EQ(load("Target: BASE\nDATA:\n", image), 1);
    int took = runUpdate();
    EXPECT_EQ(msgType, 1);
    EXPECT_EQ(imageOf(BASE), image);
    EXPECT_EQ(sim_device(TALD)->updates, 0u);
    EXPECT_EQ(imageOf(TALD), Bytes());
    // Each lost acknowledgement costs one resend pause.
    EXPECT_EQ((took - 2054) % 31, 0);
}

TEST_F(FirmwareSim, NoBootloaderAnswerGivesUpAfterElevenRequests)
{
    network();
    sim_device(BASE)->answers = 0;
    startTool();
    selected_dev = BASE;
    ASSERT_EQ(load("Target: BASE\nDATA:\n", pattern(1000)), 1);
    // Requests on passes 2, 17, ... 152; the eleventh ends it.
    EXPECT_EQ(runUpdate(), 152);
    EXPECT_EQ(sim_device(BASE)->requests, 11u);
    std::string out = output();
    EXPECT_NE(out.find("Cannot reboot\n"), std::string::npos);
    // The automaton's own message stays: the reader adds none.
    EXPECT_EQ(msgType, -1);
    expectMessage("Cannot start BOOTLOADER in device.\n BASE",
                  "\n1A000001: not updated: its bootloader never answered");
    EXPECT_EQ(thrTrans, 0);
}

TEST_F(FirmwareSim, WrongTargetIsNotAnswered)
{
    network();
    startTool();
    ASSERT_EQ(load("Target: TALONE\nDATA:\n", pattern(1000)), 1);
    EXPECT_EQ(runUpdate(), 152);
    EXPECT_STREQ(message, "Cannot start BOOTLOADER in device.\n TALONE");
    EXPECT_EQ(sim_device(BASE)->updates, 0u);
}

TEST_F(FirmwareSim, EmptyImageFailsAfterTheReboot)
{
    network();
    startTool();
    ASSERT_EQ(load("Target: BASE\nDATA:\n", Bytes()), 1);
    EXPECT_EQ(runUpdate(), 5);
    EXPECT_EQ(msgType, -1);
    expectMessage("Update error:\n" + path, ": not back after the update (left in its bootloader?)");
    EXPECT_TRUE(sim_device(BASE)->inBootloader);
}

TEST_F(FirmwareSim, PgmerrStopsTheUpdateAfterItsBound)
{
    network();
    sim_device(BASE)->pgmerrFrame = 5;
    startTool();
    ASSERT_EQ(load("Target: BASE\nDATA:\n", pattern(65536)), 1);
    // Frame 5 goes out on pass 14; the automaton then waits FSEN_ANSWER_WAIT_STEPS
    // passes, gives up on the next and reports on the one after.
    EXPECT_EQ(runUpdate(), 14 + FSEN_ANSWER_WAIT_STEPS + 2);
    EXPECT_EQ(msgType, -1);
    expectMessage("Update error:\n" + path +
                      "\nThe bootloader reported a programming error (PGMERR) for 3131 steps.",
                  ": not back after the update (left in its bootloader?)");
    EXPECT_NE(output().find("boot: PGMERR\n"), std::string::npos);
}

struct FaultyBoot {
    const char *name;
    const char *bootAnswer;  // answer to the reboot request
    const char *dataAnswer;  // answer to every data frame ("": the usual)
    uint8_t dataSilent;
    int passes;
    const char *why;         // what the error message adds to the file path
    const char *log;         // a console line of the fault
};

void PrintTo(const FaultyBoot &c, std::ostream *os)
{
    *os << c.name;
}

class FaultyBootloader : public FirmwareSim, public testing::WithParamInterface<FaultyBoot> {};

// Each fault ends the update with its bounded error, at a pass count that follows from the
// automaton's bounds: reboot request on pass 2, its answer taken on pass 3, the first data
// frame on pass 4; the error is reported one pass after the automaton gives up.
TEST_P(FaultyBootloader, UpdateEndsWithItsBoundedError)
{
    const FaultyBoot &c = GetParam();
    network();
    SimDevice *d = sim_device(BASE);
    strcpy(d->bootAnswer, c.bootAnswer);
    strcpy(d->dataAnswer, c.dataAnswer);
    d->dataSilent = c.dataSilent;
    startTool();
    selected_dev = BASE;
    ASSERT_EQ(load("Target: BASE\nDATA:\n", pattern(1000)), 1);
    EXPECT_EQ(runUpdate(), c.passes);
    EXPECT_EQ(thrTrans, 0);
    EXPECT_EQ(msgType, -1);
    expectMessage("Update error:\n" + path + c.why);
    EXPECT_EQ(sim_device(BASE)->updates, 0u);
    const std::string out = output();
    EXPECT_NE(out.find(c.log), std::string::npos);
    EXPECT_EQ(out.find("Sending reboot packet"), out.rfind("Sending reboot packet"));
}

INSTANTIATE_TEST_SUITE_P(
    FirmwareSim, FaultyBootloader,
    testing::Values(
        // Frame 0 goes out every 31 passes until its bound of sends.
        FaultyBoot{"SilentAfterBoot", "Boot", "", 1, 3 + FSEN_BOOT_SENDS * (FSEN_DATA_PAUSE + 1) + 2,
                   "\nThe bootloader acknowledged none of 101 sends of the first data frame.",
                   "Bootloader acknowledged none of 101 sends of frame 0.\n"},
        // No further request; the reboot phase's budget starts after the request's pause.
        FaultyBoot{"NonsenseToTheRebootRequest", "Hello", "", 0, 2 + FSEN_REBOOT_PAUSE + FSEN_WAIT_STEPS, "",
                   "boot: unrecognized answ.: Hello\n"},
        FaultyBoot{"UpperCaseBoot", "BOOT", "", 0, 2 + FSEN_REBOOT_PAUSE + FSEN_WAIT_STEPS, "",
                   "boot: unrecognized answ.: BOOT\n"},
        FaultyBoot{"ShortBoot", "Boo", "", 0, 2 + FSEN_REBOOT_PAUSE + FSEN_WAIT_STEPS, "",
                   "boot: unrecognized answ.: Boo\n"},
        // The answer to frame 0 is taken on pass 5; the wait is bounded from there.
        FaultyBoot{"NonsenseToDataFrames", "Boot", "WHAT?", 0, 4 + FSEN_ANSWER_WAIT_STEPS + 2,
                   "\nThe bootloader's answers were not recognized for 3131 steps.",
                   "boot: unrecognized answ.: WHAT?\n"}),
    [](const testing::TestParamInfo<FaultyBoot> &i) { return std::string(i.param.name); });

struct TargetCase {
    const char *name;
    const char *header;
    uint8_t exact;     // the device compares byte for byte
    uint32_t selected; // the selected device: a link request, or none: the broadcast frame
    bool done;
};

void PrintTo(const TargetCase &c, std::ostream *os)
{
    *os << c.name;
}

class TargetText : public FirmwareSim, public testing::WithParamInterface<TargetCase> {};

// A device that knows its target as " BASE\r", the text of a "Target: BASE" line with a
// CR LF end. The strict one starts only when the tool sends that text unchanged; one
// that strips the space or the carriage return is refused, as is a file without them.
TEST_P(TargetText, StrictBootloaderStartsOnlyOnTheUnchangedText)
{
    const TargetCase &c = GetParam();
    network();
    SimDevice *d = sim_device(BASE);
    strcpy(d->target, " BASE\r");
    d->targetExact = c.exact;
    d->fwSize = 1024;
    startTool();
    selected_dev = c.selected;
    const Bytes image = pattern(1024);
    ASSERT_EQ(load(c.header + std::string("DATA:\n"), image), 1);
    if (c.done) {
        // Start, request, "Boot"; two passes a frame for 16 frames; "END" and the report.
        EXPECT_EQ(runUpdate(), 3 + 16 * 2 + 3);
        EXPECT_STREQ(message, "\nUpdate done.\n\n");
        EXPECT_EQ(imageOf(BASE), image);
    } else {
        EXPECT_EQ(runUpdate(), 152);
        EXPECT_EQ(msgType, -1);
        EXPECT_EQ(std::string(message).rfind("Cannot start BOOTLOADER in device.\n", 0), 0u) << message;
        EXPECT_FALSE(d->inBootloader);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FirmwareSim, TargetText,
    testing::Values(TargetCase{"StrictCrLfToUid", "Target: BASE\r\n", 1, BASE, true},
                    TargetCase{"StrictCrLfBroadcast", "Target: BASE\r\n", 1, 0xFFFFFFFFu, true},
                    TargetCase{"StrictWithoutCarriageReturn", "Target: BASE\n", 1, BASE, false},
                    TargetCase{"StrictWithoutLeadingSpace", "Target:BASE\r\n", 1, BASE, false},
                    TargetCase{"StrictWithTwoSpaces", "Target:  BASE\r\n", 1, 0xFFFFFFFFu, false},
                    TargetCase{"TolerantWithoutCarriageReturn", "Target: BASE\n", 0, BASE, true},
                    TargetCase{"TolerantCrLfBroadcast", "Target: BASE\r\n", 0, 0xFFFFFFFFu, true}),
    [](const testing::TestParamInfo<TargetCase> &i) { return std::string(i.param.name); });

TEST_F(FirmwareSim, PulledCablePausesTheUpdateAndItResumes)
{
    network();
    // Pulled 5 s into the data phase, plugged back 3 s later.
    sim_pullCable(5000, 8000);
    startTool();
    selected_dev = BASE;
    Bytes image = pattern(65536);
    ASSERT_EQ(load("Target: BASE\nDATA:\n", image), 1);
    int32_t progressAtPull = -1, lowestAfter = INT32_MAX;
    bool wasPulled = false, movedWhilePulled = false;
    while (thrTrans && passes < 20000) {
        pass();
        if (sim_cablePulled()) {
            if (!wasPulled)
                progressAtPull = pStatusSt;
            wasPulled = true;
            movedWhilePulled |= pStatusSt != progressAtPull;
        } else if (wasPulled) {
            lowestAfter = std::min(lowestAfter, pStatusSt);
        }
    }
    EXPECT_GT(progressAtPull, 100);
    EXPECT_FALSE(movedWhilePulled);
    // It goes on from the frame it stopped at, not from the start.
    EXPECT_EQ(lowestAfter, progressAtPull);
    EXPECT_EQ(msgType, 1);
    EXPECT_STREQ(message, "\nUpdate done.\n\n");
    EXPECT_EQ(imageOf(BASE), image);
    std::string out = output();
    EXPECT_NE(out.find("Cable event:-1\n"), std::string::npos);
    EXPECT_EQ(out.find("Sending reboot packet"), out.rfind("Sending reboot packet"));
    // No step while the cable was away: the update took the healthy count plus the passes
    // without a cable, plus at most one resend pause for a frame lost in the pull.
    int away = 3000 / 14;
    EXPECT_GE(passes, 2054 + away - 2);
    EXPECT_LE(passes, 2054 + away + 2 + 31 + 2);
}

TEST_F(FirmwareSim, DamagedAndLostFramesAreResentUntilTheImageIsWhole)
{
    network();
    sim_device(BASE)->drop = 0.02;
    sim_device(BASE)->corrupt = 0.0005;
    startTool();
    selected_dev = BASE;
    Bytes image = pattern(16384);
    sim_device(BASE)->fwSize = 16384;
    ASSERT_EQ(load("Target: BASE\nDATA:\n", image), 1);
    runUpdate();
    EXPECT_EQ(msgType, 1);
    EXPECT_EQ(imageOf(BASE), image);
    EXPECT_GT(passes, 2 * 256 + 6);
}

// ---- The outcome: what the devices report after the transfer ---------------------------

class UpdateOutcome : public FirmwareSim {
protected:
    // A motor controller whose bootloader takes `image` bytes and then runs firmware 4.4.
    SimDevice *base(uint32_t uid, uint32_t image = 4096)
    {
        SimDevice *d = add(uid, SIM_BRAND_QRB | SIM_KIND_BASE);
        d->newVer = SimVersion{2, {4, 4, 0}};
        d->fwSize = image;
        return d;
    }
    std::string lineOf(int i)
    {
        const FwOutDevice *d = fwout_device(i);
        if (!d)
            return "(none)";
        char who[32], text[200];
        fwout_who(d, who, sizeof who);
        fwout_describe(d, text, sizeof text);
        return std::string(who) + ": " + text;
    }
};

// Two bootloaders take the broadcast, a third goes silent after "Boot": the transfer ends
// with "END", but only the two that report status again count as updated.
TEST_F(UpdateOutcome, BroadcastNamesTheDeviceLeftInItsBootloader)
{
    base(BASE);
    base(BASE + 1);
    base(BASE + 2)->dataSilent = 1;
    startTool();
    for (int i = 0; i < 100; i++)
        pass();   // the table holds the rig before the update
    ASSERT_EQ(load("Target: BASE\nDATA:\n", pattern(4096)), 1);
    runUpdate();
    ASSERT_EQ(fwout_count(), 3);
    EXPECT_EQ(lineOf(0), "1A000001: updated, firmware 4.4, 4096 bytes");
    EXPECT_EQ(lineOf(1), "1A000002: updated, firmware 4.4, 4096 bytes");
    EXPECT_EQ(lineOf(2), "1A000003: not back after the update (left in its bootloader?)");
    EXPECT_EQ(fwout_device(2)->version.count, 0) << "no version from a device that did not report";
    EXPECT_EQ(fwout_device(0)->version.count, 2);
    EXPECT_NE(std::string(message).find("1A000003: not back"), std::string::npos) << message;
    EXPECT_TRUE(sim_device(BASE + 2)->inBootloader);
    EXPECT_NE(output().find("Update: 1A000003: not back after the update"), std::string::npos);
}

// The bootloader ends the transfer after 1024 of the image's 65536 bytes: not success.
TEST_F(UpdateOutcome, EarlyEndNamesTheBytesTakenAndFails)
{
    base(BASE, 1024);
    startTool();
    selected_dev = BASE;
    ASSERT_EQ(load("Target: BASE\nDATA:\n", pattern(65536)), 1);
    runUpdate();
    ASSERT_EQ(fwout_count(), 1);
    EXPECT_EQ(fwout_device(0)->result, FWOUT_EARLY_END);
    EXPECT_EQ(fwout_takenBytes(fwout_device(0)), 1024);
    EXPECT_EQ(lineOf(0), "1A000001: ended the transfer after 1024 of 65536 bytes, back with firmware 4.4");
    EXPECT_EQ(msgType, -1);
    EXPECT_NE(std::string(message).find("ended the transfer after 1024 of 65536 bytes"),
              std::string::npos) << message;
}

// 867 bytes of image, a bootloader that wants 64 KiB: zeros follow the image until "END".
// That is how the update works, and it is success, but it is said in numbers, and the
// progress counts on past the image instead of sitting at its end.
TEST_F(UpdateOutcome, ZeroFillIsCountedAndSaid)
{
    base(BASE, 65536);
    startTool();
    selected_dev = BASE;
    ASSERT_EQ(load("Target: BASE\nDATA:\n", pattern(867)), 1);
    EXPECT_EQ(pStatusTop, 14) << "the partial last frame counts";
    runUpdate();
    EXPECT_EQ(pStatusSt, 1024);
    ASSERT_EQ(fwout_count(), 1);
    EXPECT_EQ(fwout_device(0)->result, FWOUT_UPDATED);
    EXPECT_EQ(lineOf(0), "1A000001: updated, firmware 4.4, 867 bytes of image and 64669 bytes of "
                         "zero fill the device asked for");
    EXPECT_EQ(msgType, 1);
    EXPECT_EQ(std::string(message).rfind("\nUpdate done.\n\n", 0), 0u) << message;
    EXPECT_NE(std::string(message).find("64669 bytes of zero fill"), std::string::npos) << message;
    std::string out = output();
    size_t fill = out.find("Zero fill: the image's 867 bytes are sent");
    ASSERT_NE(fill, std::string::npos);
    EXPECT_EQ(out.find("Zero fill:", fill + 1), std::string::npos) << "said once";
    // Frame 14, the first past the image, asks for "END"; its acknowledgement starts the fill.
    EXPECT_LT(out.find("packet 14/"), fill);
    EXPECT_GT(out.find("packet 15/"), fill);
}

// A healthy update still ends with the plain message; the wait for the device to come back
// adds no frame to the wire.
TEST_F(UpdateOutcome, DeviceBackGivesThePlainMessageAndItsVersion)
{
    base(BASE);
    startTool();
    selected_dev = BASE;
    ASSERT_EQ(load("Target: BASE\nDATA:\n", pattern(4096)), 1);
    uint32_t sentBefore = 0;
    while (thrTrans && !fwout_waiting())
        pass();
    sentBefore = sim_device(BASE)->requests;
    runUpdate();
    EXPECT_STREQ(message, "\nUpdate done.\n\n");
    EXPECT_EQ(lineOf(0), "1A000001: updated, firmware 4.4, 4096 bytes");
    EXPECT_EQ(sim_device(BASE)->requests, sentBefore);
}

} // namespace
