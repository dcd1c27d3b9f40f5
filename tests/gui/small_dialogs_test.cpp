// The cable select dialog and the add UID, channel group and proprietary dialogs.
#include <gtest/gtest.h>

#include <string>

#include "app/settings.h"
#include "gui/cableDialog.h"
#include "cable/ftdi.h"
#include "devices/devices.h"
#include "gui/mainWin.h"
#include "gui/setup/dialogAddUID.h"
#include "gui/setup/dialogSetupChannelGroup.h"
#include "gui/setup/event_text.h"
#include "gui/setup/proprietary.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_support.h"

using namespace guitest;

namespace {

// Texts of column 0 of the combo's model, in model order.
std::vector<std::string> comboTexts(GtkWidget *combo)
{
    return modelTexts(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)), 0);
}

// Returns the first combo box found in the dialog, or nullptr when there is none.
GtkWidget *comboIn(GtkWidget *dialog)
{
    std::vector<GtkWidget *> combos = findAll(dialog, GTK_TYPE_COMBO_BOX);
    return combos.empty() ? nullptr : combos.front();
}

// ---- Cable select ----------------------------------------------------------------------

class CableSelect : public GuiTest {};

// Three cables are attached, and the dialog is opened with cable 1 current.
TEST_F(CableSelect, ListsEveryCableWithTheCurrentActiveAndOpensTheChosen)
{
    attachCables(3, false);
    std::vector<std::string> entries;
    // -2 differs from GTK's "no active item" (-1), so a value of -2 afterwards would mean the
    // handler never ran.
    int active = -2;
    int width = 0, height = 0;
    onDialog(titled("Cable select"), [&](GtkWidget *d) {
        entries = comboTexts(comboCableSelect);
        active = gtk_combo_box_get_active(GTK_COMBO_BOX(comboCableSelect));
        gtk_widget_get_size_request(d, &width, &height);
        // Entries are numbered from 1 in their labels, but indices count from 0: choosing index 2
        // picks "3) Cable 3".
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboCableSelect), 2);
        return respond(d, GTK_RESPONSE_OK);
    });
    // OK returns 1; the preset active entry is the current index 1, and the chosen index 2 is the
    // one opened (serial SN3).
    EXPECT_EQ(cableSelectDialog(1, window), 1);
    EXPECT_EQ(entries, (std::vector<std::string>{"1) Cable 1 - sn:SN1", "2) Cable 2 - sn:SN2",
                                                 "3) Cable 3 - sn:SN3"}));
    EXPECT_EQ(active, 1);
    // The dialog requests a size of 300 × 135.
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 135);
    EXPECT_EQ(cable->openIndex, 2);
    EXPECT_STREQ(getOpenedSerial(), "SN3");
}

struct CancelCase {
    int current;
    // The cable index expected open afterwards; -1 means none.
    int reopened; // cable index open afterwards, -1 none
};

class CableSelectCancel : public CableSelect, public testing::WithParamInterface<CancelCase> {};

// Cancel returns -1 and reopens the cable that was current, or none when current was -1.
TEST_P(CableSelectCancel, ReopensThePreviousCable)
{
    attachCables(2, false);
    onDialog(titled("Cable select"), respondWith(GTK_RESPONSE_CANCEL));
    EXPECT_EQ(cableSelectDialog(GetParam().current, window), -1);
    EXPECT_EQ(cable->openIndex, GetParam().reopened);
}

INSTANTIATE_TEST_SUITE_P(Previous, CableSelectCancel,
                         testing::Values(CancelCase{1, 1}, CancelCase{0, 0}, CancelCase{-1, -1}));

// With no cable current, nothing is active; OK still returns 1 but opens no cable.
TEST_F(CableSelect, OkWithoutAnActiveEntryOpensNothing)
{
    attachCables(2, false);
    onDialog(titled("Cable select"), [](GtkWidget *d) {
        EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(comboCableSelect)), -1);
        return respond(d, GTK_RESPONSE_OK);
    });
    EXPECT_EQ(cableSelectDialog(-1, window), 1);
    EXPECT_EQ(cable->openIndex, -1);
}

// ---- Hexadecimal input -----------------------------------------------------------------

struct HexCase {
    const char *text;
    uint32_t value;
};

class Atohex : public testing::TestWithParam<HexCase> {};

TEST_P(Atohex, Converts)
{
    EXPECT_EQ(atohex(GetParam().text), GetParam().value) << GetParam().text;
}

// Cases: the empty string gives 0; case does not matter; a ninth digit pushes the first one out,
// keeping the low 32 bits ("123456789" → 0x23456789). A non-hex character counts as a zero digit:
// "1G" → 0x10, and "0x10" → 0x010.
INSTANTIATE_TEST_SUITE_P(Texts, Atohex,
                         testing::Values(HexCase{"", 0}, HexCase{"1a2B", 0x1A2B},
                                         HexCase{"FFFFFFFF", 0xFFFFFFFF},
                                         HexCase{"123456789", 0x23456789},
                                         HexCase{"1G", 0x10}, HexCase{"0x10", 0x010}));

class AddUid : public GuiTest {
protected:
    // Types `text` into the UID entry one character at a time, as the keyboard would.
    static void type(const std::string &text)
    {
        // Each character goes in through gtk_editable_insert_text, which emits insert-text as
        // typing does, so the dialog's filter sees it. `at` comes back past the inserted text, and
        // the cursor is moved there for the next character.
        for (char c : text) {
            gint at = gtk_editable_get_position(GTK_EDITABLE(uidEntry));
            gtk_editable_insert_text(GTK_EDITABLE(uidEntry), &c, 1, &at);
            gtk_editable_set_position(GTK_EDITABLE(uidEntry), at);
        }
    }
};

// "12G" leaves "12" in the entry; the later "a" makes "12a", which gives 0x12A.
TEST_F(AddUid, NonHexCharacterDisappears)
{
    std::string shown;
    onDialog(titled("Add UID"), [&](GtkWidget *d) {
        type("12G");
        shown = gtk_entry_get_text(GTK_ENTRY(uidEntry));
        type("a");
        return respond(d, GTK_RESPONSE_OK);
    });
    EXPECT_EQ(dialogAddUID(window), 0x12Au);
    EXPECT_EQ(shown, "12");
}

// OK gives the typed value, the entry takes at most 8 characters, Cancel gives 0xFFFFFFFF, and OK
// on an empty entry gives 0.
TEST_F(AddUid, OkGivesTheTypedUidAndCancelGivesNone)
{
    onDialog(titled("Add UID"), [](GtkWidget *d) {
        type("1a2B");
        EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(uidEntry)), 8);
        return respond(d, GTK_RESPONSE_OK);
    });
    EXPECT_EQ(dialogAddUID(window), 0x00001A2Bu);

    onDialog(titled("Add UID"), [](GtkWidget *d) {
        type("1a2B");
        return respond(d, GTK_RESPONSE_CANCEL);
    });
    EXPECT_EQ(dialogAddUID(window), 0xFFFFFFFFu);

    onDialog(titled("Add UID"), respondWith(GTK_RESPONSE_OK));
    EXPECT_EQ(dialogAddUID(window), 0u) << "an empty entry gives 0";
}

// The first dialog accepts "ABC" and is cancelled; the filter state it leaves behind must not let
// the later "Z" through.
TEST_F(AddUid, FilterStartsAfreshEachTime)
{
    onDialog(titled("Add UID"), [](GtkWidget *d) {
        type("ABC");
        return respond(d, GTK_RESPONSE_CANCEL);
    });
    dialogAddUID(window);
    onDialog(titled("Add UID"), [](GtkWidget *d) {
        type("Z"); // nothing accepted yet in this dialog: the entry stays empty
        return respond(d, GTK_RESPONSE_OK);
    });
    EXPECT_EQ(dialogAddUID(window), 0u);
}

TEST_F(AddUid, EnterInTheEntryConfirms)
{
    // The lambda types the UID and returns the entry, the widget Enter goes to.
    onDialog(titled("Add UID"), enterIn([](GtkWidget *) {
                 type("C0FFEE");
                 return uidEntry;
             }));
    EXPECT_EQ(dialogAddUID(window), 0x00C0FFEEu);
}

// The entry holds the focus when the dialog opens, so Enter pressed wherever the focus lies
// confirms it.
TEST_F(AddUid, EnterWhereTheDialogPutsTheFocusConfirms)
{
    onDialog(titled("Add UID"), [](GtkWidget *d) {
        type("5");
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(d)), uidEntry);
        return enterIn()(d);
    });
    EXPECT_EQ(dialogAddUID(window), 5u);
}

// ---- Channel group ---------------------------------------------------------------------

struct GroupCase {
    int current;
    std::string preset;
};

class ChannelGroup : public GuiTest, public testing::WithParamInterface<GroupCase> {};

// The title shows the channel index plus one (index 2 gives "Channel 3"). The combo holds "Unused"
// followed by "1" … "24", 25 items in all.
TEST_P(ChannelGroup, PresetsTheCurrentGroup)
{
    std::string preset;
    std::vector<std::string> items;
    onDialog(titled("Channel 3"), [&](GtkWidget *d) {
        GtkWidget *combo = comboIn(d);
        items = comboTexts(combo);
        preset = items.at(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)));
        return respond(d, GTK_RESPONSE_CANCEL);
    });
    // -7 is a sentinel: any write made on Cancel would change it. Cancel also returns 0.
    int result = -7;
    EXPECT_EQ(dialogSetupChannel(&result, window, 2, GetParam().current), 0);
    EXPECT_EQ(result, -7) << "cancel stores nothing";
    EXPECT_EQ(preset, GetParam().preset);
    ASSERT_EQ(items.size(), 25u);
    EXPECT_EQ(items.front(), "Unused");
    EXPECT_EQ(items.back(), "24");
}

// Current groups 1 to 24 preset their own item; 0, and the out-of-range 25 and -1, preset
// "Unused".
INSTANTIATE_TEST_SUITE_P(Groups, ChannelGroup,
                         testing::Values(GroupCase{0, "Unused"}, GroupCase{1, "1"},
                                         GroupCase{24, "24"}, GroupCase{25, "Unused"},
                                         GroupCase{-1, "Unused"}));

TEST_F(ChannelGroup, FirstChannelTitleAndOkStoresTheChoice)
{
    std::string frame;
    onDialog(titled("Channel 1"), [&](GtkWidget *d) {
        frame = gtk_frame_get_label(GTK_FRAME(findAll(d, GTK_TYPE_FRAME).at(0)));
        // Item 17 stores 17: item indices equal group numbers because item 0 is "Unused". OK
        // returns 1.
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboIn(d)), 17);
        return respond(d, GTK_RESPONSE_OK);
    });
    int result = -1;
    EXPECT_EQ(dialogSetupChannel(&result, window, 0, 3), 1);
    EXPECT_EQ(result, 17);
    EXPECT_EQ(frame, "Choose group");
}

// Enter on the group list stores the choice, as OK does; the list does not open.
TEST_F(ChannelGroup, EnterConfirms)
{
    // The lambda selects item 12 and returns the combo, the widget Enter is pressed in.
    onDialog(titled("Channel 2"), enterIn([](GtkWidget *d) {
                 GtkWidget *combo = comboIn(d);
                 gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 12);
                 return combo;
             }));
    int result = -1;
    EXPECT_EQ(dialogSetupChannel(&result, window, 1, 3), 1);
    EXPECT_EQ(result, 12);
}

TEST_F(ChannelGroup, OpensAtLeastItsSizeWithOkAndCancelInside)
{
    int width = 0, height = 0;
    bool buttonsInside = false;
    onDialog(titled("Channel 1"), [&](GtkWidget *d) {
        gtk_window_get_default_size(GTK_WINDOW(d), &width, &height);
        buttonsInside =
            insideToplevel(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_OK)) &&
            insideToplevel(
                gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL));
        return respond(d, GTK_RESPONSE_CANCEL);
    });
    // A nullptr result is passed only together with Cancel, which the parameterized test shows
    // stores nothing.
    dialogSetupChannel(nullptr, window, 0, 0);
    // The default size is 300 × 135, and both buttons must lie inside the dialog's toplevel.
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 135);
    EXPECT_TRUE(buttonsInside);
}

// ---- Proprietary -----------------------------------------------------------------------

class ProprietaryDialog : public GuiTest {};

TEST_F(ProprietaryDialog, ListsTheConfiguredBrandsInOrderAndReturnsTheIndex)
{
    cfg.proprietaryCount = 2;
    cfg.proprietaryCodes[0] = 0x10;
    cfg.proprietaryCodes[1] = 0xF0;
    // The Device is zero-filled apart from its UID, which the title shows as eight hex digits.
    Device d = {};
    d.uid = 0x0000BEEF;
    std::vector<std::string> items;
    int active = -1;
    onDialog(titled("Device 0000BEEF"), [&](GtkWidget *w) {
        GtkWidget *combo = comboIn(w);
        items = comboTexts(combo);
        active = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
        return respond(w, GTK_RESPONSE_OK);
    });
    int result = -1;
    EXPECT_EQ(dialogProprietary(&result, window, &d), 1);
    // Codes 0x10 and 0xF0 are listed as "VORNA" and "QRB" in the configured order, with the first
    // active.
    EXPECT_EQ(items, (std::vector<std::string>{"VORNA", "QRB"}));
    EXPECT_EQ(active, 0);
    // The result is the chosen index, not the brand code. Cancel returns 0 and leaves result
    // untouched.
    EXPECT_EQ(result, 1);

    onDialog(titled("Device 0000BEEF"), respondWith(GTK_RESPONSE_CANCEL));
    result = -1;
    EXPECT_EQ(dialogProprietary(&result, window, &d), 0);
    EXPECT_EQ(result, -1);
}

TEST_F(ProprietaryDialog, EnterConfirms)
{
    cfg.proprietaryCount = 3;
    cfg.proprietaryCodes[0] = 0x10;
    cfg.proprietaryCodes[1] = 0xF0;
    // A repeated code keeps its own entry: index 2 exists and is returned.
    cfg.proprietaryCodes[2] = 0x10;
    Device d = {};
    d.uid = 0x0000BEEF;
    onDialog(titled("Device 0000BEEF"), enterIn([](GtkWidget *w) {
                 GtkWidget *combo = comboIn(w);
                 gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 2);
                 return combo;
             }));
    int result = -1;
    EXPECT_EQ(dialogProprietary(&result, window, &d), 1);
    EXPECT_EQ(result, 2);
}

} // namespace
