#include "firmware/fileSenderAutomat.h"

#include <cstring>
#include <glib/gprintf.h>

#include "link/hex_dump.h"
#include "firmware/fw_outcome.h"
#include "link/crc.h"
#include "link/packet_structures.h"
#include "link/protocol_tags.h"
#include "platform/safe_text.h"

// Starting values are set by fsen_reset alone (state_resetAll at start-up).
uint32_t bootStatus;
int32_t resp_cnt;

namespace {

// The answer starts with `word` (without its terminating zero).
bool startsWith(const uint8_t *data, const char *word)
{
    return memcmp(data, word, strlen(word)) == 0;
}

} // namespace

uint32_t fsen_bootAnswer()
{
    return bootStatus;
}

void filesSnder_init()
{
    bootStatus = BOOT_STATUS_NONE;
}

int fileSender_parseBootPacket(const uint8_t *frame)
{
    if (get_CRC(frame + DMX_CRC_FIRST, DMX_CRC_LENGTH) != packet_getU16(frame + DMX_OFS_CRC))
        return -1;
    const uint8_t *data = frame + DMX_OFS_DATA;
    // Any node may answer anything: printed on one line, as data.
    char text[safetext_size(DMX_DATA_SIZE)];
    safetext(text, sizeof text, reinterpret_cast<const char *>(data), DMX_DATA_SIZE);
    // Which bootloader said it: the outcome of a broadcast is told per device.
    const uint16_t node = packet_getU16(frame + DMX_OFS_SRC);

    if (startsWith(data, BOOT_ANSWER_BOOT)) {
        bootStatus = BOOT_STATUS_BOOT;
        g_printf("boot: %s\n", text);
        fwout_bootAnswer(node, 1, -1, -1);
    } else if (startsWith(data, BOOT_ANSWER_END)) {
        bootStatus = BOOT_STATUS_END;
        g_printf("boot: %s\n", text);
        fwout_bootAnswer(node, 0, -1, FWOUT_END_NOW);
    } else if (startsWith(data, BOOT_ANSWER_PGMERR)) {
        bootStatus = BOOT_STATUS_PGMERR;
        g_printf("boot: %s\n", text);
    } else if (startsWith(data, BOOT_ANSWER_OK)) {
        uint16_t n = packet_getU16(data + strlen(BOOT_ANSWER_OK));
        fwout_bootAnswer(node, 0, n, -1);
        if (n == bootStatus) {
            resp_cnt++;
            g_printf("boot: OK %d (%d)\n", n, resp_cnt);
        } else {
            bootStatus = n;
            resp_cnt = 0;
            g_printf("boot: OK %d\n", n);
        }
    } else {
        bootStatus = BOOT_STATUS_UNKNOWN;
        g_printf("boot: unrecognized answ.: %s\n", text);
        dumpBuffer(data, 20);
        g_printf("\n\n");
    }
    return 0;
}

void fsen_reset()
{
    bootStatus = BOOT_STATUS_NONE;
    resp_cnt = 0;
}
