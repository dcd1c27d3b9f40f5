/*
 * Prints bytes as two-digit hex for the console log.
 */
#include "link/hex_dump.h"

#include <glib/gprintf.h>

void dumpBuffer(const uint8_t *bytes, int count)
{
    g_printf(" [");
    // A comma comes before every byte but the first.
    for (int i = 0; i < count; i++)
        g_printf(i ? ", %02X" : "%02X", static_cast<unsigned>(bytes[i]));
    g_printf("]\n");
}
