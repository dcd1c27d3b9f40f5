#include "simserve/simserve_port.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <ctime>
#include <unistd.h>

#include "platform/counter.h"
#include "platform/line_settings.h"
#include "platform/tty_speed.h"

namespace {

enum { CHUNK = 4096 };
enum : int64_t { REOPEN_EVERY_NS = 100000000, SERVE_WAIT_NS = 1000000 };

void clearPort(SimservePort *p)
{
    p->kind = 0;
    p->fd = p->listenFd = p->slaveFd = -1;
    p->path[0] = 0;
    p->idleLimitNs = SIMSERVE_IDLE_DEFAULT_NS;
    p->lastHeardNs = p->lastOpenTryNs = platform_nowNs();
    p->nobodyReads = false;
}

bool copyPath(SimservePort *p, const char *path)
{
    if (!path || !path[0] || strlen(path) >= sizeof p->path) {
        fprintf(stderr, "torvane-sim: the path is empty or too long\n");
        return false;
    }
    snprintf(p->path, sizeof p->path, "%s", path);
    return true;
}

// Raw 8N2 without flow control: a zero byte (or a break) reads as 0x00, nothing is echoed
// or translated.
void makeRaw(int fd)
{
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0)
        return;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(PARENB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | IGNBRK | BRKINT | PARMRK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
}

int openPty(SimservePort *p)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[SIMSERVE_PATH_SIZE];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        fprintf(stderr, "torvane-sim: cannot create a pseudo-terminal: %s\n", strerror(errno));
        if (master >= 0)
            close(master);
        return -1;
    }
    // Held open by us, the slave never hangs up between two programs using it, and it is
    // raw before the first one comes.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        fprintf(stderr, "torvane-sim: cannot open %s: %s\n", name, strerror(errno));
        close(master);
        return -1;
    }
    makeRaw(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    p->fd = master;
    p->slaveFd = slave;
    snprintf(p->path, sizeof p->path, "%s", name);
    return 0;
}

int openSocket(SimservePort *p, const char *path)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (!path || !path[0] || strlen(path) >= sizeof addr.sun_path) {
        fprintf(stderr, "torvane-sim: the socket path is empty or longer than %zu characters\n",
                sizeof addr.sun_path - 1);
        return -1;
    }
    if (!copyPath(p, path))
        return -1;
    memcpy(addr.sun_path, path, strlen(path));
    struct stat st;
    if (lstat(path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            fprintf(stderr, "torvane-sim: %s exists and is not a socket\n", path);
            return -1;
        }
        // A socket file nobody answers on is left over from an earlier run. Asked without
        // waiting: a live server with a full backlog must not hold us up.
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int rc = probe < 0 ? -1 : connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        const int reason = rc == 0 ? 0 : errno;
        if (probe >= 0)
            close(probe);
        if (rc == 0 || reason == EAGAIN || reason == EINPROGRESS) {
            fprintf(stderr, "torvane-sim: another program serves %s\n", path);
            return -1;
        }
        if (reason != ECONNREFUSED) {
            fprintf(stderr, "torvane-sim: cannot use the socket %s left there: %s\n", path,
                    strerror(reason));
            return -1;
        }
        if (unlink(path) != 0) {
            fprintf(stderr, "torvane-sim: cannot replace the socket %s left there: %s\n", path,
                    strerror(errno));
            return -1;
        }
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The simulated network is the user's own: the socket is born 0600, whatever the umask.
    const mode_t mask = umask(0177);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    umask(mask);
    if (!bound || listen(fd, 4) != 0) {
        fprintf(stderr, "torvane-sim: cannot listen on %s: %s\n", path, strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    p->listenFd = fd;
    return 0;
}

int openSerial(SimservePort *p, const char *path)
{
    if (!copyPath(p, path))
        return -1;
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "torvane-sim: cannot open %s: %s\n", path, strerror(errno));
        return -1;
    }
    // Two programs on one bus is a fault: take the port for ourselves.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        fprintf(stderr, "torvane-sim: %s is held by another program\n", path);
        close(fd);
        return -1;
    }
    makeRaw(fd);
    if (tty_setSpeed(fd, LINE_BAUD) != 0) {
        fprintf(stderr, "torvane-sim: %s does not take %u baud: %s\n", path,
                static_cast<unsigned>(LINE_BAUD), strerror(errno));
        close(fd);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    p->fd = fd;
    return 0;
}

// Sends what the devices sent; what the outside cannot take now is lost, as a full
// queue loses it. True when everything went.
bool sendOut(SimservePort *p, const uint8_t *bytes, int count)
{
    int done = 0;
    while (done < count) {
        const ssize_t n = p->kind == SIMSERVE_SOCKET
                              ? send(p->fd, bytes + done, static_cast<size_t>(count - done),
                                     MSG_NOSIGNAL)
                              : write(p->fd, bytes + done, static_cast<size_t>(count - done));
        if (n > 0)
            done += static_cast<int>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

// The client takes what it queued with it: the next one finds the line free.
void dropClient(SimserveBridge *b, SimservePort *p, bool verbose, const char *why)
{
    close(p->fd);
    p->fd = -1;
    simserve_forgetPeer(b);
    if (verbose)
        fprintf(stderr, "torvane-sim: client %s %s\n", why, p->path);
}

} // namespace

int simserve_portOpen(SimservePort *p, int kind, const char *path)
{
    clearPort(p);
    int result = -1;
    if (kind == SIMSERVE_PTY)
        result = openPty(p);
    else if (kind == SIMSERVE_SOCKET)
        result = openSocket(p, path);
    else if (kind == SIMSERVE_SERIAL)
        result = openSerial(p, path);
    else
        fprintf(stderr, "torvane-sim: no such kind of port\n");
    if (result != 0) {
        clearPort(p);
        return -1;
    }
    p->kind = kind;
    return 0;
}

void simserve_portClose(SimservePort *p)
{
    const int fds[3] = {p->fd, p->listenFd, p->slaveFd};
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
    if (p->kind == SIMSERVE_SOCKET && p->listenFd >= 0)
        unlink(p->path);
    clearPort(p);
}

int simserve_serveOnce(SimserveBridge *b, SimservePort *p, int64_t waitNs, bool verbose)
{
    uint8_t in[CHUNK], out[CHUNK];
    const int64_t due = simserve_nextDueNs(b);
    if (due >= 0 && due < waitNs)
        waitNs = due;
    struct pollfd pfd;
    pfd.fd = p->fd >= 0 ? p->fd : p->listenFd;
    pfd.events = POLLIN;
    pfd.revents = 0;
    struct timespec ts = {static_cast<time_t>(waitNs / 1000000000), static_cast<long>(waitNs % 1000000000)};
    if (ppoll(&pfd, 1, &ts, nullptr) < 0 && errno != EINTR) {
        fprintf(stderr, "torvane-sim: %s: %s\n", p->path, strerror(errno));
        return 1;
    }
    const int64_t now = platform_nowNs();
    if (p->fd < 0 && p->listenFd >= 0 && (pfd.revents & POLLIN)) {
        p->fd = accept4(p->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        p->lastHeardNs = now;
        if (p->fd >= 0 && verbose)
            fprintf(stderr, "torvane-sim: client connected to %s\n", p->path);
    } else if (p->fd >= 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = read(p->fd, in, sizeof in);
        if (n > 0) {
            p->lastHeardNs = now;
            if (b->cable && simserve_fromOutside(b, in, static_cast<int>(n)) != 0) {
                simserve_close(b);
                if (verbose)
                    fprintf(stderr, "torvane-sim: the simulated cable is gone\n");
            }
        } else if (n == 0 && p->kind != SIMSERVE_SOCKET && !(pfd.revents & (POLLHUP | POLLERR))) {
            // A raw tty reads nothing rather than failing when nothing is there.
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            if (p->kind != SIMSERVE_SOCKET) {
                fprintf(stderr, "torvane-sim: %s: %s\n", p->path, n == 0 ? "closed" : strerror(errno));
                return 1;
            }
            dropClient(b, p, verbose, "left");
        }
    }
    // One client must not hold the only place for ever.
    if (p->kind == SIMSERVE_SOCKET && p->fd >= 0 && p->idleLimitNs > 0 &&
        now - p->lastHeardNs >= p->idleLimitNs)
        dropClient(b, p, verbose, "silent too long, dropped from");

    if (!b->cable) {
        // Pulled in the scenario: try again now and then, the network runs on meanwhile.
        if (now - p->lastOpenTryNs < REOPEN_EVERY_NS)
            return 0;
        p->lastOpenTryNs = now;
        if (simserve_open(b) != 0)
            return 0;
        if (verbose)
            fprintf(stderr, "torvane-sim: the simulated cable is back\n");
    }
    const int n = simserve_toOutside(b, out, sizeof out);
    // A failed image is reported (once) and the network runs on.
    simserve_saveImages(b);
    if (n < 0) {
        simserve_close(b);
        p->lastOpenTryNs = platform_nowNs();
        if (verbose)
            fprintf(stderr, "torvane-sim: the simulated cable is gone\n");
        return 0;
    }
    if (n == 0 || p->fd < 0)
        return 0;
    const bool sent = sendOut(p, out, n);
    if (!sent && !p->nobodyReads && verbose)
        fprintf(stderr, "torvane-sim: nobody reads %s; device bytes are lost\n", p->path);
    p->nobodyReads = !sent;
    return 0;
}

int simserve_serve(SimserveBridge *b, SimservePort *p, volatile sig_atomic_t *stop, bool verbose)
{
    // Each round waits at most a millisecond: a stop is seen well within 100 ms.
    while (!*stop)
        if (simserve_serveOnce(b, p, SERVE_WAIT_NS, verbose) != 0)
            return 1;
    return 0;
}
