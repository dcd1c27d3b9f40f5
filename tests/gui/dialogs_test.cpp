// The message dialogs, the question, the file chooser and the small choice dialogs,
// answered from a timeout as an operator would.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <glib/gstdio.h>
#include <unistd.h>

#include "app/message.h"
#include "gui/fileDialog.h"
#include "gui/mainWin.h"
#include "gui/messageDialogs.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/gui_support.h"
#include "tests/support/temp_folder.h"

using namespace guitest;

namespace {

// A plain GuiTest: each test starts from the reset main window and an empty message slot, and
// TearDown fails it if a registered answer was never used.
class MessageDialogs : public GuiTest {};

// Two posts before any tick share the one message slot; the error, posted second, is expected to
// be the one the next tick shows.
TEST_F(MessageDialogs, ErrorPostedAfterInformationIsTheOneShown)
{
    messageInfo("first");
    messageError("second");
    EXPECT_EQ(shownByTick(GTK_MESSAGE_ERROR), "second");
    // Showing the message empties the slot, so msgType is back to 0 after the single tick.
    EXPECT_EQ(msgType, 0);
    tick(); // nothing pending: no dialog, nothing to answer
}

TEST_F(MessageDialogs, InformationShowsMarkupFormattedAndClearsTheSlot)
{
    // The text carries markup; the dialog's label reports it without tags, so the expected text
    // drops <b> and </b> but keeps the line breaks and spaces.
    messageInfo("Device <b>0000BEEF</b>:\n\n 4 channels.");
    std::string shown;
    GtkWidget *parent = nullptr;
    // The act runs inside tick() while the dialog is visible; it reads the text and the transient
    // parent before responding, since the response ends the dialog.
    onDialog(messageOfType(GTK_MESSAGE_INFO), [&](GtkWidget *d) {
        shown = messageText(d);
        parent = GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(d)));
        return respond(d, GTK_RESPONSE_OK);
    });
    tick();
    EXPECT_EQ(shown, "Device 0000BEEF:\n\n 4 channels.");
    // The message dialog is expected to be transient for the fixture's main window.
    EXPECT_EQ(parent, window);
    EXPECT_EQ(msgType, 0);
}

TEST_F(MessageDialogs, OutsideTextEscapedIntoAMessageShowsAsItIs)
{
    // The path holds & and < >, which markup would read as syntax. After message_escape, the shown
    // text is expected to equal the raw path, so escaping and the label's markup parsing cancel
    // out.
    char path[200];
    messageErrorf("Update error:\n%s", message_escape("/tmp/a&b <new>.fwb", path, sizeof path));
    EXPECT_EQ(shownByTick(GTK_MESSAGE_ERROR), "Update error:\n/tmp/a&b <new>.fwb");
}

// One parameter row: a positive type posts an information message, any other an error; `shown` is
// the dialog type to wait for and `position` the window-position it must carry.
struct PositionCase {
    int32_t type;
    GtkMessageType shown;
    GtkWindowPosition position;
};

class MessagePosition : public GuiTest, public testing::WithParamInterface<PositionCase> {};

TEST_P(MessagePosition, ErrorsCentredInformationWhereTheToolkitPutsIt)
{
    if (GetParam().type > 0)
        messageInfo("text");
    else
        messageError("text");
    // Starts at GTK_WIN_POS_MOUSE, which neither case expects, so a dialog that is never found
    // fails the comparison.
    GtkWindowPosition position = GTK_WIN_POS_MOUSE;
    bool destroyedWithParent = false;
    onDialog(messageOfType(GetParam().shown), [&](GtkWidget *d) {
        g_object_get(d, "window-position", &position, nullptr);
        destroyedWithParent = gtk_window_get_destroy_with_parent(GTK_WINDOW(d));
        return respond(d, GTK_RESPONSE_OK);
    });
    tick();
    EXPECT_EQ(position, GetParam().position);
    EXPECT_TRUE(destroyedWithParent);
}

// Information is expected centred on its parent window and errors centred on the screen; both must
// be destroyed with their parent.
INSTANTIATE_TEST_SUITE_P(Kinds, MessagePosition,
                         testing::Values(PositionCase{1, GTK_MESSAGE_INFO, GTK_WIN_POS_CENTER_ON_PARENT},
                                         PositionCase{-1, GTK_MESSAGE_ERROR, GTK_WIN_POS_CENTER}));

// A response code fed to the question dialog, and the value messageQuestion must return for it.
struct QuestionCase {
    int response;
    int expected;
};

class Question : public GuiTest, public testing::WithParamInterface<QuestionCase> {};

TEST_P(Question, OnlyYesCounts)
{
    std::string title;
    // Registered before the call because messageQuestion blocks until the dialog responds; the act
    // runs from the poll timeout inside that wait.
    onDialog(messageOfType(GTK_MESSAGE_QUESTION), [&](GtkWidget *d) {
        title = gtk_window_get_title(GTK_WINDOW(d));
        return respond(d, GetParam().response);
    });
    // The second argument becomes the window title. Only GTK_RESPONSE_YES yields 1; No and closing
    // the window (delete event) both yield 0.
    EXPECT_EQ(messageQuestion("Go on?", "Device 0000BEEF"), GetParam().expected);
    EXPECT_EQ(title, "Device 0000BEEF");
}

INSTANTIATE_TEST_SUITE_P(Answers, Question,
                         testing::Values(QuestionCase{GTK_RESPONSE_YES, 1},
                                         QuestionCase{GTK_RESPONSE_NO, 0},
                                         QuestionCase{GTK_RESPONSE_DELETE_EVENT, 0}));

// Fixture with a fresh temporary folder; tmp is declared before dir, so it is constructed first
// and dir can copy its path.
class FileChooser : public GuiTest {
protected:
    TempFolder tmp{"gui"};
    const std::string dir = tmp.path();
};

TEST_F(FileChooser, FirmwareFlagsOfferTheirFiltersInOrderFirmwareActive)
{
    std::vector<std::string> names;
    std::string active, title;
    // Records the filters in the order the chooser holds them, plus the active one, then cancels.
    onDialog(fileChooser(), [&](GtkWidget *d) {
        GSList *filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(d));
        for (GSList *l = filters; l; l = l->next)
            names.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(l->data)));
        // gtk_file_chooser_list_filters returns a new list whose filters the caller does not own,
        // so only the list is freed.
        g_slist_free(filters);
        active = gtk_file_filter_get_name(gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(d)));
        title = gtk_window_get_title(GTK_WINDOW(d));
        // The stock label gtk-open marks an open chooser; the save test looks for gtk-save
        // instead.
        EXPECT_NE(buttonLabelled(d, "gtk-open"), nullptr);
        return respond(d, GTK_RESPONSE_CANCEL);
    });
    char folder[FILE_PATH_SIZE] = "/nowhere";
    // Flags 14 are expected to offer the firmware, package and any-file filters with firmware
    // active; cancelling returns 0.
    EXPECT_EQ(openFileDialog(14, folder, nullptr, window), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Firmware files (*.fwb)", "Package files (*.pkg)",
                                               "Any files"}));
    EXPECT_EQ(active, "Firmware files (*.fwb)");
    EXPECT_EQ(title, "Open File");
    EXPECT_STREQ(folder, "/nowhere") << "a cancelled chooser keeps the folder";
    // The chooser reports its outcome on stdout. GetCapturedStdout ends the capture SetUp started,
    // so CaptureStdout is called again for TearDown, which ends it once more.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("FileChooser Canceled\n"),
              std::string::npos);
    testing::internal::CaptureStdout();
}

TEST_F(FileChooser, SaveFlagsGiveASaveChooserWithSetupFilterFirst)
{
    std::vector<std::string> names;
    std::string title;
    bool saveButton = false;
    onDialog(fileChooser(), [&](GtkWidget *d) {
        GSList *filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(d));
        for (GSList *l = filters; l; l = l->next)
            names.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(l->data)));
        g_slist_free(filters);
        title = gtk_window_get_title(GTK_WINDOW(d));
        saveButton = buttonLabelled(d, "gtk-save") != nullptr;
        // Closing the window (delete event) is treated like a cancel: the result is 0.
        return respond(d, GTK_RESPONSE_DELETE_EVENT);
    });
    // Flags 19 give a save chooser with the setup filter first; a null folder buffer is accepted.
    EXPECT_EQ(openFileDialog(19, nullptr, nullptr, window), 0);
    EXPECT_EQ(title, "Save File");
    EXPECT_TRUE(saveButton);
    EXPECT_EQ(names, (std::vector<std::string>{"Device setup (*.dev)", "Any files"}));
}

TEST_F(FileChooser, AcceptedChoiceFillsFileAndFolder)
{
    std::string path = dir + "/image.fwb";
    // The file must exist so the open chooser can select it.
    ASSERT_TRUE(g_file_set_contents(path.c_str(), "x", 1, nullptr));
    char folder[FILE_PATH_SIZE];
    g_strlcpy(folder, dir.c_str(), sizeof folder);
    char chosen[FILE_PATH_SIZE] = "";
    onDialog(fileChooser(), chooseFile(path));
    // Accepting returns 1, copies the full path into `chosen` and the file's folder into `folder`.
    EXPECT_EQ(openFileDialog(14, folder, chosen, window), 1);
    EXPECT_EQ(std::string(chosen), path);
    EXPECT_EQ(std::string(folder), dir);
    std::string out = testing::internal::GetCapturedStdout();
    // Expected console order: the chosen file, the Lastfile line, then the folder the next chooser
    // opens in.
    EXPECT_NE(out.find("FileChooser = " + path + "\nFileChooser Lastfile\nFileChooser path = " +
                       dir + "\n"),
              std::string::npos)
        << out;
    testing::internal::CaptureStdout();
}

TEST_F(FileChooser, AcceptedWithoutAFileBufferStillTakesTheFolder)
{
    std::string path = dir + "/setup.dev";
    ASSERT_TRUE(g_file_set_contents(path.c_str(), "x", 1, nullptr));
    char folder[FILE_PATH_SIZE] = ".";
    onDialog(fileChooser(), chooseFile(path));
    // With a null file buffer the choice is still accepted and the folder updated, but no
    // "FileChooser = " line is printed.
    EXPECT_EQ(openFileDialog(18, folder, nullptr, window), 1);
    EXPECT_EQ(std::string(folder), dir);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("FileChooser = "), std::string::npos) << out;
    testing::internal::CaptureStdout();
}

TEST_F(FileChooser, PathTooLongForItsBufferIsRefusedWithAnError)
{
    // A folder whose own name fits, holding a file whose full path does not.
    std::string deep = dir + "/" + std::string(200, 'd');
    ASSERT_EQ(g_mkdir(deep.c_str(), 0700), 0);
    std::string path = deep + "/" + std::string(80, 'f') + ".fwb";
    // Guards the premise: if the buffer size grew, the path would fit and the test would show
    // nothing.
    ASSERT_GE(path.size(), size_t(FILE_PATH_SIZE));
    ASSERT_TRUE(g_file_set_contents(path.c_str(), "x", 1, nullptr));
    char folder[FILE_PATH_SIZE];
    g_strlcpy(folder, deep.c_str(), sizeof folder);
    char chosen[FILE_PATH_SIZE] = "keep";
    onDialog(fileChooser(), chooseFile(path));
    // An accepted path too long for the buffer returns 0, leaves both buffers as they were, and
    // posts an error (msgType -1) that names the file.
    EXPECT_EQ(openFileDialog(14, folder, chosen, window), 0);
    EXPECT_STREQ(chosen, "keep");
    EXPECT_EQ(std::string(folder), deep) << "a refused choice changes nothing";
    EXPECT_EQ(msgType, -1);
    EXPECT_NE(std::string(message).find(std::string(80, 'f')), std::string::npos) << message;
    // Empties the message slot that the refusal filled.
    message_reset();
}

// ---- Saving: the name's extension and the question before a file is replaced -------------

// Types `typed` into a save chooser that shows `dir`, and accepts once the chooser reports
// the name in that folder.
Act typeAndSave(const std::string &dir, const std::string &typed)
{
    // Shared, so the flag outlives the copies of the act that the polls call. The name is typed
    // only on the first poll, so the chooser's own later edits are not overwritten.
    auto typedYet = std::make_shared<bool>(false);
    return [dir, typed, typedYet](GtkWidget *c) {
        if (!*typedYet) {
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(c), typed.c_str());
            *typedYet = true;
        }
        char *now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(c));
        // Accepts only once the chooser resolves the typed name to dir/typed, e.g. /t/hoist for
        // dir /t and typed hoist; until then the act returns false and is retried.
        bool ready = now && dir + "/" + typed == now;
        g_free(now);
        return ready && respond(c, GTK_RESPONSE_ACCEPT);
    };
}

std::string contents(const std::string &path)
{
    char *text = nullptr;
    if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr))
        return "<none>";
    std::string s = text;
    g_free(text);
    return s;
}

// Save-chooser fixture over the FileChooser temp folder; `asked` collects the text of the replace
// question and stays empty if none appeared.
class SaveChooser : public FileChooser {
protected:
    // The save chooser of a device setup over `dir`; its result, the file buffer filled.
    int save()
    {
        // A local copy of dir, so the chooser may change the folder without touching the fixture.
        char folder[FILE_PATH_SIZE];
        g_strlcpy(folder, dir.c_str(), sizeof folder);
        // Preset marker: tests check that a cancelled or refused save leaves "unchanged" here.
        g_strlcpy(chosen, "unchanged", sizeof chosen);
        return openFileDialog(FILE_DLG_SAVE | FILE_DLG_ANY | FILE_DLG_SETUP, folder, chosen,
                              window);
    }
    // Answers the question before a replacement with `response`, keeping its text.
    void answerReplace(int response)
    {
        // Matches the next question dialog. It is registered after the chooser's answer, and
        // pending answers are tried in order, so the question is handled once the chooser has
        // accepted.
        onDialog(messageOfType(GTK_MESSAGE_QUESTION), [this, response](GtkWidget *q) {
            asked = messageText(q);
            return respond(q, response);
        });
    }
    char chosen[FILE_PATH_SIZE];
    std::string asked;
};

TEST(FileDialogExtension, AppendedOnlyWhenMissing)
{
    // Returns a new string to be g_free'd, or nullptr when the name already ends with the
    // extension.
    char *added = fileDialog_withExtension("/x/hoist", ".dev");
    EXPECT_STREQ(added, "/x/hoist.dev");
    g_free(added);
    EXPECT_EQ(fileDialog_withExtension("/x/hoist.dev", ".dev"), nullptr);
    added = fileDialog_withExtension("/x/hoist.DEV", ".dev"); // the *.dev filter would hide it
    EXPECT_STREQ(added, "/x/hoist.DEV.dev");
    g_free(added);
    // Only the end of the name counts: .dev in the middle does not.
    added = fileDialog_withExtension("/x/hoist.dev.bak", ".dev");
    EXPECT_STREQ(added, "/x/hoist.dev.bak.dev");
    g_free(added);
}

TEST_F(SaveChooser, SetupNameTypedWithoutExtensionGetsIt)
{
    // typeAndSave waits for dir/hoist as typed; .dev is added after acceptance, giving
    // dir/hoist.dev.
    onDialog(fileChooser(), typeAndSave(dir, "hoist"));
    EXPECT_EQ(save(), 1);
    EXPECT_EQ(std::string(chosen), dir + "/hoist.dev");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("FileChooser = " + dir + "/hoist.dev\n"),
              std::string::npos);
    testing::internal::CaptureStdout();
}

TEST_F(SaveChooser, SetupNameWithExtensionIsKept)
{
    onDialog(fileChooser(), typeAndSave(dir, "hoist.dev"));
    EXPECT_EQ(save(), 1);
    EXPECT_EQ(std::string(chosen), dir + "/hoist.dev");
    // No file of that name exists, so no replace question is shown.
    EXPECT_TRUE(asked.empty());
}

TEST_F(SaveChooser, FirmwareOpenChooserAddsNothing)
{
    std::string path = dir + "/image";
    ASSERT_TRUE(g_file_set_contents(path.c_str(), "x", 1, nullptr));
    g_strlcpy(chosen, "", sizeof chosen);
    onDialog(fileChooser(), chooseFile(path));
    // Flags 14 open a firmware chooser: the name "image" comes back without an added extension,
    // and a null folder buffer is allowed.
    EXPECT_EQ(openFileDialog(14, nullptr, chosen, window), 1);
    EXPECT_EQ(std::string(chosen), path);
}

TEST_F(SaveChooser, ExistingFileIsReplacedOnlyAfterTheQuestion)
{
    std::string path = dir + "/a.dev";
    ASSERT_TRUE(g_file_set_contents(path.c_str(), "old", -1, nullptr));
    // No: the chooser stays open; the operator then cancels it.
    onDialog(fileChooser(), typeAndSave(dir, "a.dev"));
    // Answers are used in registration order: the chooser accepts, the question is refused, then
    // the third entry cancels the chooser that stayed open.
    answerReplace(GTK_RESPONSE_CANCEL);
    onDialog(fileChooser(), respondWith(GTK_RESPONSE_CANCEL));
    // Refusing the replacement and then cancelling gives 0 and leaves `chosen` untouched;
    // allAnswered confirms all three answers were used.
    EXPECT_EQ(save(), 0);
    EXPECT_TRUE(allAnswered());
    EXPECT_NE(asked.find("\"a.dev\" already exists"), std::string::npos) << asked;
    EXPECT_STREQ(chosen, "unchanged");
    // Yes: the choice is taken.
    asked.clear();
    onDialog(fileChooser(), typeAndSave(dir, "a.dev"));
    // This time the question is accepted, so the save returns 1 with the existing path.
    answerReplace(GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(save(), 1);
    EXPECT_NE(asked.find("\"a.dev\" already exists"), std::string::npos) << asked;
    EXPECT_EQ(std::string(chosen), path);
    EXPECT_EQ(contents(path), "old") << "the chooser itself writes nothing";
}

TEST_F(SaveChooser, NameThatGetsTheExtensionOfAnExistingFileIsAskedToo)
{
    std::string path = dir + "/a.dev";
    ASSERT_TRUE(g_file_set_contents(path.c_str(), "old", -1, nullptr));
    // The chooser's entry completes a typed name inline once the folder is read, at a time
    // of its own: with two names after "a" there is nothing it could add to "a".
    ASSERT_TRUE(g_file_set_contents((dir + "/ab.dev").c_str(), "other", -1, nullptr));
    std::string shownAfterNo;
    // typeAndSave is ready at dir/a; the .dev added afterwards names the existing a.dev, which
    // brings up the question.
    onDialog(fileChooser(), typeAndSave(dir, "a"));
    answerReplace(GTK_RESPONSE_CANCEL);
    // After the refusal, reads the name the still-open chooser reports, then cancels it.
    onDialog(fileChooser(), [&](GtkWidget *c) {
        char *now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(c));
        shownAfterNo = now ? now : "";
        g_free(now);
        return respond(c, GTK_RESPONSE_CANCEL);
    });
    EXPECT_EQ(save(), 0);
    EXPECT_TRUE(allAnswered());
    EXPECT_NE(asked.find("\"a.dev\" already exists"), std::string::npos) << asked;
    EXPECT_EQ(shownAfterNo, path) << "the chooser stays open with the completed name";
    EXPECT_STREQ(chosen, "unchanged");

    asked.clear();
    onDialog(fileChooser(), typeAndSave(dir, "a"));
    answerReplace(GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(save(), 1);
    EXPECT_NE(asked.find("\"a.dev\" already exists"), std::string::npos) << asked;
    EXPECT_EQ(std::string(chosen), path);
}

TEST_F(SaveChooser, NewNameIsNotAsked)
{
    // A new name is accepted without a question and gets .dev appended.
    onDialog(fileChooser(), typeAndSave(dir, "fresh"));
    EXPECT_EQ(save(), 1);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(std::string(chosen), dir + "/fresh.dev");
}

} // namespace
