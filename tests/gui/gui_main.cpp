// The GUI tests run in one process on one display: GTK is initialised once, first.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include "tests/support/temp_folder.h"

int main(int argc, char **argv)
{
    // The file chooser records accepted files as recently used: keep that out of the
    // user's own data folder.
    const TempFolder data("gui-data");
    g_setenv("XDG_DATA_HOME", data.path().c_str(), TRUE);
    gtk_init(&argc, &argv);
    // A dialog that refuses its answer would leave the run waiting for a person: end the
    // whole run instead (the tests take seconds).
    alarm(300);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
