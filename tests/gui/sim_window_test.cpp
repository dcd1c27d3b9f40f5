// The window on the simulated network, both timers played in virtual time: the list fills
// from the devices' own status packets and every button does its work on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gdk/gdkkeysyms.h>
#include <string>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/settings.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "devices/devices.h"
#include "firmware/fileSenderAutomat.h"
#include "firmware/fsen_automat.h"
#include "firmware/fw_load.h"
#include "gui/mainWin.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "sim/sim.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_support.h"
#include "tests/support/temp_folder.h"

using namespace guitest;

namespace {

const uint32_t BASE = 0x1A000001;
const uint32_t DESK = 0x1A000010;
const uint32_t GROUP = 0x1A000020;
const int64_t READER_NS = 14000000;
// READER_NS is 14,000,000 ns (14 ms) between reader passes and TICK_NS is 50 ms between progress
// ticks; run() interleaves the two.
const int64_t TICK_NS = 50000000;

// Each test builds a simulated network with add(), calls start() once, then drives the app with
// run() in virtual time. SetUp and TearDown reset the simulator and the firmware-transfer state
// machines, so no test inherits another's devices or transfer.
class SimWindow : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        cfg.learn = cfg.generate_uid = 1;
        // Resets the simulator, then hands its cable to the platform layer, so the openDevice call
        // in start() talks to the simulation.
        sim_reset();
        platform_cableUse(sim_cable());
        // These resets take no arguments, so the sender, automat and loader keep their state
        // between calls; clearing it here keeps a transfer from one test out of the next.
        fsen_reset();
        filesSnder_init();
        fsen_automatReset();
        fw_loadReset();
    }
    void TearDown() override
    {
        // The device is closed before the simulator it reads from is reset.
        closeDevice();
        sim_reset();
        fw_loadReset();
        GuiTest::TearDown();
    }

    // Fills a SimDevice with the simulator's defaults for uid and devID and registers it. It
    // returns the simulator's stored device rather than the local d, so a test can change fields
    // such as linked or fwSize and have the change reach the simulation.
    SimDevice *add(uint32_t uid, uint8_t devID)
    {
        SimDevice d;
        sim_defaultDevice(&d, uid, devID);
        return sim_deviceAt(sim_addDevice(&d));
    }

    void start()
    {
        sim_start();
        ASSERT_EQ(openDevice(0), 0);
        // Both schedules and startNs start at the current virtual time, so the first reader pass
        // and the first tick fall due at once.
        startNs = nextReader = nextTick = platform_nowNs();
    }

    // Both timers for `ms` of virtual time: a reader pass every 14 ms, a tick every 50 ms.
    void run(int64_t ms)
    {
        const int64_t end = platform_nowNs() + ms * 1000000;
        // With endWhenIdle set, the loop also keeps going past end for as long as thrTrans is
        // nonzero, that is, until the transfer ends.
        while (platform_nowNs() < end || (endWhenIdle && thrTrans)) {
            // Whichever timer is due first runs, and the reader wins a tie. Example: run(100)
            // right after start() gives reader passes at 0, 14, …, 98 and ticks at 0, 50 and 100.
            // The check comes before the wait, so the last event can land at or just past end.
            if (nextReader <= nextTick) {
                wait(nextReader);
                cableReader();
                nextReader += READER_NS;
            } else {
                wait(nextTick);
                progress();
                nextTick += TICK_NS;
            }
        }
    }

    // Only moves the virtual clock forward. An event that is already due fires without any
    // advance.
    static void wait(int64_t at)
    {
        int64_t now = platform_nowNs();
        if (now < at)
            platform_advanceNs(at - now);
    }

    // Returns the 1-based position of the row whose text starts with the UID as eight uppercase
    // hex digits and a space, or 0 when there is none. Example: 0x1A000001 matches "1A000001 …".
    // head holds the 8 digits, the space and the NUL in exactly 10 bytes.
    int rowOf(uint32_t uid)
    {
        char head[10];
        snprintf(head, sizeof head, "%08X ", uid);
        std::vector<std::string> rows = rowTexts();
        // rfind with position 0 can only match at the start, so this is a starts-with test.
        for (size_t i = 0; i < rows.size(); i++)
            if (rows[i].rfind(head, 0) == 0)
                return static_cast<int>(i) + 1;
        return 0;
    }

    // Runs until the update is over and one tick more: the text of the message dialog of
    // `type` it ends with ("(no dialog)" when none).
    std::string outcomeShown(GtkMessageType type)
    {
        // The handler records and dismisses the first dialog of that type. endWhenIdle makes the
        // first run(100) last until thrTrans clears; the second run(100) gives the tick after the
        // transfer the chance to show its outcome.
        std::string shown = "(no dialog)";
        onDialog(messageOfType(type), [&](GtkWidget *d) {
            shown = messageText(d);
            return respond(d, GTK_RESPONSE_OK);
        });
        endWhenIdle = true;
        run(100);
        endWhenIdle = false;
        run(100);
        return shown;
    }

    // startNs lets a test compute elapsed virtual ms. nextReader and nextTick are absolute virtual
    // times carried across run() calls, so the 14/50 ms schedule stays regular between calls.
    int64_t startNs = 0, nextReader = 0, nextTick = 0;
    bool endWhenIdle = false;
};

// One plus the number of newlines. "a\nb" gives 2, and an empty string gives 1.
int lines(const std::string &text)
{
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The row found by the list's interactive search: the selected one.
int selectedRowNumber()
{
    // Reads column 0 of the selected row, the number the tests compare with rowOf. Returns 0 when
    // nothing is selected.
    GtkTreeModel *model;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(deviceList)),
                                         &model, &iter))
        return 0;
    int n = 0;
    gtk_tree_model_get(model, &iter, 0, &n, -1);
    return n;
}

// Whether the list's search entry is shown (GTK puts it in a popup window of its own).
bool searchShown()
{
    bool shown = false;
    // The returned list is new and must be freed, but the windows in it are not referenced by the
    // list, so only the list itself is released below.
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        // A visible popup window that contains an entry counts as the search being shown.
        if (gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_POPUP &&
            gtk_widget_get_visible(w) && !findAll(w, GTK_TYPE_ENTRY).empty())
            shown = true;
    }
    g_list_free(tops);
    return shown;
}

TEST_F(SimWindow, ArenaListsEveryDeviceScrollsAndFindsOneByTypingItsName)
{
    // Loads the example network from the source tree, then gives it 2 s of virtual time to report
    // in.
    ASSERT_EQ(sim_load(TORVANE_SOURCE_DIR "/examples/arena.ini"), 0);
    start();
    run(2000);
    ASSERT_GE(sim_deviceCount(), 50);
    // Every simulated device has been heard: the table and the list hold one entry per device, and
    // no row is marked lost.
    ASSERT_EQ(dev_count(), sim_deviceCount());
    ASSERT_EQ(rowTexts().size(), size_t(sim_deviceCount()));
    for (const std::string &row : rowTexts())
        EXPECT_EQ(row.find("Dev. LOST"), std::string::npos) << row;
    drain();
    GtkAdjustment *scroll =
        gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolledDeviceList));
    // An upper bound above two page sizes means the content spans more than two windows' height.
    EXPECT_GT(gtk_adjustment_get_upper(scroll), 2 * gtk_adjustment_get_page_size(scroll))
        << "the list is longer than its window and scrolls";

    // Typing in the list finds a device by its name, whatever the case.
    const SimDevice *hoist = nullptr;
    // The device named HOIST37 is looked up in the simulator so that its UID can be compared with
    // the selection.
    for (int i = 0; i < sim_deviceCount(); i++)
        if (strcmp(sim_deviceAt(i)->name, "HOIST37") == 0)
            hoist = sim_deviceAt(i);
    ASSERT_NE(hoist, nullptr);
    // The window and then the list take focus, so the typed keys reach the tree view's interactive
    // search.
    giveFocus(window);
    gtk_widget_grab_focus(deviceList);
    // The name is typed in lower case while the device's name is upper case.
    typeText(window, "hoist37");
    drain();
    EXPECT_EQ(selected_dev, hoist->uid);
    // The search must move both the app's selected_dev and the GTK selection to the same row, and
    // scroll the list off its top.
    EXPECT_EQ(selectedRowNumber(), rowOf(hoist->uid));
    EXPECT_GT(gtk_adjustment_get_value(scroll), 0) << "scrolled to the row found";
    pressKey(window, GDK_Escape, 0);
    drain();
    EXPECT_FALSE(searchShown());

    // Ctrl+F opens the same search; part of a UID finds its device.
    pressKey(window, GDK_f, GDK_CONTROL_MASK);
    drain();
    EXPECT_TRUE(searchShown());
    // The text is a UID in lower case; the device with UID 0x2C000021 must be the one selected.
    typeText(window, "2c000021");
    drain();
    EXPECT_EQ(selected_dev, 0x2C000021u);
    pressKey(window, GDK_Escape, 0);
    drain();
}

TEST_F(SimWindow, ListFillsInUidOrderWithinTwoSecondsAndShowsLostDevices)
{
    // The devices are added in reverse UID order (GROUP, DESK, BASE) and must come out as BASE,
    // DESK, GROUP, so the list is ordered by UID, not by arrival.
    add(GROUP, SIM_BRAND_QRB | SIM_KIND_ZEM);
    SimDevice *desk = add(DESK, SIM_BRAND_TIMBERVALE | SIM_KIND_TALD);
    // DESK lists BASE as linked, so its row gets a third line naming 1A000001 (rows[1] has 3
    // lines, rows[0] has 2).
    desk->linkedCount = 1;
    desk->linked[0] = BASE;
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    run(2000);
    std::vector<std::string> rows = rowTexts();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rowOf(BASE), 1);
    EXPECT_EQ(rowOf(DESK), 2);
    EXPECT_EQ(rowOf(GROUP), 3);
    EXPECT_EQ(lines(rows[0]), 2) << rows[0];
    EXPECT_EQ(lines(rows[1]), 3) << rows[1];
    EXPECT_NE(rows[1].find("1A000001"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[0].find("Dev. LOST"), std::string::npos);

    // The cable is pulled: nothing is heard any more and every device goes lost.
    sim_pullCable((platform_nowNs() - startNs) / 1000000, -1);
    // 31 × 50 + 100 = 1650 ms: 31 ticks' worth of time plus 100 ms, after which every row must
    // read "Dev. LOST".
    run(31 * 50 + 100);
    for (const std::string &row : rowTexts())
        EXPECT_NE(row.find("Dev. LOST"), std::string::npos) << row;
}

TEST_F(SimWindow, UnbrandedDeviceTakesTheOnlyBrandAboutFiftyTicksLater)
{
    // A single configured brand code, with a device that carries no brand.
    cfg.proprietaryCount = 1;
    cfg.proprietaryCodes[0] = SIM_BRAND_QRB;
    add(BASE, SIM_BRAND_NONE | SIM_KIND_BASE);
    start();
    // Still unbranded at 1.5 s, it must have the brand by 4 s; 0.5 s more lets the list show " QRB
    // " in its row.
    run(1500);
    EXPECT_EQ(sim_device(BASE)->devID, SIM_BRAND_NONE | SIM_KIND_BASE);
    run(2500);
    EXPECT_EQ(sim_device(BASE)->devID, SIM_BRAND_QRB | SIM_KIND_BASE);
    run(500);
    EXPECT_NE(rowTexts().at(0).find(" QRB "), std::string::npos) << rowTexts().at(0);
}

TEST_F(SimWindow, IdentifyAndTestRelayReachTheSelectedDevice)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    add(DESK, SIM_BRAND_QRB | SIM_KIND_TALD);
    start();
    run(1000);
    selectRow(rowOf(DESK));
    // Both buttons act during the click itself: the counters are checked without any run() in
    // between.
    gtk_button_clicked(GTK_BUTTON(buttonIdentify));
    gtk_button_clicked(GTK_BUTTON(buttonTestRelay));
    EXPECT_EQ(sim_device(DESK)->identified, 1u);
    EXPECT_EQ(sim_device(DESK)->relayTests, 1u);
    // Only the selected DESK is reached; BASE's counter stays 0, and msgType must still be 0.
    EXPECT_EQ(sim_device(BASE)->identified, 0u);
    EXPECT_EQ(msgType, 0);
}

TEST_F(SimWindow, LearnReportsTheChannelCount)
{
    SimDevice *base = add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    run(1000);
    selectRow(1);
    // The question the Learn button raises is answered Yes before the click.
    onDialog(messageOfType(GTK_MESSAGE_QUESTION), respondWith(GTK_RESPONSE_YES));
    gtk_button_clicked(GTK_BUTTON(buttonLearn));
    char expected[64];
    // The text expects one fewer than the simulator's channCount. If channCount were 9, the
    // message would end " 8 channels.".
    snprintf(expected, sizeof expected, "Device 1A000001:\n\n %d channels.", base->channCount - 1);
    EXPECT_EQ(shownByTick(GTK_MESSAGE_INFO), expected);
}

TEST_F(SimWindow, GenerateUidRenamesTheDeviceAndTheListRefills)
{
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    run(1000);
    selectRow(1);
    std::string asked;
    onDialog(messageOfType(GTK_MESSAGE_QUESTION), [&](GtkWidget *d) {
        asked = messageText(d);
        return respond(d, GTK_RESPONSE_YES);
    });
    gtk_button_clicked(GTK_BUTTON(buttonGenUID));
    unsigned newUid = 0;
    // The new UID is taken from the question's text; %8X reads up to eight hex digits after "NEW
    // UID=".
    ASSERT_EQ(sscanf(asked.c_str(), "Change UID 1A000001 to:\nNEW UID=%8X", &newUid), 1) << asked;
    // Right after the confirmation, the list is emptied and the selection cleared to 0xFFFFFFFF
    // before any reader pass runs.
    EXPECT_TRUE(rowTexts().empty());
    EXPECT_EQ(selected_dev, 0xFFFFFFFFu);
    char expected[64];
    snprintf(expected, sizeof expected, "UID 1A000001 -> %08X\n changed.", newUid);
    EXPECT_EQ(shownByTick(GTK_MESSAGE_INFO), expected);
    // One second later the list has refilled with the new UID only.
    run(1000);
    EXPECT_EQ(rowOf(newUid), 1);
    EXPECT_EQ(rowOf(BASE), 0);
}

TEST_F(SimWindow, ProprietaryGivesTheChosenBrand)
{
    cfg.proprietaryCount = 2;
    // Two codes are configured. Picking combo item 1 must give TIMBERVALE, the second code, so the
    // combo follows cfg.proprietaryCodes in order.
    cfg.proprietaryCodes[0] = SIM_BRAND_VORNA;
    cfg.proprietaryCodes[1] = SIM_BRAND_TIMBERVALE;
    add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    run(1000);
    selectRow(1);
    onDialog(titled("Device 1A000001"), [](GtkWidget *d) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(findAll(d, GTK_TYPE_COMBO_BOX).at(0)), 1);
        return respond(d, GTK_RESPONSE_OK);
    });
    gtk_button_clicked(GTK_BUTTON(buttonProprietary));
    // The brand is applied during the click: the simulator's devID has changed with no run() in
    // between.
    EXPECT_EQ(sim_device(BASE)->devID, SIM_BRAND_TIMBERVALE | SIM_KIND_BASE);
    EXPECT_EQ(msgType, 0);
}

TEST_F(SimWindow, UpdateFwRunsToDoneWithTheWidgetsHeldMeanwhile)
{
    SimDevice *base = add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    base->fwSize = 4096;
    start();
    run(1000);
    selectRow(1);
    TempFolder tmp("gui");
    // The file has a "Target:" line matching the device's target, then DATA with 4096 bytes, the
    // same size as fwSize.
    std::string path = tmp.write("base.fwb", "Target:" + std::string(base->target) + "\nDATA:\n" + std::string(4096, 'Z'));
    cfg.update_fw = 1;
    onDialog(fileChooser(), chooseFile(path));
    gtk_button_clicked(GTK_BUTTON(buttonUpdateFW));
    // The click itself starts the transfer: thrTrans reads 255 and pStatusTop 64 before any run().
    ASSERT_EQ(thrTrans, 255);
    EXPECT_EQ(pStatusTop, 64);
    run(500);
    // While the transfer runs, compEnabled is 0, Discovery and the list are insensitive, and after
    // 500 ms the progress lies strictly between 0 and 1.
    EXPECT_EQ(compEnabled, 0);
    EXPECT_FALSE(gtk_widget_get_sensitive(buttonDiscovery));
    EXPECT_FALSE(gtk_widget_get_sensitive(deviceList));
    double during = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(progressBar));
    EXPECT_GT(during, 0.0);
    EXPECT_LT(during, 1.0);

    // Until the transfer ends; the tick after it shows the outcome.
    EXPECT_EQ(outcomeShown(GTK_MESSAGE_INFO), "\nUpdate done.\n\n");
    // After the outcome the widgets are enabled again, the bar is full, and the device counts
    // exactly one update.
    EXPECT_EQ(compEnabled, 1);
    EXPECT_TRUE(gtk_widget_get_sensitive(buttonDiscovery));
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(progressBar)), 1.0);
    EXPECT_EQ(sim_device(BASE)->updates, 1u);
}

// A broadcast that one bootloader takes and another leaves unanswered after "Boot": the
// message names each device as it came back or not, not "Update done.".
TEST_F(SimWindow, BroadcastUpdateNamesTheDeviceThatDidNotComeBack)
{
    // STUCK is BASE + 1, shown as 1A000002.
    const uint32_t STUCK = BASE + 1;
    SimDevice *base = add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    SimDevice *stuck = add(STUCK, SIM_BRAND_QRB | SIM_KIND_BASE);
    base->fwSize = stuck->fwSize = 1024;
    base->newVer = SimVersion{2, {4, 4, 0}};
    // With dataSilent set, STUCK is the device left unanswered; BASE reports its newVer, which the
    // message shows as "firmware 4.4".
    stuck->dataSilent = 1;
    start();
    run(1000);
    // No row is selected, so the update goes out as a broadcast to both devices.
    ASSERT_EQ(selected_dev, 0xFFFFFFFFu) << "no row selected: a broadcast";
    TempFolder tmp("gui");
    std::string path = tmp.write("base.fwb", "Target:BASE\nDATA:\n" + std::string(1024, 'Z'));
    cfg.update_fw = 1;
    onDialog(fileChooser(), chooseFile(path));
    gtk_button_clicked(GTK_BUTTON(buttonUpdateFW));
    ASSERT_EQ(thrTrans, 255);
    // A partial failure ends in an ERROR dialog, not INFO, listing the file path and a line for
    // each device.
    const std::string shown = outcomeShown(GTK_MESSAGE_ERROR);
    EXPECT_NE(shown.find("Update error:\n" + path), std::string::npos) << shown;
    EXPECT_NE(shown.find("1A000001: updated, firmware 4.4, 1024 bytes"), std::string::npos) << shown;
    EXPECT_NE(shown.find("1A000002: not back after the update (left in its bootloader?)"),
              std::string::npos) << shown;
    // The widgets are enabled again after a failed outcome too.
    EXPECT_EQ(compEnabled, 1);
}

} // namespace
