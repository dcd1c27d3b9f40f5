#include "gui/fwUpdate.h"

#include <cstring>

#include "app/fw_state.h"
#include "app/settings.h"
#include "cable/reader.h"
#include "gui/fileDialog.h"
#include "gui/mainWin.h"

static_assert(static_cast<int>(FW_PATH_SIZE) == static_cast<int>(FILE_PATH_SIZE), "the chooser fills the firmware path buffers");

namespace {
const int32_t TRANSFER_RUNNING = 255;
}

int fwUpdate_isFirmwarePath(const char *path)
{
    size_t len = strlen(path);
    return len >= 4 && strcmp(path + len - 4, ".fwb") == 0;
}

void buttonUpdateFWAction(GtkWidget *, gpointer)
{
    if (!cfg.update_fw)
        return;
    if (!openFileDialog(FILE_DLG_FIRMWARE | FILE_DLG_PACKAGE | FILE_DLG_ANY, lastFile, file,
                        window))
        return;
    if (!file[0] || thrTrans == TRANSFER_RUNNING)
        return;
    // Package files are offered by the chooser but start nothing.
    if (!fwUpdate_isFirmwarePath(file))
        return;
    buttonSendAction();
}
