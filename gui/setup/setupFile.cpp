// "Save..." and "Load..." of the device setup dialog: the dialog's values to and from a
// *.dev file.
#include <cerrno>
#include <cstring>
#include <glib/gprintf.h>

#include "app/devfile.h"
#include "app/message.h"
#include "gui/setup/setup.h"
#include "gui/setup/setupWidgets.h"

char fileSetup[FILE_PATH_SIZE];
char lastFileSetup[FILE_PATH_SIZE]; // starting value from setup_reset (gui_resetAll)

namespace {

enum { SETUP_FILE_BUFFER = 5000 };

// The outside path made safe for the markup of a message.
const char *shownPath(const char *path, char *out, size_t size)
{
    return message_escape(path, out, size);
}

// A value for a combo from a file: selected when the setup takes it and the list has it,
// else left as it is.
void loadChoice(GtkWidget *combo, const char *what, int value, bool taken)
{
    if (taken && setupCombo_select(combo, value))
        g_printf(" %s: %d\n", what, value);
    else
        g_printf(" %s: %d not in the list, ignored\n", what, value);
}

// "Can't save" or "Can't load" with the path and the reason, for the error dialog.
void fileError(const char *what, const char *path, const char *why)
{
    char shown[MESSAGE_SIZE / 2], reason[MESSAGE_SIZE / 2 - 32];
    messageErrorf("Can't %s\n\"%s\"\n%s\n", what, shownPath(path, shown, sizeof shown),
                  message_escape(why, reason, sizeof reason));
}

} // namespace

int getMCSetupFileData(const Device *dev, char *buffer, int size)
{
    if (!dev || !buffer || size <= 0)
        return -1;
    McSetupFile values;
    memset(&values, 0, sizeof values);
    if (btnAutoreset)
        values.autoreset = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(btnAutoreset)) ? 1 : 0;
    if (comboDevAddress)
        values.address = static_cast<uint8_t>(setupCombo_index(comboDevAddress));
    if (comboDevFPMute)
        values.fpmutetime = static_cast<uint8_t>(setupCombo_index(comboDevFPMute));
    if (nameEntry)
        setup_copyName(values.name, gtk_entry_get_text(GTK_ENTRY(nameEntry)));
    memcpy(values.groups, setupGroup, sizeof values.groups);
    return devfile_format(dev, &values, buffer, static_cast<size_t>(size));
}

int setupMC_save(const Device *dev, const char *path)
{
    g_printf("File setup:\"%s\"\n", path);
    static char text[SETUP_FILE_BUFFER];
    int length = getMCSetupFileData(dev, text, sizeof text);
    g_printf("data len:%d\n", length);
    char why[DEVFILE_WHY_SIZE] = "the setup does not fit the file text";
    if (length < 0 || devfile_write(path, text, length, why, sizeof why) != length) {
        g_printf("Can't write \"%s\": %s\n", path, why);
        fileError("save", path, why);
        return 0;
    }
    return 1;
}

int setupMC_load(const SetupLoadContext *context, const char *path)
{
    McSetupFile f;
    DevfileProblem problem;
    int line = devfile_read(path, &f, false, &problem);
    if (line < 0) {
        fileError("load", path, g_strerror(errno));
        return 0;
    }
    // A value the file gets wrong, or groups for more channels than the device has: the
    // dialog keeps what it shows.
    if (line > 0 || devfile_checkDevice(&f, context->dev, &problem)) {
        char *refused = devfile_problemLine(path, &problem);
        g_printf("Can't load %s\n", refused);
        char shown[MESSAGE_SIZE - 32];
        messageErrorf("Can't load\n%s\n", message_escape(refused, shown, sizeof shown));
        g_free(refused);
        return 0;
    }
    if (f.present[DEVFILE_UID])
        g_printf("ini:\n uid %08X\n", f.uid);
    if (f.present[DEVFILE_MAJOR])
        g_printf(" major: %d\n", f.major);
    if (f.present[DEVFILE_MINOR])
        g_printf(" minor: %d\n", f.minor);
    if (f.present[DEVFILE_CHANNELS])
        g_printf(" chann: %d\n", f.channels);

    const Device *dev = context->dev;
    // Which values the device takes is the core's rule; the widgets only show them.
    McSetup loaded;
    memset(&loaded, 0, sizeof loaded);
    int applied = devfile_apply(&f, dev, &loaded);
    if ((applied & (1 << DEVFILE_AUTORESET)) && btnAutoreset) {
        g_printf(" autoreset: %d\n", f.autoreset);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btnAutoreset), loaded.autoreset != 0);
    }
    if (f.present[DEVFILE_ADDRESS] && (dev->flags & DEV_F_ADDRESS) && comboDevAddress)
        loadChoice(comboDevAddress, "address", f.address, applied & (1 << DEVFILE_ADDRESS));
    if (f.present[DEVFILE_FPMUTETIME] && (dev->flags & DEV_F_FPMUTETIME) && comboDevFPMute)
        loadChoice(comboDevFPMute, "fpmute", f.fpmutetime, applied & (1 << DEVFILE_FPMUTETIME));
    if (applied & (1 << DEVFILE_GROUPS)) {
        if (context->setup)
            memcpy(context->setup->groups, loaded.groups, sizeof context->setup->groups);
        memcpy(setupGroup, loaded.groups, sizeof setupGroup);
        updateChannels();
    }
    return 1;
}

char *setupMC_suggestedName(const Device *dev)
{
    char *name = nameEntry ? g_strdup(gtk_entry_get_text(GTK_ENTRY(nameEntry)))
                           : setup_nameText(dev->name);
    g_strstrip(name);
    g_strdelimit(name, "/\\", '_');
    // Names made of dots would name the folder or its parent.
    bool usable = name[0] && strspn(name, ".") != strlen(name);
    char *suggested = usable ? g_strconcat(name, ".dev", nullptr)
                             : g_strdup_printf("%08X.dev", dev->uid);
    g_free(name);
    return suggested;
}

void btnMCSaveAction(GtkWidget *, gpointer dev)
{
    const Device *d = static_cast<const Device *>(dev);
    char *suggested = setupMC_suggestedName(d);
    int chosen = openFileDialogNamed(FILE_DLG_SAVE | FILE_DLG_ANY | FILE_DLG_SETUP,
                                     lastFileSetup, fileSetup, suggested, dialogSetupWin);
    g_free(suggested);
    if (chosen)
        setupMC_save(d, fileSetup);
}

void btnMCLoadAction(GtkWidget *, gpointer context)
{
    const SetupLoadContext *ctx = static_cast<const SetupLoadContext *>(context);
    if (openFileDialog(FILE_DLG_ANY | FILE_DLG_SETUP, lastFileSetup, fileSetup, ctx->window))
        setupMC_load(ctx, fileSetup);
}
