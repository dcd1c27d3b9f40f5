/*
 * Builds the GuiTest fixture. SetUp puts the clock on a fixed virtual time, installs the fake
 * cable, resets program and GUI state, and applies default settings. It then builds the main
 * window, connects the cable reader, clears the device list and starts capturing stdout. TearDown
 * closes the device and ends the capture, printing the capture's last 4000 characters when the
 * test failed. It also fails a test that left a dialog answer pending, then drains events. The
 * helpers feed the fake cable's incoming bytes, run window ticks and scan the bytes the tool
 * wrote.
 */
#include "tests/gui/gui_fixture.h"

#include <cstdio>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/settings.h"
#include "app/state_reset.h"
#include "app/window_logic.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "commands/app_eboard.h"
#include "commands/app_genUid.h"
#include "commands/app_identify.h"
#include "commands/app_learn.h"
#include "commands/app_setup.h"
#include "commands/app_testRele.h"
#include "devices/devices.h"
#include "gui/mainWin.h"
#include "gui/gui_reset.h"
#include "link/packet_parser.h"
#include "platform/counter.h"
#include "tests/gui/gui_support.h"
#include "tests/support/frames.h"

void GuiTest::SetUp()
{
    platform_useVirtualClock(1765526400); // 2025-12-12 08:00 UTC
    cable = &fakeCable_install();
    state_resetAll();
    gui_resetAll();
    settings_applyDefaults(&cfg);
    mainWin_build();
    mainWin_connectReader();
    mainWin_applySettings();
    // Clears any selection before emptying the list, then re-enables the components, so each test
    // starts with no device row and no selection.
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(deviceList)));
    list_remove_all();
    componentEnable(1);
    selected_dev = 0xFFFFFFFFu;
    // Started last, so the setup's own output is not captured; tests that read the console restart
    // the capture so TearDown has one to end.
    testing::internal::CaptureStdout();
}

void GuiTest::TearDown()
{
    // Closes the device while the capture is still running, so anything it prints lands in the
    // captured console.
    closeDevice();
    std::string console = testing::internal::GetCapturedStdout();
    // The failures were printed into the captured console: show its end.
    if (HasFailure())
        fprintf(stderr, "%s\n", console.substr(console.size() > 4000 ? console.size() - 4000 : 0).c_str());
    // Every answer registered with onDialog must have been used by the end of the test.
    EXPECT_TRUE(guitest::allAnswered());
    // Runs the events still queued so they do not reach the next test.
    guitest::drain();
}

void GuiTest::attachCables(int count, bool open)
{
    for (int i = 1; i <= count; i++)
        cable->cables.push_back({"SN" + std::to_string(i), "Cable " + std::to_string(i)});
    if (open)
        openDevice(0);
}

void GuiTest::deviceReports(uint32_t uid, uint8_t devID, std::vector<uint32_t> links)
{
    // Items: the type byte (0x0D), three channels (0x0C), the locked links (0x0B).
    Bytes type = {0x0D, 0x01, devID};
    Bytes chann = {0x0C, 3, 0xAF, 0x5A, 0xA5};
    Bytes link = {0x0B, static_cast<uint8_t>(4 * links.size())};
    // Each link is appended little-endian, e.g. 0x11223344 gives 44 33 22 11, and the length byte
    // above is 4 per link.
    for (uint32_t l : links)
        for (int i = 0; i < 4; i++)
            link.push_back(static_cast<uint8_t>(l >> (8 * i)));
    Bytes frame = statusPacket(uid, {type, chann, link});
    // The packet is appended to the cable's incoming bytes and cableReader is called at once to
    // consume it.
    cable->incoming.insert(cable->incoming.end(), frame.begin(), frame.end());
    cableReader();
}

void GuiTest::tick(int ticks)
{
    for (int i = 0; i < ticks; i++)
        progress();
}

int GuiTest::requestsSent(uint8_t code, uint32_t uid)
{
    const std::vector<uint8_t> &w = cable->written;
    int count = 0;
    // Slides over every offset with at least 22 bytes left and counts a request when these all
    // match: the four header bytes, the little-endian uid at offset 4, the value 3 at offset 19
    // and the command code at offset 20.
    for (size_t i = 0; i + 22 <= w.size(); i++) {
        if (w[i] != 0x91 || w[i + 1] != 0x29 || w[i + 2] != 0xA9 || w[i + 3] != 0xFD)
            continue;
        if (le32(&w[i + 4]) == uid && w[i + 19] == 3 && w[i + 20] == code)
            count++;
    }
    return count;
}

void GuiTest::deviceAnswers(uint32_t uid, std::vector<uint8_t> payload)
{
    Bytes frame = devicePacket(uid, payload);
    // Only queued: unlike deviceReports, no reader call follows, so the answer waits in the
    // incoming bytes until the program next reads the cable.
    cable->incoming.insert(cable->incoming.end(), frame.begin(), frame.end());
}
