// The smallest GTK+ 2 program with one shown window: what any GTK+ 2 tool costs in memory
// before it does anything, the reference for Torvane's resident memory.
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), "bare");
    g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(w);
    gtk_main();
    return 0;
}
