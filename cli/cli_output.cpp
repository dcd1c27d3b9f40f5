/*
 * Prints torvane-cli's device table and watch lines, as aligned text or as JSON. textsOf gathers a
 * device's display texts from the core's text functions, then trims them and makes them valid
 * UTF-8. The text table, the JSON members and the text watch lines all start from those texts.
 * JSON is built with json-glib's builder and written by printNode: pretty for the table, one
 * compact line per watch event. cli_argText and cli_messageLine turn an argument, or the core's
 * pending message, into one printable line.
 */
#include "cli/cli_output.h"

#include <cstring>
#include <ctime>
#include <glib.h>
#include <json-glib/json-glib.h>

#include "app/message.h"
#include "devices/dev_texts.h"
#include "link/packet_structures.h"
#include "link/protocol_tags.h"
#include "platform/safe_text.h"

namespace {

// Room for each text filled by the core's text functions; longer text is cut to this size.
enum { TEXT_SIZE = 300 };

// A type that dev_kindName does not know shows as "unknown", so the KIND column and the "kind"
// member are never null.
const char *kindName(const Device *d)
{
    const char *name = dev_kindName(d->devID);
    return name ? name : "unknown";
}

// A device's texts, all from the core's text functions.
struct Texts {
    // Eight hex digits of "%08X" plus the terminator.
    char uid[9];
    // g_utf8_make_valid can turn an invalid byte into the three-byte U+FFFD, so a name of
    // DEV_NAME_LEN bytes may grow up to threefold.
    char name[DEV_NAME_LEN * 3 + 1];   // room for replacement characters
    char model[TEXT_SIZE];
    char versions[TEXT_SIZE];
    // Holds getVerStr's text before its trailing separators are cut.
    char main[32];
    char channels[TEXT_SIZE];
    char errors[TEXT_SIZE];
    char links[TEXT_SIZE];
    char pcm[TEXT_SIZE];
};

// Device texts can hold any byte (names come from the devices): made valid UTF-8.
void valid(char *text, size_t size)
{
    // The repaired copy is new memory; it is copied back, cut to `size`, and freed.
    gchar *ok = g_utf8_make_valid(text, -1);
    g_strlcpy(text, ok, size);
    g_free(ok);
}

void textsOf(const Device *d, Texts *t)
{
    // Zeroed so that texts not filled below, such as the name of a device without DEV_F2_NAME,
    // read as empty strings.
    memset(t, 0, sizeof *t);
    g_snprintf(t->uid, sizeof t->uid, "%08X", d->uid);
    if (d->flags2 & DEV_F2_NAME)
        memcpy(t->name, d->name, DEV_NAME_LEN);
    // The device's name field is DEV_NAME_LEN bytes with no terminator of its own, so one is set
    // here whether or not a name was copied.
    t->name[DEV_NAME_LEN] = 0;
    dev_getModeStr(d->uid, t->model, sizeof t->model);
    // The list's "01 MUTE Base": a device without a brand shows its raw type first; the
    // type has its own column and member here.
    if (!dev_getProprietaryName(dev_brandOf(d->devID)) && g_ascii_isxdigit(t->model[0]) &&
        g_ascii_isxdigit(t->model[1]) && t->model[2] == ' ')
        memmove(t->model, t->model + 3, strlen(t->model + 3) + 1);
    // dev_getVerStr fills `versions` for the table and "versions_text"; `main` below is the main
    // version alone.
    dev_getVerStr(d->uid, t->versions, sizeof t->versions);
    getVerStr(t->main, sizeof t->main, &d->verM128);
    // "4.3.; " as the list shows it; the number alone here.
    for (size_t n = strlen(t->main); n > 0 && strchr(".; ", t->main[n - 1]); n--)
        t->main[n - 1] = 0;
    // Channels, errors, links and the PCM all come as the window's texts, kept whole for the
    // *_text members.
    dev_getChannStr(d->uid, t->channels, sizeof t->channels);
    dev_getErrorStr(d->uid, t->errors, sizeof t->errors);
    dev_getLinkStateStr(d->uid, t->links, sizeof t->links);
    dev_getPCMStr(d->uid, nullptr, t->pcm, sizeof t->pcm);
    // The UID is left out because "%08X" is always ASCII; every other text is stripped first, so
    // validation never sees the padding.
    char *fields[] = {t->name, t->model, t->versions, t->main, t->channels, t->errors,
                      t->links, t->pcm};
    size_t sizes[] = {sizeof t->name, sizeof t->model, sizeof t->versions, sizeof t->main,
                      sizeof t->channels, sizeof t->errors, sizeof t->links, sizeof t->pcm};
    for (size_t i = 0; i < G_N_ELEMENTS(fields); i++) {
        g_strstrip(fields[i]);
        valid(fields[i], sizes[i]);
    }
}

// A null value becomes JSON null, not an empty string, so scripts can tell "absent" from "empty".
void member(JsonBuilder *b, const char *name, const char *value)
{
    json_builder_set_member_name(b, name);
    if (value)
        json_builder_add_string_value(b, value);
    else
        json_builder_add_null_value(b);
}

void memberInt(JsonBuilder *b, const char *name, int64_t value)
{
    json_builder_set_member_name(b, name);
    json_builder_add_int_value(b, value);
}

// The versions the device reports, by part: "m128", "fp", "m8", "hand" and, with an
// extension board, "em128", "em8", "efp" of the first board.
void versionsMember(JsonBuilder *b, const Device *d)
{
    struct Part {
        const char *name;
        const DevVersion *v;
    };
    // The three extension parts point into the first board's versions only when `boards` is
    // nonzero; otherwise they are null and skipped.
    const Part parts[] = {{"m128", &d->verM128}, {"fp", &d->verFP}, {"m8", &d->verM8},
                          {"hand", &d->verHand},
                          {"em128", d->boards ? &d->extVer[0].verEM128 : nullptr},
                          {"em8", d->boards ? &d->extVer[0].verEM8 : nullptr},
                          {"efp", d->boards ? &d->extVer[0].verEFP : nullptr}};
    json_builder_set_member_name(b, "versions");
    json_builder_begin_object(b);
    for (const Part &p : parts) {
        char text[CLI_VERSION_TEXT];
        // Parts that dev_getVersionNumber gives no number for are left out of the object entirely,
        // not written as null.
        if (p.v && dev_getVersionNumber(p.v, text, sizeof text))
            member(b, p.name, text);
    }
    json_builder_end_object(b);
}

// Channel 0 (the device itself) and every channel with its state letter (M, U, D, E;
// channel 0: P or G where the others say E) and, where the device reports groups, its group.
void channelsMember(JsonBuilder *b, const Device *d)
{
    json_builder_set_member_name(b, "channels");
    json_builder_begin_array(b);
    // A count beyond DEV_CHANN_MAX - 1 is treated as no channels, so the loop never reads past
    // `chann`.
    int count = d->channCount <= DEV_CHANN_MAX - 1 ? d->channCount : 0;
    for (int i = 0; i < count; i++) {
        char state[2] = {getChannDir(d->chann[i]), 0};
        if (i == 0 && state[0] == 'E')
            state[0] = d->chann[0] == 0 ? 'P' : 'G';
        json_builder_begin_object(b);
        memberInt(b, "channel", i);
        member(b, "state", state);
        // Channel 0 has no group, so channel i takes groups[i - 1], and only within
        // DEV_GROUPS_MAX.
        if (i > 0 && (d->flags & DEV_F_GROUPS) && i - 1 < DEV_GROUPS_MAX)
            memberInt(b, "group", d->groups[i - 1]);
        json_builder_end_object(b);
    }
    json_builder_end_array(b);
}

void errorsMember(JsonBuilder *b, const Device *d)
{
    struct Bit {
        uint16_t bit;
        const char *name;
    };
    // The whole word also goes out as "error_word"; here each listed set bit is named. For
    // example, 0x09 gives ["ESTOP", "POWER"].
    const Bit bits[] = {{0x01, "ESTOP"}, {0x02, "LOADCELL"}, {0x04, "FP"}, {0x08, "POWER"},
                        {0x10, "LINK"},  {0x20, "SAFETY"},   {0x80, "GROUP_STOP"}};
    json_builder_set_member_name(b, "errors");
    json_builder_begin_array(b);
    for (const Bit &e : bits)
        if (d->error & e.bit)
            json_builder_add_string_value(b, e.name);
    json_builder_end_array(b);
}

// The phase-control module: its version and its three voltages, or null without one.
void pcmMember(JsonBuilder *b, const Device *d)
{
    json_builder_set_member_name(b, "pcm");
    // A zero first byte counts as no module, and "pcm" is null.
    if (d->pcm[0] == 0) {
        json_builder_add_null_value(b);
        return;
    }
    json_builder_begin_object(b);
    char version[16];
    // The version is the two bytes at PCM_OFS_VERSION, major then minor, e.g. bytes 2 and 5 give
    // "2.5".
    g_snprintf(version, sizeof version, "%d.%d", d->pcm[PCM_OFS_VERSION],
               d->pcm[PCM_OFS_VERSION + 1]);
    member(b, "version", version);
    json_builder_set_member_name(b, "volts");
    json_builder_begin_array(b);
    for (int i = 0; i < 3; i++)
        json_builder_add_int_value(b, packet_getU16(d->pcm + PCM_OFS_VOLTS + 2 * i));
    json_builder_end_array(b);
    json_builder_end_object(b);
}

// The members that describe device `d` (inside an open object). The *_text members are
// the window's texts, kept for scripts written against them.
void deviceMembers(JsonBuilder *b, const Device *d, int lost)
{
    Texts t;
    textsOf(d, &t);
    char type[3];
    g_snprintf(type, sizeof type, "%02X", d->devID);
    member(b, "uid", t.uid);
    member(b, "type", type);
    member(b, "kind", kindName(d));
    member(b, "brand", dev_getProprietaryName(dev_brandOf(d->devID)));
    // An empty name, whether absent or stripped to nothing, is written as null.
    member(b, "name", t.name[0] ? t.name : nullptr);
    member(b, "model", t.model);
    memberInt(b, "mode", d->mode);
    memberInt(b, "submode", d->subMode);
    member(b, "version", t.main[0] ? t.main : nullptr);
    versionsMember(b, d);
    member(b, "versions_text", t.versions);
    channelsMember(b, d);
    member(b, "channels_text", t.channels);
    memberInt(b, "error_word", d->error);
    errorsMember(b, d);
    member(b, "errors_text", t.errors);
    json_builder_set_member_name(b, "links");
    json_builder_begin_array(b);
    // The count is capped at DEV_LINKED_MAX, so a larger linkedCount never reads past linkedUids.
    for (int i = 0; i < d->linkedCount && i < DEV_LINKED_MAX; i++) {
        char uid[9];
        g_snprintf(uid, sizeof uid, "%08X", d->linkedUids[i]);
        json_builder_add_string_value(b, uid);
    }
    json_builder_end_array(b);
    pcmMember(b, d);
    member(b, "pcm_text", t.pcm);
    json_builder_set_member_name(b, "battery_volts");
    // Zero means no reading, so the value is null. Worked example: a raw 360 gives 360 * 65 / 18 =
    // 1300, plus 0.5 truncates to 1300, divided by 100 is 13.00 volts.
    if (d->batt)
        // As the list computes it, to the hundredth.
        json_builder_add_double_value(b, static_cast<int>(d->batt * 65.0 / 18.0 + 0.5) / 100.0);
    else
        json_builder_add_null_value(b);
    json_builder_set_member_name(b, "lost");
    // The same fact is written twice, as a boolean and as the "live"/"lost" word that the text
    // table uses.
    json_builder_add_boolean_value(b, lost != 0);
    member(b, "state", lost ? "lost" : "live");
}

void printNode(FILE *out, JsonBuilder *b, bool pretty)
{
    // The builder hands out its own reference to the root; it is dropped at the end, after the
    // text is printed.
    JsonNode *root = json_builder_get_root(b);
    JsonGenerator *g = json_generator_new();
    json_generator_set_pretty(g, pretty);
    json_generator_set_root(g, root);
    gchar *text = json_generator_to_data(g, nullptr);
    fprintf(out, "%s\n", text);
    g_free(text);
    g_object_unref(g);
    json_node_unref(root);
}

const char *eventName(CliEvent e)
{
    switch (e) {
    case CLI_EVENT_NEW:
        return "new";
    case CLI_EVENT_LOST:
        return "lost";
    case CLI_EVENT_BACK:
        return "back";
    case CLI_EVENT_MODE:
        return "mode";
    case CLI_EVENT_ERROR:
        return "error";
    }
    // Reached only for a value outside CliEvent's five events.
    return "?";
}

// The message's text without its markup, collected by GLib's markup parser.
void collectText(GMarkupParseContext *, const gchar *text, gsize length, gpointer user, GError **)
{
    // GMarkup may call this several times, once per text run between tags; each piece is appended
    // in order.
    g_string_append_len(static_cast<GString *>(user), text, static_cast<gssize>(length));
}

} // namespace

void cli_printTable(FILE *out, int (*lost)(uint32_t uid))
{
    const Device *table = getDevicesArray();
    // An empty table starts with a zero UID; nothing is printed then, not even the header.
    if (!table[0].uid)
        return;
    // The NAME column is as wide as the longest name (in characters, not bytes).
    static char names[DEV_MAX][safetext_size(DEV_NAME_LEN * 3)];
    // Starts at 4, the width of the "NAME" header, so the column is never narrower than its title.
    int nameWidth = 4;
    for (int i = 0; i < DEV_MAX && table[i].uid; i++) {
        Texts t;
        textsOf(&table[i], &t);
        // JSON escapes the name itself; a terminal would obey it.
        safetext_str(names[i], sizeof names[i], t.name[0] ? t.name : "-");
        int width = static_cast<int>(g_utf8_strlen(names[i], -1));
        if (width > nameWidth)
            nameWidth = width;
    }
    // The NAME column is padded by hand with `nameWidth - 4` spaces, because the `%-*s` padding of
    // printf counts bytes, not characters.
    fprintf(out, "%-8s  %-6s  %-10s  %s%*s  %-5s  %-40s  %s\n", "UID", "KIND", "BRAND", "NAME",
            nameWidth - 4, "", "STATE", "MODEL AND MODE", "VERSIONS / ERRORS");
    for (int i = 0; i < DEV_MAX && table[i].uid; i++) {
        const Device *d = &table[i];
        Texts t;
        textsOf(d, &t);
        const char *brand = dev_getProprietaryName(dev_brandOf(d->devID));
        // For example, "Küche" is 5 characters but 6 bytes; with nameWidth 8 it gets 3 spaces of
        // padding.
        int pad = nameWidth - static_cast<int>(g_utf8_strlen(names[i], -1));
        // The errors follow the versions after two spaces, and only when there are any.
        fprintf(out, "%-8s  %-6s  %-10s  %s%*s  %-5s  %-40s  %s%s%s\n", t.uid, kindName(d),
                brand ? brand : "-", names[i], pad, "", lost(d->uid) ? "lost" : "live",
                t.model, t.versions, t.errors[0] ? "  " : "", t.errors);
    }
}

void cli_printJson(FILE *out, int (*lost)(uint32_t uid))
{
    JsonBuilder *b = json_builder_new();
    json_builder_begin_array(b);
    const Device *table = getDevicesArray();
    // The device table ends at the first zero UID or at DEV_MAX entries, as in the text table.
    for (int i = 0; i < DEV_MAX && table[i].uid; i++) {
        json_builder_begin_object(b);
        deviceMembers(b, &table[i], lost(table[i].uid));
        json_builder_end_object(b);
    }
    json_builder_end_array(b);
    printNode(out, b, true);
    g_object_unref(b);
}

namespace {

// RFC 3339 local time with milliseconds and the UTC offset: 2026-03-01T14:05:09.250+01:00.
void timeStamp(int64_t timeOfDayMs, char *stamp, size_t size)
{
    // Only whole seconds go to GDateTime; the milliseconds are added from the remainder, e.g.
    // 1000250 ms gives second 1000 and ".250".
    GDateTime *t = g_date_time_new_from_unix_local(timeOfDayMs / 1000);
    // If no date can be made, the stamp reads "?" with the milliseconds and no offset.
    gchar *text = t ? g_date_time_format(t, "%Y-%m-%dT%H:%M:%S") : g_strdup("?");
    gchar *offset = t ? g_date_time_format(t, "%:z") : g_strdup("");
    g_snprintf(stamp, size, "%s.%03d%s", text, static_cast<int>(timeOfDayMs % 1000), offset);
    g_free(text);
    g_free(offset);
    if (t)
        g_date_time_unref(t);
}

} // namespace

void cli_printEvent(FILE *out, int json, int64_t timeOfDayMs, const Device *d, CliEvent event)
{
    char stamp[64];
    timeStamp(timeOfDayMs, stamp, sizeof stamp);
    if (json) {
        JsonBuilder *b = json_builder_new();
        json_builder_begin_object(b);
        member(b, "time", stamp);
        member(b, "event", eventName(event));
        json_builder_set_member_name(b, "device");
        json_builder_begin_object(b);
        // In JSON the device counts as lost only for a LOST event; every other event marks it
        // live.
        deviceMembers(b, d, event == CLI_EVENT_LOST);
        json_builder_end_object(b);
        json_builder_end_object(b);
        printNode(out, b, false);
        g_object_unref(b);
        return;
    }
    Texts t;
    textsOf(d, &t);
    // NEW and MODE events show the model and mode; LOST and BACK show nothing after the event
    // name.
    const char *detail = t.model;
    if (event == CLI_EVENT_LOST || event == CLI_EVENT_BACK)
        detail = "";
    else if (event == CLI_EVENT_ERROR)
        detail = t.errors[0] ? t.errors : "no error";
    // The space before the detail is printed only when there is a detail, so a LOST line ends at
    // "lost".
    fprintf(out, "%s %s %s%s%s\n", stamp, t.uid, eventName(event), detail[0] ? " " : "", detail);
}

void cli_printCableEvent(FILE *out, int json, int64_t timeOfDayMs, int attached,
                         const char *serial)
{
    char stamp[64], shown[CLI_ARG_SHOWN];
    timeStamp(timeOfDayMs, stamp, sizeof stamp);
    const char *event = attached ? "cable_back" : "cable_lost";
    if (json) {
        JsonBuilder *b = json_builder_new();
        json_builder_begin_object(b);
        member(b, "time", stamp);
        member(b, "event", event);
        json_builder_set_member_name(b, "cable");
        json_builder_begin_object(b);
        // A null or empty serial becomes JSON null.
        member(b, "serial", serial && serial[0] ? serial : nullptr);
        json_builder_end_object(b);
        json_builder_end_object(b);
        printNode(out, b, false);
        g_object_unref(b);
        return;
    }
    fprintf(out, "%s cable %s%s%s\n", stamp, attached ? "back" : "lost", serial ? " " : "",
            serial ? cli_argText(shown, sizeof shown, serial) : "");
}

const char *cli_argText(char *out, size_t size, const char *arg)
{
    enum { SHOWN_BYTES = 40 };
    size_t length = arg ? strlen(arg) : 0;
    // Arguments of up to 40 bytes are escaped whole; longer ones keep the first 40 bytes and state
    // the full length, e.g. a 100-byte path ends in "... (100 bytes)".
    if (length <= SHOWN_BYTES)
        return safetext_str(out, size, arg);
    char head[safetext_size(SHOWN_BYTES)];
    safetext(head, sizeof head, arg, SHOWN_BYTES);
    g_snprintf(out, size, "%s... (%zu bytes)", head, length);
    return out;
}

void cli_messageLine(char *out, size_t size)
{
    out[0] = 0;
    // Nothing is pending when the slot's type is MSG_NONE or its text is empty; `out` is then an
    // empty string.
    if (msgType == MSG_NONE || !message[0])
        return;
    GString *text = g_string_new(nullptr);
    GMarkupParser parser = {};
    parser.text = collectText;
    GMarkupParseContext *context = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, text, nullptr);
    // GMarkup wants one enclosing element, so the message is wrapped in <m>. Its tags vanish and
    // its entities are decoded into plain text.
    gchar *wrapped = g_strconcat("<m>", message, "</m>", nullptr);
    // Text that is not well-formed markup is shown as it stands.
    if (!g_markup_parse_context_parse(context, wrapped, -1, nullptr) ||
        !g_markup_parse_context_end_parse(context, nullptr))
        g_string_assign(text, message);
    g_free(wrapped);
    g_markup_parse_context_free(context);
    // Each line is stripped and blank lines are dropped before joining.
    gchar **lines = g_strsplit(text->str, "\n", -1);
    GString *joined = g_string_new(nullptr);
    for (gchar **l = lines; *l; l++) {
        g_strstrip(*l);
        if (!**l)
            continue;
        // The dialog's lines are sentences or a heading and its subject: one line here,
        // each ending where the next begins.
        if (joined->len && !strchr(".:!?", joined->str[joined->len - 1]))
            g_string_append_c(joined, '.');
        if (joined->len)
            g_string_append_c(joined, ' ');
        g_string_append(joined, *l);
    }
    // The joined line is cut to `size` bytes, terminator included.
    g_strlcpy(out, joined->str, size);
    g_strfreev(lines);
    g_string_free(joined, TRUE);
    g_string_free(text, TRUE);
}
