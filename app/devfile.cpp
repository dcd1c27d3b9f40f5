#include "app/devfile.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <glib.h>
#include <glib/gprintf.h>

#include "app/inih.h"
#include "app/textnum.h"
#include "platform/regular_file.h"

namespace {

int32_t readInt(const char *text)
{
    return static_cast<int32_t>(text_number(text, INT32_MIN, INT32_MAX));
}

// A value for a byte field: one that does not fit is held at the nearest end rather than
// wrapped into a different, valid-looking setting.
uint8_t readByte(const char *text)
{
    return static_cast<uint8_t>(text_number(text, 0, 255));
}

struct Text {
    char *buffer;
    size_t size;
    size_t length;
    bool overflow;
};

void add(Text *t, const char *format, ...) __attribute__((format(printf, 2, 3)));
void add(Text *t, const char *format, ...)
{
    if (t->overflow)
        return;
    va_list ap;
    va_start(ap, format);
    int n = g_vsnprintf(t->buffer + t->length, t->size - t->length, format, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= t->size - t->length) {
        t->overflow = true;
        t->buffer[t->length] = 0;
        return;
    }
    t->length += static_cast<size_t>(n);
}

} // namespace

uint32_t strUID(const char *text)
{
    uint32_t uid = 0;
    for (int i = 0; i < 9 && isxdigit(static_cast<unsigned char>(text[i])); i++)
        uid = (uid << 4) | static_cast<uint32_t>(g_ascii_xdigit_value(text[i]));
    return uid;
}

int devfile_parseGroups(const char *value, uint8_t *groups)
{
    int count = 0;
    const char *p = value;
    while (count < DEV_GROUPS_MAX) {
        while (*p && !isdigit(static_cast<unsigned char>(*p)))
            p++;
        if (!*p)
            break;
        groups[count++] = readByte(p);
        while (isdigit(static_cast<unsigned char>(*p)))
            p++;
        if (!*p || *p == '\n')
            break;
    }
    return count;
}

int setupMC_ini_handler(void *user, const char *section, const char *name, const char *value)
{
    McSetupFile *f = static_cast<McSetupFile *>(user);
    if (strcmp(section, "DEV_MC") != 0)
        return 0;
    int key;
    if (strcmp(name, "uid") == 0) {
        key = DEVFILE_UID;
        f->uid = strUID(value);
    } else if (strcmp(name, "major") == 0) {
        key = DEVFILE_MAJOR;
        f->major = readInt(value);
    } else if (strcmp(name, "minor") == 0) {
        key = DEVFILE_MINOR;
        f->minor = readInt(value);
    } else if (strcmp(name, "channels") == 0) {
        key = DEVFILE_CHANNELS;
        f->channels = readInt(value);
    } else if (strcmp(name, "autoreset") == 0) {
        key = DEVFILE_AUTORESET;
        f->autoreset = readByte(value);
    } else if (strcmp(name, "address") == 0) {
        key = DEVFILE_ADDRESS;
        f->address = readByte(value);
    } else if (strcmp(name, "fpmutetime") == 0) {
        key = DEVFILE_FPMUTETIME;
        f->fpmutetime = readByte(value);
    } else if (strcmp(name, "name") == 0) {
        key = DEVFILE_NAME;
        // The device keeps 8 characters; a longer name is cut.
        memset(f->name, 0, sizeof f->name);
        strncpy(f->name, value, sizeof f->name - 1);
    } else if (strcmp(name, "groups") == 0) {
        // A value without any number sets nothing.
        if (devfile_parseGroups(value, f->groups) == 0)
            return 1;
        key = DEVFILE_GROUPS;
    } else {
        return 0;
    }
    f->present[key] = 1;
    return 1;
}

namespace {

// inih on a regular file only: a FIFO would hang the caller (-1, as for a missing file).
int parseRegular(const char *path, ini_handler_fn handler, McSetupFile *rec)
{
    FILE *f = regularfile_open(path);
    if (!f)
        return -1;
    const int rc = ini_parse_file(f, handler, rec);
    fclose(f);
    return rc;
}

} // namespace

int devfile_load(const char *path, McSetupFile *rec)
{
    memset(rec, 0, sizeof *rec);
    return parseRegular(path, setupMC_ini_handler, rec);
}

namespace {

// The keys of [APP] that a saved file carries; refused by the setup handler, known here.
int checkedHandler(void *user, const char *section, const char *name, const char *value)
{
    if (setupMC_ini_handler(user, section, name, value))
        return 1;
    return strcmp(section, "APP") == 0 && (strcmp(name, "major") == 0 || strcmp(name, "minor") == 0);
}

} // namespace

int devfile_loadChecked(const char *path, McSetupFile *rec)
{
    memset(rec, 0, sizeof *rec);
    return parseRegular(path, checkedHandler, rec);
}

int devfile_apply(const McSetupFile *f, const Device *d, McSetup *s)
{
    int applied = 0;
    if (f->present[DEVFILE_AUTORESET] && (d->flags & DEV_F_AUTORESET)) {
        s->autoreset = f->autoreset ? 1 : 0;
        applied |= 1 << DEVFILE_AUTORESET;
    }
    if (f->present[DEVFILE_ADDRESS] && (d->flags & DEV_F_ADDRESS) &&
        f->address < DEVFILE_ADDRESSES) {
        s->address = f->address;
        applied |= 1 << DEVFILE_ADDRESS;
    }
    if (f->present[DEVFILE_FPMUTETIME] && (d->flags & DEV_F_FPMUTETIME) &&
        f->fpmutetime < DEVFILE_FPMUTES) {
        s->fpmutetime = f->fpmutetime;
        applied |= 1 << DEVFILE_FPMUTETIME;
    }
    // Entries the file does not give are 0: those channels become unused.
    if (f->present[DEVFILE_GROUPS] && (d->flags & DEV_F_GROUPS)) {
        memcpy(s->groups, f->groups, sizeof s->groups);
        applied |= 1 << DEVFILE_GROUPS;
    }
    return applied;
}

void devfile_valuesFromDevice(const Device *d, McSetupFile *values)
{
    memset(values, 0, sizeof *values);
    values->uid = d->uid;
    values->autoreset = d->autoreset ? 1 : 0;
    // The setup offers only its own choices; a value outside them shows as the first.
    values->address = d->address < DEVFILE_ADDRESSES ? d->address : 0;
    values->fpmutetime = d->fpmutetime < DEVFILE_FPMUTES ? d->fpmutetime : 0;
    memcpy(values->name, d->name, sizeof values->name - 1);
    values->name[sizeof values->name - 1] = 0;
    memcpy(values->groups, d->groups, sizeof values->groups);
}

int devfile_format(const Device *d, const McSetupFile *values, char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return -1;
    Text t = {buffer, size, 0, false};
    buffer[0] = 0;
    add(&t, "[APP]\nmajor = %d\nminor = %d\n\n", DEVFILE_APP_MAJOR, DEVFILE_APP_MINOR);
    add(&t, "[DEV_MC]\nuid = %08X\n", d->uid);
    int count = d->verM128.count;
    if (count >= 1 && count <= 3)
        add(&t, "major = %d\n", d->verM128.num[0]);
    if (count >= 2 && count <= 3)
        add(&t, "minor = %d\n", d->verM128.num[1]);
    add(&t, "channels   = %d\n", d->channCount - 1);
    if (d->flags & DEV_F_AUTORESET)
        add(&t, "autoreset  = %d\n", values->autoreset);
    if (d->flags & DEV_F_ADDRESS)
        add(&t, "address    = %d\n", values->address);
    if (d->flags & DEV_F_FPMUTETIME)
        add(&t, "fpmutetime = %d\n", values->fpmutetime);
    if (d->flags2 & DEV_F2_NAME) {
        // A line break inside the name would end the line early and make the rest a
        // line of its own.
        char name[DEV_NAME_LEN];
        memcpy(name, values->name, sizeof name - 1);
        name[sizeof name - 1] = 0;
        name[strcspn(name, "\r\n")] = 0;
        add(&t, "name = %s\n", name);
    }
    if (d->flags & DEV_F_GROUPS) {
        add(&t, "groups     =");
        // The working table holds 65 entries; a device with more channels saves those.
        int n = d->channCount > 0 ? d->channCount - 1 : 0;
        if (n > DEV_GROUPS_MAX)
            n = DEV_GROUPS_MAX;
        for (int i = 0; i < n; i++)
            add(&t, " %d", values->groups[i]);
        add(&t, "\n");
    }
    return t.overflow ? -1 : static_cast<int>(t.length);
}

int devfile_write(const char *path, const char *data, int length)
{
    if (!path || !data || length < 0)
        return -1;
    GError *error = nullptr;
    // A temporary file beside the target, renamed over it once complete.
    if (!g_file_set_contents_full(path, data, length, G_FILE_SET_CONTENTS_CONSISTENT, 0666,
                                  &error)) {
        g_printf("Can't write \"%s\": %s\n", path, error ? error->message : "");
        g_clear_error(&error);
        return -1;
    }
    return length;
}
