#include "app/logfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

char *logfile_path(const char *stateDir)
{
    return g_build_filename(stateDir, "torvane", "torvane.log", nullptr);
}

int logfile_redirect(const char *stateDir)
{
    if (isatty(STDOUT_FILENO))
        return 0;
    char *path = logfile_path(stateDir);
    char *dir = g_path_get_dirname(path);
    char *old = g_strconcat(path, ".old", nullptr);
    int fd = -1;
    if (g_mkdir_with_parents(dir, 0700) == 0) {
        // One run back is kept: the run that went wrong, when the operator restarts at once.
        g_rename(path, old);
        // The log holds the site's devices: the user's own, and never through a link
        // someone left in its place. O_NONBLOCK: a FIFO there must not hang the start.
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        struct stat st;
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            close(fd);
            fd = -1;
            errno = EINVAL;
        }
        if (fd >= 0) {
            fchmod(fd, 0600);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
    }
    int rc = -1;
    if (fd < 0) {
        fprintf(stderr, "torvane: cannot write the log %s: %s\n", path, g_strerror(errno));
    } else {
        fflush(stdout);
        fflush(stderr);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
        rc = 1;
    }
    g_free(old);
    g_free(dir);
    g_free(path);
    return rc;
}
