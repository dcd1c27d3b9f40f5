#include "firmware/fw_outcome.h"

#include <cstring>
#include <glib.h>
#include <glib/gprintf.h>

#include "devices/dev_texts.h"

namespace {

// Starting values are set by fwout_reset alone (state_resetAll at start-up).
FwOutDevice devices[FWOUT_MAX];
int count;
uint32_t addressed;      // the UID of a directed update, 0 for a broadcast
int32_t image;
int active;              // between fwout_begin and fwout_finish
int32_t lastFrame;       // the data frame sent last
int waiting;
int32_t stepsLeft;

FwOutDevice *add(uint32_t uid, uint16_t node)
{
    if (count == FWOUT_MAX)
        return nullptr;
    FwOutDevice *d = &devices[count++];
    memset(d, 0, sizeof *d);
    d->uid = uid;
    d->node = node;
    d->endFrame = -1;
    return d;
}

FwOutDevice *byUid(uint32_t uid)
{
    for (int i = 0; i < count; i++)
        if (devices[i].uid == uid)
            return &devices[i];
    return nullptr;
}

FwOutDevice *byNode(uint16_t node)
{
    for (int i = 0; i < count; i++)
        if (devices[i].node == node)
            return &devices[i];
    return nullptr;
}

// A device that took part: the one addressed, one whose kind the target names, one whose
// bootloader answered.
bool tookPart(const FwOutDevice *d)
{
    return d->expected || d->answeredBoot || d->acked > 0 || d->endFrame >= 0;
}

bool back(const FwOutDevice *d)
{
    return d->statusAfter >= FWOUT_BACK_PACKETS;
}

} // namespace

int fwout_targetNames(const char *target, uint8_t devID)
{
    const char *kind = dev_kindName(devID);
    if (!kind || !target)
        return 0;
    // Compared in place: this runs in the reader pass, which allocates nothing.
    const char *end = target + strlen(target);
    while (target < end && g_ascii_isspace(*target))
        target++;
    while (end > target && g_ascii_isspace(end[-1]))
        end--;
    const size_t length = static_cast<size_t>(end - target);
    return length == strlen(kind) && g_ascii_strncasecmp(target, kind, length) == 0;
}

void fwout_begin(uint32_t uid, const char *target, int32_t imageBytes)
{
    fwout_reset();
    active = 1;
    addressed = uid;
    image = imageBytes;
    if (uid) {
        if (FwOutDevice *d = add(uid, static_cast<uint16_t>(uid)))
            d->expected = 1;
        return;
    }
    const Device *table = getDevicesArray();
    for (int i = 0; i < DEV_MAX && table[i].uid; i++) {
        const Device *r = &table[i];
        // A device already lost cannot be told apart from one the update left behind.
        if (r->lostCount >= DEV_LOST_AFTER || !fwout_targetNames(target, r->devID))
            continue;
        if (FwOutDevice *d = add(r->uid, static_cast<uint16_t>(r->uid)))
            d->expected = 1;
    }
}

void fwout_bootAnswer(uint16_t node, int boot, int32_t acked, int32_t endFrame)
{
    if (!active)
        return;
    FwOutDevice *d = addressed ? byUid(addressed) : byNode(node);
    if (!d && !addressed) {
        // A bootloader the table does not know yet; a device it holds under that node?
        const Device *table = getDevicesArray();
        uint32_t uid = 0;
        for (int i = 0; i < DEV_MAX && table[i].uid; i++)
            if (static_cast<uint16_t>(table[i].uid) == node)
                uid = table[i].uid;
        d = add(uid, node);
    }
    if (!d)
        return;
    if (boot)
        d->answeredBoot = 1;
    if (acked >= 0 && acked + 1 > d->acked)
        d->acked = acked + 1;
    if (endFrame == FWOUT_END_NOW)
        endFrame = lastFrame;
    if (endFrame >= 0 && d->endFrame < 0)
        d->endFrame = endFrame;
}

void fwout_frameSent(int32_t number)
{
    lastFrame = number;
}

void fwout_statusHeard(uint32_t uid)
{
    if (!waiting)
        return;
    FwOutDevice *d = byUid(uid);
    if (!d && !addressed) {
        // A bootloader known only by its node is back under its full UID.
        FwOutDevice *n = byNode(static_cast<uint16_t>(uid));
        if (n && n->uid == 0)
            n->uid = uid, d = n;
    }
    if (d)
        d->statusAfter++;
}

void fwout_transferEnded(int ended, int32_t endFrame)
{
    // A directed update's bootloader may answer from any node: the automaton's "END" is its.
    if (ended && addressed && count > 0 && devices[0].endFrame < 0)
        devices[0].endFrame = endFrame;
    waiting = 1;
    stepsLeft = FWOUT_BACK_STEPS;
    int expected = 0;
    for (int i = 0; i < count; i++)
        expected += tookPart(&devices[i]);
    if (ended)
        g_printf("Update: waiting up to %d s for %d device%s to report back\n",
                 FWOUT_BACK_STEPS * FWOUT_STEP_MS / 1000, expected, expected == 1 ? "" : "s");
}

int fwout_waiting()
{
    return waiting;
}

int fwout_step()
{
    if (!waiting)
        return 1;
    bool all = true;
    for (int i = 0; i < count; i++)
        if (tookPart(&devices[i]) && !back(&devices[i]))
            all = false;
    if (all)
        return 1;
    return --stepsLeft <= 0 ? 1 : 0;
}

int fwout_finish(int transferred)
{
    int bad = 0;
    for (int i = 0; i < count; i++) {
        FwOutDevice *d = &devices[i];
        if (!tookPart(d))
            continue;
        // A bootloader heard before its device was: the table may know it by now.
        const Device *table = getDevicesArray();
        for (int k = 0; !d->uid && k < DEV_MAX && table[k].uid; k++)
            if (static_cast<uint16_t>(table[k].uid) == d->node && !byUid(table[k].uid))
                d->uid = table[k].uid;
        int32_t taken = fwout_takenBytes(d);
        bool answered = d->answeredBoot || d->acked > 0 || d->endFrame >= 0;
        if (d->endFrame >= 0 && taken < image)
            d->result = FWOUT_EARLY_END;
        else if (!answered)
            // Not waited for after a failed transfer: it never left its firmware.
            d->result = back(d) || !transferred ? FWOUT_NOT_UPDATED : FWOUT_NOT_BACK;
        else if (!transferred || d->endFrame < 0)
            d->result = back(d) ? FWOUT_FAILED : FWOUT_NOT_BACK;
        else if (!back(d))
            d->result = FWOUT_NOT_BACK;
        else
            d->result = FWOUT_UPDATED;
        // A version is what a running device reports now: none from one left in its
        // bootloader.
        const Device *r = d->uid ? getDevUID(d->uid) : nullptr;
        if (r && (back(d) || d->result == FWOUT_NOT_UPDATED))
            d->version = r->verM128;
        bad += d->result != FWOUT_UPDATED;
        char who[32], line[160];
        fwout_who(d, who, sizeof who);
        fwout_describe(d, line, sizeof line);
        g_printf("Update: %s: %s\n", who, line);
    }
    waiting = 0;
    active = 0;
    return bad;
}

int fwout_count()
{
    int n = 0;
    for (int i = 0; i < count; i++)
        n += tookPart(&devices[i]);
    return n;
}

const FwOutDevice *fwout_device(int i)
{
    for (int k = 0; k < count; k++) {
        if (!tookPart(&devices[k]))
            continue;
        if (i-- == 0)
            return &devices[k];
    }
    return nullptr;
}

int32_t fwout_imageBytes()
{
    return image;
}

int32_t fwout_fillBytes(const FwOutDevice *d)
{
    // The zeros that pad the image's last frame are no fill: the device asked for none.
    int32_t frames = (image + FWOUT_FRAME_BYTES - 1) / FWOUT_FRAME_BYTES;
    int32_t taken = fwout_takenBytes(d);
    return taken > frames * FWOUT_FRAME_BYTES ? taken - image : 0;
}

int32_t fwout_takenBytes(const FwOutDevice *d)
{
    int32_t frames = d->endFrame >= 0 ? d->endFrame : d->acked;
    return frames * FWOUT_FRAME_BYTES;
}

const char *fwout_resultName(FwOutResult r)
{
    switch (r) {
    case FWOUT_UPDATED:
        return "updated";
    case FWOUT_NOT_BACK:
        return "not_back";
    case FWOUT_EARLY_END:
        return "early_end";
    case FWOUT_NOT_UPDATED:
        return "not_updated";
    case FWOUT_FAILED:
        return "failed";
    }
    return "?";
}

void fwout_who(const FwOutDevice *d, char *text, size_t size)
{
    if (d->uid)
        g_snprintf(text, size, "%08X", d->uid);
    else
        g_snprintf(text, size, "node %04X", d->node);
}

void fwout_describe(const FwOutDevice *d, char *text, size_t size)
{
    char version[32];
    dev_getVersionNumber(&d->version, version, sizeof version);
    int32_t taken = fwout_takenBytes(d);
    switch (d->result) {
    case FWOUT_UPDATED:
        if (fwout_fillBytes(d) > 0)
            g_snprintf(text, size, "updated, firmware %s, %d bytes of image and %d bytes of zero "
                                   "fill the device asked for",
                       version[0] ? version : "?", image, fwout_fillBytes(d));
        else
            g_snprintf(text, size, "updated, firmware %s, %d bytes", version[0] ? version : "?",
                       image);
        return;
    case FWOUT_EARLY_END:
        g_snprintf(text, size, "ended the transfer after %d of %d bytes%s%s", taken, image,
                   back(d) ? ", back with firmware " : ", not back",
                   back(d) ? (version[0] ? version : "?") : "");
        return;
    case FWOUT_NOT_BACK:
        g_snprintf(text, size, "not back after the update (left in its bootloader?)%s",
                   d->answeredBoot || d->acked ? "" : "; its bootloader never answered");
        return;
    case FWOUT_NOT_UPDATED:
        g_snprintf(text, size, "not updated: its bootloader never answered%s%s%s",
                   version[0] ? " (firmware " : "", version, version[0] ? ")" : "");
        return;
    case FWOUT_FAILED:
        g_snprintf(text, size, "not updated: the transfer failed after %d bytes%s", taken,
                   back(d) ? "" : " (left in its bootloader?)");
        return;
    }
    text[0] = 0;
}

void fwout_reset()
{
    memset(devices, 0, sizeof devices);
    count = 0;
    addressed = 0;
    image = 0;
    active = 0;
    lastFrame = 0;
    waiting = 0;
    stepsLeft = 0;
}
