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
