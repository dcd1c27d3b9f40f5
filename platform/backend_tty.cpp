// Serial ports through Linux termios: TORVANE_CABLE=tty:PATH[,PATH...]. Each path is one
// cable; a path that is gone is not listed, which the cable link sees as a pulled cable.
#include <cerrno>
#include <cstdio>
#include <glib.h>
#include <glib/gprintf.h>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "platform/tty_speed.h"

namespace {

// Bounds both the paths taken from the argument and the cables array; tty_backend refuses a path
// of PATH_SIZE characters or more, so every kept path fits with its terminating zero.
enum { MAX_PATHS = 8, PATH_SIZE = 256 };

// The open state of one port, kept in cables at the same index as its path; its address is the
// FT_HANDLE that open hands out, so each path has one slot.
struct TtyCable {
    int fd;
    char path[PATH_SIZE];
};

char paths[MAX_PATHS][PATH_SIZE];
int pathCount = 0;
// Filled by list and read by info, so an index means something only against the last listing: a
// port that vanished since stays listed until list runs again.
int listedPath[MAX_PATHS]; // listing index -> path index
FT_DWORD listedCount = 0;
TtyCable cables[MAX_PATHS];
bool latencyWarned = false;

// "/dev/ttyUSB3" -> "ttyUSB3" when it is a USB serial port, else null.
const char *usbTtyName(const char *path)
{
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    return strncmp(base, "ttyUSB", 6) == 0 ? base : nullptr;
}

// False when the file can't be opened, is empty, or its first line is blank once the line end is
// cut; out holds at most size - 1 characters.
bool readSysfsLine(const char *file, char *out, size_t size)
{
    FILE *f = fopen(file, "r");
    if (!f)
        return false;
    bool ok = fgets(out, static_cast<int>(size), f) != nullptr;
    fclose(f);
    if (ok)
        out[strcspn(out, "\r\n")] = 0;
    return ok && out[0];
}

// For a ttyUSB port, serial and description come from the USB device's sysfs attributes two levels
// above the tty device. Otherwise, or when an attribute is missing, the serial is the path's base
// name ("/dev/ttyS0" gives "ttyS0") and the description is "Serial port". locId is the path index,
// not the listing index.
void describe(int p, CableInfo *out)
{
    memset(out, 0, sizeof *out);
    const char *path = paths[p];
    const char *usb = usbTtyName(path);
    char file[512], text[128];
    if (usb) {
        snprintf(file, sizeof file, "/sys/class/tty/%s/device/../../serial", usb);
        if (readSysfsLine(file, text, sizeof text))
            g_strlcpy(out->serial, text, sizeof out->serial);
        snprintf(file, sizeof file, "/sys/class/tty/%s/device/../../product", usb);
        if (readSysfsLine(file, text, sizeof text))
            g_strlcpy(out->description, text, sizeof out->description);
    }
    if (!out->serial[0]) {
        const char *base = strrchr(path, '/');
        g_strlcpy(out->serial, base ? base + 1 : path, sizeof out->serial);
    }
    if (!out->description[0])
        snprintf(out->description, sizeof out->description, "Serial port");
    out->locId = static_cast<FT_DWORD>(p);
}

FT_STATUS version(FT_DWORD *v)
{
    *v = 0x00010000;
    return FT_OK;
}

// A path counts as present when stat succeeds; nothing is opened. With paths A,B,C and B gone, the
// count is 2 and listedPath holds {0,2}.
FT_STATUS list(FT_DWORD *count)
{
    listedCount = 0;
    for (int p = 0; p < pathCount; p++) {
        struct stat st;
        if (stat(paths[p], &st) == 0)
            listedPath[listedCount++] = p;
    }
    *count = listedCount;
    return FT_OK;
}

FT_STATUS info(FT_DWORD index, CableInfo *out)
{
    if (index >= listedCount)
        return FT_DEVICE_NOT_FOUND;
    describe(listedPath[index], out);
    return FT_OK;
}

void refuseHeld(const char *path)
{
    char text[320];
    g_snprintf(text, sizeof text, "Serial port %s is held by another program; close it there first.",
               path);
    g_printf("%s\n", text);
    platform_cableSetRefusal(text);
}

// Recomputes each path's serial and opens the first path that matches, so of two ports with the
// same sysfs serial only the first can be opened. No match gives FT_DEVICE_NOT_FOUND.
FT_STATUS open(const char *serial, FT_HANDLE *handle)
{
    for (int p = 0; p < pathCount; p++) {
        CableInfo ci;
        describe(p, &ci);
        if (strcmp(ci.serial, serial) != 0)
            continue;
        int fd = ::open(paths[p], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // EBUSY is what a non-root open gets on a port another process holds with TIOCEXCL;
            // the text is also kept for platform_cableRefusal.
            if (errno == EBUSY)
                refuseHeld(paths[p]);
            return FT_DEVICE_NOT_OPENED;
        }
        // Two programs writing to one RS-485 bus garble each other's frames. TIOCEXCL keeps
        // out later opens except by root; the lock also stops root and tells us when
        // someone was there first.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                refuseHeld(paths[p]);
            ::close(fd);
            return FT_DEVICE_NOT_OPENED;
        }
        if (ioctl(fd, TIOCEXCL) != 0) {
            ::close(fd);
            return FT_DEVICE_NOT_OPENED;
        }
        // When tcgetattr fails, the port keeps its current settings and open still succeeds. The
        // result of tcsetattr is not checked. Defaults: raw, 8 data bits, two stop bits, no
        // parity, no hardware or software flow control, modem lines ignored.
        struct termios tio;
        if (tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            tio.c_cflag &= ~(PARENB | CSIZE | CRTSCTS);
            tio.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
            tio.c_iflag &= ~(IXON | IXOFF | IXANY);
            tio.c_cc[VMIN] = 0;
            tio.c_cc[VTIME] = 0;
            tcsetattr(fd, TCSANOW, &tio);
        }
        TtyCable *c = &cables[p];
        c->fd = fd;
        snprintf(c->path, sizeof c->path, "%s", paths[p]);
        *handle = c;
        return FT_OK;
    }
    return FT_DEVICE_NOT_FOUND;
}

// The handle is cast without a check, so each function below needs one that open returned.
TtyCable *cable(FT_HANDLE h)
{
    return static_cast<TtyCable *>(h);
}

FT_STATUS reset(FT_HANDLE h)
{
    tcflush(cable(h)->fd, TCIOFLUSH);
    return FT_OK;
}

FT_STATUS timeouts(FT_HANDLE, FT_DWORD, FT_DWORD)
{
    return FT_OK; // reads never block (VMIN 0, VTIME 0, O_NONBLOCK)
}

// Any nonzero result of tty_setSpeed becomes FT_IO_ERROR.
FT_STATUS baud(FT_HANDLE h, FT_DWORD rate)
{
    return tty_setSpeed(cable(h)->fd, rate) == 0 ? FT_OK : FT_IO_ERROR;
}

// Bits other than 7 give 8, stopBits other than 2 give one stop bit, parity 1 is odd, parity 2 is
// even and any other value is none. The old flags are cleared first, so nothing carries over from
// the last setting.
FT_STATUS chars(FT_HANDLE h, uint8_t bits, uint8_t stopBits, uint8_t parity)
{
    struct termios tio;
    int fd = cable(h)->fd;
    if (tcgetattr(fd, &tio) != 0)
        return FT_IO_ERROR;
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
    tio.c_cflag |= bits == 7 ? CS7 : CS8;
    if (stopBits == 2)
        tio.c_cflag |= CSTOPB;
    if (parity == 1)
        tio.c_cflag |= PARENB | PARODD;
    else if (parity == 2)
        tio.c_cflag |= PARENB;
    return tcsetattr(fd, TCSANOW, &tio) == 0 ? FT_OK : FT_IO_ERROR;
}

// Only ttyUSB ports have the usb-serial latency_timer attribute, and other ports succeed at once.
// A failed write still returns FT_OK. latencyWarned is never cleared, so the message appears once
// per process.
FT_STATUS latency(FT_HANDLE h, uint8_t ms)
{
    const char *usb = usbTtyName(cable(h)->path);
    if (!usb)
        return FT_OK;
    char file[512];
    snprintf(file, sizeof file, "/sys/bus/usb-serial/devices/%s/latency_timer", usb);
    FILE *f = fopen(file, "w");
    if (!f || fprintf(f, "%u\n", ms) < 0 || fclose(f) != 0) {
        if (!latencyWarned)
            printf("Can't set the latency timer of %s (%s); received bytes may come late.\n", usb,
                   strerror(errno));
        latencyWarned = true;
        return FT_OK;
    }
    return FT_OK;
}

// Loops until every byte is taken. On EAGAIN, EINTR or zero written it waits up to 10 ms for room.
// stalls counts the polls that timed out or failed over the whole call and is not reset by
// progress, so the 101st such poll ends it. Any other error ends it at once. written gets the
// partial count.
FT_STATUS write(FT_HANDLE h, const void *bytes, FT_DWORD count, FT_DWORD *written)
{
    int fd = cable(h)->fd;
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    FT_DWORD done = 0;
    int stalls = 0;
    while (done < count) {
        ssize_t n = ::write(fd, p + done, count - done);
        if (n > 0) {
            done += static_cast<FT_DWORD>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        // A full queue: wait for room, but never forever.
        struct pollfd pfd = {fd, POLLOUT, 0};
        if (poll(&pfd, 1, 10) <= 0 && ++stalls > 100)
            break;
    }
    if (written)
        *written = done;
    return done == count ? FT_OK : FT_IO_ERROR;
}

// Fails when the device node at the path has disappeared, even though fd is still open. FIONREAD
// must succeed. A failed TIOCOUTQ only reports nothing queued to send.
FT_STATUS status(FT_HANDLE h, FT_DWORD *rx, FT_DWORD *tx, FT_DWORD *events)
{
    TtyCable *c = cable(h);
    int inQueue = 0, outQueue = 0;
    struct stat st;
    if (stat(c->path, &st) != 0)
        return FT_IO_ERROR;
    if (ioctl(c->fd, FIONREAD, &inQueue) != 0)
        return FT_IO_ERROR;
    if (ioctl(c->fd, TIOCOUTQ, &outQueue) != 0)
        outQueue = 0;
    if (rx) *rx = static_cast<FT_DWORD>(inQueue);
    if (tx) *tx = static_cast<FT_DWORD>(outQueue);
    if (events) *events = 0;
    return FT_OK;
}

// Unlike write, got must not be null. EAGAIN and EINTR mean nothing is queued: FT_OK with 0 bytes.
FT_STATUS read(FT_HANDLE h, void *bytes, FT_DWORD count, FT_DWORD *got)
{
    ssize_t n = ::read(cable(h)->fd, bytes, count);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            *got = 0;
            return FT_OK;
        }
        *got = 0;
        return FT_IO_ERROR;
    }
    *got = static_cast<FT_DWORD>(n);
    return FT_OK;
}

// fd -1 marks the slot closed, so a second close just returns FT_OK.
FT_STATUS close(FT_HANDLE h)
{
    TtyCable *c = cable(h);
    if (c->fd >= 0) {
        // The flag can outlive our close (a pty's lives as long as its master).
        ioctl(c->fd, TIOCNXCL);
        flock(c->fd, LOCK_UN);
        ::close(c->fd);
    }
    c->fd = -1;
    return FT_OK;
}

// There is no setBreak, so the break is cable_emulatedBreak.
const CableBackend backend = {
    .name = "tty",
    .libraryVersion = version,
    .list = list,
    .info = info,
    .open = open,
    .reset = reset,
    .setTimeouts = timeouts,
    .setBaudRate = baud,
    .setDataCharacteristics = chars,
    .setLatencyTimer = latency,
    .write = write,
    .status = status,
    .read = read,
    .close = close,
    .kernelDriver = true,
};

} // namespace

// Replaces any earlier set of paths. An empty element (a leading comma or ",,") or an overlong one
// is refused. A trailing comma is accepted: "a,b," gives two paths. With nine paths the loop stops
// after eight with p still on the ninth, so the nonzero *p refuses the whole argument.
const CableBackend *tty_backend(const char *arg)
{
    if (!arg || !arg[0])
        return nullptr;
    pathCount = 0;
    const char *p = arg;
    while (*p && pathCount < MAX_PATHS) {
        size_t len = strcspn(p, ",");
        if (len == 0 || len >= PATH_SIZE) {
            fprintf(stderr, "TORVANE_CABLE=tty: needs serial port paths separated by commas\n");
            return nullptr;
        }
        memcpy(paths[pathCount], p, len);
        paths[pathCount][len] = 0;
        pathCount++;
        p += len;
        if (*p == ',')
            p++;
    }
    if (*p) {
        fprintf(stderr, "TORVANE_CABLE=tty: at most %d serial ports\n", MAX_PATHS);
        return nullptr;
    }
    return &backend;
}
