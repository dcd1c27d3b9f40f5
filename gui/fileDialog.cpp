#include "gui/fileDialog.h"

#include <cstring>
#include <glib/gprintf.h>

#include "app/message.h"

namespace {

void addFilter(GtkWidget *chooser, const char *name, const char *pattern)
{
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    gtk_file_filter_add_pattern(filter, pattern);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
}

// A path cut to fit would name another file or folder: such a choice is refused.
bool fits(const char *path)
{
    if (!path || strlen(path) < FILE_PATH_SIZE)
        return true;
    char shown[MESSAGE_SIZE - 64];
    g_printf("FileChooser path too long\n");
    messageErrorf("The chosen path is longer than %d characters:\n%s", FILE_PATH_SIZE - 1,
                  message_escape(path, shown, sizeof shown));
    return false;
}

} // namespace

int openFileDialog(int flags, char *folder, char *file, GtkWidget *parent)
{
    bool save = flags & FILE_DLG_SAVE;
    GtkWidget *chooser = gtk_file_chooser_dialog_new(
        save ? "Save File" : "Open File",
        parent ? GTK_WINDOW(parent) : nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "gtk-cancel",
        GTK_RESPONSE_CANCEL, save ? "gtk-save" : "gtk-open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder ? folder : ".");
    if (flags & FILE_DLG_FIRMWARE)
        addFilter(chooser, "Firmware files (*.fwb)", "*.fwb");
    if (flags & FILE_DLG_PACKAGE)
        addFilter(chooser, "Package files (*.pkg)", "*.pkg");
    if (flags & FILE_DLG_SETUP)
        addFilter(chooser, "Device setup (*.dev)", "*.dev");
    if (flags & FILE_DLG_ANY)
        addFilter(chooser, "Any files", "*");

    if (gtk_dialog_run(GTK_DIALOG(chooser)) != GTK_RESPONSE_ACCEPT) {
        g_printf("FileChooser Canceled\n");
        gtk_widget_destroy(chooser);
        return 0;
    }
    char *name = file ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)) : nullptr;
    char *current = folder ? gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser))
                           : nullptr;
    bool accepted = fits(name) && fits(current);
    if (accepted && name) {
        g_strlcpy(file, name, FILE_PATH_SIZE);
        g_printf("FileChooser = %s\n", file);
    }
    if (accepted && folder) {
        g_printf("FileChooser Lastfile\n");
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
