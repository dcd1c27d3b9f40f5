#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

FILE *regularfile_open(const char *path, struct stat *st)
{
    // O_NONBLOCK: the open of a FIFO without a writer returns at once instead of waiting.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat own;
    struct stat *s = st ? st : &own;
    if (fstat(fd, s) != 0 || !S_ISREG(s->st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "r");
    if (!f) {
        const int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}
