// The device setup dialog of a motor controller and its setup file buttons.
#include <gtest/gtest.h>

#include <cstring>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <memory>
#include <string>

#include "app/message.h"
#include "gui/mainWin.h"
#include "gui/setup/dialogSetupChannelGroup.h"
#include "gui/setup/setup.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/setup_devices.h"
#include "tests/support/temp_folder.h"

using namespace guitest;
using namespace setuptest;

namespace {

// The dialog title "Device 35654201", the file's "uid = 35654201" and the refusal "35654201 has 2
// channels" are this value written as eight hex digits, so tests match on those strings.
const uint32_t UID = 0x35654201;

// Each test builds a device record in the table, opens dialogSetup over the fixture's window with
// a script run inside, and then reads what the dialog left in `record`.
class SetupDialog : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Every test starts from an all-zero McSetup, so a field the dialog does not write keeps
        // reading 0.
        memset(&record, 0, sizeof record);
    }

    // Runs the dialog over the main window with `act` run inside it; the dialog's result.
    int run(Device *d, Script script)
    {
        // The action has to be registered before dialogSetup, because that call does not return
        // until the dialog gets a response. The tests expect 1 after OK, and 0 after cancel,
        // delete or a missing record.
        onDialog(titled("Device 35654201"), inside(script));
        return dialogSetup(d, &record, window);
    }

    // Column 0 of the channel list holds the channel label; groupTexts reads column 1 of the same
    // model.
    std::vector<std::string> channelTexts()
    {
        return modelTexts(gtk_tree_view_get_model(GTK_TREE_VIEW(channelList)), 0);
    }
    std::vector<std::string> groupTexts()
    {
        return modelTexts(gtk_tree_view_get_model(GTK_TREE_VIEW(channelList)), 1);
    }
    // Selects one row by its index in the list. Selecting does not take the path, so it is freed
    // here.
    void selectChannelRow(int row)
    {
        GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(channelList)),
                                       path);
        gtk_tree_path_free(path);
    }

    // Filled by dialogSetup on OK. The tests check that cancel leaves it byte for byte unchanged.
    McSetup record;
};

// Each case sets the reported flag bits and checks which controls are visible. 0xFF sets every bit
// of flags.
TEST_F(SetupDialog, ControlsShowOnlyForReportedValues)
{
    struct Case {
        uint8_t flags, flags2;
        bool autoreset, address, fpmute, name;
    } cases[] = {
        {0xFF, DEV_F2_NAME, true, true, true, true},
        {0, 0, false, false, false, false},
        {DEV_F_AUTORESET, 0, true, false, false, false},
        {DEV_F_ADDRESS | DEV_F_FPMUTETIME, 0, false, true, true, false},
        {0, DEV_F2_NAME, false, false, false, true},
    };
    // motorController returns the same table record for UID on each pass, and the flags are
    // overwritten here, so no case leaks into the next.
    for (const Case &c : cases) {
        Device *d = motorController(UID);
        d->flags = c.flags;
        d->flags2 = c.flags2;
        bool seen[4] = {};
        EXPECT_EQ(run(d,
                      [&](GtkWidget *w) {
                          seen[0] = visible(btnAutoreset);
                          // The address and FP mute combos are checked through the container two
                          // levels up, which is what gets hidden when the value was not reported.
                          seen[1] = hasLabel(w, "ADDRESS") &&
                                    visible(gtk_widget_get_parent(
                                        gtk_widget_get_parent(comboDevAddress)));
                          seen[2] = visible(gtk_widget_get_parent(
                              gtk_widget_get_parent(comboDevFPMute)));
                          // nameEntry may be null, so it is tested before visible() reads it.
                          seen[3] = nameEntry != nullptr && visible(nameEntry);
                          return GTK_RESPONSE_CANCEL;
                      }),
                  0);
        // The flags are streamed so that a failure names the failing case.
        EXPECT_EQ(seen[0], c.autoreset) << int(c.flags);
        EXPECT_EQ(seen[1], c.address) << int(c.flags);
        EXPECT_EQ(seen[2], c.fpmute) << int(c.flags);
        EXPECT_EQ(seen[3], c.name) << int(c.flags2);
    }
}

// Only groups is reported, yet on OK the record still takes the device's autoreset, address and FP
// mute time from the hidden controls.
TEST_F(SetupDialog, OkWritesTheControlsEvenWhenHidden)
{
    Device *d = motorController(UID, 4);
    d->flags = DEV_F_GROUPS; // autoreset, address and FP mute time never reported
    d->autoreset = 1;
    d->address = 9;
    d->fpmutetime = 2;
    d->pickle = 1;
    d->groups[0] = 3;
    d->groups[2] = 24;
    EXPECT_EQ(run(d, [](GtkWidget *) { return GTK_RESPONSE_OK; }), 1);
    EXPECT_EQ(record.autoreset, 1);
    EXPECT_EQ(record.address, 9);
    EXPECT_EQ(record.fpmutetime, 2);
    EXPECT_EQ(record.pickle, 1) << "the hidden PICKLE+CONTROL gives the device's own value";
    EXPECT_EQ(record.groups[0], 3);
    EXPECT_EQ(record.groups[2], 24);
}

// With DEV_F_PICKLE reported and pcm[1] at 1, the button shows for pcm[12] of 0 or 1 but not 2.
// Without the flag, or with pcm[1] at 0, it stays hidden.
TEST_F(SetupDialog, PickleShownOnlyForAReportedPickleOnAnLvModule)
{
    struct Case {
        uint8_t flags, module, mode;
        bool shown;
    } cases[] = {
        {DEV_F_PICKLE, 1, 0x00, true},  {DEV_F_PICKLE, 1, 0x01, true},
        {DEV_F_PICKLE, 1, 0x02, false}, {DEV_F_PICKLE, 0, 0x00, false},
        {0, 1, 0x00, false},
    };
    for (const Case &c : cases) {
        Device *d = motorController(UID);
        d->flags = c.flags;
        d->pcm[0] = 30;
        d->pcm[1] = c.module;
        d->pcm[12] = c.mode;
        d->pickle = 0;
        bool shown = false;
        // The loop reuses one fixture, so the record is cleared before each case.
        memset(&record, 0, sizeof record);
        EXPECT_EQ(run(d,
                      [&](GtkWidget *) {
                          shown = visible(btnPickleMode);
                          // The button is checked even when hidden. record.pickle then reads 1
                          // only when it was shown; otherwise it keeps the device's pickle of 0.
                          check(btnPickleMode, true);
                          return GTK_RESPONSE_OK;
                      }),
                  1);
        EXPECT_EQ(shown, c.shown) << int(c.flags) << " " << int(c.module) << " " << int(c.mode);
        EXPECT_EQ(record.pickle, c.shown ? 1 : 0);
    }
}

// A channel count of 4 lists three rows. With address 0 the rows read 1 to 3. With address 5 row r
// reads "5+r (r+1)", so row 0 is "5 (1)".
TEST_F(SetupDialog, ChannelColumnFollowsTheAddress)
{
    Device *d = motorController(UID, 4);
    d->address = 0;
    d->groups[1] = 5;
    std::vector<std::string> before, after, groups;
    run(d, [&](GtkWidget *) {
        before = channelTexts();
        groups = groupTexts();
        // Index 5 of the address combo is the address 5, since the items run "0" to "47".
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevAddress), 5);
        // The timer callback is called directly so that the label column is refreshed at once
        // instead of on its next tick.
        dialogSetupTimer(nullptr);
        after = channelTexts();
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(before, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(groups, (std::vector<std::string>{"Unused", "5", "Unused"}));
    EXPECT_EQ(after, (std::vector<std::string>{"5 (1)", "6 (2)", "7 (3)"}));
}

// A stored address of 48 lies past the last item "47", and a mute time of 4 past the fourth item.
// Both select item 0, and OK then writes 0.
TEST_F(SetupDialog, StoredValuesOutsideTheListsPresetTheFirstItem)
{
    Device *d = motorController(UID);
    d->address = 48;
    d->fpmutetime = 4;
    std::string address, mute;
    EXPECT_EQ(run(d,
                  [&](GtkWidget *) {
                      address = activeText(comboDevAddress);
                      mute = activeText(comboDevFPMute);
                      return GTK_RESPONSE_OK;
                  }),
              1);
    EXPECT_EQ(address, "0");
    EXPECT_EQ(mute, "OFF");
    EXPECT_EQ(record.address, 0);
    EXPECT_EQ(record.fpmutetime, 0);
}

// The address combo has 48 items, "0" to "47". The mute combo has four. Values 47 and 3 are the
// last items and survive OK.
TEST_F(SetupDialog, CombosHoldTheirItems)
{
    Device *d = motorController(UID);
    d->address = 47;
    d->fpmutetime = 3;
    std::vector<std::string> addresses, mutes;
    run(d, [&](GtkWidget *) {
        addresses = comboTexts(comboDevAddress);
        mutes = comboTexts(comboDevFPMute);
        return GTK_RESPONSE_OK;
    });
    ASSERT_EQ(addresses.size(), 48u);
    EXPECT_EQ(addresses.front(), "0");
    EXPECT_EQ(addresses.back(), "47");
    EXPECT_EQ(mutes, (std::vector<std::string>{"OFF", "10 sec", "30 sec", "60 sec"}));
    EXPECT_EQ(record.address, 47);
    EXPECT_EQ(record.fpmutetime, 3);
}

// With address 5, row 1 is labelled "6 (2)". The group dialog is still titled "Channel 2", and
// selected_chann is 1, taken from the number in brackets.
TEST_F(SetupDialog, GroupSetupEditsTheSelectedChannel)
{
    Device *d = motorController(UID, 4);
    d->address = 5;
    d->groups[1] = 4;
    // Channel 2 to group 7; channel 3 cancelled; channel 1 (group 0) shows "Unused".
    std::string title;
    int preset = -1;
    std::vector<std::string> groups;
    EXPECT_EQ(run(d,
                  [&](GtkWidget *w) {
                      // Both handlers are registered before the clicks, since each GROUP SETUP
                      // click runs its dialog before returning.
                      onDialog(titled("Channel 2"), [&](GtkWidget *c) {
                          title = gtk_window_get_title(GTK_WINDOW(c));
                          // The group combo opens preset to index 4, the device's groups[1].
                          // Picking index 7 makes the row read "7".
                          preset = active(comboSelectGroup);
                          gtk_combo_box_set_active(GTK_COMBO_BOX(comboSelectGroup), 7);
                          return respond(c, GTK_RESPONSE_OK);
                      });
                      // Cancelling channel 3's dialog leaves its row at "Unused".
                      onDialog(titled("Channel 3"), respondWith(GTK_RESPONSE_CANCEL));
                      selectChannelRow(1);
                      EXPECT_EQ(selected_chann, 1) << "the own number in brackets counts";
                      click(w, "GROUP SETUP");
                      selectChannelRow(2);
                      click(w, "GROUP SETUP");
                      groups = groupTexts();
                      return GTK_RESPONSE_OK;
                  }),
              1);
    EXPECT_EQ(title, "Channel 2");
    EXPECT_EQ(preset, 4);
    EXPECT_EQ(groups, (std::vector<std::string>{"Unused", "7", "Unused"}));
    EXPECT_EQ(record.groups[1], 7);
    EXPECT_EQ(d->groups[1], 4) << "the dialog never changes the device record";
}

// Activating a row opens the same group dialog as the button. Choosing index 0 sets the channel's
// group to 0.
TEST_F(SetupDialog, RowActivationOpensTheGroupDialog)
{
    Device *d = motorController(UID, 3);
    d->groups[1] = 9;
    run(d, [&](GtkWidget *) {
        onDialog(titled("Channel 2"), [&](GtkWidget *c) {
            gtk_combo_box_set_active(GTK_COMBO_BOX(comboSelectGroup), 0);
            return respond(c, GTK_RESPONSE_OK);
        });
        selectChannelRow(1);
        GtkTreePath *path = gtk_tree_path_new_from_indices(1, -1);
        gtk_tree_view_row_activated(GTK_TREE_VIEW(channelList), path, nullptr);
        gtk_tree_path_free(path);
        return GTK_RESPONSE_OK;
    });
    EXPECT_EQ(record.groups[1], 0);
}

// Channel counts 0 and 1 both list no rows. GROUP SETUP with nothing selected opens no dialog, and
// no handler is registered for one.
TEST_F(SetupDialog, NoChannelsNoRowsAndGroupSetupDoesNothing)
{
    for (uint8_t count : {0, 1}) {
        Device *d = motorController(UID, count);
        size_t rows = 99;
        run(d, [&](GtkWidget *w) {
            rows = channelTexts().size();
            click(w, "GROUP SETUP"); // no channel selected: no dialog opens
            return GTK_RESPONSE_CANCEL;
        });
        EXPECT_EQ(rows, 0u);
    }
}

// 200 reported channels still list only 65 rows, labelled "1" to "65".
TEST_F(SetupDialog, MoreChannelsThanTheTableListSixtyFive)
{
    Device *d = motorController(UID, 200);
    std::vector<std::string> rows;
    run(d, [&](GtkWidget *) {
        rows = channelTexts();
        return GTK_RESPONSE_CANCEL;
    });
    ASSERT_EQ(rows.size(), 65u);
    EXPECT_EQ(rows.back(), "65");
}

// DEFAULT turns autoreset on, sets address 0 and mute OFF, and makes every group Unused. With
// address 0 the labels go back to plain numbers. Pickle keeps the device's 1, and the name keeps
// what the entry holds.
TEST_F(SetupDialog, DefaultResetsAllButPickleAndName)
{
    Device *d = motorController(UID, 4);
    d->autoreset = 0;
    d->address = 12;
    d->fpmutetime = 3;
    d->pickle = 1;
    d->pcm[1] = 1;
    for (int i = 0; i < 3; i++)
        d->groups[i] = static_cast<uint8_t>(i + 1);
    // Five bytes copy the terminator too. On OK the entry's "MINE" replaces this "KEEP".
    memcpy(record.name, "KEEP", 5);
    std::vector<std::string> groups;
    run(d, [&](GtkWidget *w) {
        gtk_entry_set_text(GTK_ENTRY(nameEntry), "MINE");
        click(w, "DEFAULT");
        groups = groupTexts();
        EXPECT_TRUE(checked(btnAutoreset));
        EXPECT_EQ(activeText(comboDevAddress), "0");
        EXPECT_EQ(activeText(comboDevFPMute), "OFF");
        EXPECT_EQ(channelTexts(), (std::vector<std::string>{"1", "2", "3"}));
        return GTK_RESPONSE_OK;
    });
    EXPECT_EQ(groups, (std::vector<std::string>{"Unused", "Unused", "Unused"}));
    EXPECT_EQ(record.autoreset, 1);
    EXPECT_EQ(record.address, 0);
    EXPECT_EQ(record.fpmutetime, 0);
    EXPECT_EQ(record.pickle, 1);
    EXPECT_STREQ(record.name, "MINE");
}

// Cancel leaves the record untouched. The second opening shows the device's address 2 and Unused
// groups, so neither the combo choice nor the direct write to setupGroup[0] carries over.
TEST_F(SetupDialog, CancelKeepsTheRecordAndTheNextOpeningStartsAfresh)
{
    Device *d = motorController(UID, 3);
    d->address = 2;
    memcpy(record.name, "ABC", 4);
    McSetup before = record;
    EXPECT_EQ(run(d,
                  [&](GtkWidget *) {
                      gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevAddress), 30);
                      setupGroup[0] = 9;
                      return GTK_RESPONSE_CANCEL;
                  }),
              0);
    EXPECT_EQ(memcmp(&before, &record, sizeof record), 0);
    std::string address;
    std::vector<std::string> groups;
    run(d, [&](GtkWidget *) {
        address = activeText(comboDevAddress);
        groups = groupTexts();
        // A delete event closes the dialog the same way cancel does.
        return GTK_RESPONSE_DELETE_EVENT;
    });
    EXPECT_EQ(address, "2");
    EXPECT_EQ(groups, (std::vector<std::string>{"Unused", "Unused"}));
}

// The entry shows the record's eight characters. A nine-character text is cut to "12345678", with
// a terminator at index 8.
TEST_F(SetupDialog, NameEntryKeepsEightCharacters)
{
    Device *d = motorController(UID);
    memcpy(record.name, "ABCDEFGH", 9);
    std::string shown;
    run(d, [&](GtkWidget *) {
        shown = gtk_entry_get_text(GTK_ENTRY(nameEntry));
        gtk_entry_set_text(GTK_ENTRY(nameEntry), "123456789");
        return GTK_RESPONSE_OK;
    });
    EXPECT_EQ(shown, "ABCDEFGH");
    EXPECT_STREQ(record.name, "12345678");
    EXPECT_EQ(record.name[8], 0);
}

// enterIn fills the entry and activates it, so Enter confirms the dialog with result 1 and stores
// the name.
TEST_F(SetupDialog, EnterInTheNameConfirms)
{
    Device *d = motorController(UID);
    onDialog(titled("Device 35654201"), enterIn([](GtkWidget *) {
                 gtk_entry_set_text(GTK_ENTRY(nameEntry), "HOIST2");
                 return nameEntry;
             }));
    EXPECT_EQ(dialogSetup(d, &record, window), 1);
    EXPECT_STREQ(record.name, "HOIST2");
}

// Without a record, OK still gives 0.
TEST_F(SetupDialog, WithoutRecordOkGivesZero)
{
    Device *d = motorController(UID);
    onDialog(titled("Device 35654201"), respondWith(GTK_RESPONSE_OK));
    EXPECT_EQ(dialogSetup(d, nullptr, window), 0);
}

// ---- Setup file through the dialog -------------------------------------------------------

class SetupFile : public SetupDialog {
protected:
    void SetUp() override
    {
        SetupDialog::SetUp();
    }
    std::string read(const std::string &path)
    {
        char *text = nullptr;
        if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr))
            return "<none>";
        std::string s = text;
        g_free(text);
        return s;
    }
    void write(const std::string &path, const std::string &text)
    {
        // ASSERT_TRUE only returns from this helper; the calling test carries on.
        ASSERT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr));
    }
    // tmp is declared before dir, so the folder exists by the time dir is initialised from its
    // path.
    TempFolder tmp{"gui"};
    const std::string dir = tmp.path();
};

// Saving while the dialog is open writes the widgets' current values, not the device record. Four
// rows give "channels = 4" and four group entries, and the untouched fourth stays 0.
TEST_F(SetupFile, SaveWritesTheDialogsCurrentValues)
{
    Device *d = motorController(UID, 5);
    std::string path = dir + "/a.dev";
    run(d, [&](GtkWidget *) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevAddress), 3);
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevFPMute), 2);
        gtk_entry_set_text(GTK_ENTRY(nameEntry), "ABC");
        check(btnAutoreset, true);
        setupGroup[0] = 1;
        setupGroup[1] = 1;
        setupGroup[2] = 2;
        EXPECT_EQ(setupMC_save(&uData.dev[0], path.c_str()), 1);
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(read(path), "[APP]\nmajor = 1\nminor = 22\n\n[DEV_MC]\nuid = 35654201\n"
                          "major = 4\nminor = 12\nchannels   = 4\nautoreset  = 1\n"
                          "address    = 3\nfpmutetime = 2\nname = ABC\n"
                          "groups     = 1 1 2 0\n");
    // Reading the captured output ends the capture, so capturing starts again for the rest of the
    // test.
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_NE(out.find("File setup:\"" + path + "\"\ndata len:"), std::string::npos);
    // A msgType of 0 means the save raised no error message.
    EXPECT_EQ(msgType, 0);
}

// The file's uid belongs to another device and is still accepted. Since this device lacks FP mute
// time, the file's fpmutetime 3 leaves the combo at OFF and is not printed.
TEST_F(SetupFile, LoadAppliesWhatTheDeviceSupportsFromAnyDevice)
{
    Device *d = motorController(UID, 5);
    d->flags &= ~DEV_F_FPMUTETIME; // this device has no FP mute time
    std::string path = dir + "/b.dev";
    write(path, "[APP]\nmajor = 1\n[DEV_MC]\nuid = 0A000001\nchannels = 2\nautoreset = 0\n"
                "address = 17\nfpmutetime = 3\nname = OTHER\ngroups = 6 7\n");
    std::vector<std::string> groups;
    run(d, [&](GtkWidget *) {
        check(btnAutoreset, true);
        // Row 3 is set to 9 first to show that rows the file's two groups do not cover are reset
        // to Unused.
        setupGroup[3] = 9;
        EXPECT_EQ(setupMC_load(&uData, path.c_str()), 1);
        groups = groupTexts();
        EXPECT_FALSE(checked(btnAutoreset));
        EXPECT_EQ(activeText(comboDevAddress), "17");
        EXPECT_EQ(activeText(comboDevFPMute), "OFF");
        // The name entry ends empty instead of taking the file's "OTHER".
        EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(nameEntry)), std::string(""));
        return GTK_RESPONSE_OK;
    });
    EXPECT_EQ(groups, (std::vector<std::string>{"6", "7", "Unused", "Unused"}));
    EXPECT_EQ(record.groups[0], 6);
    EXPECT_EQ(record.groups[3], 0) << "channels the file does not give become unused";
    EXPECT_EQ(record.address, 17);
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_NE(out.find("ini:\n uid 0A000001\n chann: 2\n autoreset: 0\n address: 17\n"),
              std::string::npos);
    EXPECT_EQ(out.find(" fpmute:"), std::string::npos);
}

// A file with a value the dialog cannot take is refused whole, with the one line that says
// where and why; the dialog keeps every value it showed.
TEST_F(SetupFile, LoadRefusesABadFileAndChangesNothing)
{
    struct Case {
        const char *body; // of [DEV_MC], from line 2 on
        const char *refusal;
    } cases[] = {
        {"address = 48\n", "2: address = \"48\": outside 0 to 47"},
        {"fpmutetime = 9\n", "2: fpmutetime = \"9\": outside 0 to 3"},
        {"address = seven\n", "2: address = \"seven\": not a number"},
        {"autoreset = 7\n", "2: autoreset = \"7\": outside 0 to 1"},
        {"fpmutetime = 3.9\n", "2: fpmutetime = \"3.9\": not a number"},
        {"address = 9\ngroups = 5 x\n", "3: groups = \"5 x\": entry 2, \"x\", is not a number"},
        {"address = 9\ngroups = 99 -1 x\n",
         "3: groups = \"99 -1 x\": entry 1, 99, is outside 0 to 24"},
        {"address = 9\ngroups = 3 3 3\n", "3: groups: 3 entries, but 35654201 has 2 channels"},
        {"address = 9\naddress = 9\n", "3: address = \"9\": given twice (first on line 2)"},
        {"groups = 1 <b>\n", "2: groups = \"1 <b>\": entry 2, \"<b>\", is not a number"},
    };
    const std::string path = dir + "/bad.dev";
    for (const Case &c : cases) {
        // Names the case body in any failure inside this pass.
        SCOPED_TRACE(c.body);
        Device *d = motorController(UID, 3);
        d->address = 4;
        d->fpmutetime = 1;
        d->autoreset = 1;
        d->groups[0] = 6;
        d->groups[1] = 7;
        write(path, std::string("[DEV_MC]\n") + c.body);
        // Clears the previous case's message, so the checks below see only this load's message.
        message_reset();
        std::vector<std::string> groups;
        run(d, [&](GtkWidget *) {
            EXPECT_EQ(setupMC_load(&uData, path.c_str()), 0);
            groups = groupTexts();
            return GTK_RESPONSE_OK;
        });
        // A msgType of -1 marks an error message. Its text is "Can't load", then the escaped
        // path:refusal line, so "<b>" appears escaped.
        EXPECT_EQ(msgType, -1);
        // The dialog shows markup: the line is escaped.
        char *line = g_markup_escape_text((path + ":" + c.refusal).c_str(), -1);
        EXPECT_EQ(std::string(message), "Can't load\n" + std::string(line) + "\n");
        g_free(line);
        // After the refused load the rows still show the device's groups 6 and 7, and OK keeps
        // every other field.
        EXPECT_EQ(groups, (std::vector<std::string>{"6", "7"}));
        EXPECT_EQ(record.address, 4);
        EXPECT_EQ(record.fpmutetime, 1);
        EXPECT_EQ(record.autoreset, 1);
        EXPECT_EQ(record.groups[0], 6);
        EXPECT_EQ(record.groups[1], 7);
    }
}

// Only "groups = 2" is applied: row 0 becomes 2 and row 1 is reset from 8 to 0. The capitalised
// "Groups" line is not taken, and address and autoreset keep the device's values.
TEST_F(SetupFile, FileWithOnlyGroupsChangesOnlyGroups)
{
    Device *d = motorController(UID, 4);
    d->address = 4;
    d->autoreset = 1;
    std::string path = dir + "/a.dev";
    write(path, "[DEV_MC]\ngroups = 2\nGroups = 5 5 5\n");
    run(d, [&](GtkWidget *) {
        setupGroup[1] = 8;
        setupMC_load(&uData, path.c_str());
        return GTK_RESPONSE_OK;
    });
    EXPECT_EQ(record.groups[0], 2);
    EXPECT_EQ(record.groups[1], 0);
    EXPECT_EQ(record.address, 4);
    EXPECT_EQ(record.autoreset, 1);
}

// The &, < and > in the path come back as entities, and the system's reason follows on its own
// line.
TEST_F(SetupFile, UnreadableFileIsReportedWithItsPathEscaped)
{
    Device *d = motorController(UID);
    std::string path = dir + "/c&<d>.dev"; // does not exist
    run(d, [&](GtkWidget *) {
        EXPECT_EQ(setupMC_load(&uData, path.c_str()), 0);
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(msgType, -1);
    EXPECT_EQ(std::string(message),
              "Can't load\n\"" + dir + "/c&amp;&lt;d&gt;.dev\"\nNo such file or directory\n");
}

TEST_F(SetupFile, FailedSaveIsReportedWithItsReason)
{
    // A FIFO and a folder named like setup files are targets that are not regular files.
    ASSERT_EQ(mkfifo((dir + "/fifo.dev").c_str(), 0644), 0);
    ASSERT_EQ(g_mkdir((dir + "/folder.dev").c_str(), 0755), 0);
    // Each case gives the file name, the path as the escaped message shows it, and the reason
    // line.
    struct Case {
        const char *name;
        const char *shown;
        const char *reason;
    } cases[] = {
        {"/missing/a&b.dev", "/missing/a&amp;b.dev", "No such file or directory"},
        {"/fifo.dev", "/fifo.dev", "a FIFO, not a regular file"},
        {"/folder.dev", "/folder.dev", "Is a directory"},
    };
    for (const Case &c : cases) {
        Device *d = motorController(UID);
        std::string path = dir + c.name;
        message_reset();
        run(d, [&](GtkWidget *) {
            // Each save fails with 0, and the message names the path and the reason.
            EXPECT_EQ(setupMC_save(uData.dev, path.c_str()), 0);
            return GTK_RESPONSE_CANCEL;
        });
        EXPECT_EQ(msgType, -1);
        EXPECT_EQ(std::string(message),
                  "Can't save\n\"" + dir + c.shown + "\"\n" + c.reason + "\n");
    }
    // Left as they were.
    struct stat st;
    // lstat examines the entry itself, so this confirms the failed save left the FIFO in place as
    // a FIFO.
    ASSERT_EQ(lstat((dir + "/fifo.dev").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(g_file_test((dir + "/folder.dev").c_str(), G_FILE_TEST_IS_DIR));
}

// The chooser opens in lastFileSetup. The address is saved as 21, then changed to 1, and Load
// brings 21 back from the file, which fileSetup then names.
TEST_F(SetupFile, SaveAndLoadButtonsGoThroughTheFileChooser)
{
    Device *d = motorController(UID, 3);
    std::string path = dir + "/a.dev";
    g_strlcpy(lastFileSetup, dir.c_str(), sizeof lastFileSetup);
    // The chooser takes the name and folder asynchronously: answer once it shows the path.
    auto chooser = [path](bool save) {
        // The action is polled repeatedly. The shared flag lets the name or filename be set only
        // on the first call, while every copy of the lambda sees the same flag.
        auto asked = std::make_shared<bool>(false);
        return [path, save, asked](GtkWidget *c) {
            if (!*asked) {
                if (save)
                    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(c), "a.dev");
                else
                    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(c), path.c_str());
                *asked = true;
            }
            char *now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(c));
            bool ready = now && path == now;
            g_free(now);
            // Because of the short circuit, respond is only called once the chooser reports the
            // intended path. Until then the action returns false and is polled again.
            return ready && respond(c, GTK_RESPONSE_ACCEPT);
        };
    };
    run(d, [&](GtkWidget *w) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevAddress), 21);
        onDialog(fileChooser(), chooser(true));
        click(w, "Save...");
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevAddress), 1);
        onDialog(fileChooser(), chooser(false));
        click(w, "Load...");
        return GTK_RESPONSE_OK;
    });
    EXPECT_EQ(std::string(fileSetup), path);
    EXPECT_NE(read(path).find("address    = 21\n"), std::string::npos);
    EXPECT_EQ(record.address, 21);
}

// The name the Save chooser offers for a device whose NAME entry reads `name`.
class SetupSaveName : public SetupFile {
protected:
    // Sets the NAME entry, clicks Save..., and returns the file name the chooser offers, without
    // the folder. The chooser is then cancelled.
    std::string offered(const std::string &name)
    {
        Device *d = motorController(UID);
        g_strlcpy(lastFileSetup, dir.c_str(), sizeof lastFileSetup);
        std::string shown;
        run(d, [&](GtkWidget *w) {
            gtk_entry_set_text(GTK_ENTRY(nameEntry), name.c_str());
            // The chooser shows its folder asynchronously: read the name once it is there.
            onDialog(fileChooser(), [&](GtkWidget *c) {
                char *now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(c));
                bool ready = now && g_str_has_prefix(now, (dir + "/").c_str());
                if (ready)
                    shown = now + dir.size() + 1;
                g_free(now);
                return ready && respond(c, GTK_RESPONSE_CANCEL);
            });
            click(w, "Save...");
            return GTK_RESPONSE_CANCEL;
        });
        return shown;
    }
};

TEST_F(SetupSaveName, DeviceNameIsOffered)
{
    EXPECT_EQ(offered("HOIST1"), "HOIST1.dev");
}

// An empty name, a blank one and ".." all fall back to the uid's hex digits.
TEST_F(SetupSaveName, UidIsOfferedForADeviceWithoutAName)
{
    EXPECT_EQ(offered(""), "35654201.dev");
    EXPECT_EQ(offered("  "), "35654201.dev");
    EXPECT_EQ(offered(".."), "35654201.dev");
}

TEST_F(SetupSaveName, SlashesCannotMakeAPath)
{
    EXPECT_EQ(offered("A/B"), "A_B.dev");
}

// setupMC_suggestedName reads the name from the device record with no dialog open. It returns an
// allocated string that is freed with g_free. An all-zero name falls back to the uid.
TEST_F(SetupSaveName, SuggestionFromTheRecordWithoutTheDialog)
{
    Device *d = motorController(UID);
    memcpy(d->name, "LIFT 2\0\0", DEV_NAME_LEN);
    char *name = setupMC_suggestedName(d);
    EXPECT_STREQ(name, "LIFT 2.dev");
    g_free(name);
    memset(d->name, 0, DEV_NAME_LEN);
    name = setupMC_suggestedName(d);
    EXPECT_STREQ(name, "35654201.dev");
    g_free(name);
}

} // namespace
