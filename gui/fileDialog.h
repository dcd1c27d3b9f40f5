// The file chooser of the firmware update and of the device setup files.
#pragma once
#include <gtk/gtk.h>

// Size of every folder and file buffer handed to openFileDialog.
enum { FILE_PATH_SIZE = 260 };

// Flag bits of openFileDialog.
enum {
    FILE_DLG_SAVE = 1,
    FILE_DLG_ANY = 2,
    FILE_DLG_FIRMWARE = 4,
    FILE_DLG_PACKAGE = 8,
    FILE_DLG_SETUP = 16,
};

// Lets the operator choose a file. `folder` (FILE_PATH_SIZE bytes, or null) names the
// folder the chooser opens in and receives the folder it was left in; `file` (FILE_PATH_SIZE
// bytes, or null) receives the chosen path. 1 when the choice was accepted, 0 when it was
// cancelled or refused (a path too long for its buffer: an error is posted, nothing changes).
int openFileDialog(int flags, char *folder, char *file, GtkWidget *parent);
// As openFileDialog, with `suggested` (UTF-8, or null) as the name a save chooser offers.
// A save chooser asks before an existing file is replaced; with the setup filter, a name
// chosen without ".dev" gets it (the load chooser's filter would hide the file otherwise).
int openFileDialogNamed(int flags, char *folder, char *file, const char *suggested,
                        GtkWidget *parent);
// `name` with `ext` appended, newly allocated (g_free); null when it already ends in `ext`.
char *fileDialog_withExtension(const char *name, const char *ext);
