// The extension-board and phase-control dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gui/mainWin.h"
#include "gui/setup/eBoard.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/setup_devices.h"

using namespace guitest;
using namespace setuptest;

namespace {

// The device UID every eboard test builds; run waits for a dialog titled with its eight-digit hex
// form, "Device 2A000001", and the calibration test looks for the same digits on stdout.
const uint32_t UID = 0x2A000001;

// Stores v low byte first in two bytes, so put16(p, 230) writes 0xE6 then 0x00; controller and the
// live-update test use it to lay out the 16-bit fields of a device's pcm block.
void put16(uint8_t *p, int v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Each test gets one attached cable, a zeroed McSetup, and a PcmSetup filled with 0x5A, so a byte
// compare against a copy taken before the run shows whether the dialog wrote into it.
class EBoardDialog : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        attachCables(1, true);
        memset(&setup, 0, sizeof setup);
        // Any field the dialog leaves alone keeps the 0x5A pattern, which is how the tests without
        // a module, and the cancelled calibration, prove that pcm was never written.
        memset(&pcm, 0x5A, sizeof pcm);
    }
    // Builds the device with both check flags set; only the pcm bytes differ between the two
    // forms, so the dialog's choice of form rests on them. The offsets are the ones the state test
    // reads back: byte 5 gives "Rotation: 1", byte 12 the mode, offsets 6, 8 and 10 the three
    // voltages 230, 231 and 229, and offsets 23 to 32 the six entry values 253, 207, 5, 127, 99
    // and 6.
    Device *controller(bool module)
    {
        Device *d = device(UID, 0xF1, 4, 12, 9);
        d->flags = DEV_F_PICKLE | DEV_F_INVERTLIMIT;
        if (module) {
            uint8_t *p = d->pcm;
            p[0] = 34;
            p[1] = 1;
            p[5] = 1;
            put16(p + 6, 230);
            put16(p + 8, 231);
            put16(p + 10, 229);
            p[12] = 0x01;
            put16(p + 23, 253);
            put16(p + 25, 207);
            p[27] = 5;
            put16(p + 28, 127);
            put16(p + 30, 99);
            p[32] = 6;
        }
        return d;
    }
    // The handler is registered before dialogEBoard is called, because that call only returns once
    // the script has answered the dialog. With withSetup false a null McSetup is passed, which
    // OkWithoutBoardRecordGivesZero relies on.
    int run(Device *d, Script script, bool withSetup = true)
    {
        onDialog(titled("Device 2A000001"), inside(script));
        return dialogEBoard(d, withSetup ? &setup : nullptr, &pcm, window);
    }
    // Copies the entry's current text into a std::string, so it can be compared after the dialog
    // is gone.
    std::string entry(GtkWidget *e) { return gtk_entry_get_text(GTK_ENTRY(e)); }

    // Keeps three views of a window's size apart, so a test can tell the size it asked to open at
    // from the size the toolkit actually allocated.
    struct Size {
        int defaultWidth = 0, defaultHeight = 0; // what the dialog asks to open at
        int width = 0, height = 0;               // what it got
        int requestWidth = 0, requestHeight = 0; // a fixed request would cap it
    };
    // A size request of -1 means none is set, so the window is free to grow past its default size
    // to fit its content; a failed EXPECT inside the script is recorded, but the script still goes
    // on.
    static Size sizeOf(GtkWidget *w)
    {
        Size s;
        gtk_window_get_default_size(GTK_WINDOW(w), &s.defaultWidth, &s.defaultHeight);
        GtkAllocation a;
        gtk_widget_get_allocation(w, &a);
        s.width = a.width;
        s.height = a.height;
        gtk_widget_get_size_request(w, &s.requestWidth, &s.requestHeight);
        EXPECT_EQ(s.requestWidth, -1);
        EXPECT_EQ(s.requestHeight, -1);
        return s;
    }

    McSetup setup;
    PcmSetup pcm;
};

// The form without a module opens at 300x335, is allocated at least that, shows no phase-control
// frame, and OK still leaves every byte of pcm as it was.
TEST_F(EBoardDialog, WithoutModuleNoPhaseControlAndTheSmallSize)
{
    Device *d = controller(false);
    Size size;
    bool frame = true;
    PcmSetup before = pcm;
    EXPECT_EQ(run(d,
                  [&](GtkWidget *w) {
                      size = sizeOf(w);
                      // The global labelPCM is only created in the module form, so a non-null
                      // pointer here would mean the phase-control part was built.
                      frame = hasLabel(w, "PhaseControllModule") || labelPCM != nullptr;
                      return GTK_RESPONSE_OK;
                  }),
              EBOARD_OK);
    EXPECT_EQ(size.defaultWidth, 300);
    EXPECT_EQ(size.defaultHeight, 335);
    EXPECT_GE(size.width, 300);
    EXPECT_GE(size.height, 335);
    EXPECT_FALSE(frame);
    EXPECT_EQ(memcmp(&before, &pcm, sizeof pcm), 0);
}

// In the module form the dialog opens at 300x600, the state label is built from the pcm block, and
// the six entries show the stored limits; OK then copies the entry values into pcm.
TEST_F(EBoardDialog, ModuleShowsItsStateAndSettings)
{
    Device *d = controller(true);
    Size size;
    std::string state;
    std::vector<std::string> values;
    EXPECT_EQ(run(d,
                  [&](GtkWidget *w) {
                      size = sizeOf(w);
                      state = gtk_label_get_text(GTK_LABEL(labelPCM));
                      for (GtkWidget *e : {value230Max, value230Min, value230Tim, value110Max,
                                           value110Min, value110Tim})
                          values.push_back(entry(e));
                      EXPECT_TRUE(hasLabel(w, "Time 110V [sec]:"));
                      return GTK_RESPONSE_OK;
                  }),
              EBOARD_OK);
    EXPECT_EQ(size.defaultWidth, 300);
    EXPECT_EQ(size.defaultHeight, 600);
    EXPECT_GE(size.height, 600);
    // Traced from controller: byte 5 = 1 gives "Rotation: 1", byte 12 = 1 gives "230V - LV" as in
    // ModeTexts, and the 16-bit values at offsets 6, 8 and 10 give "230V 231V 229V".
    EXPECT_EQ(state, "Rotation: 1\nMode: 230V - LV\n230V 231V 229V");
    EXPECT_EQ(values, (std::vector<std::string>{"253", "207", "5", "127", "99", "6"}));
    EXPECT_EQ(pcm.max230, 253);
    EXPECT_EQ(pcm.min230, 207);
    EXPECT_EQ(pcm.time230, 5);
    EXPECT_EQ(pcm.max110, 127);
    EXPECT_EQ(pcm.min110, 99);
    EXPECT_EQ(pcm.time110, 6);
}

// Both forms, with every check shown: the dialog grows to its content, so OK and Cancel,
// every entry, combo, label and frame lie inside it at its full size, and nothing of the
// content is drawn under the buttons.
class EBoardLayout : public EBoardDialog, public testing::WithParamInterface<bool> {};

// Run once with and once without a module. Both OK and Cancel must exist and lie inside the
// toplevel, every drawable control must be allocated at least its requisition, and the content
// must end above the action area.
TEST_P(EBoardLayout, EveryControlLiesInsideTheDialog)
{
    Device *d = controller(GetParam());
    std::vector<std::string> outside;
    int contentBottom = 0, buttonsTop = 0, checked = 0;
    run(d, [&](GtkWidget *w) {
        for (int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}) {
            GtkWidget *b = gtk_dialog_get_widget_for_response(GTK_DIALOG(w), response);
            // A missing button counts as outside, so a dialog that lacks a button fails the test
            // just as one that is clipped does.
            if (!b || !insideToplevel(b))
                outside.push_back(response == GTK_RESPONSE_OK ? "OK" : "Cancel");
        }
        GdkRectangle r;
        for (GType type : {GTK_TYPE_ENTRY, GTK_TYPE_COMBO_BOX, GTK_TYPE_FRAME, GTK_TYPE_BUTTON,
                           GTK_TYPE_LABEL}) {
            for (GtkWidget *c : findAll(w, type)) {
                // Hidden widgets, such as the check buttons for flags the device does not report,
                // have no allocation worth checking and are skipped.
                if (!gtk_widget_is_drawable(c))
                    continue;
                checked++;
                // Inside the dialog, and given at least the room it asks for: a squeezed
                // frame draws its border over its children.
                GtkRequisition req;
                gtk_widget_get_child_requisition(c, &req);
                bool inside = insideToplevel(c, &r);
                // Each failure is kept as readable text (type, position, size, requested size), so
                // the single EXPECT_EQ on the list prints every offender at once.
                if (!inside || r.width < req.width || r.height < req.height)
                    outside.push_back(std::string(G_OBJECT_TYPE_NAME(c)) + " at " +
                                      std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                                      std::to_string(r.width) + "x" +
                                      std::to_string(r.height) + " asks " +
                                      std::to_string(req.width) + "x" +
                                      std::to_string(req.height));
            }
        }
        // gtk_container_get_children returns a new list, which must be freed with g_list_free
        // after the loop.
        GList *children = gtk_container_get_children(
            GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(w))));
        for (GList *l = children; l; l = l->next) {
            // The action area is itself one of the content area's children; it is left out, since
            // otherwise its own bottom edge would be taken as the content's bottom and the final
            // check could never hold.
            if (l->data != gtk_dialog_get_action_area(GTK_DIALOG(w)) &&
                insideToplevel(GTK_WIDGET(l->data), &r))
                contentBottom = std::max(contentBottom, r.y + r.height);
        }
        g_list_free(children);
        // The script answers Cancel, so nothing is written back while the layout is being
        // measured.
        insideToplevel(gtk_dialog_get_action_area(GTK_DIALOG(w)), &r);
        buttonsTop = r.y;
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(outside, std::vector<std::string>{});
    // The lower bound on checked stops the test from passing on a scan that found almost no
    // widgets; the module form has roughly twice as many controls.
    EXPECT_GT(checked, GetParam() ? 30 : 15);
    EXPECT_GT(contentBottom, 0);
    EXPECT_LE(contentBottom, buttonsTop) << "content drawn under the buttons";
}

// Names the two instances WithoutModule and WithModule from the bool parameter.
INSTANTIATE_TEST_SUITE_P(Forms, EBoardLayout, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &p) {
                             return p.param ? "WithModule" : "WithoutModule";
                         });

// eboard_pcmText reads the mode from byte 12 of the block: 0 gives 110V - LV, 1 gives 230V - LV, 2
// gives 110V - DV and 3 gives 230V - DV. The trailing newline in the search shows that the mode
// ends its own line.
TEST_F(EBoardDialog, ModeTexts)
{
    struct Case {
        uint8_t mode;
        const char *text;
    } cases[] = {{0, "110V - LV"}, {1, "230V - LV"}, {2, "110V - DV"}, {3, "230V - DV"}};
    for (const Case &c : cases) {
        uint8_t block[DEV_PCM_LEN] = {};
        block[12] = c.mode;
        char text[128];
        eboard_pcmText(block, text, sizeof text);
        EXPECT_NE(std::string(text).find(std::string("Mode: ") + c.text + "\n"),
                  std::string::npos)
            << int(c.mode);
    }
}

// updateGui, given the UID as a pointer, redraws the state label from the device's current pcm
// bytes while the dialog is still open.
TEST_F(EBoardDialog, StateFollowsTheDevicesNewReports)
{
    Device *d = controller(true);
    std::string state;
    run(d, [&](GtkWidget *) {
        // A device with a lower UID moves the record one place up in the table.
        device(0x01000000, 0xF1);
        // After the table shift d may no longer point at this device's record, so the record is
        // looked up again by UID before it is changed.
        Device *live = getDevUID(UID);
        live->pcm[5] = 2;
        live->pcm[12] = 0x02;
        put16(live->pcm + 6, 118);
        updateGui(GUINT_TO_POINTER(UID));
        state = gtk_label_get_text(GTK_LABEL(labelPCM));
        return GTK_RESPONSE_CANCEL;
    });
    // Byte 5 = 2 gives rotation 2, byte 12 = 2 gives 110V - DV, offset 6 = 118 replaces the first
    // voltage, and 231 and 229 are still the values set by controller.
    EXPECT_EQ(state, "Rotation: 2\nMode: 110V - DV\n118V 231V 229V");
}

// With the board combo at index 2 and the GUI refreshed, exactly the first three of the six
// channel combos stay sensitive.
TEST_F(EBoardDialog, BoardCountDecidesWhichChannelCombosAreSensitive)
{
    Device *d = controller(false);
    std::vector<bool> sensitive;
    run(d, [&](GtkWidget *) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevEBoard), 2);
        updateGui(GUINT_TO_POINTER(UID));
        for (GtkWidget *c : comboDevChannels)
            sensitive.push_back(gtk_widget_get_sensitive(c));
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(sensitive, (std::vector<bool>{true, true, true, false, false, false}));
}

// Out-of-range presets fall back to an item that is in the list: boards 6 shows "0", and channels
// 13 or 255 show "FP". Every channel list has 13 items, from "FP" through "12".
TEST_F(EBoardDialog, PresetsStayInsideTheLists)
{
    struct Case {
        uint8_t boards, channels;
        std::string boardText, channelText;
    } cases[] = {{5, 0, "5", "FP"}, {6, 12, "0", "12"}, {0, 13, "0", "FP"}, {3, 255, "3", "FP"}};
    for (const Case &c : cases) {
        Device *d = controller(false);
        d->boards = c.boards;
        d->boardChannels[4] = c.channels;
        std::string board, channel;
        std::vector<std::string> items;
        run(d, [&](GtkWidget *) {
            board = activeText(comboDevEBoard);
            channel = activeText(comboDevChannels[4]);
            items = comboTexts(comboDevChannels[0]);
            return GTK_RESPONSE_CANCEL;
        });
        EXPECT_EQ(board, c.boardText) << int(c.boards);
        EXPECT_EQ(channel, c.channelText) << int(c.channels);
        ASSERT_EQ(items.size(), 13u);
        EXPECT_EQ(items[0], "FP");
        EXPECT_EQ(items[12], "12");
    }
}

// Combo indexes map straight to values (board index 1 gives 1, channel index 8 gives 8), and an
// untouched combo writes back its preset, such as channel 0 = 4.
TEST_F(EBoardDialog, OkWritesTheBoardSetup)
{
    Device *d = controller(false);
    d->boardChannels[0] = 4;
    run(d, [&](GtkWidget *) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevEBoard), 1);
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevChannels[1]), 8);
        check(btnPickle, true);
        check(btnInvLimit, true);
        return GTK_RESPONSE_OK;
    });
    EXPECT_EQ(setup.boards, 1);
    EXPECT_EQ(setup.boardChannels[0], 4);
    EXPECT_EQ(setup.boardChannels[1], 8);
    EXPECT_EQ(setup.pickle, 1);
    EXPECT_EQ(setup.invertLimit, 1);
}

// With a flag unreported its check button is hidden, and OK writes the device's preset value.
// Reopening the same device after setting the flags shows both buttons again, so visibility is
// decided at each opening.
TEST_F(EBoardDialog, UnreportedChecksAreHiddenAndWriteThePreset)
{
    Device *d = controller(false);
    d->flags = 0;
    d->pickle = 1;
    d->invertLimit = 1;
    bool shown[2] = {true, true};
    run(d, [&](GtkWidget *) {
        shown[0] = visible(btnPickle);
        shown[1] = visible(btnInvLimit);
        return GTK_RESPONSE_OK;
    });
    EXPECT_FALSE(shown[0]);
    EXPECT_FALSE(shown[1]);
    EXPECT_EQ(setup.pickle, 1);
    EXPECT_EQ(setup.invertLimit, 1);
    d->flags = DEV_F_PICKLE | DEV_F_INVERTLIMIT;
    run(d, [&](GtkWidget *) {
        shown[0] = visible(btnPickle);
        shown[1] = visible(btnInvLimit);
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_TRUE(shown[0]);
    EXPECT_TRUE(shown[1]);
}

// Entries are read as leading digits: "x1" gives 0, "12a" gives 12 and "-12" gives 0. A voltage
// field keeps 999, while a time is held to 255. The time entry accepts only three characters, so
// "1234" becomes 123.
TEST_F(EBoardDialog, EntriesAreReadAsNumbersWithTimesHeldToAByte)
{
    Device *d = controller(true);
    run(d, [&](GtkWidget *) {
        gtk_entry_set_text(GTK_ENTRY(value230Max), "999");
        gtk_entry_set_text(GTK_ENTRY(value230Min), "x1");
        gtk_entry_set_text(GTK_ENTRY(value230Tim), "300");
        gtk_entry_set_text(GTK_ENTRY(value110Max), "-12");
        gtk_entry_set_text(GTK_ENTRY(value110Min), "12a");
        gtk_entry_set_text(GTK_ENTRY(value110Tim), "1234"); // the entry keeps 3 characters
        return GTK_RESPONSE_OK;
    });
    EXPECT_EQ(pcm.max230, 999);
    EXPECT_EQ(pcm.min230, 0);
    EXPECT_EQ(pcm.time230, 255);
    EXPECT_EQ(pcm.max110, 0);
    EXPECT_EQ(pcm.min110, 12);
    EXPECT_EQ(pcm.time110, 123);
}

// eboard_timeValue clamps to the range 0 to 255; both an empty string and a negative number give
// 0.
TEST_F(EBoardDialog, TimeValues)
{
    struct Case {
        const char *text;
        int value;
    } cases[] = {{"0", 0}, {"255", 255}, {"256", 255}, {"999", 255}, {"-1", 0}, {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(eboard_timeValue(c.text), c.value) << c.text;
}

// The CALIBRATION button sends its request to the device straight away, so the request is on the
// cable and "CAL 2A000001" is on stdout even though the dialog ends with Cancel and pcm stays
// untouched.
TEST_F(EBoardDialog, CalibrationIsSentEvenWhenTheDialogIsCancelled)
{
    Device *d = controller(true);
    PcmSetup before = pcm;
    EXPECT_EQ(run(d,
                  [&](GtkWidget *w) {
                      click(w, "CALIBRATION");
                      return GTK_RESPONSE_CANCEL;
                  }),
              0);
    EXPECT_EQ(lastRequest(*cable, 0x80, UID),
              (std::vector<uint8_t>{3, 0x80, 4, 2, 2, 0x41, 0x07}));
    EXPECT_EQ(memcmp(&before, &pcm, sizeof pcm), 0);
    // GetCapturedStdout ends the capture, so capturing is started again for whatever reads stdout
    // next.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("CAL 2A000001\n"), std::string::npos);
    testing::internal::CaptureStdout();
}

// With no McSetup record passed, OK makes dialogEBoard return 0.
TEST_F(EBoardDialog, OkWithoutBoardRecordGivesZero)
{
    Device *d = controller(false);
    EXPECT_EQ(run(d, [](GtkWidget *) { return GTK_RESPONSE_OK; }, false), 0);
}

} // namespace
