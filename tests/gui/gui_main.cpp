// The GUI tests run in one process on one display: GTK is initialised once, first.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    // The file chooser records accepted files as recently used: keep that out of the
    // user's own data folder.
    char data[] = "/tmp/torvane-gui-data-XXXXXX";
    if (mkdtemp(data))
        g_setenv("XDG_DATA_HOME", data, TRUE);
    gtk_init(&argc, &argv);
    // A dialog that refuses its answer would leave the run waiting for a person: end the
    // whole run instead (the tests take seconds).
    alarm(300);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::string cmd = std::string("rm -rf '") + data + "'";
    if (system(cmd.c_str()) != 0)
        result = result ? result : 1;
    return result;
}
