#include "gui/fwUpdate.h"

#include <glib/gprintf.h>

#include "firmware/fw_state.h"
#include "app/settings.h"
#include "firmware/fw_load.h"
#include "gui/fileDialog.h"
#include "gui/mainWin.h"

static_assert(static_cast<int>(FW_PATH_SIZE) == static_cast<int>(FILE_PATH_SIZE),
              "the chooser fills the firmware path buffers");

void buttonUpdateFWAction(GtkWidget *, gpointer)
{
    if (!cfg.update_fw)
        return;
    if (!openFileDialog(FILE_DLG_FIRMWARE | FILE_DLG_PACKAGE | FILE_DLG_ANY, lastFile, file,
                        window))
        return;
    buttonSendAction();
}

void buttonSendAction()
{
    // The loader ignores an empty path, a running transfer and a name not ending in
    // ".fwb" (package files are offered by the chooser but start nothing).
    fw_load(file);
}

const char *fwUpdate_progressText(char *text, size_t size, int32_t sent, int32_t total)
{
    if (sent < 0)
        sent = 0;
    // Frame `total` is the first past the image, sent for the bootloader's "END"; frames
    // after it are zero fill the device asked for. 100 % is for "END" alone.
    if (total > 0 && sent > total) {
        g_snprintf(text, size, "%d frames, %d past the image: zero fill", sent, sent - total);
        return text;
    }
    int64_t percent = sent < total ? static_cast<int64_t>(sent) * 100 / total : 100;
    if (total > 0 && percent > 99)
        percent = 99;
    g_snprintf(text, size, "%d / %d frames, %d %%", sent, total, static_cast<int>(percent));
    return text;
}
