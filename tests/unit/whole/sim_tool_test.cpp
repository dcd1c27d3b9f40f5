// The tool against the simulated network: its cable link, receiver and status decoder
// fill the device table with what the devices were configured with, and its commands
// and answer parsers take the devices' answers.
#include "app/message.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "commands/app_eboard.h"
#include "commands/app_exchange.h"
#include "commands/app_genUid.h"
#include "commands/app_identify.h"
#include "commands/app_learn.h"
#include "commands/app_setup.h"
#include "commands/app_testRele.h"
#include "commands/setup_records.h"
#include "devices/devices.h"
#include "firmware/fw_state.h"
#include "app/state_reset.h"
#include "firmware/fileSenderAutomat.h"
#include "firmware/fsen_automat.h"
#include "firmware/fw_load.h"
#include "link/packet_parser.h"
#include "link/packet_structures.h"
#include "tests/support/sim_tool.h"

namespace {

using namespace simtest;

// The four device UIDs of the test network. The tests look devices up by these values both in the
// simulator (sim_device) and in the tool's table (getDevUID).
constexpr uint32_t BASE = 0x1A000001, TALD = 0x1A000010, ZEM = 0x1A000030, HAND = 0x1A000040;

// Each test starts from reset tool state with stdout captured. The tool's console output can then
// be searched, as LateAndSilentDevices does, and is echoed only when a test fails.
class SimWithTool : public SimTest {
protected:
    std::string console;
    void SetUp() override
    {
        SimTest::SetUp();
        // Clears the tool's global state so devices, boot status or messages left by an earlier
        // test do not leak into this one.
        state_resetAll();
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        // The cable is closed before the capture ends, so anything printed while closing still
        // lands in `console`.
        closeDevice();
        console = testing::internal::GetCapturedStdout();
        if (HasFailure())
            fprintf(stderr, "%s", console.c_str()); // the failures were printed in there
        // Reset again after the cable is closed and before SimTest::TearDown, which runs last.
        state_resetAll();
        SimTest::TearDown();
    }
    // Network of one device of each settings family, without life, and the tool's cable.
    void network()
    {
        // BASE sets only entry 1 of boardChannels. The first test still expects entry 0 as 8, so
        // that value is not set here.
        SimDevice *b = add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
        b->boards = 1;
        b->boardChannels[1] = 4;
        b->extVer[0][0] = SimVersion{2, {2, 1, 0}};
        // The first test reads these back from the decoded status as pcm[2]=1, pcm[3]=4, the
        // little-endian word pcm[23] | pcm[24]<<8 = 253, and pcm[32]=5.
        b->pcm = SimPcm{1, {1, 4}, 1, {231, 229, 230}, 0x01, 253, 207, 5, 127, 99, 5, 0};
        b->error = 0x0008;
        b->subMode = 9;
        b->pickle = 1;
        const uint8_t groups[9] = {0, 1, 1, 2, 2, 3, 3, 4, 4};
        memcpy(b->groups, groups, 9);
        strcpy(b->name, "HOIST1");
        SimDevice *t = add(TALD, SIM_BRAND_TIMBERVALE | SIM_KIND_TALD);
        // TALD starts linked to BASE and ZEM. The link commands in EveryCommandIsConfirmed then
        // replace this list and later clear it.
        t->linkedCount = 2;
        t->linked[0] = BASE;
        t->linked[1] = ZEM;
        t->taldStatus = 3;
        t->taldStatusWord = 0x0102;
        t->verM128 = SimVersion{2, {4, 11, 0}};
        SimDevice *z = add(ZEM, SIM_BRAND_QRB | SIM_KIND_ZEM);
        // The first test expects all 24 multi entries as 1 except this one, so only entry 3 is
        // cleared.
        z->multi[3] = 0;
        SimDevice *h = add(HAND, SIM_BRAND_DURNFEL | SIM_KIND_TALONE);
        h->batt = 0x90;
        // The simulation starts only after every device is configured. openDevice(0) then opens
        // the tool's cable to it.
        sim_start();
        ASSERT_EQ(openDevice(0), 0);
    }
    // Reader passes for `ms` of virtual time.
    void listen(int ms)
    {
        // One reader pass per simulated millisecond, so listen(600) runs 600 passes.
        for (int i = 0; i < ms; i++) {
            cableReader();
            wait_us(1000);
        }
    }
};

TEST_F(SimWithTool, StatusPacketsFillTheDeviceTableWithTheConfiguredFields)
{
    network();
    // 600 ms lets each device's status packets reach the table before it is read.
    listen(600);
    for (int i = 0; i < sim_deviceCount(); i++) {
        const SimDevice &s = *sim_deviceAt(i);
        // A failing check names the device by its UID in hex.
        SCOPED_TRACE(testing::Message() << std::hex << s.uid);
        const Device *r = getDevUID(s.uid);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->devID, s.devID);
        EXPECT_EQ(r->mode, s.mode);
        EXPECT_EQ(r->subMode, s.subMode);
        EXPECT_EQ(r->error, s.error);
        // Asserted first, so the byte comparison below covers equal lengths.
        ASSERT_EQ(r->channCount, s.channCount);
        EXPECT_EQ(Bytes(r->chann, r->chann + r->channCount), Bytes(s.chann, s.chann + s.channCount));
        EXPECT_EQ(r->verM128.count, s.verM128.count);
        EXPECT_EQ(Bytes(r->verM128.num, r->verM128.num + 3), Bytes(s.verM128.n, s.verM128.n + 3));
        EXPECT_EQ(r->linkedCount, s.linkedCount);
        for (int k = 0; k < s.linkedCount; k++)
            EXPECT_EQ(r->linkedUids[k], s.linked[k]);
        // Zero means no device was counted as lost during the listening.
        EXPECT_EQ(r->lostCount, 0u);
    }
    const Device *b = getDevUID(BASE);
    EXPECT_EQ(b->boards, 1);
    EXPECT_EQ(b->extVer[0].verEM128.count, 2);
    EXPECT_EQ(b->extVer[0].verEM128.num[0], 2);
    EXPECT_EQ(Bytes(b->groups, b->groups + 9), (Bytes{0, 1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(Bytes(b->boardChannels, b->boardChannels + 6), (Bytes{8, 4, 0, 0, 0, 0}));
    // Address and fpmutetime are not set in network(), yet these values are expected in the table.
    EXPECT_EQ(b->address, 1);
    EXPECT_EQ(b->fpmutetime, 1);
    EXPECT_EQ(b->pickle, 1);
    EXPECT_EQ(std::string(b->name, strnlen(b->name, 9)), "HOIST1");
    // Only the bits in the mask must be set; all other bits are left unchecked.
    EXPECT_EQ(b->flags & 0x5F, 0x5F);
    EXPECT_EQ(b->flags2 & 0x02, 0x02);
    EXPECT_EQ(b->pcm[2], 1);
    EXPECT_EQ(b->pcm[3], 4);
    EXPECT_EQ(b->pcm[23] | b->pcm[24] << 8, 253);
    EXPECT_EQ(b->pcm[32], 5);
    const Device *t = getDevUID(TALD);
    // None of these TALD fields are set in network(), yet these values are expected in the table.
    EXPECT_EQ(t->backlight, 80);
    EXPECT_EQ(t->backlightOff, 60);
    EXPECT_EQ(t->bypassTime, 300);
    EXPECT_EQ(t->channelLimit, 16);
    EXPECT_EQ(t->taldStatus, 3);
    EXPECT_EQ(t->taldStatusWord, 0x0102);
    EXPECT_EQ(t->flags2 & 0x17, 0x17);
    const Device *z = getDevUID(ZEM);
    // All 24 entries are 1 except entry 3, which network() cleared.
    EXPECT_EQ(Bytes(z->multi, z->multi + 24), Bytes({1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    const Device *h = getDevUID(HAND);
    EXPECT_EQ(h->verHand.count, 2);
    EXPECT_EQ(h->batt, 0x90);
}

TEST_F(SimWithTool, EveryCommandIsConfirmed)
{
    network();
    listen(600);
    // Each command is expected to return 1 here, except app_learn, which is expected to give 8.
    EXPECT_EQ(app_identify(BASE), 1);
    EXPECT_EQ(sim_device(BASE)->identified, 1u);
    EXPECT_EQ(app_testRele(BASE), 1);
    EXPECT_EQ(app_learn(BASE), 8);

    // The simulator must take boards=2 and pickle=0. Both are checked directly on the simulated
    // device.
    McSetup mc{};
    mc.boards = 2;
    mc.boardChannels[0] = 8;
    mc.boardChannels[1] = 4;
    mc.boardChannels[2] = 4;
    mc.pickle = 0;
    EXPECT_EQ(app_eboard(BASE, &mc), 1);
    EXPECT_EQ(sim_device(BASE)->boards, 2);
    EXPECT_EQ(sim_device(BASE)->pickle, 0);

    McSetup setup{};
    memcpy(setup.groups, "\x05\x05\x06\x06\x07\x07\x08\x08\x09", 9);
    setup.autoreset = 1;
    setup.address = 20;
    setup.fpmutetime = 2;
    setup.pickle = 0;
    strcpy(setup.name, "NEWNAME");
    listen(300);
    EXPECT_EQ(app_setup(BASE, &setup), 1);
    // Read from the table right after app_setup, with no listen in between.
    EXPECT_EQ(getDevUID(BASE)->address, 20);
    EXPECT_EQ(std::string(getDevUID(BASE)->name), "NEWNAME");

    TaldSetup ts{};
    ts.backlight = 30;
    ts.backlightOff = 10;
    ts.bypassTime = 600;
    ts.channelLimit = 8;
    strcpy(ts.name, "DESK");
    // The TALD fields are checked only after listen(300), so they reach the table through the
    // device's status.
    EXPECT_EQ(app_setupTALD(TALD, &ts), 1);
    listen(300);
    EXPECT_EQ(getDevUID(TALD)->bypassTime, 600);
    EXPECT_EQ(getDevUID(TALD)->channelLimit, 8);

    // The list ends at 0. With 1 the test expects two links, ZEM then HAND; with 0 and nullptr it
    // expects the link count to drop to 0.
    const uint32_t list[3] = {ZEM, HAND, 0};
    EXPECT_EQ(app_setup_link(TALD, 1, list), 1);
    listen(300);
    EXPECT_EQ(getDevUID(TALD)->linkedCount, 2);
    EXPECT_EQ(getDevUID(TALD)->linkedUids[1], HAND);
    EXPECT_EQ(app_setup_link(TALD, 0, nullptr), 1);
    listen(300);
    EXPECT_EQ(getDevUID(TALD)->linkedCount, 0);

    // 64 enable bytes with only index 1 set; afterwards multi[0] is expected as 0 and multi[1] as
    // 1.
    uint8_t enables[64] = {0};
    enables[1] = 1;
    EXPECT_EQ(app_setup_zemGroup(ZEM, enables, sizeof enables), 1);
    listen(300);
    EXPECT_EQ(getDevUID(ZEM)->multi[0], 0);
    EXPECT_EQ(getDevUID(ZEM)->multi[1], 1);

    EXPECT_EQ(app_sendProprietary(HAND, 0x40), 1);
    // The first value, 250, is expected as the simulator's pcm.max230. The third, 4, is expected
    // in the table as pcm[27].
    PcmSetup p{250, 200, 4, 120, 100, 3};
    EXPECT_EQ(app_sendPCMSetup(BASE, &p), 1);
    EXPECT_EQ(sim_device(BASE)->pcm.max230, 250);
    EXPECT_EQ(app_sendPCMCal(BASE), 1);
    EXPECT_EQ(sim_device(BASE)->pcm.calibrations, 1u);
    listen(300);
    EXPECT_EQ(getDevUID(HAND)->devID, 0x43);
    EXPECT_EQ(getDevUID(BASE)->pcm[27], 4);

    // ZEM moves to a new UID. Emptying the table means only entries rebuilt from later status
    // packets count, so the old UID must be gone and the new one present.
    EXPECT_EQ(app_genUid(ZEM, 0x35654201), 1);
    dev_removeAll();
    listen(300);
    EXPECT_EQ(getDevUID(ZEM), nullptr);
    EXPECT_NE(getDevUID(0x35654201), nullptr);
}

TEST_F(SimWithTool, LateAndSilentDevices)
{
    network();
    // Identify prints a repeat counter on each try. The test expects lines for 4 and 3 but none
    // for 2, so the answer is taken on the try that prints 3.
    sim_device(BASE)->answerFrom = 3;
    listen(600);
    EXPECT_EQ(app_identify(BASE), 1);
    // This ends the fixture's capture, so capture is started again for TearDown to end.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("identify repeat = 4 (1A000001)\n"), std::string::npos);
    EXPECT_NE(out.find("identify repeat = 3 (1A000001)\n"), std::string::npos);
    EXPECT_EQ(out.find("identify repeat = 2"), std::string::npos);
    testing::internal::CaptureStdout();

    // A device that never answers is still seen to take its setup in its status.
    sim_device(BASE)->answers = 0;
    // Groups, fpmutetime, pickle and name repeat the current values; only the address differs.
    McSetup setup{};
    memcpy(setup.groups, getDevUID(BASE)->groups, 9);
    setup.address = 5;
    setup.fpmutetime = 1;
    setup.pickle = 1;
    strcpy(setup.name, "HOIST1");
    EXPECT_EQ(app_setup(BASE, &setup), 1);
    // With answers off, the relay test is expected to return 0.
    EXPECT_EQ(app_testRele(BASE), 0);
}

TEST_F(SimWithTool, BootloaderAnswersReachTheToolsParser)
{
    network();
    // The same target name is carried at the end of the reboot request below.
    strcpy(sim_device(BASE)->target, "HOIST-M128");
    sim_device(BASE)->fwSize = 128;
    sim_device(BASE)->newVer = SimVersion{2, {4, 4, 0}};
    listen(100);
    // Like the firmware automaton, repeat each frame until its answer is in: a frame sent
    // while a device is talking cuts that device's frame, and the receiver may lose the
    // answer with it.
    uint8_t packet[274];
    const uint8_t reboot[] = {3, 0xF0, 10, 'H', 'O', 'I', 'S', 'T', '-', 'M', '1', '2', '8'};
    app_buildRequest(packet, BASE, reboot, sizeof reboot);
    // Up to five tries, 20 ms of reader passes each, stopping once bootStatus turns to
    // BOOT_STATUS_BOOT.
    for (int i = 0; i < 5 && bootStatus != BOOT_STATUS_BOOT; i++) {
        ASSERT_GT(cable_sendPacket(packet), 0);
        listen(20);
    }
    EXPECT_EQ(bootStatus, BOOT_STATUS_BOOT);
    uint8_t image[64] = {0};
    for (uint16_t n = 0; n < 3; n++) {
        // Frames 0 and 1 are expected to leave bootStatus at their own number; frame 2 to leave
        // BOOT_STATUS_END.
        const uint32_t expected = n < 2 ? n : static_cast<uint32_t>(BOOT_STATUS_END);
        Bytes f = bootFrame(0xFE, n, image, 64);
        for (int i = 0; i < 5 && bootStatus != expected; i++) {
            // Each frame holds 64 zero bytes of image and is sent as 76 bytes.
            ASSERT_EQ(sendData(f.data(), 76), 76);
            listen(20);
        }
        EXPECT_EQ(bootStatus, expected) << "frame " << n;
    }
    listen(400);
    // After 400 ms the status should report num[1] = 4, taken from newVer.
    EXPECT_EQ(getDevUID(BASE)->verM128.num[1], 4);
}

TEST_F(SimWithTool, DemoNetworkOpensAndFillsTheTable)
{
    const CableBackend *b = sim_backend(nullptr);
    ASSERT_NE(b, nullptr);
    // The simulator's backend is selected before openDevice, so the open reaches the simulated
    // network.
    platform_cableUse(b);
    ASSERT_EQ(openDevice(0), 0);
    EXPECT_STREQ(getOpenedSerial(), "SIM00001");
    EXPECT_STREQ(getOpenedDesciption(), "Simulated network");
    listen(1000);
    int present = 0;
    // Counts table entries up to the first zero UID, at most DEV_MAX.
    for (const Device *d = getDevicesArray(); present < DEV_MAX && d[present].uid; )
        present++;
    EXPECT_EQ(present, sim_deviceCount());
}

// The sample firmware next to the sources.
std::string demoFirmware()
{
    // TORVANE_SOURCE_DIR is a compile-time string; the path is built from it.
    return std::string(TORVANE_SOURCE_DIR) + "/examples/demo-base.fwb";
}

TEST_F(SimWithTool, FirmwareUpdateOfTheDemoMotorControllerIsByteExact)
{
    sim_loadDemo();
    ASSERT_EQ(openDevice(0), 0);
    listen(500);
    // fw_load sends the image to the device named in selected_dev.
    selected_dev = BASE;
    ASSERT_EQ(fw_load(demoFirmware().c_str()), 1) << demoFirmware();
    ASSERT_EQ(fw_size, 64 * 1024);
    int passes = 0;
    // Reader passes in 14 ms steps until thrTrans drops to 0, capped at 20000 passes, which is 280
    // s.
    while (thrTrans && passes < 20000) {
        cableReader();
        wait_us(14000);
        passes++;
    }
    EXPECT_EQ(thrTrans, 0);
    EXPECT_EQ(msgType, 1);
    EXPECT_STREQ(message, "\nUpdate done.\n\n");
    uint32_t length = 0;
    // The device's stored image must match fw_data byte for byte, over fw_size bytes.
    const uint8_t *image = sim_deviceImage(BASE, &length);
    ASSERT_EQ(length, static_cast<uint32_t>(fw_size));
    EXPECT_EQ(memcmp(image, fw_data, length), 0);
    // Exactly one update is expected, so the image was written only once.
    EXPECT_EQ(sim_device(BASE)->updates, 1u);
    listen(500);
    EXPECT_EQ(getDevUID(BASE)->verM128.num[1], 4);
}

} // namespace
