// The console display setup dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/message.h"
#include "commands/app_setup.h"
#include "gui/mainWin.h"
#include "gui/setup/dialogAddUID.h"
#include "gui/setup/setup.h"
#include "gui/setup/setupLink.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/setup_devices.h"

using namespace guitest;
using namespace setuptest;

namespace {

const uint32_t UID = 0x0C000001;

// Each test gets one attached cable and a zeroed TaldSetup record, which the dialog writes on OK.
class TaldDialog : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        attachCables(1, true);
        memset(&record, 0, sizeof record);
    }

    // The flags set here show the backlight, name, channel-limit and bypass controls, and the link
    // button. channCount sets the channel-limit list, which has channCount - 1 items up to 100.
    Device *console(uint8_t channCount = 9)
    {
        Device *d = device(UID, 0xF2, 4, 12, channCount);
        d->flags = DEV_F_BACKLIGHT;
        d->flags2 = DEV_F2_NAME | DEV_F2_CHANNELLIMIT | DEV_F2_BYPASSTIME | DEV_F2_SETUP_EDIT;
        return d;
    }

    int run(Device *d, Script script)
    {
        onDialog(titledWith("Device 0C000001", "SETUP LINKED DEVICES..."), inside(script));
        return dialogSetupTALD(d, &record, window);
    }

    TaldSetup record;
};

// Six channels give limits 1 to 5. Backlight runs from 1% to 100%, the off delay offers OFF then 5
// to 100 seconds (97 items), and bypass runs from 30 to 150 in steps of 30.
TEST_F(TaldDialog, CombosHoldTheirItems)
{
    Device *d = console(6);
    std::vector<std::string> backlight, off, limit, bypass;
    run(d, [&](GtkWidget *) {
        backlight = comboTexts(comboDispBacklight);
        off = comboTexts(comboDispBacklightOff);
        limit = comboTexts(comboTALDMaxChann);
        bypass = comboTexts(comboTALDDefBypass);
        return GTK_RESPONSE_CANCEL;
    });
    ASSERT_EQ(backlight.size(), 100u);
    EXPECT_EQ(backlight.front(), "1%");
    EXPECT_EQ(backlight.back(), "100%");
    ASSERT_EQ(off.size(), 97u);
    EXPECT_EQ(off[0], "OFF");
    EXPECT_EQ(off[1], "5 sec");
    EXPECT_EQ(off.back(), "100 sec");
    EXPECT_EQ(limit, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(bypass, (std::vector<std::string>{"30", "60", "90", "120", "150"}));
}

// Presets outside a list fall to an end item: backlight 0 shows 1% and 150 shows 100%, an off
// delay of 3 shows OFF and 101 shows 100 sec, bypass values that are not listed show 30, and
// limits 8 or 9 with nine channels show the last item, 8. A limit of 0 selects nothing.
TEST_F(TaldDialog, PresetsFromTheDeviceValues)
{
    struct Case {
        uint8_t backlight, off;
        uint16_t bypass;
        uint8_t limit;
        std::string backlightText, offText, bypassText, limitText;
    } cases[] = {
        {0, 3, 45, 0, "1%", "OFF", "30", ""},
        {150, 7, 0, 3, "100%", "7 sec", "30", "3"},
        {55, 100, 200, 8, "55%", "100 sec", "30", "8"},
        {100, 101, 150, 9, "100%", "100 sec", "150", "8"}, // limit beyond the list: the last
        {1, 5, 90, 1, "1%", "5 sec", "90", "1"},
    };
    for (const Case &c : cases) {
        Device *d = console(9);
        d->backlight = c.backlight;
        d->backlightOff = c.off;
        d->bypassTime = c.bypass;
        d->channelLimit = c.limit;
        std::string texts[4];
        run(d, [&](GtkWidget *) {
            texts[0] = activeText(comboDispBacklight);
            texts[1] = activeText(comboDispBacklightOff);
            texts[2] = activeText(comboTALDDefBypass);
            texts[3] = activeText(comboTALDMaxChann);
            return GTK_RESPONSE_CANCEL;
        });
        EXPECT_EQ(texts[0], c.backlightText) << int(c.backlight);
        EXPECT_EQ(texts[1], c.offText) << int(c.off);
        EXPECT_EQ(texts[2], c.bypassText) << c.bypass;
        EXPECT_EQ(texts[3], c.limitText) << int(c.limit);
    }
}

// Indexes map to values as follows: backlight index 39 gives 40%, off index 3 gives 7 sec (OFF, 5,
// 6, 7), bypass index 3 gives 120, and limit index 6 gives 7. The name replaces "OLD", and every
// value is logged to stdout in this order.
TEST_F(TaldDialog, OkReadsTheChoicesBackAndLogsThem)
{
    Device *d = console(9);
    memcpy(record.name, "OLD", 4);
    EXPECT_EQ(run(d,
                  [&](GtkWidget *) {
                      gtk_combo_box_set_active(GTK_COMBO_BOX(comboDispBacklight), 39);
                      gtk_combo_box_set_active(GTK_COMBO_BOX(comboDispBacklightOff), 3);
                      gtk_combo_box_set_active(GTK_COMBO_BOX(comboTALDDefBypass), 3);
                      gtk_combo_box_set_active(GTK_COMBO_BOX(comboTALDMaxChann), 6);
                      gtk_entry_set_text(GTK_ENTRY(nameEntry), "DESK 1");
                      return GTK_RESPONSE_OK;
                  }),
              1);
    EXPECT_EQ(record.backlight, 40);
    EXPECT_EQ(record.backlightOff, 7);
    EXPECT_EQ(record.bypassTime, 120);
    EXPECT_EQ(record.channelLimit, 7);
    EXPECT_STREQ(record.name, "DESK 1");
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_NE(out.find("Back:   40\nOff:    7\nBypass: 120\nLimit:  7\nName:   DESK 1\n"),
              std::string::npos);
}

// A device delay of 3 lies below the list and selects OFF, which OK writes back as 0.
TEST_F(TaldDialog, ScreenSaverOffWritesZero)
{
    Device *d = console();
    d->backlightOff = 3;
    run(d, [](GtkWidget *) { return GTK_RESPONSE_OK; });
    EXPECT_EQ(record.backlightOff, 0);
}

// One channel or none gives an empty limit list, and a preset of 0 leaves nothing chosen; in both
// cases OK writes 0 over the 99.
TEST_F(TaldDialog, NoChannelLimitItemsOrNoneChosenWritesZero)
{
    struct Case {
        uint8_t channCount, limit;
    } cases[] = {{1, 4}, {0, 0}, {9, 0}};
    for (const Case &c : cases) {
        Device *d = console(c.channCount);
        d->channelLimit = c.limit;
        record.channelLimit = 99;
        size_t items = 99;
        run(d, [&](GtkWidget *) {
            items = comboTexts(comboTALDMaxChann).size();
            return GTK_RESPONSE_OK;
        });
        EXPECT_EQ(items, c.channCount > 1 ? c.channCount - 1u : 0u);
        EXPECT_EQ(record.channelLimit, 0) << int(c.channCount);
    }
}

// 200 channels give only 100 limit items, so the preset 150 falls to "100", and OK writes 100.
TEST_F(TaldDialog, ManyChannelsOfferAHundredLimits)
{
    Device *d = console(200);
    d->channelLimit = 150;
    std::vector<std::string> items;
    run(d, [&](GtkWidget *) {
        items = comboTexts(comboTALDMaxChann);
        return GTK_RESPONSE_OK;
    });
    ASSERT_EQ(items.size(), 100u);
    EXPECT_EQ(items.back(), "100");
    EXPECT_EQ(record.channelLimit, 100);
}

// Enter pressed in the name entry confirms the dialog like OK: the call returns 1 and the typed
// name is stored.
TEST_F(TaldDialog, EnterInTheNameConfirms)
{
    Device *d = console();
    onDialog(titledWith("Device 0C000001", "SETUP LINKED DEVICES..."),
             enterIn([](GtkWidget *) {
                 gtk_entry_set_text(GTK_ENTRY(nameEntry), "STAGE");
                 return nameEntry;
             }));
    EXPECT_EQ(dialogSetupTALD(d, &record, window), 1);
    EXPECT_STREQ(record.name, "STAGE");
}

// The content alone is about 200 px wide, which cut the title to "Device…00010" in a
// title bar: the dialog opens as wide as the other device dialogs.
TEST_F(TaldDialog, OpensWideEnoughForItsTitle)
{
    Device *d = console();
    int defaultWidth = 0, width = 0, titleWidth = 0;
    run(d, [&](GtkWidget *w) {
        gtk_window_get_default_size(GTK_WINDOW(w), &defaultWidth, nullptr);
        GtkAllocation a;
        gtk_widget_get_allocation(w, &a);
        width = a.width;
        // The title is measured with the dialog's own font, and the layout is released afterwards.
        PangoLayout *layout =
            gtk_widget_create_pango_layout(w, gtk_window_get_title(GTK_WINDOW(w)));
        pango_layout_get_pixel_size(layout, &titleWidth, nullptr);
        g_object_unref(layout);
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(defaultWidth, 300);
    EXPECT_GE(width, 300);
    // Room beside the title for a title bar's icon and three buttons.
    EXPECT_LE(titleWidth + 4 * 32, width);
}

// Closing the window returns -1, and a combo changed before closing leaves every byte of the
// record as it was.
TEST_F(TaldDialog, CancelLeavesTheRecord)
{
    Device *d = console();
    memcpy(record.name, "KEEP", 5);
    record.backlight = 77;
    TaldSetup before = record;
    EXPECT_EQ(run(d,
                  [&](GtkWidget *) {
                      gtk_combo_box_set_active(GTK_COMBO_BOX(comboDispBacklight), 3);
                      return GTK_RESPONSE_DELETE_EVENT;
                  }),
              -1);
    EXPECT_EQ(memcmp(&before, &record, sizeof record), 0);
}

// The nested link dialog sends its create request at once, with 0x0A000000 low byte first, and the
// queued answer gives "Setup saved."; cancelling the display dialog afterwards still sends no 0x70
// request.
TEST_F(TaldDialog, LinkedDevicesAreSentAtOnceWhateverTheDisplayDialogDoes)
{
    Device *d = console();
    deviceAnswers(UID, {3, 0x41, 1, 1}); // the console acknowledges the create
    EXPECT_EQ(run(d,
                  [&](GtkWidget *w) {
                      onDialog(linkDialog("Device 0C000001"), inside([](GtkWidget *) {
                                   onDialog(titled("Add UID"), [](GtkWidget *a) {
                                       gtk_entry_set_text(GTK_ENTRY(uidEntry), "0A000000");
                                       return respond(a, GTK_RESPONSE_OK);
                                   });
                                   click(dialogSetupLinkWin, "ADD...");
                                   return GTK_RESPONSE_OK;
                               }));
                      click(w, "SETUP LINKED DEVICES...");
                      return GTK_RESPONSE_CANCEL;
                  }),
              -1);
    EXPECT_EQ(lastRequest(*cable, 0x40, UID),
              (std::vector<uint8_t>{3, 0x40, 5, 2, 0x00, 0x00, 0x00, 0x0A}));
    EXPECT_EQ(requestsSent(0x70, UID), 0) << "the display settings stay unsent";
    EXPECT_EQ(msgType, 1);
    EXPECT_STREQ(message, "0C000001 Setup saved.");
}

// The REJECT answer sends the clear request; with no answer from the device it goes out ten times
// in all, and the result is reported as not saved.
TEST_F(TaldDialog, UnansweredLinkSetupIsReportedAsNotSaved)
{
    Device *d = console();
    run(d, [&](GtkWidget *w) {
        onDialog(linkDialog("Device 0C000001"), respondWith(GTK_RESPONSE_REJECT));
        click(w, "SETUP LINKED DEVICES...");
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(lastRequest(*cable, 0x40, UID), (std::vector<uint8_t>{3, 0x40, 1, 0}));
    EXPECT_EQ(requestsSent(0x40, UID), 10);
    EXPECT_EQ(msgType, -1);
    EXPECT_STREQ(message, "0C000001 Setup not saved.");
}

} // namespace
