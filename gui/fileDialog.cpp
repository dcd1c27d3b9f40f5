/*
 * Builds a GTK open or save chooser, runs it until it is answered, and copies the accepted path
 * and folder into caller buffers of FILE_PATH_SIZE bytes. openFileDialogNamed sets the title,
 * start folder, suggested name and one filter per flag bit, then hands the chooser to runChooser.
 * For a save with the setup filter, runChooser appends ".dev" through fileDialog_withExtension and
 * asks replaceAsked when the completed name already exists. fits then refuses any path that would
 * be cut short; neither buffer is written unless both paths fit.
 */
#include "gui/fileDialog.h"

#include <cstring>
#include <glib/gprintf.h>

#include "app/message.h"

namespace {

void addFilter(GtkWidget *chooser, const char *name, const char *pattern)
{
    // The chooser takes over the filter's floating reference, so nothing is freed here.
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    gtk_file_filter_add_pattern(filter, pattern);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
}

// A path cut to fit would name another file or folder: such a choice is refused.
bool fits(const char *path)
{
    // A null path passes because the caller asked for no such buffer. A path fits when it is
    // shorter than the buffer: 259 characters plus the terminator fill 260 bytes, while 260
    // characters are refused.
    if (!path || strlen(path) < FILE_PATH_SIZE)
        return true;
    // The escaped path gets 64 bytes less than a whole message, leaving room for the text around
    // it.
    char shown[MESSAGE_SIZE - 64];
    g_printf("FileChooser path too long\n");
    // FILE_PATH_SIZE - 1 (259) is the longest length accepted.
    messageErrorf("The chosen path is longer than %d characters:\n%s", FILE_PATH_SIZE - 1,
                  message_escape(path, shown, sizeof shown));
    return false;
}

// Asked over the chooser before a name that got its extension replaces a file, in the words
// of the chooser's own question. 1 to replace it.
int replaceAsked(GtkWidget *chooser, const char *path)
{
    char *base = g_filename_display_basename(path);
    char *dir = g_path_get_dirname(path);
    // Only the folder's own name is shown, not its full path, as in the chooser's own overwrite
    // question.
    char *dirShown = g_filename_display_basename(dir);
    GtkWidget *q = gtk_message_dialog_new(GTK_WINDOW(chooser), GTK_DIALOG_MODAL,
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                          "A file named \"%s\" already exists.  Do you want "
                                          "to replace it?",
                                          base);
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(q),
        "The file already exists in \"%s\".  Replacing it will overwrite its contents.",
        dirShown);
    gtk_dialog_add_button(GTK_DIALOG(q), "gtk-cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(q), "_Replace", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(q), GTK_RESPONSE_ACCEPT);
    // Only the Replace button counts as yes; Cancel, Escape or closing the question all answer no.
    int yes = gtk_dialog_run(GTK_DIALOG(q)) == GTK_RESPONSE_ACCEPT;
    gtk_widget_destroy(q);
    g_free(dirShown);
    g_free(dir);
    g_free(base);
    return yes;
}

// Runs the chooser until it is answered. With `ext`, an accepted name without it gets it;
// when that names an existing file the operator is asked, and a No leaves the chooser open
// with the completed name. The dialog's response.
int runChooser(GtkWidget *chooser, const char *ext)
{
    // The loop repeats only after the operator declines to replace the completed name.
    for (;;) {
        int response = gtk_dialog_run(GTK_DIALOG(chooser));
        // A cancelled or closed chooser, or a chooser that needs no extension, is answered at
        // once.
        if (response != GTK_RESPONSE_ACCEPT || !ext)
            return response;
        char *chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        // Null when the name already ends in `ext`: the name stands as chosen, and GTK's own
        // overwrite confirmation has already asked about it. replaceAsked covers only the renamed
        // path, which the chooser never saw.
        char *fixed = chosen ? fileDialog_withExtension(chosen, ext) : nullptr;
        g_free(chosen);
        if (!fixed)
            return response;
        // Short-circuit: the question is asked only when the completed name exists.
        bool take = !g_file_test(fixed, G_FILE_TEST_EXISTS) || replaceAsked(chooser, fixed);
        // The chooser reports the completed name from now on.
        char *base = g_path_get_basename(fixed);
        // set_current_name wants UTF-8, while the path is in the file system's encoding; if the
        // conversion fails, the shown name is left unchanged.
        char *utf8 = g_filename_to_utf8(base, -1, nullptr, nullptr, nullptr);
        if (utf8)
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), utf8);
        g_free(utf8);
        g_free(base);
        g_free(fixed);
        // After a no, the chooser runs again with "name.dev" in its name field, so the operator
        // can edit it.
        if (take)
            return response;
    }
}

} // namespace

// "site" with ".dev" gives "site.dev"; "site.dev" gives null. The test is case-sensitive, so
// "SITE.DEV" becomes "SITE.DEV.dev".
char *fileDialog_withExtension(const char *name, const char *ext)
{
    if (!name || !ext || g_str_has_suffix(name, ext))
        return nullptr;
    return g_strconcat(name, ext, nullptr);
}

int openFileDialog(int flags, char *folder, char *file, GtkWidget *parent)
{
    return openFileDialogNamed(flags, folder, file, nullptr, parent);
}

int openFileDialogNamed(int flags, char *folder, char *file, const char *suggested,
                        GtkWidget *parent)
{
    bool save = flags & FILE_DLG_SAVE;
    GtkWidget *chooser = gtk_file_chooser_dialog_new(
        save ? "Save File" : "Open File",
        parent ? GTK_WINDOW(parent) : nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "gtk-cancel",
        GTK_RESPONSE_CANCEL, save ? "gtk-save" : "gtk-open", GTK_RESPONSE_ACCEPT, nullptr);
    // With no folder, the chooser opens in the working directory.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder ? folder : ".");
    if (save) {
        // GTK asks before a name the chooser returns overwrites a file; runChooser asks for names
        // it completes itself.
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
        if (suggested && suggested[0])
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggested);
    }
    if (flags & FILE_DLG_FIRMWARE)
        addFilter(chooser, "Firmware files (*.fwb)", "*.fwb");
    if (flags & FILE_DLG_PACKAGE)
        addFilter(chooser, "Package files (*.pkg)", "*.pkg");
    if (flags & FILE_DLG_SETUP)
        addFilter(chooser, "Device setup (*.dev)", "*.dev");
    if (flags & FILE_DLG_ANY)
        addFilter(chooser, "Any files", "*");

    // Only a setup save enforces an extension; other saves and all opens take the name as typed.
    const char *ext = save && (flags & FILE_DLG_SETUP) ? ".dev" : nullptr;
    // On cancel, both buffers keep their contents.
    if (runChooser(chooser, ext) != GTK_RESPONSE_ACCEPT) {
        g_printf("FileChooser Canceled\n");
        gtk_widget_destroy(chooser);
        return 0;
    }
    // Each path is fetched only when the caller has a buffer for it.
    char *name = file ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)) : nullptr;
    char *current = folder ? gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser))
                           : nullptr;
    // fits short-circuits, so only the first too-long path posts an error; if either path is too
    // long, neither buffer is written.
    bool accepted = fits(name) && fits(current);
    if (accepted && name) {
        // fits has already guaranteed that this copy is not truncated.
        g_strlcpy(file, name, FILE_PATH_SIZE);
        g_printf("FileChooser = %s\n", file);
    }
    if (accepted && folder) {
        g_printf("FileChooser Lastfile\n");
        // With no current folder reported, `folder` keeps its earlier contents.
        if (current) {
            g_strlcpy(folder, current, FILE_PATH_SIZE);
            g_printf("FileChooser path = %s\n", folder);
        }
    }
    g_free(name);
    g_free(current);
    gtk_widget_destroy(chooser);
    return accepted ? 1 : 0;
}
