#include "cli/cli_output.h"

#include <cstring>
#include <ctime>
#include <glib.h>
#include <json-glib/json-glib.h>

#include "app/message.h"
#include "devices/dev_texts.h"
#include "platform/safe_text.h"

namespace {

enum { TEXT_SIZE = 300 };

const char *kindName(const Device *d)
{
    const char *name = dev_kindName(d->devID);
    return name ? name : "unknown";
}

// A device's texts, all from the core's text functions.
struct Texts {
    char uid[9];
    char name[DEV_NAME_LEN * 3 + 1];   // room for replacement characters
    char model[TEXT_SIZE];
    char versions[TEXT_SIZE];
    char main[32];
    char channels[TEXT_SIZE];
    char errors[TEXT_SIZE];
    char links[TEXT_SIZE];
    char pcm[TEXT_SIZE];
};

// Device texts can hold any byte (names come from the devices): made valid UTF-8.
void valid(char *text, size_t size)
{
    gchar *ok = g_utf8_make_valid(text, -1);
    g_strlcpy(text, ok, size);
    g_free(ok);
}

void textsOf(const Device *d, Texts *t)
{
    memset(t, 0, sizeof *t);
    g_snprintf(t->uid, sizeof t->uid, "%08X", d->uid);
    if (d->flags2 & DEV_F2_NAME)
        memcpy(t->name, d->name, DEV_NAME_LEN);
    t->name[DEV_NAME_LEN] = 0;
    dev_getModeStr(d->uid, t->model, sizeof t->model);
    dev_getVerStr(d->uid, t->versions, sizeof t->versions);
    getVerStr(t->main, sizeof t->main, &d->verM128);
    // "4.3.; " as the list shows it; the number alone here.
    for (size_t n = strlen(t->main); n > 0 && strchr(".; ", t->main[n - 1]); n--)
        t->main[n - 1] = 0;
    dev_getChannStr(d->uid, t->channels, sizeof t->channels);
    dev_getErrorStr(d->uid, t->errors, sizeof t->errors);
    dev_getLinkStateStr(d->uid, t->links, sizeof t->links);
    dev_getPCMStr(d->uid, nullptr, t->pcm, sizeof t->pcm);
    char *fields[] = {t->name, t->model, t->versions, t->main, t->channels, t->errors,
                      t->links, t->pcm};
    size_t sizes[] = {sizeof t->name, sizeof t->model, sizeof t->versions, sizeof t->main,
                      sizeof t->channels, sizeof t->errors, sizeof t->links, sizeof t->pcm};
    for (size_t i = 0; i < G_N_ELEMENTS(fields); i++) {
        g_strstrip(fields[i]);
        valid(fields[i], sizes[i]);
    }
}

void member(JsonBuilder *b, const char *name, const char *value)
{
    json_builder_set_member_name(b, name);
    json_builder_add_string_value(b, value);
}

void memberInt(JsonBuilder *b, const char *name, int64_t value)
{
    json_builder_set_member_name(b, name);
    json_builder_add_int_value(b, value);
}

// The members that describe device `d` (inside an open object).
void deviceMembers(JsonBuilder *b, const Device *d, int lost)
{
    Texts t;
    textsOf(d, &t);
    char type[3];
    g_snprintf(type, sizeof type, "%02X", d->devID);
    member(b, "uid", t.uid);
    member(b, "type", type);
    member(b, "kind", kindName(d));
    json_builder_set_member_name(b, "brand");
    if (const char *brand = dev_getProprietaryName(dev_brandOf(d->devID)))
        json_builder_add_string_value(b, brand);
    else
        json_builder_add_null_value(b);
    member(b, "name", t.name);
    member(b, "model", t.model);
    memberInt(b, "mode", d->mode);
    memberInt(b, "submode", d->subMode);
    member(b, "version", t.main);
    member(b, "versions", t.versions);
    member(b, "channels", t.channels);
    memberInt(b, "error_word", d->error);
    member(b, "errors", t.errors);
    json_builder_set_member_name(b, "links");
    json_builder_begin_array(b);
    for (int i = 0; i < d->linkedCount && i < DEV_LINKED_MAX; i++) {
        char uid[9];
        g_snprintf(uid, sizeof uid, "%08X", d->linkedUids[i]);
        json_builder_add_string_value(b, uid);
    }
    json_builder_end_array(b);
    member(b, "pcm", t.pcm);
    member(b, "state", lost ? "lost" : "live");
}

void printNode(FILE *out, JsonBuilder *b, bool pretty)
{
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
    return "?";
}

// The message's text without its markup, collected by GLib's markup parser.
void collectText(GMarkupParseContext *, const gchar *text, gsize length, gpointer user, GError **)
{
    g_string_append_len(static_cast<GString *>(user), text, static_cast<gssize>(length));
}

} // namespace

void cli_printTable(FILE *out, int (*lost)(uint32_t uid))
{
    const Device *table = getDevicesArray();
    if (!table[0].uid)
        return;
    fprintf(out, "%-8s  %-6s  %-10s  %-8s  %-5s  %-40s  %s\n", "UID", "KIND", "BRAND", "NAME",
            "STATE", "MODEL AND MODE", "VERSIONS / ERRORS");
    for (int i = 0; i < DEV_MAX && table[i].uid; i++) {
        const Device *d = &table[i];
        Texts t;
        textsOf(d, &t);
        const char *brand = dev_getProprietaryName(dev_brandOf(d->devID));
        // JSON escapes the name itself; a terminal would obey it.
        char name[safetext_size(sizeof t.name)];
        safetext_str(name, sizeof name, t.name);
        fprintf(out, "%-8s  %-6s  %-10s  %-8s  %-5s  %-40s  %s%s%s\n", t.uid, kindName(d),
                brand ? brand : "-", name[0] ? name : "-", lost(d->uid) ? "lost" : "live",
                t.model, t.versions, t.errors[0] ? "  " : "", t.errors);
    }
}

void cli_printJson(FILE *out, int (*lost)(uint32_t uid))
{
    JsonBuilder *b = json_builder_new();
    json_builder_begin_array(b);
    const Device *table = getDevicesArray();
    for (int i = 0; i < DEV_MAX && table[i].uid; i++) {
        json_builder_begin_object(b);
        deviceMembers(b, &table[i], lost(table[i].uid));
        json_builder_end_object(b);
    }
    json_builder_end_array(b);
    printNode(out, b, true);
    g_object_unref(b);
}

void cli_printEvent(FILE *out, int json, int64_t timeOfDayMs, const Device *d, CliEvent event)
{
    time_t seconds = static_cast<time_t>(timeOfDayMs / 1000);
    struct tm local;
    localtime_r(&seconds, &local);
    char stamp[64];
    size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    g_snprintf(stamp + n, sizeof stamp - n, ".%03d", static_cast<int>(timeOfDayMs % 1000));
    if (json) {
        JsonBuilder *b = json_builder_new();
        json_builder_begin_object(b);
        member(b, "time", stamp);
        member(b, "event", eventName(event));
        json_builder_set_member_name(b, "device");
        json_builder_begin_object(b);
        deviceMembers(b, d, event == CLI_EVENT_LOST);
        json_builder_end_object(b);
        json_builder_end_object(b);
        printNode(out, b, false);
        g_object_unref(b);
        return;
    }
    Texts t;
    textsOf(d, &t);
    const char *detail = t.model;
    if (event == CLI_EVENT_LOST || event == CLI_EVENT_BACK)
        detail = "";
    else if (event == CLI_EVENT_ERROR)
        detail = t.errors[0] ? t.errors : "no error";
    fprintf(out, "%s %s %s%s%s\n", stamp, t.uid, eventName(event), detail[0] ? " " : "", detail);
}

void cli_messageLine(char *out, size_t size)
{
    out[0] = 0;
    if (!msgType || !message[0])
        return;
    GString *text = g_string_new(nullptr);
    GMarkupParser parser = {};
    parser.text = collectText;
    GMarkupParseContext *context = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, text, nullptr);
    gchar *wrapped = g_strconcat("<m>", message, "</m>", nullptr);
    // Text that is not well-formed markup is shown as it stands.
    if (!g_markup_parse_context_parse(context, wrapped, -1, nullptr) ||
        !g_markup_parse_context_end_parse(context, nullptr))
        g_string_assign(text, message);
    g_free(wrapped);
    g_markup_parse_context_free(context);
    gchar **lines = g_strsplit(text->str, "\n", -1);
    GString *joined = g_string_new(nullptr);
    for (gchar **l = lines; *l; l++) {
        g_strstrip(*l);
        if (!**l)
            continue;
        if (joined->len)
            g_string_append_c(joined, ' ');
        g_string_append(joined, *l);
    }
    g_strlcpy(out, joined->str, size);
    g_strfreev(lines);
    g_string_free(joined, TRUE);
    g_string_free(text, TRUE);
}
