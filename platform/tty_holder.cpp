/*
 * Finds, from sysfs, the kernel tty bound to one interface of a USB device, and, from procfs, a
 * process holding that tty's device node open. The three roots are file-scope state that
 * ttyholder_setRoots replaces, and every path both lookups build starts from them. ttyholder_ttyOf
 * finds the device folder by busnum and devnum, then its interface folder by bInterfaceNumber, and
 * takes that folder's first tty child. ttyholder_holder searches each numeric /proc entry's fd
 * links for the node's path.
 */
#include "platform/tty_holder.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <glib.h>
#include <unistd.h>

namespace {

enum { PATH_SIZE = 512, ROOT_SIZE = 256 };

char sysRoot[ROOT_SIZE] = "/sys";
char procRoot[ROOT_SIZE] = "/proc";
char devRoot[ROOT_SIZE] = "/dev";

// "a/b" or "a/b/c" into `out`; false when it does not fit.
bool joinPath(char *out, size_t size, const char *a, const char *b, const char *c = nullptr)
{
    const int n = c ? snprintf(out, size, "%s/%s/%s", a, b, c) : snprintf(out, size, "%s/%s", a, b);
    // Truncated output counts as failure, so a path cut short is never used.
    return n > 0 && static_cast<size_t>(n) < size;
}

// The first line of a small sysfs or procfs file, without its line feed; false when it
// cannot be read.
bool readLine(const char *path, char *out, size_t size)
{
    // "e" opens the file with close-on-exec.
    FILE *f = fopen(path, "re");
    if (!f)
        return false;
    const bool ok = fgets(out, static_cast<int>(size), f) != nullptr;
    fclose(f);
    if (ok)
        out[strcspn(out, "\n")] = 0;
    return ok;
}

long readNumber(const char *dir, const char *entry, const char *file, int base)
{
    char path[PATH_SIZE], text[32];
    if (!joinPath(path, sizeof path, dir, entry, file) || !readLine(path, text, sizeof text))
        return -1;
    char *end = nullptr;
    const long v = strtol(text, &end, base);
    // -1 when the file is missing or does not start with a number; bInterfaceNumber is read in
    // base 16, so "0a" gives 10.
    return end == text ? -1 : v;
}

bool allDigits(const char *s)
{
    // Only all-digit names are process folders in procfs; an empty name is not one.
    if (!*s)
        return false;
    for (; *s; s++)
        if (!isdigit(static_cast<unsigned char>(*s)))
            return false;
    return true;
}

// The tty child ("ttyUSB0") of an interface folder.
bool ttyChild(const char *dir, const char *entry, char *name, size_t size)
{
    char path[PATH_SIZE];
    if (!joinPath(path, sizeof path, dir, entry))
        return false;
    DIR *d = opendir(path);
    if (!d)
        return false;
    bool found = false;
    while (const dirent *e = readdir(d)) {
        // The first entry named "tty" plus at least one more character is taken.
        if (strncmp(e->d_name, "tty", 3) == 0 && e->d_name[3]) {
            g_strlcpy(name, e->d_name, size);
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

} // namespace

void ttyholder_setRoots(const char *sys, const char *proc, const char *dev)
{
    g_strlcpy(sysRoot, sys ? sys : "/sys", sizeof sysRoot);
    g_strlcpy(procRoot, proc ? proc : "/proc", sizeof procRoot);
    g_strlcpy(devRoot, dev ? dev : "/dev", sizeof devRoot);
}

bool ttyholder_ttyOf(int bus, int address, int interfaceNumber, char *name, size_t size)
{
    char dir[PATH_SIZE];
    if (!joinPath(dir, sizeof dir, sysRoot, "bus/usb/devices"))
        return false;
    DIR *d = opendir(dir);
    if (!d)
        return false;
    // The device's folder ("1-1.2"), then its interface folders ("1-1.2:1.0").
    char device[256] = "";
    while (const dirent *e = readdir(d)) {
        // Skips dot entries and interface folders, whose names hold a colon.
        if (e->d_name[0] == '.' || strchr(e->d_name, ':'))
            continue;
        if (readNumber(dir, e->d_name, "busnum", 10) == bus &&
            readNumber(dir, e->d_name, "devnum", 10) == address) {
            g_strlcpy(device, e->d_name, sizeof device);
            break;
        }
    }
    bool found = false;
    const size_t prefix = strlen(device);
    // A second pass over the same listing; when no device was found the loop does not run and the
    // result is false.
    rewinddir(d);
    while (device[0] && !found) {
        const dirent *e = readdir(d);
        if (!e)
            break;
        // A colon must follow the device's name directly, so device 1-1 does not claim the
        // interfaces of 1-1.2.
        if (strncmp(e->d_name, device, prefix) != 0 || e->d_name[prefix] != ':' ||
            readNumber(dir, e->d_name, "bInterfaceNumber", 16) != interfaceNumber)
            continue;
        found = ttyChild(dir, e->d_name, name, size);
    }
    closedir(d);
    return found;
}

int ttyholder_holder(const char *name, char *command, size_t size)
{
    char node[PATH_SIZE];
    if (!joinPath(node, sizeof node, devRoot, name))
        return 0;
    DIR *proc = opendir(procRoot);
    if (!proc)
        return 0;
    const long self = static_cast<long>(getpid());
    int holder = 0;
    // The scan stops at the first holder found.
    while (!holder) {
        const dirent *p = readdir(proc);
        if (!p)
            break;
        // Skips this process, so its own open node is never reported.
        if (!allDigits(p->d_name) || atol(p->d_name) == self)
            continue;
        char fdDir[PATH_SIZE];
        if (!joinPath(fdDir, sizeof fdDir, procRoot, p->d_name, "fd"))
            continue;
        DIR *fds = opendir(fdDir);
        if (!fds)
            continue; // gone, or another user's
        while (const dirent *f = readdir(fds)) {
            char link[PATH_SIZE], target[PATH_SIZE];
            if (!joinPath(link, sizeof link, fdDir, f->d_name))
                continue;
            // readlink does not terminate its result, so one byte is kept for the NUL.
            const ssize_t n = readlink(link, target, sizeof target - 1);
            if (n <= 0)
                continue;
            target[n] = 0;
            if (strcmp(target, node) == 0) {
                holder = atoi(p->d_name);
                break;
            }
        }
        closedir(fds);
        if (holder) {
            char comm[PATH_SIZE];
            // A command name that cannot be read is reported as "?".
            if (!joinPath(comm, sizeof comm, procRoot, p->d_name, "comm") ||
                !readLine(comm, command, size))
                g_strlcpy(command, "?", size);
        }
    }
    closedir(proc);
    return holder;
}
