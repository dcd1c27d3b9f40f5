#include "app/devfile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <glib.h>
#include <glib/gprintf.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

int devfile_checkDevice(const McSetupFile *f, const Device *d, DevfileProblem *problem)
{
    memset(problem, 0, sizeof *problem);
    if (!f->present[DEVFILE_GROUPS] || !(d->flags & DEV_F_GROUPS))
        return 0;
    // channCount counts channel 0, which has no group.
    int channels = d->channCount > 0 ? d->channCount - 1 : 0;
    if (f->groupCount <= channels)
        return 0;
    problem->line = f->line[DEVFILE_GROUPS];
    g_snprintf(problem->text, sizeof problem->text, "groups: %d entries, but %08X has %d channels",
               f->groupCount, d->uid, channels);
    return problem->line;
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
    // channCount counts channel 0; a record without channels says 0, and one that claims
    // more than a device has says what the groups line holds.
    int channels = d->channCount > 0 ? d->channCount - 1 : 0;
    if (channels > DEVFILE_CHANNELS_MAX)
        channels = DEVFILE_CHANNELS_MAX;
    add(&t, "channels   = %d\n", channels);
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
        for (int i = 0; i < channels; i++)
            add(&t, " %d", values->groups[i]);
        add(&t, "\n");
    }
    return t.overflow ? -1 : static_cast<int>(t.length);
}

namespace {

// Symbolic links followed at most, as the kernel does.
enum { LINK_HOPS = 40 };

void because(char *why, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
void because(char *why, size_t size, const char *format, ...)
{
    if (!why || size == 0)
        return;
    va_list ap;
    va_start(ap, format);
    g_vsnprintf(why, size, format, ap);
    va_end(ap);
}

const char *notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return g_strerror(EISDIR);
    if (S_ISFIFO(mode))
        return "a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device node, not a regular file";
    if (S_ISSOCK(mode))
        return "a socket, not a regular file";
    return "not a regular file";
}

// What a save to `path` replaces: the path itself, or the end of its chain of symbolic
// links, into `target` (g_free it); `st` holds its state when `exists`. Only lstat and
// readlink look at it: nothing is opened, so a FIFO cannot block. 0, or -1 with the reason.
int saveTarget(const char *path, char **target, struct stat *st, bool *exists, char *why,
               size_t whySize)
{
    if (!path || !*path) {
        because(why, whySize, "%s", g_strerror(ENOENT));
        return -1;
    }
    char *at = g_strdup(path);
    for (int hops = 0;; hops++) {
        // Through a link, the reason names the file it reached.
        char link[64 + FILENAME_MAX];
        g_snprintf(link, sizeof link, "link to %s: ", at);
        const char *via = hops ? link : "";
        if (lstat(at, st) != 0) {
            if (errno == ENOENT) {
                *exists = false;
                *target = at;
                return 0;
            }
            because(why, whySize, "%s%s", via, g_strerror(errno));
            break;
        }
        if (S_ISREG(st->st_mode)) {
            *exists = true;
            *target = at;
            return 0;
        }
        if (!S_ISLNK(st->st_mode)) {
            because(why, whySize, "%s%s", via, notRegular(st->st_mode));
            break;
        }
        if (hops == LINK_HOPS) {
            because(why, whySize, "%s", g_strerror(ELOOP));
            break;
        }
        GError *error = nullptr;
        char *next = g_file_read_link(at, &error);
        if (!next) {
            because(why, whySize, "%s", error->message);
            g_clear_error(&error);
            break;
        }
        // A relative target is relative to the link's folder.
        if (!g_path_is_absolute(next)) {
            char *folder = g_path_get_dirname(at);
            char *joined = g_build_filename(folder, next, nullptr);
            g_free(folder);
            g_free(next);
            next = joined;
        }
        g_free(at);
        at = next;
    }
    g_free(at);
    return -1;
}

bool writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int devfile_writable(const char *path, char *why, size_t whySize)
{
    char *target = nullptr;
    struct stat st;
    bool exists = false;
    int result = saveTarget(path, &target, &st, &exists, why, whySize);
    g_free(target);
    return result;
}

int devfile_write(const char *path, const char *data, int length, char *why, size_t whySize)
{
    if (!data || length < 0) {
        because(why, whySize, "%s", g_strerror(EINVAL));
        return -1;
    }
    char *target = nullptr;
    struct stat st;
    bool exists = false;
    if (saveTarget(path, &target, &st, &exists, why, whySize) != 0)
        return -1;
    // A temporary file beside the target, renamed over it once complete: the old file
    // stays as it was until the new one is whole.
    char *temporary = g_strconcat(target, ".XXXXXX", nullptr);
    int fd = g_mkstemp_full(temporary, O_WRONLY | O_CLOEXEC, 0666);
    bool done = fd >= 0;
    int failure = done ? 0 : errno;
    if (done) {
        // A replaced file keeps its permissions.
        done = (!exists || fchmod(fd, st.st_mode & 07777) == 0) &&
               writeAll(fd, data, static_cast<size_t>(length)) && fsync(fd) == 0;
        failure = done ? 0 : errno;
        if (close(fd) != 0 && done) {
            done = false;
            failure = errno;
        }
        if (done && rename(temporary, target) != 0) {
            done = false;
            failure = errno;
        }
        if (!done)
            g_unlink(temporary);
    }
    if (!done) {
        if (strcmp(target, path) != 0)
            because(why, whySize, "link to %s: %s", target, g_strerror(failure));
        else
            because(why, whySize, "%s", g_strerror(failure));
    }
    g_free(temporary);
    g_free(target);
    return done ? length : -1;
}
