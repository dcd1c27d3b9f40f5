// Device records for the setup dialog tests, and small readers of the dialogs' widgets.
#pragma once
#include <gtk/gtk.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "tests/support/fake_cable.h"
#include "tests/gui/gui_support.h"

namespace setuptest {

// What a test does inside an open dialog; returns the response that closes it.
using Script = std::function<int(GtkWidget *)>;

// An onDialog action that runs `script` from a source of its own, so that the script may
// open further dialogs (the poll does not run while its own action runs), then gives the
// dialog the script's response.
inline guitest::Act inside(Script script)
{
    return [script](GtkWidget *dialog) {
        struct Job {
            Script script;
            GtkWidget *dialog;
        };
        g_idle_add(
            [](gpointer data) -> gboolean {
                Job *job = static_cast<Job *>(data);
                int response = job->script(job->dialog);
                gtk_dialog_response(GTK_DIALOG(job->dialog), response);
                delete job;
                return FALSE;
            },
            new Job{script, dialog});
        return true;
    };
}

// A record in the device table with its type byte, main firmware and channel count.
inline Device *device(uint32_t uid, uint8_t devID, uint8_t major = 4, uint8_t minor = 12,
                      uint8_t channCount = 5)
{
    Device *d = dev_findOrAdd(uid);
    d->devID = devID;
    d->verM128 = {2, {major, minor, 0}};
    d->channCount = channCount;
    return d;
}

// A motor controller that has reported every setting of the device setup dialog.
inline Device *motorController(uint32_t uid, uint8_t channCount = 5)
{
    Device *d = device(uid, 0xF1, 4, 12, channCount);
    d->flags = DEV_F_AUTORESET | DEV_F_GROUPS | DEV_F_ADDRESS | DEV_F_FPMUTETIME | DEV_F_PICKLE;
    d->flags2 = DEV_F2_NAME;
    return d;
}

inline std::vector<std::string> comboTexts(GtkWidget *combo)
{
    return guitest::modelTexts(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)), 0);
}

inline int active(GtkWidget *combo)
{
    return gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
}

inline bool visible(GtkWidget *w)
{
    return w && gtk_widget_get_visible(w);
}

// The text of the active item, "" when none.
inline std::string activeText(GtkWidget *combo)
{
    int i = active(combo);
    std::vector<std::string> texts = comboTexts(combo);
    return i >= 0 && i < static_cast<int>(texts.size()) ? texts[i] : "";
}

inline void check(GtkWidget *button, bool on)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), on ? TRUE : FALSE);
}

inline bool checked(GtkWidget *button)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button));
}

inline void click(GtkWidget *root, const std::string &label)
{
    GtkWidget *b = guitest::buttonLabelled(root, label);
    EXPECT_NE(b, nullptr) << label;
    if (b)
        gtk_button_clicked(GTK_BUTTON(b));
}

// The labels below `root`, in packing order.
inline std::vector<std::string> labels(GtkWidget *root)
{
    std::vector<std::string> out;
    for (GtkWidget *l : guitest::findAll(root, GTK_TYPE_LABEL))
        out.push_back(gtk_label_get_text(GTK_LABEL(l)));
    return out;
}

inline bool hasLabel(GtkWidget *root, const std::string &text)
{
    for (const std::string &l : labels(root))
        if (l == text)
            return true;
    return false;
}

// The dialog titled `title` that has a button labelled `label` (several setup dialogs of
// one device share their title).
inline guitest::Match titledWith(const std::string &title, const std::string &label)
{
    return [title, label](GtkWidget *w) {
        return guitest::titled(title)(w) && guitest::buttonLabelled(w, label) != nullptr;
    };
}

inline guitest::Match linkDialog(const std::string &title)
{
    return titledWith(title, "CREATE LOCKED LINK SETUP");
}

// The payload (class byte first) of the last request with command `code` that the tool
// wrote for `uid`; empty when there is none.
inline std::vector<uint8_t> lastRequest(const FakeCableState &cable, uint8_t code, uint32_t uid)
{
    const std::vector<uint8_t> &w = cable.written;
    std::vector<uint8_t> found;
    for (size_t i = 0; i + 21 <= w.size(); i++) {
        if (w[i] != 0x91 || w[i + 1] != 0x29 || w[i + 2] != 0xA9 || w[i + 3] != 0xFD)
            continue;
        uint32_t dest = w[i + 4] | w[i + 5] << 8 | w[i + 6] << 16 | uint32_t(w[i + 7]) << 24;
        size_t size = w[i + 18];
        if (dest != uid || w[i + 19] != 3 || w[i + 20] != code || i + 19 + size > w.size())
            continue;
        found.assign(w.begin() + i + 19, w.begin() + i + 19 + size);
    }
    return found;
}

} // namespace setuptest
