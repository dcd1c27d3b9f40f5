/*
 * Global state: two path buffers and two counters, which fwstate_reset returns to their starting
 * values.
 */
#include "app/fw_state.h"

#include <glib.h>

char file[FW_PATH_SIZE];
char lastFile[FW_PATH_SIZE] = ".";
int32_t pStatusSt = 0;
int32_t pStatusTop = 100;

void fwstate_reset()
{
    file[0] = 0;
    g_strlcpy(lastFile, ".", sizeof lastFile);
    pStatusSt = 0;
    pStatusTop = 100;
}
