// The GUI tests run in one process on one display: GTK is initialised once, first.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
