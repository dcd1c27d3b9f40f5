// The main window: construction, the setup.ini switches, the 50 ms tick with its rows,
// selection, enabling, progress bar, PROPRIETARY rule and automatic OEM naming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/settings.h"
#include "app/window_logic.h"
#include "cable/reader.h"
#include "devices/devices.h"
#include "gui/mainWin.h"
#include "gui/windowIcon.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_support.h"
#include "tests/support/temp_folder.h"

using namespace guitest;

namespace {

// Collects the direct children of `box` in packing order: a button gives its label as is, and a
// frame gives "frame " followed by its label. Any other widget type is skipped, so the comparisons
// see only buttons and frames.
std::vector<std::string> labelsIn(GtkWidget *box)
{
    std::vector<std::string> out;
    // gtk_container_get_children hands back a new list that the caller owns, but not the widgets
    // in it. Only the list is freed below, with g_list_free.
    GList *children = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList *l = children; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (GTK_IS_BUTTON(w))
            out.push_back(gtk_button_get_label(GTK_BUTTON(w)));
        else if (GTK_IS_FRAME(w))
            out.push_back(std::string("frame ") + gtk_frame_get_label(GTK_FRAME(w)));
    }
    g_list_free(children);
    return out;
}

// Visible itself and inside visible containers up to the window.
bool shown(GtkWidget *w)
{
    // gtk_widget_get_visible reports only the widget's own flag, so the walk climbs through every
    // parent up to and including the toplevel. A single hidden ancestor makes the result false.
    for (; w; w = gtk_widget_get_parent(w))
        if (!gtk_widget_get_visible(w))
            return false;
    return true;
}

int lines(const std::string &text)
{
    // One more than the newline count: "a\nb" gives 2, and an empty string gives 1.
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class MainWindow : public GuiTest {};

TEST_F(MainWindow, ButtonColumnInItsOrderWithTheServiceFrame)
{
    // The button column is DISCOVERY's parent. Its last child is the SERVICE frame, and its own
    // parent must be a GtkFixed.
    GtkWidget *column = gtk_widget_get_parent(buttonDiscovery);
    EXPECT_EQ(labelsIn(column), (std::vector<std::string>{"DISCOVERY", "IDENTIFY", "SETUP DEVICE",
                                                          "frame SERVICE"}));
    EXPECT_TRUE(GTK_IS_FIXED(gtk_widget_get_parent(column)));
    // The service buttons sit in a box whose parent is the bGroupService frame itself.
    GtkWidget *service = gtk_widget_get_parent(buttonLearn);
    EXPECT_EQ(gtk_widget_get_parent(service), bGroupService);
    EXPECT_EQ(labelsIn(service),
              (std::vector<std::string>{"LEARN", "TEST RELAY", "UPDATE FW", "BOARD",
                                        "PROPRIETARY", "GENERATE UID"}));
    EXPECT_EQ(gtk_frame_get_shadow_type(GTK_FRAME(bGroupService)), GTK_SHADOW_ETCHED_OUT);
    EXPECT_EQ(getButtonLearn(), buttonLearn) << "a builder returns the button it made";
}

TEST_F(MainWindow, DeviceListColumnsSizeAndProgressArea)
{
    int width = 0, height = 0;
    // Both values are explicit size requests: 650 by 535.
    gtk_widget_get_size_request(scrolledDeviceList, &width, &height);
    EXPECT_EQ(width, 650);
    EXPECT_EQ(height, 535);
    EXPECT_EQ(gtk_widget_get_parent(deviceList), scrolledDeviceList);
    EXPECT_TRUE(gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(deviceList)));
    std::vector<std::string> titles;
    GList *columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(deviceList));
    for (GList *l = columns; l; l = l->next)
        titles.push_back(gtk_tree_view_column_get_title(GTK_TREE_VIEW_COLUMN(l->data)));
    g_list_free(columns);
    EXPECT_EQ(titles, (std::vector<std::string>{"#", "Devices"}));
    // The bar is packed in `table`. getProgressBar returns that table rather than the bar, and
    // getDeviceList returns the scrolled window rather than the tree view.
    EXPECT_EQ(gtk_widget_get_parent(progressBar), table);
    EXPECT_EQ(getDeviceList(), scrolledDeviceList);
    EXPECT_EQ(getProgressBar(), table);
}

TEST_F(MainWindow, TitleCarriesTheOpenCable)
{
    // With no cable the title is the bare "Torvane 1.22.". After cable 1 is attached it gains "
    // (Cable 1 - sn:SN1)".
    updateWindowTitle();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Torvane 1.22.");
    attachCables(1, true);
    updateWindowTitle();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Torvane 1.22. (Cable 1 - sn:SN1)");
}

TEST_F(MainWindow, ReaderRefreshesTheTitleWhenItOpensACable)
{
    // updateWindowTitle is never called here. The single cableReader pass alone must leave the
    // cable's name in the title.
    attachCables(1, false);
    cableReader();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Torvane 1.22. (Cable 1 - sn:SN1)");
}

// ---- setup.ini switches ------------------------------------------------------------------

struct SwitchCase {
    // The test-name suffix, taken by the naming lambda of the instantiation below.
    const char *name;
    // Null also means setup.ini is never written, so settings_load is given a path to a file that
    // does not exist.
    const char *ini; // null: no file
    // The expected labels of the shown buttons, in the order of the widget table inside the test.
    std::vector<std::string> visible;
};

class Switches : public MainWindow, public testing::WithParamInterface<SwitchCase> {};

TEST_P(Switches, DecideWhichWidgetsShow)
{
    TempFolder tmp("gui");
    const std::string path = tmp.file("setup.ini");
    if (GetParam().ini)
        tmp.write("setup.ini", GetParam().ini);
    // The order matters: load the file, apply the switches, then run one tick. The check then sees
    // the window as the 50 ms tick leaves it, and not only as mainWin_applySettings left it.
    settings_load(path.c_str());
    mainWin_applySettings();
    tick();
    // This list fixes the order of `visible`, and every expected list follows that order.
    std::vector<std::pair<std::string, GtkWidget *>> widgets = {
        {"DISCOVERY", buttonDiscovery},   {"IDENTIFY", buttonIdentify},
        {"SETUP DEVICE", buttonSetup},    {"LEARN", buttonLearn},
        {"TEST RELAY", buttonTestRelay},  {"UPDATE FW", buttonUpdateFW},
        {"BOARD", buttonEBoard},          {"PROPRIETARY", buttonProprietary},
        {"GENERATE UID", buttonGenUID}};
    std::vector<std::string> visible;
    for (auto &w : widgets)
        if (shown(w.second))
            visible.push_back(w.first);
    EXPECT_EQ(visible, GetParam().visible);
    // The device list is shown in every case, even the one where an empty file hides every button.
    EXPECT_TRUE(shown(scrolledDeviceList));
}

// No file gives five default buttons. An empty file, or one without [MAINSCREEN], hides them all.
// update_fw=0 takes UPDATE FW away from a discovery-only screen. service=1 with learn=1 shows
// LEARN and PROPRIETARY.
INSTANTIATE_TEST_SUITE_P(
    SetupIni, Switches,
    testing::Values(
        SwitchCase{"NoFile", nullptr,
                   {"DISCOVERY", "IDENTIFY", "SETUP DEVICE", "TEST RELAY", "UPDATE FW"}},
        SwitchCase{"EmptyFile", "", {}},
        SwitchCase{"NoMainscreen", "[PROPRIETARY]\nname = VORNA QRB\n", {}},
        SwitchCase{"DiscoveryAndTwoBrands",
                   "[MAINSCREEN]\ndiscovery=1\nupdate_fw=0\n[PROPRIETARY]\nname = VORNA QRB\n",
                   {"DISCOVERY"}},
        SwitchCase{"ServiceWithTwoBrands",
                   "[MAINSCREEN]\nservice=1\nlearn=1\n[PROPRIETARY]\nname = VORNA QRB\n",
                   {"LEARN", "PROPRIETARY"}}),
    [](const testing::TestParamInfo<SwitchCase> &p) { return p.param.name; });

// ---- Rows ----------------------------------------------------------------------------------

class Rows : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        // Every Rows test starts with cable 1 attached, so reported devices reach the list.
        attachCables(1, true);
    }
};

TEST_F(Rows, FillInUidOrderWithTwoLinesAndThreeWithLinks)
{
    // The devices arrive as 300, 100, 200, yet the rows must come out sorted by UID. Only 0x200
    // reports a link (0x0000ABCD).
    deviceReports(0x00000300, 0xF1);
    deviceReports(0x00000100, 0xF1);
    deviceReports(0x00000200, 0xF1, {0x0000ABCD});
    tick();
    std::vector<std::string> rows = rowTexts();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rowNumbers(), (std::vector<int>{1, 2, 3}));
    // rfind(x, 0) only tries a match at position 0, so comparing the result with 0 is a prefix
    // test.
    EXPECT_EQ(rows[0].rfind("00000100 ", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("00000200 ", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("00000300 ", 0), 0u) << rows[2];
    EXPECT_EQ(lines(rows[0]), 2) << rows[0];
    // A row with one link gains a third line, which begins with "\n ".
    EXPECT_EQ(lines(rows[1]), 3) << rows[1];
    EXPECT_NE(rows[1].find("\n ", 0), std::string::npos);
    EXPECT_NE(rows[1].find("0000ABCD"), std::string::npos) << rows[1];

    deviceReports(0x00000200, 0xF1); // the link list is empty now
    tick();
    EXPECT_EQ(lines(rowTexts()[1]), 2) << rowTexts()[1];
}

TEST_F(Rows, DeviceLostAfterThirtyTicksOfSilence)
{
    deviceReports(0x00000100, 0xF1);
    // After 30 silent ticks the device is still not lost. The 31st tick marks it with "\n Dev.
    // LOST", and the next report clears the mark on the following tick.
    tick(30);
    EXPECT_EQ(rowTexts()[0].find("Dev. LOST"), std::string::npos) << rowTexts()[0];
    tick();
    EXPECT_NE(rowTexts()[0].find("\n Dev. LOST"), std::string::npos) << rowTexts()[0];
    deviceReports(0x00000100, 0xF1);
    tick();
    EXPECT_EQ(rowTexts()[0].find("Dev. LOST"), std::string::npos);
}

TEST_F(Rows, RowsShrinkAndGrowWithTheTable)
{
    deviceReports(0x00000100, 0xF1);
    deviceReports(0x00000200, 0xF1);
    tick();
    ASSERT_EQ(rowTexts().size(), 2u);
    // dev_removeAll empties the device table. Three ticks are enough for the list to drop every
    // row, and a device that reports again refills row 1.
    dev_removeAll();
    tick(3);
    EXPECT_TRUE(rowTexts().empty());
    deviceReports(0x00000200, 0xF1);
    tick();
    ASSERT_EQ(rowTexts().size(), 1u);
    EXPECT_EQ(rowTexts()[0].rfind("00000200 ", 0), 0u);
}

TEST_F(Rows, AFullTableFillsAsManyRowsNumberedInUidOrder)
{
    // Arriving in another order than their UIDs'.
    for (uint32_t k = 0; k < DEV_MAX; k++)
        deviceReports(0x1000 * ((k * 97) % DEV_MAX + 1), 0xF1);
    // The loop above assumes a table of DEV_MAX = 256. Since 97 is odd, (k*97)%DEV_MAX+1 takes
    // each value 1..256 exactly once: k=0 gives 0x1000 and k=1 gives 98*0x1000 = 0x62000. After
    // sorting, row i therefore holds 0x1000*(i+1).
    tick();
    std::vector<int> numbers = rowNumbers();
    ASSERT_EQ(numbers.size(), size_t(DEV_MAX));
    std::vector<std::string> rows = rowTexts();
    for (int i = 0; i < DEV_MAX; i++) {
        ASSERT_EQ(numbers[i], i + 1);
        // "%08X " needs nine characters plus the terminator, and the largest UID here, 0x100000,
        // fits in eight hex digits.
        char uid[16];
        snprintf(uid, sizeof uid, "%08X ", 0x1000 * (i + 1));
        ASSERT_EQ(rows[i].rfind(uid, 0), 0u) << rows[i];
    }
    // A 257th device changes no row.
    deviceReports(0x00000001, 0xF1);
    // UID 1 would sort into row 1 if it were admitted. Rows that stay identical show that the full
    // table refused it.
    tick();
    EXPECT_EQ(rowTexts(), rows);
}

TEST_F(Rows, OnlyRowsWhoseTextChangedAreWritten)
{
    for (uint32_t uid : {0x100u, 0x200u, 0x300u})
        deviceReports(uid, 0xF1);
    tick();
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(deviceList));
    int written = 0;
    // The swapped connect passes &written as the callback's only argument. The unary + turns the
    // captureless lambda into the plain function pointer that G_CALLBACK needs.
    gulong handler = g_signal_connect_swapped(
        model, "row-changed", G_CALLBACK(+[](int *count) { (*count)++; }), &written);
    // Five ticks without any new report must rewrite no row at all.
    tick(5);
    EXPECT_EQ(written, 0);
    deviceReports(0x200, 0xF1, {0x0000ABCD});
    tick();
    // The new link changes only row 2's text, so exactly one row is written.
    EXPECT_EQ(written, 1);
    EXPECT_NE(rowTexts()[1].find("0000ABCD"), std::string::npos);
    // Lost after 30 ticks of silence: each row is written once more, when it turns lost.
    written = 0;
    // 40 ticks pass the 30-tick limit for all three devices. Each row is rewritten once, when it
    // turns lost, and never again after that.
    tick(40);
    EXPECT_EQ(written, 3);
    EXPECT_NE(rowTexts()[0].find("Dev. LOST"), std::string::npos);
    // Disconnect before `written`, a local the handler points at, goes out of scope.
    g_signal_handler_disconnect(model, handler);
}

TEST_F(Rows, SelectionFollowsItsDeviceWhenARowIsInsertedAboveIt)
{
    for (uint32_t uid : {0x100u, 0x200u, 0x300u, 0x400u})
        deviceReports(uid, 0xF1);
    tick();
    // Selecting a row sets selected_dev through the selection handler, and the rest of the test
    // tracks the device by that UID.
    selectRow(3);
    EXPECT_EQ(selected_dev, 0x300u);

    // New devices sort in before and after the others: the rows shift under the selection.
    deviceReports(0x050, 0xF1);
    deviceReports(0x500, 0xF1);
    tick();
    EXPECT_EQ(rowTexts().size(), 6u);
    GtkTreeModel *model;
    GtkTreeIter iter;
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(deviceList));
    ASSERT_TRUE(gtk_tree_selection_get_selected(selection, &model, &iter));
    int n = 0;
    // Column 0 of the model holds the row number.
    gtk_tree_model_get(model, &iter, 0, &n, -1);
    EXPECT_EQ(n, 4) << "the highlight moved down with its device";
    EXPECT_EQ(selected_dev, 0x300u);
    EXPECT_EQ(rowTexts()[3].rfind("00000300 ", 0), 0u);

    // Unselecting leaves selected_dev at 0x300. The following tick must not restore a highlight
    // the user removed.
    gtk_tree_selection_unselect_all(selection);
    EXPECT_EQ(selected_dev, 0x300u);
    tick();
    EXPECT_FALSE(gtk_tree_selection_get_selected(selection, nullptr, nullptr))
        << "no highlight is made where the user took it away";
    selectRow(1);
    // Row 1 now holds 0x050, the device inserted above the rest.
    EXPECT_EQ(selected_dev, 0x050u);
}

// ---- Progress and enabling -----------------------------------------------------------------

struct BarCase {
    // `count` and `total` go into pStatusSt and pStatusTop, and `fraction` is the bar fraction
    // expected after one tick.
    int32_t count, total;
    double fraction;
};

class ProgressBar : public MainWindow, public testing::WithParamInterface<BarCase> {};

TEST_P(ProgressBar, FollowsCountOfTotal)
{
    pStatusSt = GetParam().count;
    pStatusTop = GetParam().total;
    tick();
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(progressBar)),
                     GetParam().fraction);
}

// 7 of 14 gives 0.5, and a count beyond the total is held at 1.0. A total of 0 gives a full bar
// for count 0 but an empty one for -1.
INSTANTIATE_TEST_SUITE_P(Counts, ProgressBar,
                         testing::Values(BarCase{0, 100, 0.0}, BarCase{7, 14, 0.5},
                                         BarCase{15, 15, 1.0}, BarCase{20, 15, 1.0},
                                         BarCase{0, 0, 1.0}, BarCase{-1, 0, 0.0}));

TEST_F(MainWindow, TransferHoldsEveryCommandWidgetAndGivesThemBack)
{
    GtkWidget *held[] = {buttonDiscovery, buttonIdentify, buttonSetup,    buttonLearn,
                         buttonTestRelay, buttonUpdateFW, buttonEBoard,   buttonProprietary,
                         buttonGenUID,    deviceList,     scrolledDeviceList};
    // A nonzero thrTrans marks a running transfer. The tick then clears compEnabled and makes
    // every command widget insensitive, and 0 gives them all back.
    thrTrans = 255;
    tick();
    EXPECT_EQ(compEnabled, 0);
    for (GtkWidget *w : held)
        EXPECT_FALSE(gtk_widget_get_sensitive(w));
    EXPECT_TRUE(gtk_widget_get_visible(buttonDiscovery)) << "visibility is not touched";
    thrTrans = 0;
    tick();
    EXPECT_EQ(compEnabled, 1);
    for (GtkWidget *w : held)
        EXPECT_TRUE(gtk_widget_get_sensitive(w));
}

std::string barText()
{
    const char *t = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(progressBar));
    // A bar with no text returns null, and this maps it to "" so comparisons stay well defined.
    return t ? t : "";
}

TEST_F(MainWindow, BarShowsFramesAndPercentWhileATransferRuns)
{
    tick();
    EXPECT_EQ(barText(), "") << "no transfer yet";
    thrTrans = 255;
    pStatusSt = 340;
    pStatusTop = 1024;
    tick();
    // 340 / 1024 is 0.332, shown as 33 %.
    EXPECT_EQ(barText(), "340 / 1024 frames, 33 %");
    pStatusSt = 1024;
    tick();
    // With the count equal to the total while the transfer still runs, the text says 99 % and the
    // fraction stays below 1.
    EXPECT_EQ(barText(), "1024 / 1024 frames, 99 %") << "the frame that asks for END";
    EXPECT_LT(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(progressBar)), 1.0);
    thrTrans = 0;
    tick();
    // Once thrTrans is 0 the text is cleared, and the bar is left full at 1.0.
    EXPECT_EQ(barText(), "") << "the full bar alone after the end";
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(progressBar)), 1.0);
}

// ---- Window icon -----------------------------------------------------------------------------

void clearDefaultIcon()
{
    // Both the default icon list and the default icon name are cleared, so windowIcon_setDefault
    // starts from nothing.
    gtk_window_set_default_icon_list(nullptr);
    gtk_window_set_default_icon_name(nullptr);
}

// The widths of the default icons, in their order.
std::vector<int> defaultIconWidths()
{
    std::vector<int> widths;
    // The returned list is a copy that the caller frees, but the pixbufs in it gain no reference,
    // so only the list is freed.
    GList *icons = gtk_window_get_default_icon_list();
    for (GList *l = icons; l; l = l->next)
        widths.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(l->data)));
    g_list_free(icons);
    return widths;
}

TEST_F(MainWindow, IconFromThePngFilesWhenTheThemeHasNone)
{
    // The PNG-file path is checked only when the current theme has no "torvane" icon. The checks
    // on the window's own icon run in either case.
    if (!gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), "torvane")) {
        clearDefaultIcon();
        EXPECT_EQ(windowIcon_setDefault(), WINDOW_ICON_FILE);
        EXPECT_EQ(defaultIconWidths(), (std::vector<int>{16, 32, 48, 64}));
    }
    // The main window and the dialogs take the default: none has an icon of its own.
    EXPECT_EQ(gtk_window_get_icon(GTK_WINDOW(window)), nullptr);
    EXPECT_EQ(gtk_window_get_icon_name(GTK_WINDOW(window)), nullptr);
}

TEST_F(MainWindow, IconFromTheThemesPngWhenItHasOneBesideTheSvg)
{
    TempFolder tmp("gui");
    const std::string dir = tmp.path();
    // An icon in a folder of the theme's search path, as an install puts it; the SVG is not
    // even a picture, so only the PNG can give the icon.
    tmp.write("torvane.svg", "not an SVG");
    gchar *png = nullptr;
    gsize length = 0;
    // TORVANE_SOURCE_DIR is a string macro joined to the literal at compile time, so the real
    // installed 48x48 PNG is copied into the temporary theme folder.
    ASSERT_TRUE(g_file_get_contents(
        TORVANE_SOURCE_DIR "/dist/icons/hicolor/48x48/apps/torvane.png", &png, &length, nullptr));
    tmp.write("torvane.png", std::string(png, length));
    g_free(png);
    GtkIconTheme *theme = gtk_icon_theme_get_default();
    gchar **saved = nullptr;
    gint count = 0;
    // The search path is saved here and put back once the check is done. `saved` is freed with
    // g_strfreev.
    gtk_icon_theme_get_search_path(theme, &saved, &count);
    gtk_icon_theme_append_search_path(theme, dir.c_str());
    clearDefaultIcon();
    // The stdout capture already running is collected and restarted, so the check below sees only
    // what windowIcon_setDefault prints.
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(windowIcon_setDefault(), WINDOW_ICON_THEME);
    // All four entries are 48 pixels wide, so every one of them comes from the single 48x48 PNG.
    EXPECT_EQ(defaultIconWidths(), (std::vector<int>{48, 48, 48, 48}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the SVG was never read";
    // A capture is left running afterwards, as it was when the test began.
    testing::internal::CaptureStdout();
    gtk_icon_theme_set_search_path(theme, const_cast<const gchar **>(saved), count);
    g_strfreev(saved);
    // With the real search path back, the default icon is set up again so later tests find it as
    // usual.
    clearDefaultIcon();
    windowIcon_setDefault();
}

// ---- PROPRIETARY and the automatic OEM naming -----------------------------------------------

class Proprietary : public Rows {
protected:
    void SetUp() override
    {
        Rows::SetUp();
        // Naming is switched off, and exactly one brand code, 0xF0, is configured.
        cfg.proprietary = 0;
        cfg.proprietaryCount = 1;
        cfg.proprietaryCodes[0] = 0xF0;
    }
};

TEST_F(Proprietary, OneBrandShowsTheButtonOnlyForAnUnbrandedSelection)
{
    // 0x01 is an unbranded device and 0x41 a branded one. The button shows only while the
    // unbranded device is selected, and is hidden when nothing is selected.
    deviceReports(0x100, 0x01);
    deviceReports(0x200, 0x41);
    tick();
    EXPECT_FALSE(gtk_widget_get_visible(buttonProprietary)) << "nothing selected";
    selectRow(1);
    tick();
    EXPECT_TRUE(shown(buttonProprietary));
    selectRow(2);
    tick();
    EXPECT_FALSE(gtk_widget_get_visible(buttonProprietary));
}

TEST_F(Proprietary, UnbrandedDeviceNamedOnItsFiftiethTickAndAgainAfterAFailure)
{
    const uint32_t uid = 0x100;
    deviceReports(uid, 0x01);
    // No naming request (command 0x80) goes out before the 50th tick after the device appears.
    tick(49);
    EXPECT_EQ(requestsSent(0x80, uid), 0);
    // On that tick every attempt goes unanswered, and the tool prints "Autoset proprietary".
    tick(); // the 50th: no answer comes, all attempts run out
    int failed = requestsSent(0x80, uid);
    EXPECT_GT(failed, 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Autoset proprietary\n"),
              std::string::npos);
    // The capture is restarted so later output is checked apart from the naming message.
    testing::internal::CaptureStdout();

    tick(49);
    // The retry waits another 50 ticks. With an answer queued, a single request is enough, and the
    // device is never named again.
    EXPECT_EQ(requestsSent(0x80, uid), failed);
    deviceAnswers(uid, {3, 0x81, 0});
    tick();
    EXPECT_EQ(requestsSent(0x80, uid), failed + 1) << "answered at once this time";
    tick(120);
    EXPECT_EQ(requestsSent(0x80, uid), failed + 1) << "named once";
}

TEST_F(Proprietary, BrandedDevicesAndOtherSettingsAreNotNamed)
{
    deviceReports(0x100, 0x41);
    tick(60);
    EXPECT_EQ(requestsSent(0x80, 0x100), 0);
    // With two brand codes configured, even an unbranded device is not named.
    cfg.proprietaryCount = 2;
    cfg.proprietaryCodes[1] = 0x10;
    deviceReports(0x200, 0x01);
    tick(60);
    EXPECT_EQ(requestsSent(0x80, 0x200), 0);
}

} // namespace
