#include "firmware/fw_state.h"

#include <glib.h>

// Starting values are set by fwstate_reset alone (state_resetAll at start-up).
char file[FW_PATH_SIZE];
char lastFile[FW_PATH_SIZE];
int32_t pStatusSt;
int32_t pStatusTop;

void fwstate_reset()
{
    file[0] = 0;
    g_strlcpy(lastFile, ".", sizeof lastFile);
    pStatusSt = 0;
    pStatusTop = 100;
}
