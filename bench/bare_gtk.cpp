// The smallest GTK+ 2 program with one shown window: what any GTK+ 2 tool costs in memory
// before it does anything, the reference for Torvane's resident memory. With "--text" the
// window shows one line of text, which brings in the text stack (Pango, fontconfig,
// FreeType, HarfBuzz) that every window with a label needs.
#include <cstring>
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), "bare");
    g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (argc > 1 && strcmp(argv[1], "--text") == 0)
        gtk_container_add(GTK_CONTAINER(w), gtk_label_new("1A000001 BASE 4.3 M M M M"));
    gtk_widget_show_all(w);
    gtk_main();
    return 0;
}
