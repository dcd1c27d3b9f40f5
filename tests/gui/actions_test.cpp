// The command buttons clicked on the real window, with a fake cable whose devices answer
// from queued packets, in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/settings.h"
#include "gui/cableDialog.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "devices/devices.h"
#include "gui/mainWin.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_support.h"

using namespace guitest;

namespace {

// The unique IDs the two devices report in SetUp; in these tests selectRow(1) picks DEV_A and
// selectRow(2) picks DEV_B.
const uint32_t DEV_A = 0x00001111;
const uint32_t DEV_B = 0x00002222;
// The target when no device is selected: requests then go to this value, and a question asked
// without a selection is titled "Device FFFFFFFF".
const uint32_t NONE = 0xFFFFFFFFu;

class Actions : public GuiTest {
protected:
    // Enables learn, UID generation and board in cfg, attaches one open cable, queues a status
    // report from each device and ticks once, so both rows are listed before any test clicks.
    void SetUp() override
    {
        GuiTest::SetUp();
        cfg.learn = cfg.generate_uid = cfg.board = 1;
        attachCables(1, true);
        deviceReports(DEV_A, 0x01);
        deviceReports(DEV_B, 0xF1);
        tick();
    }

    // Clicks `button` and returns the question asked meanwhile, answered with `response`.
    static std::string clickAnswering(GtkWidget *button, int response, std::string *title)
    {
        std::string asked = "(no question)";
        // The handler is registered before the click because the question dialog runs while
        // gtk_button_clicked is still on the stack; asked keeps its placeholder when no question
        // appears.
        onDialog(messageOfType(GTK_MESSAGE_QUESTION), [&](GtkWidget *d) {
            asked = messageText(d);
            *title = gtk_window_get_title(GTK_WINDOW(d));
            return respond(d, response);
        });
        gtk_button_clicked(GTK_BUTTON(button));
        return asked;
    }
};

// ---- IDENTIFY and TEST RELAY -------------------------------------------------------------------

struct SimpleCase {
    const char *name;
    GtkWidget **button;
    // request is the command code counted by requestsSent; answer is the code placed in the
    // device's queued reply.
    uint8_t request, answer;
};

class SimpleCommand : public Actions, public testing::WithParamInterface<SimpleCase> {};

TEST_P(SimpleCommand, SelectedDeviceAskedOnceWhenItAnswersAndNothingPosted)
{
    selectRow(2);
    deviceAnswers(DEV_B, {3, GetParam().answer, 0});
    gtk_button_clicked(GTK_BUTTON(*GetParam().button));
    // One queued answer from DEV_B means exactly one request to it, none to DEV_A, and msgType 0
    // means nothing was posted.
    EXPECT_EQ(requestsSent(GetParam().request, DEV_B), 1);
    EXPECT_EQ(requestsSent(GetParam().request, DEV_A), 0);
    EXPECT_EQ(msgType, 0);
}

TEST_P(SimpleCommand, WithoutSelectionGoesToNoDeviceAndRepeats)
{
    // Without a selection the command goes to NONE, which never answers, so it is sent more than
    // once.
    gtk_button_clicked(GTK_BUTTON(*GetParam().button));
    EXPECT_GT(requestsSent(GetParam().request, NONE), 1);
    EXPECT_EQ(msgType, 0);
}

// Each instance is named after its name field, so results read as Identify or TestRelay.
INSTANTIATE_TEST_SUITE_P(Buttons, SimpleCommand,
                         testing::Values(SimpleCase{"Identify", &buttonIdentify, 0x20, 0x21},
                                         SimpleCase{"TestRelay", &buttonTestRelay, 0x30, 0x31}),
                         [](const testing::TestParamInfo<SimpleCase> &p) { return p.param.name; });

TEST_F(Actions, SwitchedOffButtonDoesNothing)
{
    // With all four command flags off, no click may write to the cable or post a message.
    cfg.identify = cfg.test_relay = cfg.learn = cfg.generate_uid = 0;
    selectRow(1);
    for (GtkWidget *b : {buttonIdentify, buttonTestRelay, buttonLearn, buttonGenUID})
        gtk_button_clicked(GTK_BUTTON(b)); // a question would stay unanswered and fail
    EXPECT_TRUE(cable->written.empty());
    EXPECT_EQ(msgType, 0);
}

// ---- LEARN ---------------------------------------------------------------------------------

TEST_F(Actions, LearnAnsweredNoSendsNothing)
{
    std::string title;
    // Answering No to the warning stops learn before any 0x50 request; no row is selected here,
    // hence the FFFFFFFF title.
    std::string asked = clickAnswering(buttonLearn, GTK_RESPONSE_NO, &title);
    EXPECT_EQ(asked, "WARNING:\n\nPlease make sure that direction switches on device are in UP "
                     "position to read number of channels!!!!\n\n Do you want to continue?");
    EXPECT_EQ(title, "Device FFFFFFFF");
    EXPECT_EQ(requestsSent(0x50, NONE), 0);
    EXPECT_EQ(msgType, 0);
}

struct LearnCase {
    const char *name;
    std::vector<uint8_t> answer; // empty: the device stays silent
    // The expected msgType: 1 for an info outcome and -1 for an error, which also decides the
    // dialog kind checked by shownByTick.
    int type;
    const char *text;
};

class Learn : public Actions, public testing::WithParamInterface<LearnCase> {};

TEST_P(Learn, OutcomePostedForTheSelectedDevice)
{
    selectRow(1);
    // A silent device gets no queued reply; the Silent case shows this still posts an info message
    // reporting 0 channels.
    if (!GetParam().answer.empty())
        deviceAnswers(DEV_A, GetParam().answer);
    std::string title;
    clickAnswering(buttonLearn, GTK_RESPONSE_YES, &title);
    EXPECT_EQ(title, "Device 00001111");
    // At least one request is expected, because an unanswered request may be repeated.
    EXPECT_GE(requestsSent(0x50, DEV_A), 1);
    EXPECT_EQ(msgType, GetParam().type);
    EXPECT_STREQ(message, GetParam().text);
    // The posted text must also be what the next tick shows, in an info dialog for a positive type
    // and in an error dialog otherwise.
    EXPECT_EQ(shownByTick(GetParam().type > 0 ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR),
              GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Learn,
    testing::Values(LearnCase{"FourChannels", {3, 0x51, 1, 4}, 1, "Device 00001111:\n\n 4 channels."},
                    LearnCase{"Silent", {}, 1, "Device 00001111:\n\n 0 channels."},
                    LearnCase{"Error", {3, 0x52, 1, 7}, -1, "Device 00001111:\n\nLEARN ERROR."}),
    [](const testing::TestParamInfo<LearnCase> &p) { return p.param.name; });

// ---- GENERATE UID ----------------------------------------------------------------------------

struct GenCase {
    const char *name;
    bool answers;
    int type;
    // The text after the UID line, which the test appends to build the expected posted message.
    const char *ending;
};

class GenerateUid : public Actions, public testing::WithParamInterface<GenCase> {};

TEST_P(GenerateUid, EmptiesListAndTableWhateverTheOutcome)
{
    selectRow(2);
    if (GetParam().answers)
        deviceAnswers(DEV_B, {3, 0x11, 0});
    std::string title;
    std::string asked = clickAnswering(buttonGenUID, GTK_RESPONSE_YES, &title);
    EXPECT_EQ(title, "Device 00002222");
    unsigned newUid = 0;
    // The new UID is chosen by the code under test, so it is parsed from the question and reused
    // in the expected message; streaming asked prints the question if parsing fails.
    ASSERT_EQ(sscanf(asked.c_str(), "Change UID 00002222 to:\nNEW UID=%8X\n", &newUid), 1) << asked;
    EXPECT_EQ(requestsSent(0x10, DEV_B) > 0, true);
    char expected[80];
    snprintf(expected, sizeof expected, "UID 00002222 -> %08X\n%s", newUid, GetParam().ending);
    EXPECT_EQ(msgType, GetParam().type);
    EXPECT_STREQ(message, expected);
    // Whatever the outcome, the list, the first devices-array entry and the selection are all
    // cleared.
    EXPECT_TRUE(rowTexts().empty());
    EXPECT_EQ(getDevicesArray()[0].uid, 0u);
    EXPECT_EQ(selected_dev, NONE);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, GenerateUid,
                         testing::Values(GenCase{"Changed", true, 1, " changed."},
                                         GenCase{"NotChanged", false, -1, " not changed."}),
                         [](const testing::TestParamInfo<GenCase> &p) { return p.param.name; });

TEST_F(Actions, GenerateUidAnsweredNoKeepsEverything)
{
    selectRow(2);
    std::string title;
    clickAnswering(buttonGenUID, GTK_RESPONSE_NO, &title);
    // Answering No sends no 0x10 request and keeps both rows listed and DEV_B selected.
    EXPECT_EQ(requestsSent(0x10, DEV_B), 0);
    EXPECT_EQ(rowTexts().size(), 2u);
    EXPECT_EQ(selected_dev, DEV_B);
}

// ---- PROPRIETARY ---------------------------------------------------------------------------

TEST_F(Actions, ProprietarySendsTheChosenBrandSilently)
{
    cfg.proprietaryCount = 2;
    cfg.proprietaryCodes[0] = 0x10;
    cfg.proprietaryCodes[1] = 0xF0;
    selectRow(1);
    onDialog(titled("Device 00001111"), [](GtkWidget *d) {
        GtkWidget *combo = findAll(d, GTK_TYPE_COMBO_BOX).at(0);
        // Index 1 chooses the second configured code, 0xF0.
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
        return respond(d, GTK_RESPONSE_OK);
    });
    deviceAnswers(DEV_A, {3, 0x81, 0});
    gtk_button_clicked(GTK_BUTTON(buttonProprietary));
    ASSERT_EQ(requestsSent(0x80, DEV_A), 1);
    // The request's service item: tag 1, length 1, the brand code.
    const std::vector<uint8_t> &w = cable->written;
    std::vector<uint8_t> item = {0x80, 0x03, 0x01, 0x01, 0xF0};
    // The item only has to appear somewhere in everything written to the cable.
    EXPECT_NE(std::search(w.begin(), w.end(), item.begin(), item.end()), w.end());
    EXPECT_EQ(msgType, 0);
}

TEST_F(Actions, ProprietaryCancelledOrWithoutSelectionSendsNothing)
{
    cfg.proprietaryCount = 1;
    cfg.proprietaryCodes[0] = 0x40;
    // With no selection no dialog opens, so the Cancel handler registered next serves only the
    // second click.
    gtk_button_clicked(GTK_BUTTON(buttonProprietary)); // no selection: no dialog either
    selectRow(1);
    onDialog(titled("Device 00001111"), respondWith(GTK_RESPONSE_CANCEL));
    gtk_button_clicked(GTK_BUTTON(buttonProprietary));
    EXPECT_EQ(requestsSent(0x80, DEV_A), 0);
}

// ---- DISCOVERY -----------------------------------------------------------------------------

TEST_F(Actions, DiscoveryWithOneCableEmptiesTheListAndOpensIt)
{
    selectRow(1);
    closeDevice();
    gtk_button_clicked(GTK_BUTTON(buttonDiscovery));
    EXPECT_TRUE(rowTexts().empty());
    EXPECT_EQ(getDevicesArray()[0].uid, 0u);
    EXPECT_EQ(selected_dev, NONE);
    // After closeDevice, openIndex 0 and myThrPause 0 show that discovery opened the single cable
    // and left the pause cleared.
    EXPECT_EQ(cable->openIndex, 0);
    EXPECT_EQ(myThrPause, 0);

    // The list fills again from the status packets that follow.
    deviceReports(DEV_B, 0xF1);
    tick();
    ASSERT_EQ(rowTexts().size(), 1u);
    // rfind at position 0 checks that the row text starts with the UID followed by a space.
    EXPECT_EQ(rowTexts()[0].rfind("00002222 ", 0), 0u);
}

TEST_F(Actions, DiscoveryWithTwoCablesLetsTheOperatorChoose)
{
    attachCables(1, false); // a second cable, "SN1" again under another index
    cable->cables[1] = {"SN2", "Cable 2"};
    // The sentinels -1 and -2 show whether the dialog handler ran at all.
    int pausedDuringDialog = -1, active = -2;
    onDialog(titled("Cable select"), [&](GtkWidget *d) {
        pausedDuringDialog = myThrPause;
        active = gtk_combo_box_get_active(GTK_COMBO_BOX(comboCableSelect));
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboCableSelect), 1);
        return respond(d, GTK_RESPONSE_OK);
    });
    gtk_button_clicked(GTK_BUTTON(buttonDiscovery));
    // The pause flag is 1 while the cable dialog is open and 0 after it. The combo starts on the
    // cable that was open before, and choosing index 1 opens that cable.
    EXPECT_EQ(pausedDuringDialog, 1);
    EXPECT_EQ(active, 0) << "the cable open before";
    EXPECT_EQ(cable->openIndex, 1);
    EXPECT_EQ(myThrPause, 0);
    EXPECT_TRUE(rowTexts().empty());
    updateWindowTitle();
    // After updateWindowTitle, the title shows the chosen cable's description and serial number.
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Torvane 1.22. (Cable 2 - sn:SN2)");
}

// ---- Row activation --------------------------------------------------------------------------

TEST_F(Actions, DoubleClickSelectsTheRowFirst)
{
    GtkTreePath *path = gtk_tree_path_new_from_indices(1, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(deviceList), path, nullptr, FALSE);
    selected_dev = NONE; // only the activation may set it now
    gtk_tree_view_row_activated(GTK_TREE_VIEW(deviceList), path,
                                gtk_tree_view_get_column(GTK_TREE_VIEW(deviceList), 1));
    gtk_tree_path_free(path);
    // Activating column 1 of row index 1 must select DEV_B by itself, since selected_dev was reset
    // after the cursor moved.
    EXPECT_EQ(selected_dev, DEV_B);
}

} // namespace
