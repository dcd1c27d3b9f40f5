// How a device takes the tool's link requests: identify, test relay, learn, extension
// boards, setup of each kind, locked link, new UID, OEM brand, phase control, reboot.
#include <cstring>

#include "link/protocol_tags.h"
#include "sim/sim_device.h"

namespace {

// Answers the tool's link requests to one simulated device. simdev_hear filters each heard frame
// by wire check, destination UID and class byte, and sends DMX and reboot frames to simdev_boot.
// It passes the rest to simdev_request, which dispatches by code to handlers that change the
// SimDevice and build the answer. A handler returns 0 when the data don't fit, meaning no answer.
// Otherwise it answers in class 3 from the device's UID with the request code ORed with 1, or with
// 2 for a learn error. Setup data are tag/length sub-items applied per kind, so a base, a console
// (TALD or REZ) and a ZEM each take a different set of tags.
enum { ANSWER_DATA_MAX = 8 };

// An answer from `src`: class 3, the code, N and the data. Its length, 0 when the data
// are more than ANSWER_DATA_MAX bytes.
int answerFrom(uint32_t src, uint8_t *out, uint8_t code, const uint8_t *data, int n)
{
    // A negative or too long N gives 0, the same value a handler uses for no answer, so callers
    // can return the result directly.
    if (n < 0 || n > ANSWER_DATA_MAX)
        return 0;
    // The payload starts with class 3, the code and N; for example CMD_SETUP | 1 with n = 0 is a
    // three-byte payload.
    uint8_t payload[3 + ANSWER_DATA_MAX] = {3, code, static_cast<uint8_t>(n)};
    if (n > 0)
        memcpy(payload + 3, data, static_cast<size_t>(n));
    // The destination is 0xFFFFFFFF and the source is `src`; the length simwire_link returns is
    // the answer's length.
    return simwire_link(out, 0xFFFFFFFFu, src, payload, 3 + n);
}

// The same from the device's UID.
int answerWith(const SimDevice *d, uint8_t *out, uint8_t code, const uint8_t *data, int n)
{
    return answerFrom(d->uid, out, code, data, n);
}

// A scenario may give an answer code of the request's family; 0 keeps the usual one.
uint8_t codeOr(uint8_t given, uint8_t family, uint8_t usual)
{
    // Only the high nibble is compared, so a given code from another family is ignored and the
    // usual one is sent.
    return (given & 0xF0) == family ? given : usual;
}

uint8_t kindOf(const SimDevice *d)
{
    // The low nibble of devID is the kind; the high nibble is the brand that the OEM service item
    // replaces.
    return d->devID & 0x0F;
}

// Walks sub-items (tag, n, n bytes) and stops at one that runs past the end.
template <typename F> void eachSubItem(const uint8_t *p, int size, F take)
{
    int i = 0;
    while (i + 2 <= size) {
        const uint8_t tag = p[i], n = p[i + 1];
        // Each item takes 2 + n bytes. In 7 bytes holding (T1, 2, a, b) and then (T2, 3, ...), the
        // first is taken, i becomes 4, and 4 + 2 + 3 = 9 > 7 ends the walk without calling take.
        if (i + 2 + n > size)
            return;
        take(tag, p + i + 2, n);
        i += 2 + n;
    }
}

void takeName(SimDevice *d, const uint8_t *v, int n)
{
    // The copy goes into a zeroed buffer of at most SIM_NAME_SIZE - 1 bytes, then the whole buffer
    // replaces the old name, so the name always ends in a zero and no old tail remains.
    char name[SIM_NAME_SIZE] = {0};
    memcpy(name, v, static_cast<size_t>(n < SIM_NAME_SIZE - 1 ? n : SIM_NAME_SIZE - 1));
    memcpy(d->name, name, sizeof name);
}

// A value out of the device's range leaves the setting as it was.
void baseSetup(SimDevice *d, uint8_t tag, const uint8_t *v, int n)
{
    switch (tag) {
    case SETUP_SUB_GROUPS:
        // A list of 1 to 64 groups, each at most 24; one bad entry refuses the whole list, and a
        // shorter list overwrites only its own prefix of d->groups.
        if (n > 64 || n < 1)
            return;
        for (int i = 0; i < n; i++)
            if (v[i] > 24)
                return;
        memcpy(d->groups, v, static_cast<size_t>(n));
        return;
    case SETUP_SUB_AUTORESET:
        if (n >= 1 && v[0] <= 1)
            d->autoreset = v[0];
        return;
    case SETUP_SUB_BOARD_CHANNELS:
        // One to six board channel counts; fewer replace only the first entries and the rest keep
        // their values.
        if (n >= 1 && n <= 6)
            memcpy(d->boardChannels, v, static_cast<size_t>(n));
        return;
    case SETUP_SUB_ADDRESS:
        if (n >= 1 && v[0] <= 47)
            d->address = v[0];
        return;
    case SETUP_SUB_FPMUTE:
        if (n >= 1 && v[0] <= 3)
            d->fpmutetime = v[0];
        return;
    case SETUP_SUB_PICKLE:
        if (n >= 1 && v[0] <= 1)
            d->pickle = v[0];
        return;
    case SETUP_SUB_NAME:
        if (n >= 1)
            takeName(d, v, n);
        return;
    }
}

void consoleSetup(SimDevice *d, uint8_t tag, const uint8_t *v, int n)
{
    switch (tag) {
    case SETUP_SUB_BACKLIGHT:
        // Both bytes are needed, but only the level is range-checked; the off value takes any
        // byte.
        if (n >= 2 && v[0] <= 100) {
            d->backlight = v[0];
            d->backlightOff = v[1];
        }
        return;
    case SETUP_SUB_CHANNEL_LIMIT:
        // Taken only when the device has a channel limit at all, and only up to 64.
        if (n >= 1 && d->hasChannelLimit && v[0] <= 64)
            d->channelLimit = v[0];
        return;
    case SETUP_SUB_BYPASS:
        if (n >= 2)
            d->bypassTime = simwire_get16(v);
        return;
    case SETUP_SUB_NAME:
        // Unlike the base, an empty name item is accepted here and clears the name.
        takeName(d, v, n);
        return;
    }
}

void zemSetup(SimDevice *d, uint8_t tag, const uint8_t *v, int n)
{
    // A ZEM takes only the groups tag, stored as its multi list of 1 to 63 bytes; the values
    // themselves are not checked.
    if (tag == SETUP_SUB_GROUPS && n >= 1 && n <= 63)
        memcpy(d->multi, v, static_cast<size_t>(n));
}

int setup(SimDevice *d, const uint8_t *data, int n, uint8_t *answer)
{
    const uint8_t kind = kindOf(d);
    // Other kinds get no answer. For these kinds the answer comes even when every sub-item was
    // refused or unknown.
    if (kind == SIM_KIND_BASE)
        eachSubItem(data, n, [d](uint8_t t, const uint8_t *v, int k) { baseSetup(d, t, v, k); });
    else if (kind == SIM_KIND_TALD || kind == SIM_KIND_REZ)
        eachSubItem(data, n, [d](uint8_t t, const uint8_t *v, int k) { consoleSetup(d, t, v, k); });
    else if (kind == SIM_KIND_ZEM)
        eachSubItem(data, n, [d](uint8_t t, const uint8_t *v, int k) { zemSetup(d, t, v, k); });
    else
        return 0;
    return answerWith(d, answer, CMD_SETUP | 1, nullptr, 0);
}

// Board count, then a setup item with the board channels and perhaps the pickle.
int eboard(SimDevice *d, const uint8_t *data, int n, const uint8_t *rest, int restSize,
           uint8_t *answer)
{
    // Only a base is answered, and only with one data byte, a board count of 0 to 5.
    if (kindOf(d) != SIM_KIND_BASE || n != 1 || data[0] > 5)
        return 0;
    // The bytes after the request's data may hold a setup status item. Its stated size is cut to
    // what the frame holds: with 6 bytes left and a size byte of 10, only 4 bytes are walked.
    if (restSize >= 2 && rest[0] == STATUS_TAG_SETUP) {
        int size = rest[1] < restSize - 2 ? rest[1] : restSize - 2;
        eachSubItem(rest + 2, size, [d](uint8_t t, const uint8_t *v, int k) {
            // Only board channels and pickle are taken from the item, through the same range
            // checks as a setup request.
            if (t == SETUP_SUB_BOARD_CHANNELS || t == SETUP_SUB_PICKLE)
                baseSetup(d, t, v, k);
        });
    }
    // The board count is stored after the item, whether or not the item was present or accepted.
    d->boards = data[0];
    return answerWith(d, answer, CMD_EBOARD | 1, nullptr, 0);
}

int link(SimDevice *d, const uint8_t *data, int n, uint8_t *answer)
{
    // Mode 0 clears the links, 1 locks to the devices heard, 2 takes an explicit list; any other
    // mode gets no answer.
    if (n < 1 || data[0] > 2)
        return 0;
    const uint8_t mode = data[0];
    uint32_t list[SIM_MAX_LINKS] = {0};
    int count = 0;
    if (mode == 2) {
        // UIDs follow the mode byte, four bytes each. With n = 10 they are read at 1 and 5, and
        // the byte at 9 is ignored; any beyond SIM_MAX_LINKS are dropped too.
        for (int i = 1; i + 4 <= n && count < SIM_MAX_LINKS; i += 4)
            list[count++] = simwire_get32(data + i);
    } else if (mode == 1) {
        // Without a list the device locks to the devices it hears.
        count = simnet_heardUids(d->uid, list, SIM_MAX_LINKS);
    }
    // The whole zero-initialised array is copied, so slots past `count` are cleared in the device.
    memcpy(d->linked, list, sizeof list);
    d->linkedCount = static_cast<uint8_t>(count);
    // The answer echoes 1 for modes 1 and 2 and 0 for mode 0.
    const uint8_t ack = mode ? 1 : 0;
    return answerWith(d, answer, CMD_LOCKED_LINK | 1, &ack, 1);
}

int learn(SimDevice *d, uint8_t *answer)
{
    // A scenario learn error answers in code | 2 and carries the error byte instead of a count.
    if (d->learnError)
        return answerWith(d, answer, CMD_LEARN | 2, &d->learnError, 1);
    // With several channels the count leaves one out; channCount 5 answers 4, while 1 or 0 answers
    // as it is.
    const uint8_t count = d->channCount > 1 ? static_cast<uint8_t>(d->channCount - 1) : d->channCount;
    return answerWith(d, answer, CMD_LEARN | 1, &count, 1);
}

int newUid(SimDevice *d, const uint8_t *data, int n, uint8_t *answer)
{
    if (n != 4)
        return 0;
    const uint32_t uid = simwire_get32(data);
    // 0 and all ones are refused, and so is a UID another device holds; the device's own UID may
    // be given again.
    if (uid == 0 || uid == 0xFFFFFFFFu || (uid != d->uid && simnet_uidTaken(uid)))
        return 0;
    // Answers under the old UID (or already under the new one), then lives on under the
    // new one.
    const int length = answerFrom(d->newUidFromNew ? uid : d->uid, answer, CMD_NEW_UID | 1, nullptr, 0);
    // The UID changes only after the answer is built, so the old UID can still be its source.
    d->uid = uid;
    return length;
}

int service(SimDevice *d, const uint8_t *data, int n, uint8_t *answer)
{
    // The data are one item: tag, size, then size bytes. A size past the data gives no answer.
    if (n < 2 || data[1] > n - 2)
        return 0;
    const uint8_t tag = data[0], size = data[1];
    const uint8_t *v = data + 2;
    if (tag == SERVICE_ITEM_OEM && size >= 1) {
        // The OEM item replaces only the brand nibble; the kind stays.
        d->devID = static_cast<uint8_t>((v[0] & 0xF0) | kindOf(d));
    } else if (tag == SERVICE_ITEM_PCM && size == 13 && v[0] == 'S' && v[1] == 230 && v[7] == 110) {
        // A device without phase control refuses both phase-control items by not answering.
        if (!d->pcm.present)
            return 0;
        d->pcm.max230 = simwire_get16(v + 2);
        d->pcm.min230 = simwire_get16(v + 4);
        d->pcm.time230 = v[6];
        d->pcm.max110 = simwire_get16(v + 8);
        d->pcm.min110 = simwire_get16(v + 10);
        d->pcm.time110 = v[12];
    } else if (tag == SERVICE_ITEM_PCM && size == 2 && v[0] == 'A' && v[1] == 0x07) {
        if (!d->pcm.present)
            return 0;
        // The two-byte item only counts calibrations.
        d->pcm.calibrations++;
    } else {
        return 0;
    }
    // A scenario's service_code of the service family replaces the usual answer code.
    return answerWith(d, answer, codeOr(d->serviceCode, CMD_SERVICE, CMD_SERVICE | 1), nullptr, 0);
}

} // namespace

int simdev_request(SimDevice *d, const uint8_t *frame, int length, uint8_t *answer)
{
    // The data size comes from the header; the payload checks below keep every later read inside
    // it.
    const int dsize = frame[SIMWIRE_OFS_DSIZE];
    const uint8_t *p = frame + SIMWIRE_HEADER;
    // The class must be 3, the code's low nibble 0, and N must fit in the payload after its
    // three-byte head; anything else gets no answer.
    if (dsize < 3 || p[0] != 3 || (p[1] & 0x0F) != 0 || p[2] > dsize - 3)
        return 0;
    const uint8_t code = p[1];
    const uint8_t *data = p + 3;
    const int n = p[2];
    switch (code) {
    case CMD_IDENTIFY:
        // Counted even when simdev_hear later drops the answer because answers is 0.
        d->identified++;
        return answerWith(d, answer, codeOr(d->identifyCode, CMD_IDENTIFY, CMD_IDENTIFY | 1), nullptr, 0);
    case CMD_TEST_RELAY:
        d->relayTests++;
        return answerWith(d, answer, CMD_TEST_RELAY | 1, nullptr, 0);
    case CMD_LEARN:
        return learn(d, answer);
    case CMD_EBOARD:
        // The bytes after the N data bytes, up to the payload's end, are passed as the optional
        // setup item; with dsize 12 and n 1 that is 8 bytes.
        return eboard(d, data, n, data + n, dsize - 3 - n, answer);
    case CMD_SETUP:
        return setup(d, data, n, answer);
    case CMD_LOCKED_LINK:
        return link(d, data, n, answer);
    case CMD_NEW_UID:
        return newUid(d, data, n, answer);
    case CMD_SERVICE:
        return service(d, data, n, answer);
    }
    (void)length;
    return 0;
}

int simdev_hear(SimDevice *d, SimBoot *boot, const uint8_t *frame, int length, uint8_t *answer)
{
    // A frame that passes the DMX check goes to the boot path before any UID check.
    if (simwire_dmxOk(frame, length))
        return simdev_boot(d, boot, frame, length, answer);
    if (!simwire_linkOk(frame, length))
        return 0;
    // Only frames addressed to this device's UID, with at least a three-byte head of class 3, are
    // taken.
    if (simwire_get32(frame + SIMWIRE_OFS_DST) != d->uid || frame[SIMWIRE_OFS_DSIZE] < 3 || frame[SIMWIRE_HEADER] != 3)
        return 0;
    const bool reboot = frame[SIMWIRE_HEADER + 1] == CMD_REBOOT;
    // The bootloader knows only the reboot request.
    if (d->inBootloader && !reboot)
        return 0;
    // Counted before the gate. With answerFrom 3 the first two requests get no answer and the
    // third is answered; 0 or 1 answers from the first.
    d->requests++;
    if (d->answerFrom > 1 && d->requests < d->answerFrom)
        return 0;
    const int size = reboot ? simdev_boot(d, boot, frame, length, answer)
                            : simdev_request(d, frame, length, answer);
    // With answers 0 the request still changes the device, but nothing is sent.
    return d->answers ? size : 0;
}
