// UPDATE FW on the real window: the chooser, the files it ignores, and a transfer that
// holds the command widgets until it ends.
#include <gtest/gtest.h>

#include <string>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/settings.h"
#include "cable/reader.h"
#include "gui/fwUpdate.h"
#include "gui/mainWin.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_support.h"
#include "tests/support/temp_folder.h"

using namespace guitest;

namespace {

// Each test starts with one fake cable attached and opened.
class UpdateFw : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        attachCables(1, true);
    }

    // A firmware file with a target line and `dataBytes` image bytes.
    std::string firmware(const std::string &name, int dataBytes)
    {
        // Writes the file into tmp: two text lines, a DATA: line, then `dataBytes` x characters;
        // the file's name decides whether the update takes it.
        return tmp.write(name, "Torvane test image\nTarget:BASE\nDATA:\n" + std::string(dataBytes, 'x'));
    }

    void clickChoosing(const std::string &path)
    {
        // Registered before the click, which opens the chooser and waits in it.
        onDialog(fileChooser(), chooseFile(path));
        gtk_button_clicked(GTK_BUTTON(buttonUpdateFW));
    }

    // tmp precedes dir, so it exists when dir copies its path.
    TempFolder tmp{"gui"};
    const std::string dir = tmp.path();
};

TEST_F(UpdateFw, ChosenFirmwareStartsTheTransferAndHoldsTheWidgets)
{
    std::string path = firmware("image.fwb", 1000);
    clickChoosing(path);
    EXPECT_EQ(std::string(file), path);
    EXPECT_EQ(std::string(lastFile), dir) << "the next chooser opens here";
    // A started transfer reads as thrTrans 255 here and no transfer as 0, as the ignored-file
    // cases expect.
    EXPECT_EQ(thrTrans, 255);
    EXPECT_EQ(pStatusSt, 0);
    EXPECT_EQ(pStatusTop, 16) << "1000 bytes: 15 whole frames and a partial one";
    // The hold on the command widgets and the progress bar take effect on the next window tick.
    tick();
    EXPECT_EQ(compEnabled, 0);
    for (GtkWidget *w : {buttonDiscovery, buttonIdentify, buttonSetup, buttonUpdateFW,
                         buttonGenUID, deviceList, scrolledDeviceList})
        EXPECT_FALSE(gtk_widget_get_sensitive(w));
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(progressBar)), 0.0);
}

TEST_F(UpdateFw, BarCountsTheFramesOfTheChosenFile)
{
    // 64 * 40 = 2560 data bytes, a whole number of 64-byte frames, as the 1000-byte case (15 whole
    // frames plus a partial one) implies.
    clickChoosing(firmware("image.fwb", 64 * 40));
    ASSERT_EQ(thrTrans, 255);
    tick();
    const char *text = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(progressBar));
    EXPECT_STREQ(text, "0 / 40 frames, 0 %");
    // Sets the sent-frame count directly; the next tick redraws it as 10 / 40, 25 %.
    pStatusSt = 10;
    tick();
    text = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(progressBar));
    EXPECT_STREQ(text, "10 / 40 frames, 25 %");
}

TEST(FwProgressText, FramesOfTotalAndWholePercentUntilEnd)
{
    // Percent rounds down (340/1024 = 33.2 gives 33) and stays at most 99 until the end. 0 of 0
    // shows 100 and a negative count reads as 0. Counts past the total report the overshoot.
    // 30000000 * 100 exceeds a 32-bit int, so 75 shows the percent does not overflow.
    struct Case {
        int sent, total;
        const char *text;
    } cases[] = {{340, 1024, "340 / 1024 frames, 33 %"}, {0, 15, "0 / 15 frames, 0 %"},
                 {14, 15, "14 / 15 frames, 93 %"},     {15, 15, "15 / 15 frames, 99 %"},
                 {0, 0, "0 / 0 frames, 100 %"},        {-1, 15, "0 / 15 frames, 0 %"},
                 {20480, 20480, "20480 / 20480 frames, 99 %"},
                 {16, 15, "16 frames, 1 past the image: zero fill"},
                 {1024, 14, "1024 frames, 1010 past the image: zero fill"},
                 {30000000, 40000000, "30000000 / 40000000 frames, 75 %"}};
    for (const Case &c : cases) {
        // The text is built in a buffer of FW_PROGRESS_TEXT bytes, and the returned string is
        // compared.
        char text[FW_PROGRESS_TEXT];
        EXPECT_STREQ(fwUpdate_progressText(text, sizeof text, c.sent, c.total), c.text);
    }
}

TEST_F(UpdateFw, SecondClickDuringATransferChangesNothing)
{
    clickChoosing(firmware("first.fwb", 1000));
    // The first transfer must be running; its sent count is then set to 7.
    ASSERT_EQ(thrTrans, 255);
    pStatusSt = 7;
    clickChoosing(firmware("second.fwb", 200));
    // The 200-byte second file changes neither the sent count nor the 16-frame total of the first.
    EXPECT_EQ(pStatusSt, 7);
    EXPECT_EQ(pStatusTop, 16) << "1000 bytes: 15 whole frames and a partial one";
}

class UpdateFwIgnores : public UpdateFw, public testing::WithParamInterface<const char *> {};

TEST_P(UpdateFwIgnores, FilesNotNamedFwb)
{
    // Each name is ignored: the suffix must be exactly .fwb, lower case, after a dot and at the
    // very end.
    clickChoosing(firmware(GetParam(), 1000));
    EXPECT_EQ(thrTrans, 0);
    EXPECT_EQ(pStatusTop, 100);
    EXPECT_EQ(msgType, 0) << "ignored without a message";
}

INSTANTIATE_TEST_SUITE_P(Names, UpdateFwIgnores,
                         testing::Values("image.pkg", "image.FWB", "image.fwb.txt", "fwb"));

TEST_F(UpdateFw, CancelledChooserOrSwitchedOffButtonStartsNothing)
{
    onDialog(fileChooser(), respondWith(GTK_RESPONSE_CANCEL));
    gtk_button_clicked(GTK_BUTTON(buttonUpdateFW));
    // Cancelling starts nothing, and lastFile keeps its start value ".".
    EXPECT_EQ(thrTrans, 0);
    EXPECT_STREQ(lastFile, ".");
    // With update_fw off, the button opens no chooser, so no answer is registered.
    cfg.update_fw = 0;
    gtk_button_clicked(GTK_BUTTON(buttonUpdateFW)); // no chooser opens
    EXPECT_EQ(thrTrans, 0);
}

} // namespace
