#include "gui/windowIcon.h"

#include <initializer_list>

#include <glib/gprintf.h>
#include <gtk/gtk.h>

#ifndef TORVANE_ICON_INSTALLED
#define TORVANE_ICON_INSTALLED ""
#endif
#ifndef TORVANE_ICON_SOURCE
#define TORVANE_ICON_SOURCE ""
#endif

namespace {

const char ICON_NAME[] = "torvane";
// The sizes a window manager asks for: title bar, task list, window switcher.
const int ICON_SIZES[] = {16, 32, 48, 64};

// A PNG file, read by the PNG loader named outright: gdk_pixbuf_new_from_file would guess
// the type through GIO's content types, which maps the shared MIME database.
GdkPixbuf *loadPng(const char *path, GError **error)
{
    gchar *bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path, &bytes, &length, error))
        return nullptr;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("png", error);
    GdkPixbuf *icon = nullptr;
    if (loader) {
        const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(bytes),
                                                length, error);
        // Closed either way; its error only when the data was taken.
        if (gdk_pixbuf_loader_close(loader, ok ? error : nullptr) && ok) {
            icon = gdk_pixbuf_loader_get_pixbuf(loader);
            if (icon)
                g_object_ref(icon);
        }
        g_object_unref(loader);
    }
    g_free(bytes);
    return icon;
}

// The PNG of each size, from the path `pathOf` gives for it; null when one does not load
// (said on the console when the file is there but broken).
template <typename PathOf> GList *loadIcons(PathOf pathOf)
{
    GList *icons = nullptr;
    for (int size : ICON_SIZES) {
        gchar *path = pathOf(size);
        GdkPixbuf *icon = nullptr;
        if (path && g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
            GError *error = nullptr;
            icon = loadPng(path, &error);
            if (!icon) {
                g_printf("Window icon %s: %s\n", path, error ? error->message : "no picture");
                g_clear_error(&error);
            }
        }
        g_free(path);
        if (!icon) {
            g_list_free_full(icons, g_object_unref);
            return nullptr;
        }
        icons = g_list_append(icons, icon);
    }
    return icons;
}

bool useIcons(GList *icons)
{
    if (!icons)
        return false;
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
    return true;
}

} // namespace

int windowIcon_setDefault()
{
    // The theme first: it is where the package puts the icon. Only its PNGs: the SVG would
    // map GdkPixbuf's SVG loader with librsvg and libxml2, megabytes for one small picture.
    GtkIconTheme *theme = gtk_icon_theme_get_default();
    if (gtk_icon_theme_has_icon(theme, ICON_NAME) && useIcons(loadIcons([theme](int size) {
            GtkIconInfo *info = gtk_icon_theme_lookup_icon(theme, ICON_NAME, size,
                                                           GTK_ICON_LOOKUP_NO_SVG);
            gchar *path = info ? g_strdup(gtk_icon_info_get_filename(info)) : nullptr;
            if (info)
                gtk_icon_info_free(info);
            return path;
        })))
        return WINDOW_ICON_THEME;
    // Not in the theme: an install under a prefix the theme does not search, or a run
    // from the build folder.
    for (const char *root : {TORVANE_ICON_INSTALLED, TORVANE_ICON_SOURCE}) {
        if (*root && useIcons(loadIcons([root](int size) {
                return g_strdup_printf("%s/%dx%d/apps/%s.png", root, size, size, ICON_NAME);
            })))
            return WINDOW_ICON_FILE;
    }
    return WINDOW_ICON_NONE;
}
