// The locked-link list and dialog, and the multigroup dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/message.h"
#include "gui/mainWin.h"
#include "gui/setup/dialogAddUID.h"
#include "gui/setup/setupLink.h"
#include "gui/setup/setupZEM.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/setup_devices.h"

using namespace guitest;
using namespace setuptest;

namespace {

using List = std::vector<uint32_t>;

// Copies every slot of a raw list, empty zeros included, so comparisons see the whole fixed-size
// array.
List listOf(const uint32_t *l)
{
    return List(l, l + DEV_LINKED_MAX);
}

// Pads the expected UIDs with zeros up to DEV_LINKED_MAX, matching listOf's full-length form, in
// which an empty slot is 0.
List padded(List used)
{
    used.resize(DEV_LINKED_MAX, 0);
    return used;
}

// CRC-16/MODBUS bit by bit, as a reference: reflected 0xA001, start 0xFFFF, no final XOR.
uint16_t modbus(const std::vector<uint8_t> &bytes)
{
    // Starting from 0xFFFF means that an empty input returns 0xFFFF, which is what linkdevice_crc
    // gives for an empty list.
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; i++)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// ---- The list ---------------------------------------------------------------------------

TEST(LinkList, InsertKeepsAscendingOrder)
{
    // The return value is the empty slot that the new UID filled before the list was sorted: 5
    // returns 1, although it ends up at index 0.
    uint32_t l[DEV_LINKED_MAX] = {};
    EXPECT_EQ(linkdevice_add(0x0A000000, l), 0);
    EXPECT_EQ(linkdevice_add(0x00000005, l), 1);
    EXPECT_EQ(linkdevice_add(0x0B000000, l), 2);
    EXPECT_EQ(linkdevice_add(0xF0000000, l), 3); // unsigned order
    EXPECT_EQ(listOf(l), padded({0x00000005, 0x0A000000, 0x0B000000, 0xF0000000}));
}

// A UID that is already listed returns the index where it already stands, and 0 returns the first
// empty slot, 3; neither changes the list.
TEST(LinkList, RepeatsAndZeroChangeNothing)
{
    uint32_t l[DEV_LINKED_MAX] = {0x10, 0x20, 0x30};
    EXPECT_EQ(linkdevice_add(0x20, l), 1);
    EXPECT_EQ(linkdevice_add(0, l), 3);
    EXPECT_EQ(listOf(l), padded({0x10, 0x20, 0x30}));
}

// Fifteen UIDs go in from 0x1000 down to 0x200. 0x100 then fills slot 15 and sorts to the front,
// and with all 16 slots used the next add returns -1 and leaves the array as it was.
TEST(LinkList, SixteenthFillsTheListAndASeventeenthIsRefused)
{
    uint32_t l[DEV_LINKED_MAX] = {};
    for (uint32_t i = 16; i >= 2; i--)
        linkdevice_add(i * 0x100, l);
    EXPECT_EQ(linkdevice_add(0x100, l), 15); // the smallest goes first, at the last free slot
    EXPECT_EQ(l[0], 0x100u);
    EXPECT_EQ(l[15], 0x1000u);
    uint32_t before[DEV_LINKED_MAX];
    memcpy(before, l, sizeof l);
    EXPECT_EQ(linkdevice_add(0x50, l), -1);
    EXPECT_EQ(memcmp(before, l, sizeof l), 0);
}

// Removing an index moves every later entry down one place and zeroes the last slot; indexes
// outside 0 to 15 return -1.
TEST(LinkList, RemoveMovesTheRestDown)
{
    uint32_t l[DEV_LINKED_MAX] = {0x05, 0x0A000000, 0x0B000000};
    EXPECT_EQ(linkdevice_remove(0, l), 0);
    EXPECT_EQ(listOf(l), padded({0x0A000000, 0x0B000000}));
    uint32_t full[DEV_LINKED_MAX];
    for (int i = 0; i < DEV_LINKED_MAX; i++)
        full[i] = 0x100u + i;
    EXPECT_EQ(linkdevice_remove(15, full), 0);
    EXPECT_EQ(full[14], 0x10Eu);
    EXPECT_EQ(full[15], 0u);
    EXPECT_EQ(linkdevice_remove(16, full), -1);
    EXPECT_EQ(linkdevice_remove(-1, full), -1);
}

// The CRC covers each UID as four bytes, low byte first, up to the first zero entry: 0x0C000001 is
// hashed as 01 00 00 0C, and the entry after the gap is ignored. A full list hashes all 64 bytes.
TEST(LinkList, CrcOfTheUidsBeforeTheFirstEmptyEntry)
{
    uint32_t empty[DEV_LINKED_MAX] = {};
    EXPECT_EQ(linkdevice_crc(empty), 0xFFFF);
    uint32_t one[DEV_LINKED_MAX] = {0x0C000001};
    EXPECT_EQ(linkdevice_crc(one), modbus({0x01, 0x00, 0x00, 0x0C}));
    uint32_t gap[DEV_LINKED_MAX] = {0x0C000001, 0, 0x0D000000};
    EXPECT_EQ(linkdevice_crc(gap), linkdevice_crc(one));
    uint32_t full[DEV_LINKED_MAX];
    std::vector<uint8_t> bytes;
    for (int i = 0; i < DEV_LINKED_MAX; i++) {
        full[i] = 0x01020300u + i;
        for (int b = 0; b < 4; b++)
            bytes.push_back(static_cast<uint8_t>(full[i] >> (8 * b)));
    }
    EXPECT_EQ(linkdevice_crc(full), modbus(bytes));
    EXPECT_EQ(modbus({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x4B37); // the reference
}

// ---- The dialog -------------------------------------------------------------------------

const uint32_t DESK = 0x0C000001;

// Each test gets one attached cable and a zeroed TaldSetup, holder, which receives the list as
// edited in the dialog.
class LinkDialog : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        attachCables(1, true);
        memset(&holder, 0, sizeof holder);
    }
    // DEV_F2_SETUP_EDIT chooses the editing form with its list view; without it the dialog shows
    // only labels. The UIDs are copied unsorted, so the tests can see the dialog sort them.
    Device *desk(bool edit, List linked)
    {
        Device *d = device(DESK, 0xF2, 4, 8, 9);
        d->flags2 = edit ? DEV_F2_SETUP_EDIT : 0;
        for (size_t i = 0; i < linked.size(); i++)
            d->linkedUids[i] = linked[i];
        return d;
    }
    // h may be null, as in the viewing-form test, which has no list to edit.
    int run(Device *d, TaldSetup *h, Script script)
    {
        onDialog(linkDialog("Device 0C000001"), inside(script));
        return dialogSetupLink(d, window, h);
    }
    // Column 1 of the list model holds the UID text, and column 0 holds the row number, 1 to 16.
    std::vector<std::string> uidCells()
    {
        return modelTexts(gtk_tree_view_get_model(GTK_TREE_VIEW(linkedUIDDeviceList)), 1);
    }
    std::string crcText() { return gtk_label_get_text(GTK_LABEL(labelLinkedCRC)); }
    void selectRow(int row)
    {
        GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(
            gtk_tree_view_get_selection(GTK_TREE_VIEW(linkedUIDDeviceList)), path);
        gtk_tree_path_free(path);
    }
    // The answer for the nested "Add UID" dialog is queued before ADD... is clicked, because the
    // click opens that dialog and waits for it. The typed text is copied into a string that the
    // lambda captures by value.
    void addThroughDialog(GtkWidget *w, const char *typed)
    {
        std::string text = typed;
        onDialog(titled("Add UID"), [text](GtkWidget *a) {
            gtk_entry_set_text(GTK_ENTRY(uidEntry), text.c_str());
            return respond(a, GTK_RESPONSE_OK);
        });
        click(w, "ADD...");
    }

    TaldSetup holder;
};

// CREATE returns 1, CLEAR returns 0, and both Cancel and closing the window return -1; in every
// case the action area holds exactly three buttons.
TEST_F(LinkDialog, ButtonsMapToCreateClearAndCancel)
{
    struct Case {
        const char *button; // null: the window is closed
        int result;
    } cases[] = {{"CREATE LOCKED LINK SETUP", 1},
                 {"CLEAR LOCKED LINK SETUP", 0},
                 {"gtk-cancel", -1},
                 {nullptr, -1}};
    for (const Case &c : cases) {
        Device *d = desk(false, {});
        size_t buttons = 0;
        onDialog(linkDialog("Device 0C000001"), [&](GtkWidget *w) {
            buttons = findAll(gtk_dialog_get_action_area(GTK_DIALOG(w)), GTK_TYPE_BUTTON).size();
            if (c.button)
                click(w, c.button);
            else
                respond(w, GTK_RESPONSE_DELETE_EVENT);
            return true;
        });
        EXPECT_EQ(dialogSetupLink(d, window, nullptr), c.result) << (c.button ? c.button : "");
        EXPECT_EQ(buttons, 3u);
    }
}

// Without the edit flag there is no list widget; a single label lists only the UIDs above 16, each
// on its own line after a space, so 2 and 16 are left out and 17 shows as 00000011.
TEST_F(LinkDialog, ViewingFormListsTheDevicesUidsAboveSixteen)
{
    Device *d = desk(false, {2, 0x0C000001, 16, 17});
    std::vector<std::string> texts;
    bool list = true;
    run(d, nullptr, [&](GtkWidget *w) {
        texts = labels(w);
        list = linkedUIDDeviceList != nullptr;
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_FALSE(list);
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), "DEVICES:\n 0C000001\n 00000011") !=
                texts.end());
}

// The editing form copies the device's list into holder in ascending order, dropping the 2 as
// well, shows 16 rows with empty slots blank, and labels the CRC of holder's list in four
// uppercase hex digits.
TEST_F(LinkDialog, EditingFormStartsFromTheDevicesListSorted)
{
    Device *d = desk(true, {0x0B000000, 2, 0x0A000000});
    std::vector<std::string> cells;
    std::string crc;
    bool label = false;
    run(d, &holder, [&](GtkWidget *w) {
        cells = uidCells();
        crc = crcText();
        label = hasLabel(w, "DEVICES:");
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_TRUE(label);
    ASSERT_EQ(cells.size(), 16u);
    EXPECT_EQ(cells[0], "0A000000");
    EXPECT_EQ(cells[1], "0B000000");
    EXPECT_EQ(cells[2], "");
    EXPECT_EQ(listOf(holder.linkedUids), padded({0x0A000000, 0x0B000000}));
    char expected[32];
    snprintf(expected, sizeof expected, "UIDs CRC: %04X", linkdevice_crc(holder.linkedUids));
    EXPECT_EQ(crc, expected);
}

// An empty list still shows 16 rows, numbered 1 to 16, with blank UIDs and the CRC of no bytes,
// FFFF.
TEST_F(LinkDialog, EmptyListShowsSixteenNumberedRowsAndFFFF)
{
    Device *d = desk(true, {});
    std::vector<std::string> cells;
    std::vector<int> numbers;
    std::string crc;
    run(d, &holder, [&](GtkWidget *) {
        cells = uidCells();
        GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(linkedUIDDeviceList));
        GtkTreeIter it;
        for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok;
             ok = gtk_tree_model_iter_next(m, &it)) {
            int n = 0;
            gtk_tree_model_get(m, &it, 0, &n, -1);
            numbers.push_back(n);
        }
        crc = crcText();
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(cells, std::vector<std::string>(16, ""));
    ASSERT_EQ(numbers.size(), 16u);
    EXPECT_EQ(numbers.front(), 1);
    EXPECT_EQ(numbers.back(), 16);
    EXPECT_EQ(crc, "UIDs CRC: FFFF");
}

// Typed hex is parsed in either case and shown as eight uppercase digits, sorted: 5 becomes
// 00000005 at the top. OK returns 1 and leaves holder with the one UID that is left.
TEST_F(LinkDialog, AddAndRemoveEditTheHoldersList)
{
    Device *d = desk(true, {});
    std::vector<std::string> afterAdd, afterRemove, afterSecond;
    std::string crc;
    EXPECT_EQ(run(d, &holder,
                  [&](GtkWidget *w) {
                      addThroughDialog(w, "0A000000");
                      addThroughDialog(w, "5");
                      addThroughDialog(w, "0b000000");
                      afterAdd = uidCells();
                      crc = crcText();
                      selectRow(0);
                      click(w, "REMOVE");
                      afterRemove = uidCells();
                      click(w, "REMOVE"); // the row selected stays: the next entry goes
                      afterSecond = uidCells();
                      return GTK_RESPONSE_OK;
                  }),
              1);
    EXPECT_EQ(std::vector<std::string>(afterAdd.begin(), afterAdd.begin() + 4),
              (std::vector<std::string>{"00000005", "0A000000", "0B000000", ""}));
    uint32_t three[DEV_LINKED_MAX] = {5, 0x0A000000, 0x0B000000};
    char expected[32];
    snprintf(expected, sizeof expected, "UIDs CRC: %04X", linkdevice_crc(three));
    EXPECT_EQ(crc, expected);
    EXPECT_EQ(std::vector<std::string>(afterRemove.begin(), afterRemove.begin() + 3),
              (std::vector<std::string>{"0A000000", "0B000000", ""}));
    EXPECT_EQ(afterSecond[0], "0B000000");
    EXPECT_EQ(listOf(holder.linkedUids), padded({0x0B000000}));
}

// A cancelled Add UID dialog adds nothing, and REMOVE with no row selected removes nothing.
TEST_F(LinkDialog, CancelledAddAndRemoveWithoutSelectionChangeNothing)
{
    Device *d = desk(true, {0x0A000000});
    run(d, &holder, [&](GtkWidget *w) {
        onDialog(titled("Add UID"), respondWith(GTK_RESPONSE_CANCEL));
        click(w, "ADD...");
        click(w, "REMOVE"); // no row selected in this opening
        return GTK_RESPONSE_OK;
    });
    EXPECT_EQ(listOf(holder.linkedUids), padded({0x0A000000}));
}

// With all 16 slots used, the last row shows 0x10000, and holder still matches the device's list
// after OK.
TEST_F(LinkDialog, FullListOpensNoAddDialog)
{
    List sixteen;
    for (uint32_t i = 1; i <= 16; i++)
        sixteen.push_back(0x1000u * i);
    Device *d = desk(true, sixteen);
    std::vector<std::string> cells;
    run(d, &holder, [&](GtkWidget *w) {
        // A dialog opened here would never be answered and the test would not end.
        click(w, "ADD...");
        cells = uidCells();
        return GTK_RESPONSE_OK;
    });
    EXPECT_EQ(cells.back(), "00010000");
    EXPECT_EQ(listOf(holder.linkedUids), sixteen);
}

// ---- Multigroup -------------------------------------------------------------------------

const uint32_t ZEM = 0x0E000007;

// Each test gets one attached cable and an enables array filled with 0xEE, so the entries that the
// dialog writes can be told from those it leaves alone.
class ZemDialog : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        attachCables(1, true);
        memset(enables, 0xEE, sizeof enables);
    }
    // Every third group (0, 3, 6 and so on) is preset as enabled.
    Device *zem(uint8_t channCount)
    {
        Device *d = device(ZEM, 0xF7, 4, 5, channCount);
        for (int i = 0; i < DEV_MULTI_MAX; i++)
            d->multi[i] = i % 3 == 0;
        return d;
    }
    // The title together with the LOCKED LINK SETUP... button identifies this dialog;
    // dialogSetupZEM writes the chosen checks into enables.
    int run(Device *d, Script script)
    {
        onDialog(titledWith("Device 0E000007", "LOCKED LINK SETUP..."), inside(script));
        return dialogSetupZEM(d, window, enables);
    }
    uint8_t enables[64];
};

// With 10 channels only the first nine checks are sensitive, yet ten entries are written: entry 9
// keeps its preset 1 although its check cannot be changed. The first column holds groups 1, 9 and
// 17, so the numbers run across rows of eight.
TEST_F(ZemDialog, ChecksFollowTheEnablesAndTheChannelCount)
{
    Device *d = zem(10);
    std::vector<bool> sensitive, active;
    std::vector<std::string> firstColumn;
    EXPECT_EQ(run(d,
                  [&](GtkWidget *) {
                      for (GtkWidget *b : btnMultiCheck) {
                          sensitive.push_back(gtk_widget_get_sensitive(b));
                          active.push_back(checked(b));
                      }
                      GtkWidget *column = gtk_widget_get_parent(btnMultiCheck[0]);
                      for (GtkWidget *b : findAll(column, GTK_TYPE_CHECK_BUTTON))
                          firstColumn.push_back(gtk_button_get_label(GTK_BUTTON(b)));
                      check(btnMultiCheck[0], false);
                      check(btnMultiCheck[1], true);
                      return GTK_RESPONSE_OK;
                  }),
              1);
    for (int i = 0; i < ZEM_GROUPS; i++) {
        EXPECT_EQ(sensitive[i], i < 9) << i;
        EXPECT_EQ(active[i], i % 3 == 0) << i;
    }
    EXPECT_EQ(firstColumn, (std::vector<std::string>{"1", "9", "17"}));
    // Entries 0 to 9 written, the rest untouched.
    std::vector<uint8_t> written(enables, enables + 11);
    EXPECT_EQ(written, (std::vector<uint8_t>{0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0xEE}));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Setup ZEM: Device 0E000007\n"),
              std::string::npos);
    testing::internal::CaptureStdout();
}

// With 40 channels only the first 24 entries are written; entry 23 gets 0 because 23 is not a
// multiple of 3, and entry 24 keeps 0xEE.
TEST_F(ZemDialog, ManyChannelsWriteOnlyTheTwentyFourShown)
{
    Device *d = zem(40);
    run(d, [](GtkWidget *) { return GTK_RESPONSE_OK; });
    EXPECT_EQ(enables[23], 0);
    EXPECT_EQ(enables[24], 0xEE);
}

// Cancel returns -1, leaves enables untouched and sends no 0x70 request to the device.
TEST_F(ZemDialog, CancelGivesMinusOneAndWritesNothing)
{
    Device *d = zem(10);
    EXPECT_EQ(run(d, [](GtkWidget *) { return GTK_RESPONSE_CANCEL; }), -1);
    EXPECT_EQ(enables[0], 0xEE);
    EXPECT_EQ(requestsSent(0x70, ZEM), 0);
}

// The link dialog opened from the multigroup dialog sends its create request at once, ending with
// the UID 1A2B3C4D low byte first. The queued device answer turns that into "Setup saved." even
// though the outer dialog is cancelled.
TEST_F(ZemDialog, LockedLinkButtonSendsAtOnce)
{
    Device *d = zem(10);
    d->flags2 = DEV_F2_SETUP_EDIT;
    deviceAnswers(ZEM, {3, 0x41, 1, 1});
    run(d, [&](GtkWidget *w) {
        onDialog(linkDialog("Device 0E000007"), inside([](GtkWidget *l) {
                     onDialog(titled("Add UID"), [](GtkWidget *a) {
                         gtk_entry_set_text(GTK_ENTRY(uidEntry), "1a2b3c4d");
                         return respond(a, GTK_RESPONSE_OK);
                     });
                     click(l, "ADD...");
                     return GTK_RESPONSE_OK;
                 }));
        click(w, "LOCKED LINK SETUP...");
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(lastRequest(*cable, 0x40, ZEM),
              (std::vector<uint8_t>{3, 0x40, 5, 2, 0x4D, 0x3C, 0x2B, 0x1A}));
    EXPECT_EQ(msgType, 1);
    EXPECT_STREQ(message, "0E000007 Setup saved.");
}

// Answering the link dialog with GTK_RESPONSE_REJECT sends the short clear request; no device
// answer is queued, so the result is msgType -1 and "Setup not saved.".
TEST_F(ZemDialog, LockedLinkClearUnansweredIsReported)
{
    Device *d = zem(10);
    run(d, [&](GtkWidget *w) {
        onDialog(linkDialog("Device 0E000007"), respondWith(GTK_RESPONSE_REJECT));
        click(w, "LOCKED LINK SETUP...");
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(lastRequest(*cable, 0x40, ZEM), (std::vector<uint8_t>{3, 0x40, 1, 0}));
    EXPECT_EQ(msgType, -1);
    EXPECT_STREQ(message, "0E000007 Setup not saved.");
}

} // namespace
