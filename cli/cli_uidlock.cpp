#include "cli/cli_uidlock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/app_genUid.h"

namespace {

// The file keeps the latest UIDs, one per line: more than a loop hands out before its
// devices are heard under them.
enum { KEPT = 64, LINE = 9 };   // "%08X\n"

int lockFd = -1;

} // namespace

char *cli_uidLockPath()
{
    return g_build_filename(g_get_user_runtime_dir(), "torvane", "new-uid", nullptr);
}

int cli_uidLock(FILE *err)
{
    char *path = cli_uidLockPath();
    char *folder = g_path_get_dirname(path);
    g_mkdir_with_parents(folder, 0700);
    g_free(folder);
    // Private to the user; a link planted in its place is not followed.
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX) != 0) {
        fprintf(err, "torvane-cli: new-uid: %s: %s; UIDs handed out by other runs are not "
                     "known\n", path, fd < 0 ? strerror(errno) : !S_ISREG(st.st_mode) ?
                     "not a regular file" : strerror(errno));
        if (fd >= 0)
            close(fd);
        g_free(path);
        return 0;
    }
    g_free(path);
    lockFd = fd;
    char text[KEPT * LINE + 1];
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    text[n > 0 ? n : 0] = 0;
    for (char *line = strtok(text, "\n"); line; line = strtok(nullptr, "\n")) {
        char *end = nullptr;
        unsigned long uid = strtoul(line, &end, 16);
        if (end && *end == 0 && uid > 0 && uid < 0xFFFFFFFFul)
            app_genUidHandedOut(static_cast<uint32_t>(uid));
    }
    return 1;
}

void cli_uidRecord(uint32_t uid)
{
    if (lockFd < 0)
        return;
    char text[(KEPT + 1) * LINE + 1];
    ssize_t n = pread(lockFd, text, sizeof text - LINE - 1, 0);
    size_t length = n > 0 ? static_cast<size_t>(n) : 0;
    length += static_cast<size_t>(g_snprintf(text + length, LINE + 1, "%08X\n", uid));
    // Only the latest KEPT lines stay.
    size_t start = length > KEPT * LINE ? length - KEPT * LINE : 0;
    if (pwrite(lockFd, text + start, length - start, 0) < 0 ||
        ftruncate(lockFd, static_cast<off_t>(length - start)) != 0)
        return;
}

void cli_uidUnlock()
{
    if (lockFd >= 0)
        close(lockFd);
    lockFd = -1;
}
