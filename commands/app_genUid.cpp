/*
 * Sends the new-UID command and the service commands (OEM brand, phase-control calibration and
 * setup). Both parsers write the answering device's UID into one shared slot, uidAnswUID. A free
 * UID is packed from the local time of day and stepped forward until no table device holds it and
 * it is not in a 64-entry ring of UIDs already handed out. Each sender passes its expected values
 * as the exchange context, so its confirm callback can accept either an answer in the slot or a
 * device record that already shows the change.
 */
#include "commands/app_genUid.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <glib/gprintf.h>

#include "link/hex_dump.h"
#include "commands/app_exchange.h"
#include "commands/command_codes.h"
#include "devices/devices.h"
#include "link/packet_structures.h"
#include "platform/counter.h"

uint32_t uidAnswUID = 0;

void app_genUid_parse(const uint8_t *frame)
{
    if (app_linkAnswer(frame, CMD_OFS_DATA, CMD_NEW_UID) < 0)
        return;
    // Success and error answers of the family both fill the slot, since app_linkAnswer only
    // rejects a zero low nibble.
    uidAnswUID = packet_src(frame);
}

void app_service_parse(const uint8_t *frame)
{
    if (!packet_isLink(frame))
        return;
    // Any low nibble, 0 included.
    if (!app_inFamily(app_answerCode(frame, CMD_OFS_DATA), CMD_SERVICE))
        return;
    uidAnswUID = packet_src(frame);
}

namespace {
// UIDs handed out, the latest over the oldest once full.
enum { HANDED_OUT_MAX = 64 };
// Zero entries are empty; handedOutNext is the index written next, so the 65th UID replaces the
// first.
uint32_t handedOut[HANDED_OUT_MAX];
int handedOutNext;

bool wasHandedOut(uint32_t uid)
{
    // Scans all 64 entries; no caller here asks about 0, which would match every empty entry.
    for (uint32_t u : handedOut)
        if (u == uid)
            return true;
    return false;
}
} // namespace

void app_genUid_reset()
{
    uidAnswUID = 0;
    // Also empties the handed-out ring, and it is every exchange's clear function in this file, so
    // running any of these commands forgets earlier hand-outs.
    memset(handedOut, 0, sizeof handedOut);
    handedOutNext = 0;
}

void app_genUidHandedOut(uint32_t uid)
{
    // Zero and duplicates are ignored, so a UID takes at most one ring entry.
    if (!uid || wasHandedOut(uid))
        return;
    handedOut[handedOutNext] = uid;
    handedOutNext = (handedOutNext + 1) % HANDED_OUT_MAX;
}

namespace {

// Phase-control command values.
const uint8_t PCM_SETUP = 'S';
const uint8_t PCM_CALIBRATE = 'A';
const uint8_t PCM_CALIBRATE_ARG = 0x07;
const uint8_t PCM_MAINS_230 = 230;
const uint8_t PCM_MAINS_110 = 110;
// The 'S' byte plus, for each mains voltage, its marker and five setting bytes: 1 + 2 × 6 = 13.
const uint8_t PCM_SETUP_LENGTH = 13;

// Offsets of the six settings inside the phase-control setup block.
enum {
    BLK_MAX230 = PCM_OFS_MAX230 - PCM_OFS_SETUP_BLOCK,
    BLK_MIN230 = PCM_OFS_MIN230 - PCM_OFS_SETUP_BLOCK,
    BLK_TIME230 = PCM_OFS_TIME230 - PCM_OFS_SETUP_BLOCK,
    BLK_MAX110 = PCM_OFS_MAX110 - PCM_OFS_SETUP_BLOCK,
    BLK_MIN110 = PCM_OFS_MIN110 - PCM_OFS_SETUP_BLOCK,
    BLK_TIME110 = PCM_OFS_TIME110 - PCM_OFS_SETUP_BLOCK,
};

struct NewUidContext {
    uint32_t newUid;
};

// The device may already answer under its new UID.
bool uidConfirmed(uint32_t uid, const void *context)
{
    uint32_t newUid = static_cast<const NewUidContext *>(context)->newUid;
    return app_answered(uidAnswUID, uid) || app_answered(uidAnswUID, newUid);
}

bool brandConfirmed(uint32_t uid, const void *context)
{
    if (app_answered(uidAnswUID, uid))
        return true;
    // Without an answer, the brand counts as set once the table record reports it; context points
    // to the requested brand byte.
    const Device *r = getDevUID(uid);
    return r && dev_brandOf(r->devID) == *static_cast<const uint8_t *>(context);
}

bool serviceAnswered(uint32_t uid, const void *)
{
    return app_answered(uidAnswUID, uid);
}

bool pcmConfirmed(uint32_t uid, const void *context)
{
    if (app_answered(uidAnswUID, uid))
        return true;
    const Device *r = getDevUID(uid);
    // app_pcmCheckSetup returns -1 on a match, so any non-zero result confirms.
    return r && app_pcmCheckSetup(r->pcm + APP_PCM_SETUP_BLOCK,
                                  static_cast<const PcmSetup *>(context)) != 0;
}

// All four use APP_TIMING_USUAL: five sendings, each followed by 5 windows of 55 polls, with the
// slot cleared once.
const AppExchange NEW_UID = app_exchangeUsual("UID repeat = %d\n", app_genUid_reset, uidConfirmed);
const AppExchange PROPRIETARY =
    app_exchangeUsual("Proprietary repeat = %d\n", app_genUid_reset, brandConfirmed);
const AppExchange PCM_CAL =
    app_exchangeUsual("Calibration repeat = %d\n", app_genUid_reset, serviceAnswered);
const AppExchange PCM_SETUP_X =
    app_exchangeUsual("Calibration repeat = %d\n", app_genUid_reset, pcmConfirmed);

} // namespace

namespace {

uint32_t uidAt(time_t now, char *text, size_t size)
{
    struct tm local;
    localtime_r(&now, &local);
    // Packs the FAT time-stamp fields: Y in 7 bits at 25, M in 4 at 21, D in 5 at 16, h in 5 at
    // 11, m in 6 at 5 and halved seconds in 5 at 0. For 13:45:59, h=13, m=45 and s=29 give low 16
    // bits of 0x6DBD.
    uint32_t Y = static_cast<uint32_t>(local.tm_year - 100) & 0x7F;
    uint32_t M = static_cast<uint32_t>(local.tm_mon) & 0x0F;
    uint32_t D = static_cast<uint32_t>(local.tm_mday) & 0x1F;
    uint32_t h = static_cast<uint32_t>(local.tm_hour) & 0x1F;
    uint32_t m = static_cast<uint32_t>(local.tm_min) & 0x3F;
    uint32_t s = static_cast<uint32_t>(local.tm_sec / 2) & 0x1F;
    uint32_t uid = (Y << 25) | (M << 21) | (D << 16) | (h << 11) | (m << 5) | s;
    // The text prints 2 × s, so 59 seconds shows as 58.
    if (text && size > 0)
        snprintf(text, size, "NEW UID=%08X\n Y=%d\n M=%d\n D=%d\n h=%d\n m=%d\n s=%d\n", uid,
                 static_cast<int>(Y), static_cast<int>(M), static_cast<int>(D),
                 static_cast<int>(h), static_cast<int>(m), static_cast<int>(2 * s));
    return uid;
}

// Two-second steps tried before giving up on a free UID: a day of them.
const int FREE_STEPS = 43200;

} // namespace

uint32_t app_genNewUID(char *text, size_t size)
{
    return uidAt(platform_timeOfDay(), text, size);
}

uint32_t app_genFreeUID(char *text, size_t size)
{
    time_t now = platform_timeOfDay();
    // Each two-second step raises the seconds field by one, so steps usually try consecutive UIDs;
    // after 43200 steps (one day) it returns 0.
    for (int step = 0; step < FREE_STEPS; step++) {
        uint32_t uid = uidAt(now + 2 * step, nullptr, 0);
        // 0 and 0xFFFFFFFF are excluded outright.
        if (uid == 0 || uid == 0xFFFFFFFFu || getDevUID(uid) || wasHandedOut(uid))
            continue;
        app_genUidHandedOut(uid);
        // Recomputed from the same time only to fill the text; the value equals the UID just
        // recorded.
        return uidAt(now + 2 * step, text, size);
    }
    return 0;
}

int app_genUid(uint32_t uid, uint32_t newUid)
{
    if (newUid == 0) {
        char text[128];
        // With no UID given, the free one is printed before sending.
        newUid = app_genFreeUID(text, sizeof text);
        g_printf("AUTOGENERATED UID:\n%s\n\n", text);
    }
    uint8_t data[4];
    packet_putU32(data, newUid);
    uint8_t payload[CMD_OFS_DATA + sizeof data];
    int count = app_payloadOf(payload, CMD_NEW_UID, data, sizeof data);
    const NewUidContext context = {newUid};
    return app_exchange(&NEW_UID, uid, payload, count, &context);
}

int app_sendProprietary(uint32_t uid, uint8_t brand)
{
    if (!getDevUID(uid))
        return 0;
    const uint8_t data[] = {SERVICE_ITEM_OEM, 1, brand};
    uint8_t payload[CMD_OFS_DATA + sizeof data];
    int count = app_payloadOf(payload, CMD_SERVICE, data, sizeof data);
    // Built here instead of by app_exchange so that the packet can be dumped before it runs.
    uint8_t packet[PACKET_MAX_SIZE];
    int length = app_buildRequest(packet, uid, payload, count);
    g_printf("Proprietary %02X\n", brand);
    dumpBuffer(packet, length);
    // brandConfirmed reads the brand through this pointer; the exchange finishes before this call
    // returns.
    return app_exchangeRun(&PROPRIETARY, packet, uid, &brand);
}

int app_sendPCMCal(uint32_t uid)
{
    const uint8_t data[] = {SERVICE_ITEM_PCM, 2, PCM_CALIBRATE, PCM_CALIBRATE_ARG};
    uint8_t payload[CMD_OFS_DATA + sizeof data];
    int count = app_payloadOf(payload, CMD_SERVICE, data, sizeof data);
    // serviceAnswered never reads the device record, so only an answer in the slot confirms.
    return app_exchange(&PCM_CAL, uid, payload, count, nullptr);
}

int app_pcmCheckSetup(const uint8_t *block, const PcmSetup *p)
{
    if (!block || !p)
        return 0;
    if (packet_getU16(block + BLK_MAX230) != p->max230 ||
        packet_getU16(block + BLK_MIN230) != p->min230 || block[BLK_TIME230] != p->time230 ||
        packet_getU16(block + BLK_MAX110) != p->max110 ||
        packet_getU16(block + BLK_MIN110) != p->min110 || block[BLK_TIME110] != p->time110)
        return 0;
    return -1;
}

int app_sendPCMSetup(uint32_t uid, const PcmSetup *p)
{
    if (!getDevUID(uid) || !p)
        return 0;
    uint8_t payload[CMD_OFS_DATA + 2 + PCM_SETUP_LENGTH];
    // N = 15: the item tag and length bytes plus the 13-byte setup item.
    int n = app_payloadHead(payload, CMD_SERVICE, 2 + PCM_SETUP_LENGTH);
    payload[n++] = SERVICE_ITEM_PCM;
    payload[n++] = PCM_SETUP_LENGTH;
    payload[n++] = PCM_SETUP;
    payload[n++] = PCM_MAINS_230;
    packet_putU16(payload + n, p->max230);
    packet_putU16(payload + n + 2, p->min230);
    payload[n + 4] = p->time230;
    n += 5;
    payload[n++] = PCM_MAINS_110;
    packet_putU16(payload + n, p->max110);
    packet_putU16(payload + n + 2, p->min110);
    payload[n + 4] = p->time110;
    n += 5;
    // n ends at CMD_OFS_DATA + 15, which is the payload array's size; p is also what pcmConfirmed
    // compares with the record.
    return app_exchange(&PCM_SETUP_X, uid, payload, n, p);
}
