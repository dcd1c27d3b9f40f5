// SETUP DEVICE and BOARD on the simulated network: the setup type decides the dialog, the
// operator's changes are sent and the simulated device takes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/message.h"
#include "app/settings.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "gui/mainWin.h"
#include "gui/setup/dialogAddUID.h"
#include "gui/setup/eBoard.h"
#include "gui/setup/setup.h"
#include "gui/setup/setupZEM.h"
#include "gui/setupActions.h"
#include "gui/setupType.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "sim/sim.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/setup_devices.h"

using namespace guitest;
using namespace setuptest;

namespace {

// ---- Setup type -------------------------------------------------------------------------

TEST(SetupType, FromBrandKindAndMainVersion)
{
    // A device's brand byte and main version, whether the device reports a channel limit, and the
    // setup type expected for it.
    struct Case {
        uint8_t devID, major, minor;
        bool channelLimit;
        int type;
    } cases[] = {
        {0xF1, 4, 3, false, 1},  {0x41, 4, 12, false, 1}, {0xF1, 4, 2, false, 0},
        {0xF1, 5, 3, false, 0},  {0x11, 4, 12, false, 0}, {0x31, 4, 12, false, 0},
        {0x01, 4, 12, false, 0}, {0xF2, 4, 12, false, 4}, {0xF2, 4, 11, true, 4},
        {0xF2, 4, 11, false, 3}, {0xF8, 4, 7, false, 3},  {0xF2, 4, 10, true, 3},
        {0xF2, 4, 6, false, 2},  {0xF2, 4, 5, false, 0},  {0xF2, 5, 12, false, 0},
        {0xF7, 4, 12, false, 4}, {0xF7, 4, 11, false, 5}, {0xF7, 4, 3, false, 5},
        {0xF7, 4, 2, false, 0},  {0xF7, 3, 5, false, 0},  {0xF3, 4, 12, false, 0},
        {0x45, 4, 12, false, 0},
    };
    for (const Case &c : cases) {
        Device d;
        // Zeroing the whole Device leaves devID, the version and flags2 as the only inputs to
        // getDevSetupType.
        memset(&d, 0, sizeof d);
        d.devID = c.devID;
        d.verM128 = {2, {c.major, c.minor, 0}};
        d.flags2 = c.channelLimit ? DEV_F2_CHANNELLIMIT : 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(getDevSetupType(&d), c.type)
            << std::hex << int(c.devID) << std::dec << " " << int(c.major) << "." << int(c.minor);
        std::string out = testing::internal::GetCapturedStdout();
        // Only brands with a high nibble of F or 4 print their version line, as "d ver 02 major
        // minor 00". Type 0 also prints "without setup".
        bool branded = (c.devID & 0xF0) == 0xF0 || (c.devID & 0xF0) == 0x40;
        char ver[64];
        snprintf(ver, sizeof ver, "d ver 02 %02x %02x 00\n", c.major, c.minor);
        EXPECT_EQ(out, std::string(branded ? ver : "") + (c.type == 0 ? "without setup\n" : ""));
    }
}

// ---- The actions on the simulated network ------------------------------------------------

const uint32_t BASE = 0x1A000001;
const uint32_t DESK = 0x1A000010;
const uint32_t GROUP = 0x1A000020;

class SetupAction : public GuiTest {
protected:
    void SetUp() override
    {
        // Both switches are turned on, the simulator is reset, and the cable backend is pointed at
        // the simulated cable before any test opens it.
        GuiTest::SetUp();
        cfg.setup_device = cfg.board = 1;
        sim_reset();
        platform_cableUse(sim_cable());
    }
    void TearDown() override
    {
        // The cable is closed before the simulator is reset, so the next test starts with an empty
        // network.
        closeDevice();
        sim_reset();
        GuiTest::TearDown();
    }

    SimDevice *add(uint32_t uid, uint8_t devID, uint8_t major, uint8_t minor)
    {
        // The simulator's defaults for the UID and brand are filled in, then only the version is
        // set.
        SimDevice d;
        sim_defaultDevice(&d, uid, devID);
        d.verM128 = {2, {major, minor, 0}};
        // The simulator's own entry is returned so a test can change it before start(). Tests
        // fetch it again with sim_device after an action.
        return sim_deviceAt(sim_addDevice(&d));
    }
    // Starts the network and lets the tool hear every device.
    void start()
    {
        sim_start();
        // Cable 0 must open with result 0. Then 3000 ms of listening lets every device be heard.
        ASSERT_EQ(openDevice(0), 0);
        listen(3000);
    }
    // Reader passes every 14 ms for `ms` of virtual time.
    void listen(int ms)
    {
        // Each pass moves the virtual clock 14 ms before reading, so 3000 ms takes 215 passes.
        for (int t = 0; t < ms; t += 14) {
            platform_advanceNs(14000000);
            cableReader();
        }
    }
    // Runs SETUP DEVICE on `uid`; `script` answers the dialog that has a button `label`.
    void setupDevice(uint32_t uid, const std::string &label, Script script)
    {
        char title[32];
        // For example "Device 1A000001", 15 characters, which fits the 32-byte buffer.
        snprintf(title, sizeof title, "Device %08X", uid);
        // The answer is registered before the button handler runs, because the handler runs the
        // dialog modally and the answer comes from inside that dialog's loop.
        onDialog(titledWith(title, label), inside(script));
        // The UID is set directly instead of selecting a row.
        selected_dev = uid;
        buttonSetupAction(nullptr, nullptr);
    }
    std::string posted(int type)
    {
        // The message is returned even when the type check fails, so both are reported. Type 1
        // means saved, -1 means failed, and 0 means nothing was posted.
        EXPECT_EQ(msgType, type) << message;
        return message;
    }
};

TEST_F(SetupAction, MotorControllerSetupIsTakenByTheDevice)
{
    SimDevice *s = add(BASE, 0xF1, 4, 12);
    s->pickle = 0;
    start();
    ASSERT_NE(getDevUID(BASE), nullptr);
    setupDevice(BASE, "GROUP SETUP", [](GtkWidget *) {
        // Combo indexes map to the values the device takes: index 7 gives address 7 and index 3
        // gives mute time 3. Group 1, which is left untouched, keeps its value of 1.
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevAddress), 7);
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevFPMute), 3);
        setupGroup[2] = 5;
        return GTK_RESPONSE_OK;
    });
    s = sim_device(BASE);
    EXPECT_EQ(s->address, 7);
    EXPECT_EQ(s->fpmutetime, 3);
    EXPECT_EQ(s->groups[2], 5);
    EXPECT_EQ(s->groups[1], 1);
    EXPECT_EQ(posted(1), "1A000001 Setup saved.");
}

TEST_F(SetupAction, CancelledDialogSendsNothingAndSaysNothing)
{
    add(BASE, 0xF1, 4, 12);
    start();
    setupDevice(BASE, "GROUP SETUP", [](GtkWidget *) { return GTK_RESPONSE_CANCEL; });
    // Cancelling sends no request to the device and posts no message.
    EXPECT_EQ(sim_device(BASE)->requests, 0u);
    EXPECT_EQ(msgType, 0);
}

TEST_F(SetupAction, SilentDeviceIsReportedAsNotSaved)
{
    SimDevice *s = add(DESK, 0xF2, 4, 9);
    // The device neither answers nor hears anything, so the save fails with type -1.
    s->answers = 0;
    s->answerFrom = 100; // hears nothing either
    start();
    // The dialog is closed with REJECT and the tool still tries to save.
    setupDevice(DESK, "CREATE LOCKED LINK SETUP",
                [](GtkWidget *) { return GTK_RESPONSE_REJECT; });
    EXPECT_EQ(posted(-1), "1A000010 Setup not saved.");
}

TEST_F(SetupAction, ConsoleAtElevenWithChannelLimitOpensTheDisplaySetup)
{
    SimDevice *s = add(DESK, 0xF2, 4, 11);
    s->hasChannelLimit = 1;
    start();
    setupDevice(DESK, "SETUP LINKED DEVICES...", [](GtkWidget *) {
        // Backlight index 49 gives 50 on the device and channel index 3 gives 4. The tool's own
        // entry gains DEV_F2_SETUP_EDIT afterwards.
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDispBacklight), 49);
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboTALDMaxChann), 3);
        return GTK_RESPONSE_OK;
    });
    s = sim_device(DESK);
    EXPECT_EQ(s->backlight, 50);
    EXPECT_EQ(s->channelLimit, 4);
    EXPECT_EQ(posted(1), "1A000010 Setup saved.");
    EXPECT_TRUE(getDevUID(DESK)->flags2 & DEV_F2_SETUP_EDIT);
}

TEST_F(SetupAction, ConsoleAtElevenWithoutChannelLimitEditsItsLockedLink)
{
    SimDevice *s = add(DESK, 0xF2, 4, 11);
    s->hasChannelLimit = 0;
    add(BASE, 0xF1, 4, 12);
    start();
    setupDevice(DESK, "CREATE LOCKED LINK SETUP", [](GtkWidget *w) {
        // The "Add UID" answer is registered before ADD... is clicked, because that click opens a
        // modal dialog from inside the setup dialog.
        onDialog(titled("Add UID"), [](GtkWidget *a) {
            gtk_entry_set_text(GTK_ENTRY(uidEntry), "1A000001");
            return respond(a, GTK_RESPONSE_OK);
        });
        click(w, "ADD...");
        return GTK_RESPONSE_OK;
    });
    s = sim_device(DESK);
    ASSERT_GE(s->linkedCount, 1);
    EXPECT_EQ(s->linked[0], BASE);
    EXPECT_EQ(posted(1), "1A000010 Setup saved.");
}

TEST_F(SetupAction, ConsoleAtSixOnlyViewsItsLockedLink)
{
    add(DESK, 0xF2, 4, 6);
    start();
    // The flag is set beforehand. The view-only dialog has no ADD... button, and afterwards the
    // flag is cleared and "Setup saved." is still posted.
    getDevUID(DESK)->flags2 |= DEV_F2_SETUP_EDIT;
    bool editor = true;
    setupDevice(DESK, "CREATE LOCKED LINK SETUP", [&](GtkWidget *w) {
        editor = buttonLabelled(w, "ADD...") != nullptr;
        return GTK_RESPONSE_REJECT;
    });
    EXPECT_FALSE(editor);
    EXPECT_FALSE(getDevUID(DESK)->flags2 & DEV_F2_SETUP_EDIT);
    EXPECT_EQ(posted(1), "1A000010 Setup saved.");
}

TEST_F(SetupAction, GroupControllerAtTwelveOpensTheDisplaySetup)
{
    add(GROUP, 0xF7, 4, 12);
    start();
    bool display = false;
    setupDevice(GROUP, "SETUP LINKED DEVICES...", [&](GtkWidget *) {
        // The backlight combo is non-null while the display setup is open.
        display = comboDispBacklight != nullptr;
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_TRUE(display);
    EXPECT_EQ(msgType, 0);
}

TEST_F(SetupAction, GroupControllerMultigroupIsTakenByTheDevice)
{
    SimDevice *s = add(GROUP, 0xF7, 4, 5);
    // Every group is cleared first, so only the two checked boxes come back set.
    memset(s->multi, 0, sizeof s->multi);
    start();
    setupDevice(GROUP, "LOCKED LINK SETUP...", [](GtkWidget *) {
        check(btnMultiCheck[1], true);
        check(btnMultiCheck[20], true);
        return GTK_RESPONSE_OK;
    });
    s = sim_device(GROUP);
    EXPECT_EQ(s->multi[0], 0);
    EXPECT_EQ(s->multi[1], 1);
    EXPECT_EQ(s->multi[20], 1);
    EXPECT_EQ(posted(1), "1A000020 Setup saved.");
}

TEST_F(SetupAction, EnablesBeyondTheShownGroupsGoBackAsReported)
{
    SimDevice *s = add(GROUP, 0xF7, 4, 5);
    s->channCount = 31;
    memset(s->multi, 0, sizeof s->multi);
    // Group 26 is set on the device beforehand. Although the dialog shows only the first groups,
    // the tool sends it back unchanged, and 27 stays 0.
    s->multi[26] = 1;
    start();
    setupDevice(GROUP, "LOCKED LINK SETUP...", [](GtkWidget *) {
        check(btnMultiCheck[0], true);
        return GTK_RESPONSE_OK;
    });
    s = sim_device(GROUP);
    EXPECT_EQ(s->multi[0], 1);
    EXPECT_EQ(s->multi[26], 1);
    EXPECT_EQ(s->multi[27], 0);
    EXPECT_EQ(posted(1), "1A000020 Setup saved.");
}

TEST_F(SetupAction, OtherBrandsHaveNoSettings)
{
    for (uint8_t brand : {0x10, 0x30}) {
        // The UIDs become 0x1B000010 and 0x1B000030, with brand bytes 0x11 and 0x31.
        uint32_t uid = 0x1B000000u + brand;
        add(uid, static_cast<uint8_t>(brand | 1), 4, 12);
    }
    start();
    for (uint32_t uid : {0x1B000010u, 0x1B000030u}) {
        // The message is cleared each time so that each check sees only its own device's message.
        message_reset();
        selected_dev = uid;
        buttonSetupAction(nullptr, nullptr);
        char expected[64];
        snprintf(expected, sizeof expected, "The device %08X has no settings.", uid);
        EXPECT_EQ(posted(1), expected);
    }
}

TEST_F(SetupAction, NothingWithoutSelectionOrWithTheSwitchesOff)
{
    add(BASE, 0xF1, 4, 12);
    start();
    // 0xFFFFFFFF stands for no selection. Neither action may post a message or send a request.
    selected_dev = 0xFFFFFFFFu;
    buttonSetupAction(nullptr, nullptr);
    buttonEBoardAction(nullptr, nullptr);
    selected_dev = 0x12345678; // not in the table
    buttonSetupAction(nullptr, nullptr);
    buttonEBoardAction(nullptr, nullptr);
    selected_dev = BASE;
    cfg.setup_device = cfg.board = 0;
    buttonSetupAction(nullptr, nullptr); // a dialog opened here would never be answered
    buttonEBoardAction(nullptr, nullptr);
    EXPECT_EQ(msgType, 0);
    EXPECT_EQ(sim_device(BASE)->requests, 0u);
}

TEST_F(SetupAction, RowDoubleClickRunsTheSetup)
{
    add(BASE, 0xF1, 4, 12);
    start();
    // One tick fills the device list so that row 1 exists.
    tick();
    bool opened = false;
    onDialog(titledWith("Device 1A000001", "GROUP SETUP"), inside([&](GtkWidget *) {
                 opened = true;
                 return GTK_RESPONSE_CANCEL;
             }));
    selectRow(1);
    GtkTreePath *path = gtk_tree_path_new_from_indices(0, -1);
    // Activating row 0 opens the same setup dialog as SETUP DEVICE.
    gtk_tree_view_row_activated(GTK_TREE_VIEW(deviceList), path, nullptr);
    gtk_tree_path_free(path);
    EXPECT_TRUE(opened);
}

// ---- BOARD ------------------------------------------------------------------------------

class BoardAction : public SetupAction {
protected:
    SimDevice *controller(bool module)
    {
        SimDevice *s = add(BASE, 0xF1, 4, 12);
        // `module` decides whether the phase-control module is present. Its settings start at 230
        // V with limits of 253 and 207.
        s->pcm.present = module ? 1 : 0;
        s->pcm.version[0] = 1;
        s->pcm.rotation = 1;
        s->pcm.volts[0] = s->pcm.volts[1] = s->pcm.volts[2] = 230;
        s->pcm.modeBits = 1;
        s->pcm.max230 = 253;
        s->pcm.min230 = 207;
        s->pcm.time230 = 5;
        s->pcm.max110 = 127;
        s->pcm.min110 = 99;
        s->pcm.time110 = 5;
        return s;
    }
    void board(Script script)
    {
        // The BOARD dialog's title is just "Device 1A000001".
        onDialog(titled("Device 1A000001"), inside(script));
        selected_dev = BASE;
        buttonEBoardAction(nullptr, nullptr);
    }
};

TEST_F(BoardAction, BoardAndPhaseControlTakenAndReported)
{
    controller(true);
    start();
    board([](GtkWidget *) {
        // Board index 1 gives one board, index 4 gives 4 channels on board 1, and "9" becomes the
        // 230 V time.
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevEBoard), 1);
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevChannels[1]), 4);
        gtk_entry_set_text(GTK_ENTRY(value230Tim), "9");
        return GTK_RESPONSE_OK;
    });
    SimDevice *s = sim_device(BASE);
    EXPECT_EQ(s->boards, 1);
    EXPECT_EQ(s->boardChannels[1], 4);
    EXPECT_EQ(s->pcm.time230, 9);
    // The message lists the UID, then each result, separated by blank lines.
    EXPECT_EQ(posted(1),
              "1A000001\n\nBoard setup changed.\n\nPhaseControl setup changed.");
}

TEST_F(BoardAction, UnchangedPhaseControlIsNotSent)
{
    controller(true);
    start();
    board([](GtkWidget *) { return GTK_RESPONSE_OK; });
    EXPECT_EQ(posted(1), "1A000001\n\nBoard setup changed.");
    // No request of command 0x80 reaches the controller when the phase control is unchanged.
    EXPECT_EQ(requestsSent(0x80, BASE), 0);
}

TEST_F(BoardAction, WithoutModuleOnlyTheBoardIsSent)
{
    controller(false);
    start();
    board([](GtkWidget *) { return GTK_RESPONSE_OK; });
    EXPECT_EQ(posted(1), "1A000001\n\nBoard setup changed.");
    EXPECT_EQ(requestsSent(0x80, BASE), 0);
}

TEST_F(BoardAction, FailedBoardWithPhaseControlSentIsAnError)
{
    SimDevice *s = controller(true);
    s->answerFrom = 6; // the five board requests go unheard
    start();
    board([](GtkWidget *) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevEBoard), 2);
        gtk_entry_set_text(GTK_ENTRY(value110Max), "130");
        return GTK_RESPONSE_OK;
    });
    EXPECT_EQ(sim_device(BASE)->pcm.max110, 130);
    // The board failed, so the message is an error (type -1) even though the phase control was
    // changed.
    EXPECT_EQ(posted(-1),
              "1A000001\n\nBoard setup not changed.\n\nPhaseControl setup changed.");
}

TEST_F(BoardAction, CalibrationSentEvenWhenCancelled)
{
    controller(true);
    start();
    board([](GtkWidget *w) {
        // Clicking CALIBRATION sends the calibration at once. Cancelling afterwards posts nothing.
        click(w, "CALIBRATION");
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(sim_device(BASE)->pcm.calibrations, 1u);
    EXPECT_EQ(msgType, 0);
}

} // namespace
