/*
 * Builds and sends the setup commands for motor controllers, TALD consoles, locked links and ZEM
 * multigroups, all confirmed through one acknowledge slot, uidAnswSetup. Each payload is assembled
 * in a Payload as tag-length-value items chosen by the record's flag bits, and finish then writes
 * N. The setup and TALD commands pass their records as exchange context, so the confirm callbacks
 * can compare them with the device record. app_setup_current fills an McSetup from the record to
 * start from.
 */
#include "commands/app_setup.h"

#include <cstring>
#include <glib/gprintf.h>

#include "link/hex_dump.h"
#include "commands/app_exchange.h"
#include "commands/command_codes.h"
#include "link/packet_structures.h"
#include "link/protocol_tags.h"

uint32_t uidAnswSetup = 0;
uint8_t link_sended = 0;

void app_setup_parse(const uint8_t *frame)
{
    int code = app_answerCode(frame, CMD_OFS_DATA);
    // Only a 3-byte payload with a non-zero low nibble counts; packet_isLink is not checked here.
    if (!app_inFamily(code, CMD_SETUP) || packet_dsize(frame) != 3 || (code & CMD_ANSWER_MASK) == 0)
        return;
    uidAnswSetup = packet_src(frame);
    g_printf("Setup ack\n");
}

void app_setup_link_parse(const uint8_t *frame)
{
    int code = app_answerCode(frame, CMD_OFS_DATA + 1);
    if (code != CMD_LOCKED_LINK_ACK || packet_dsize(frame) != 4)
        return;
    const uint8_t *payload = packet_payload(frame);
    // The acknowledge must echo the stored link mode, so an acknowledge that carries another mode
    // is ignored.
    if (payload[CMD_OFS_N] != 1 || payload[CMD_OFS_DATA] != link_sended)
        return;
    uidAnswSetup = packet_src(frame);
    g_printf("Setup link ack\n");
}

void app_setup_sync_parse(const uint8_t *frame)
{
    g_printf("\n\nReceived SYNC packet from %08X\n\n", packet_src(frame));
}

void app_setup_reset()
{
    uidAnswSetup = 0;
    link_sended = 0;
}

namespace {

// Name characters sent.
const int NAME_SENT = 8;
// Link mode byte that the request carries for a create with a list.
const uint8_t LINK_LIST_OFFSET = 1;

// A payload under construction: class, code, N, then the data that follows.
struct Payload {
    // n is the next index to write and, after finish, the payload length.
    uint8_t bytes[PACKET_MAX_DSIZE];
    int n;
};

void start(Payload *p, uint8_t code)
{
    // Written with N = 0; finish overwrites it once the items are in.
    p->n = app_payloadHead(p->bytes, code, 0);
}

void put(Payload *p, uint8_t byte)
{
    p->bytes[p->n++] = byte;
}

// Each item is tag, length, then the value: a subByte item takes 3 bytes and a name item 10.
void subItem(Payload *p, uint8_t tag, const uint8_t *value, int length)
{
    put(p, tag);
    put(p, static_cast<uint8_t>(length));
    memcpy(p->bytes + p->n, value, length);
    p->n += length;
}

void subByte(Payload *p, uint8_t tag, uint8_t value)
{
    subItem(p, tag, &value, 1);
}

// The first 8 characters of a name, zero-padded after its end.
void subName(Payload *p, const char *name)
{
    uint8_t text[NAME_SENT] = {0};
    // Stops at the first NUL, so "AB" sends 'A', 'B' and six zero bytes.
    for (int i = 0; i < NAME_SENT && name[i]; i++)
        text[i] = static_cast<uint8_t>(name[i]);
    subItem(p, SETUP_SUB_NAME, text, NAME_SENT);
}

// N counts the data bytes that follow it.
void finish(Payload *p)
{
    p->bytes[CMD_OFS_N] = static_cast<uint8_t>(p->n - CMD_OFS_DATA);
}

// Names compared as strings, never beyond the 9 characters a record holds.
bool namesDiffer(const char *a, const char *b)
{
    return strncmp(a, b, DEV_NAME_LEN) != 0;
}

// Group entries the setup covers: the device's channels, never more than the tables hold.
int groupCount(const Device *r)
{
    // A device reporting more channels than DEV_GROUPS_MAX still sends and compares only
    // DEV_GROUPS_MAX group bytes.
    return r->channCount < DEV_GROUPS_MAX ? r->channCount : DEV_GROUPS_MAX;
}

void clearSetupSlot()
{
    uidAnswSetup = 0;
}

// The record is looked up again each time: the table may have moved it meanwhile.
bool setupShown(uint32_t uid, const void *context)
{
    const Device *r = getDevUID(uid);
    // Does not read uidAnswSetup, so an acknowledge alone does not confirm the base setup.
    return r && app_setup_check(r, static_cast<const McSetup *>(context)) == 0;
}

bool taldConfirmed(uint32_t uid, const void *context)
{
    if (app_answered(uidAnswSetup, uid))
        return true;
    const Device *r = getDevUID(uid);
    return r && app_setupTALD_check(r, static_cast<const TaldSetup *>(context)) == 0;
}

bool acknowledged(uint32_t uid, const void *)
{
    return app_answered(uidAnswSetup, uid);
}

// The setup commands: ten attempts, a pause after the one whose counter is 5.
AppExchange setupExchange(const char *repeat, bool (*confirmed)(uint32_t, const void *))
{
    return app_exchangeMake(APP_TIMING_SETUP, repeat, clearSetupSlot, confirmed);
}

const AppExchange SETUP = setupExchange("Setup repeat = %d\n", setupShown);
const AppExchange SETUP_TALD = setupExchange("SetupTALD repeat = %d\n", taldConfirmed);
// These two have no record check and confirm only on an acknowledge in the slot.
const AppExchange SETUP_LINK = setupExchange("Setup link repeat = %d\n", acknowledged);
const AppExchange SETUP_ZEM = setupExchange("Setup ZEM repeat = %d\n", acknowledged);

void dumpRequest(const Payload *p)
{
    g_printf("Setup cmd:\n");
    dumpBuffer(p->bytes, p->n);
    g_printf("\n");
}

} // namespace

int app_setup(uint32_t uid, const McSetup *s)
{
    g_printf("Setup req\n");
    const Device *r = getDevUID(uid);
    if (!r || !s)
        return 0;
    Payload p;
    start(&p, CMD_SETUP);
    // Each item is sent only when the record's flags mark it; its value comes from s.
    if (r->flags & DEV_F_AUTORESET)
        subByte(&p, SETUP_SUB_AUTORESET, s->autoreset);
    if (r->flags & DEV_F_GROUPS)
        subItem(&p, SETUP_SUB_GROUPS, s->groups, groupCount(r));
    if (r->flags & DEV_F_ADDRESS)
        subByte(&p, SETUP_SUB_ADDRESS, s->address);
    if (r->flags & DEV_F_FPMUTETIME)
        subByte(&p, SETUP_SUB_FPMUTE, s->fpmutetime);
    if (r->flags2 & DEV_F2_NAME)
        subName(&p, s->name);
    // Pickle is sent only when it would change, unlike the other items.
    if ((r->flags & DEV_F_PICKLE) && r->pickle != s->pickle) {
        subByte(&p, SETUP_SUB_PICKLE, s->pickle);
        g_printf("Setup + pickle\n");
    }
    finish(&p);
    return app_exchange(&SETUP, uid, p.bytes, p.n, s);
}

int app_setup_check(const Device *r, const McSetup *s)
{
    // Autoreset and address are compared regardless of the flags, and groups over groupCount(r)
    // bytes; any difference gives -1.
    if ((r->flags & DEV_F_PICKLE) && r->pickle != s->pickle)
        return -1;
    if (r->autoreset != s->autoreset || r->address != s->address)
        return -1;
    if ((r->flags & DEV_F_FPMUTETIME) && r->fpmutetime != s->fpmutetime)
        return -1;
    if ((r->flags2 & DEV_F2_NAME) && namesDiffer(r->name, s->name))
        return -1;
    if (memcmp(r->groups, s->groups, groupCount(r)) != 0)
        return -1;
    return 0;
}

int app_setupTALD(uint32_t uid, const TaldSetup *t)
{
    g_printf("SetupTALD req\n");
    const Device *r = getDevUID(uid);
    if (!r || !t)
        return 0;
    Payload p;
    start(&p, CMD_SETUP);
    // The bypass time goes as two bytes in packet_putU16's byte order.
    if (r->flags2 & DEV_F2_BYPASSTIME) {
        uint8_t bypass[2];
        packet_putU16(bypass, t->bypassTime);
        subItem(&p, SETUP_SUB_BYPASS, bypass, sizeof bypass);
    }
    if (r->flags2 & DEV_F2_CHANNELLIMIT)
        subByte(&p, SETUP_SUB_CHANNEL_LIMIT, t->channelLimit);
    if (r->flags & DEV_F_BACKLIGHT) {
        const uint8_t backlight[2] = {t->backlight, t->backlightOff};
        subItem(&p, SETUP_SUB_BACKLIGHT, backlight, sizeof backlight);
    }
    if (r->flags2 & DEV_F2_NAME)
        subName(&p, t->name);
    finish(&p);
    return app_exchange(&SETUP_TALD, uid, p.bytes, p.n, t);
}

int app_setupTALD_check(const Device *r, const TaldSetup *t)
{
    if (r->bypassTime != t->bypassTime || r->channelLimit != t->channelLimit ||
        r->backlight != t->backlight || r->backlightOff != t->backlightOff)
        return -1;
    if ((r->flags2 & DEV_F2_NAME) && namesDiffer(r->name, t->name))
        return -1;
    return 0;
}

int app_setup_link(uint32_t uid, uint8_t mode, const uint32_t *list)
{
    g_printf("Link req\n");
    // Stored as given, before sending, for app_setup_link_parse to match against the acknowledge.
    link_sended = mode;
    Payload p;
    start(&p, CMD_LOCKED_LINK);
    if (list && mode) {
        // With a list, mode 1 goes out as 2, followed by each UID as four bytes, up to the first 0
        // or DEV_LINKED_MAX entries.
        put(&p, static_cast<uint8_t>(mode + LINK_LIST_OFFSET));
        for (int i = 0; i < DEV_LINKED_MAX && list[i]; i++) {
            packet_putU32(p.bytes + p.n, list[i]);
            p.n += 4;
        }
        finish(&p);
        dumpRequest(&p);
    } else {
        // Without a list, or with mode 0, only the mode byte is sent.
        put(&p, mode);
        finish(&p);
    }
    return app_exchange(&SETUP_LINK, uid, p.bytes, p.n, nullptr);
}

int app_setup_zemGroup(uint32_t uid, const uint8_t *enables, size_t size)
{
    g_printf("ZEM setup multi req\n");
    const Device *r = getDevUID(uid);
    if (!r || !enables)
        return 0;
    int k = r->channCount;
    if (k == 0) {
        g_printf("ZEM setup multi: the device reports no channels, nothing sent\n");
        return 0;
    }
    // One entry fewer than the reported channels: channCount 5 sends 4 enable bytes and needs size
    // >= 4 and DEV_MULTI_MAX >= 4.
    int count = k - 1;
    if (count > DEV_MULTI_MAX || static_cast<size_t>(count) > size) {
        g_printf("ZEM setup multi: %d groups, the enable table holds %d, nothing sent\n", count,
                 static_cast<int>(size));
        return 0;
    }
    Payload p;
    start(&p, CMD_SETUP);
    subItem(&p, SETUP_SUB_GROUPS, enables, count);
    finish(&p);
    dumpRequest(&p);
    return app_exchange(&SETUP_ZEM, uid, p.bytes, p.n, nullptr);
}

void app_setup_current(const Device *d, McSetup *s)
{
    // Zeroing first leaves boards, boardChannels and invertLimit at 0 and pads the name.
    memset(s, 0, sizeof *s);
    s->autoreset = d->autoreset;
    s->address = d->address;
    s->fpmutetime = d->fpmutetime;
    s->pickle = d->pickle;
    // At most DEV_NAME_LEN − 1 characters are copied and the last byte is set to 0, so s->name
    // ends in NUL even when the record's does not.
    memcpy(s->name, d->name, DEV_NAME_LEN - 1);
    s->name[DEV_NAME_LEN - 1] = 0;
    memcpy(s->groups, d->groups, sizeof s->groups);
}
