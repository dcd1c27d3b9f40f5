// Real FTDI cables over libftdi1, without the vendor's library and without root: the
// default backend. Each interface of a multi-channel chip is its own cable, named as the
// vendor library names it (serial number and description with the channel letter). This
// file opens, reads and writes a cable; platform/ftdi_list.cpp lists them and follows
// hot-plug.
#include "platform/backend_ftdi.h"

#include <cstdio>
#include <cstring>
#include <glib/gprintf.h>
#include <libusb.h>

#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "platform/ftdi_list.h"
#include "platform/ftdi_seam.h"
#include "platform/safe_text.h"
#include "platform/tty_holder.h"

namespace {

enum {
    READS_IN_FLIGHT = 8,  // bulk reads kept waiting on the chip
    READ_SIZE = 512,      // bytes of one read: whole USB packets of 64 or 512 bytes
    RING_SIZE = 16384,    // received bytes waiting for the cable link
    READ_FAILURES_GONE = 50, // failed reads in a row that count as a lost cable
};

// Every USB packet from the chip starts with its modem and line status bytes.
constexpr int STATUS_BYTES = 2;
constexpr int DEFAULT_PACKET_SIZE = 64;
// Line status, second status byte: the chip's receive buffer overflowed.
constexpr unsigned char LINE_OVERRUN = 0x02;
// Modem status as libftdi reports it (line status in the high byte): transmitter (holding
// register and shift register) empty.
constexpr unsigned short MODEM_TEMT = 0x4000;
// A baud switch waits at most this long for the transmitter to empty: the break byte takes
// 1.15 ms at 9600 baud, and a frame has already drained before the next break.
constexpr int64_t TEMT_WAIT_LIMIT_NS = 50000000;
constexpr int32_t TEMT_POLL_US = 50;
// How long a close waits for its cancelled reads to come back.
constexpr int CANCEL_WAIT_US = 10000;
constexpr int CANCEL_WAIT_ROUNDS = 20;
// Writes go through libftdi's synchronous bulk transfer, accepted only as fast as the line
// drains the chip's FIFO (44 us a byte): a long frame needs this floor whatever shorter
// timeout is asked for. Reads are asynchronous and have no timeout.
constexpr int WRITE_TIMEOUT_MIN_MS = 500;
constexpr int READ_TIMEOUT_MS = 50; // only libftdi's own synchronous calls use it

// libftdi's results the backend tells apart.
constexpr int FTDI_NO_USB_DEVICE = -666;   // a context without a USB device
constexpr int FTDI_OPEN_NOT_FOUND = -3;    // ftdi_usb_open_desc: no such device

// One asynchronous read and the buffer it fills.
struct InRead {
    FtdiRead *read;
    bool pending;
    unsigned char buf[READ_SIZE];
};

struct OpenCable {
    ftdi_context *ctx;
    FtdiUsbIds ids;
    char serial[FT_SERIAL_SIZE];
    uint8_t ring[RING_SIZE];
    size_t head; // index of the oldest byte
    size_t fill;
    InRead reads[READS_IN_FLIGHT];
    int packetSize;
    int failedReads; // in a row
    bool gone;       // the chip has left the bus
    bool closing;    // cancelled reads are not submitted again
    bool txBusy;     // bytes were written that the chip may not have sent yet
};

const FtdiSeam *seam = nullptr;
OpenCable opened;
FtdiBusCounts counts;

const FtdiSeam *lib()
{
    return ftdiusb_lib();
}

void ringClear()
{
    opened.head = opened.fill = 0;
}

size_t ringRoom()
{
    return RING_SIZE - opened.fill;
}

void ringPut(const uint8_t *bytes, size_t count)
{
    // Reads are only submitted while the ring has room for all of them: nothing is cut here.
    for (size_t i = 0; i < count && opened.fill < RING_SIZE; i++)
        opened.ring[(opened.head + opened.fill++) % RING_SIZE] = bytes[i];
}

size_t ringTake(uint8_t *out, size_t count)
{
    size_t n = count < opened.fill ? count : opened.fill;
    for (size_t i = 0; i < n; i++)
        out[i] = opened.ring[(opened.head + i) % RING_SIZE];
    opened.head = (opened.head + n) % RING_SIZE;
    opened.fill -= n;
    return n;
}

bool cableGone(int rc)
{
    return rc == LIBUSB_ERROR_NO_DEVICE || rc == LIBUSB_ERROR_IO || rc == FTDI_NO_USB_DEVICE;
}

int pendingReads()
{
    int n = 0;
    for (const InRead &r : opened.reads)
        n += r.pending ? 1 : 0;
    return n;
}

// Payload of the USB packets of one read, the two status bytes of each packet dropped.
void takePackets(const unsigned char *bytes, int length)
{
    for (int at = 0; at < length; at += opened.packetSize) {
        int n = length - at < opened.packetSize ? length - at : opened.packetSize;
        if (n < STATUS_BYTES)
            break;
        if (bytes[at + 1] & LINE_OVERRUN)
            counts.overruns++;
        ringPut(bytes + at + STATUS_BYTES, static_cast<size_t>(n - STATUS_BYTES));
    }
}

// Submits idle reads while the ring can take what every pending read may bring: when the
// cable link falls behind, bytes wait in the chip instead of being dropped here.
void keepReading()
{
    if (!opened.ctx || opened.gone || opened.closing)
        return;
    for (InRead &r : opened.reads) {
        if (r.pending || !r.read)
            continue;
        if (ringRoom() < static_cast<size_t>(pendingReads() + 1) * READ_SIZE)
            return;
        counts.readSubmits++;
        int rc = lib()->readSubmit(r.read);
        if (rc == LIBUSB_ERROR_NO_DEVICE) {
            opened.gone = true;
            return;
        }
        if (rc < 0) {
            opened.failedReads++;
            return; // tried again on the next pass
        }
        r.pending = true;
    }
}

void readEnded(void *user, FtdiReadEnd end, const unsigned char *bytes, int length)
{
    InRead *r = static_cast<InRead *>(user);
    r->pending = false;
    switch (end) {
    case FTDI_READ_DONE:
        opened.failedReads = 0;
        takePackets(bytes, length);
        keepReading();
        break;
    case FTDI_READ_GONE:
        opened.gone = true;
        break;
    case FTDI_READ_FAILED:
        // Not submitted again from here, so a failing endpoint cannot spin; the next pass does.
        opened.failedReads++;
        break;
    case FTDI_READ_CANCELLED:
        break;
    }
}

// Completes the reads that have ended, without waiting, and keeps the others in flight.
// False when the cable has left the bus.
bool service()
{
    if (opened.gone)
        return false;
    if (lib()->handleEvents(opened.ctx, 0) == LIBUSB_ERROR_NO_DEVICE)
        opened.gone = true;
    keepReading();
    if (opened.failedReads >= READ_FAILURES_GONE)
        opened.gone = true;
    return !opened.gone;
}

// The chip's modem status, asked once more when the first query fails without the cable
// being gone. False when both fail.
bool modemStatus(unsigned short *modem)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        counts.controls++;
        int rc = lib()->pollModemStatus(opened.ctx, modem);
        if (rc >= 0)
            return true;
        if (cableGone(rc)) {
            opened.gone = true;
            return false;
        }
    }
    return false;
}

// Waits (bounded) until the chip has sent every byte: a new baud rate applies at once, also to
// bytes still in its FIFO. False when the status query fails.
bool waitTransmitterEmpty()
{
    const int64_t start = platform_nowNs();
    while (opened.txBusy) {
        unsigned short modem = 0;
        if (!modemStatus(&modem))
            return false;
        if (modem & MODEM_TEMT)
            opened.txBusy = false;
        else if (platform_nowNs() - start >= TEMT_WAIT_LIMIT_NS)
            return true;
        else
            platform_busyWaitUs(TEMT_POLL_US);
    }
    return true;
}

bool startReads(ftdi_context *ctx)
{
    opened.packetSize = ctx->max_packet_size > STATUS_BYTES ? static_cast<int>(ctx->max_packet_size)
                                                            : DEFAULT_PACKET_SIZE;
    for (InRead &r : opened.reads) {
        r.read = lib()->readAlloc(ctx, r.buf, READ_SIZE, readEnded, &r);
        if (!r.read)
            return false;
    }
    keepReading();
    return true;
}

// Cancels the reads in flight and waits (bounded) until each has come back, so none is
// freed while libusb still owns it.
void stopReads()
{
    opened.closing = true;
    for (InRead &r : opened.reads)
        if (r.pending && lib()->readCancel(r.read) < 0 && opened.gone)
            r.pending = false; // the device is gone and the read with it
    for (int round = 0; round < CANCEL_WAIT_ROUNDS && pendingReads() > 0; round++)
        lib()->handleEvents(opened.ctx, CANCEL_WAIT_US);
    for (InRead &r : opened.reads) {
        if (r.read && !r.pending)
            lib()->readFree(r.read);
        else if (r.read) {
            char safe[safetext_size(FT_SERIAL_SIZE)];
            g_printf("libftdi: a read of %s did not come back; it is left to the library.\n",
                     safetext_str(safe, sizeof safe, opened.serial));
        }
        r.read = nullptr;
        r.pending = false;
    }
}

void release()
{
    if (!opened.ctx)
        return;
    if (opened.gone)
        ftdilist_cableLeft(opened.ids);
    stopReads();
    lib()->close(opened.ctx); // releases the interface: the kernel driver is attached again
    lib()->freeContext(opened.ctx);
    memset(&opened, 0, sizeof opened);
}

// libftdi takes the chip's interface from the kernel's serial driver: a program that has
// its /dev/ttyUSBn open (a console cable, a UPS) would be cut off and sent our breaks.
// True, after one line saying who holds it, when that is so.
bool heldElsewhere(const FtdiCable &c)
{
    char tty[64], command[64];
    const int interfaceNumber = c.iface ? c.iface - INTERFACE_A : 0;
    if (!ttyholder_ttyOf(c.ids.bus, c.ids.address, interfaceNumber, tty, sizeof tty))
        return false;
    const int pid = ttyholder_holder(tty, command, sizeof command);
    if (!pid)
        return false;
    char safeSerial[safetext_size(FT_SERIAL_SIZE)], safeCommand[safetext_size(sizeof command)];
    char text[320];
    g_snprintf(text, sizeof text,
               "Cable %s is serial port /dev/%s, open in %s (pid %d); close it there first.",
               safetext_str(safeSerial, sizeof safeSerial, c.serial),
               tty, safetext_str(safeCommand, sizeof safeCommand, command), pid);
    g_printf("%s\n", text);
    platform_cableSetRefusal(text);
    return true;
}

ftdi_context *ctxOf(FT_HANDLE h)
{
    return h == &opened ? opened.ctx : nullptr;
}

FT_STATUS version(FT_DWORD *v)
{
    ftdi_version_info info = lib()->libraryVersion();
    *v = (static_cast<FT_DWORD>(info.major & 0xFF) << 16) |
         (static_cast<FT_DWORD>(info.minor & 0xFF) << 8) | static_cast<FT_DWORD>(info.micro & 0xFF);
    return FT_OK;
}

FT_STATUS info(FT_DWORD index, CableInfo *out)
{
    return ftdilist_info(index, out, opened.ctx ? opened.serial : nullptr);
}

FT_STATUS open(const char *serial, FT_HANDLE *handle)
{
    if (opened.ctx)
        return FT_DEVICE_NOT_OPENED; // one cable at a time
    const FtdiCable *c = ftdilist_find(serial);
    if (!c) {
        FT_DWORD n = 0;
        ftdilist_list(&n);
        c = ftdilist_find(serial);
    }
    if (!c)
        return FT_DEVICE_NOT_FOUND;
    if (heldElsewhere(*c))
        return FT_DEVICE_NOT_OPENED;
    ftdi_context *ctx = lib()->newContext();
    if (!ctx)
        return FT_OTHER_ERROR;
    if (c->iface)
        lib()->setInterface(ctx, static_cast<ftdi_interface>(c->iface));
    // Give the kernel's serial driver back on close, so /dev/ttyUSBn returns for others.
    lib()->setDetachMode(ctx, AUTO_DETACH_REATACH_SIO_MODULE);
    int rc = lib()->openDesc(ctx, c->ids.vendor, c->ids.product, nullptr, c->usbSerial);
    if (rc < 0) {
        char text[320];
        char safe[safetext_size(FT_SERIAL_SIZE)];
        g_snprintf(text, sizeof text, "libftdi can't open %s: %s",
                   safetext_str(safe, sizeof safe, serial), ctx->error_str ? ctx->error_str : "?");
        g_printf("%s\n", text);
        platform_cableSetRefusal(text);
        lib()->freeContext(ctx);
        return rc == FTDI_OPEN_NOT_FOUND ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED;
    }
    opened.ctx = ctx;
    opened.ids = c->ids;
    g_strlcpy(opened.serial, serial, sizeof opened.serial);
    ringClear();
    if (!startReads(ctx)) {
        char safe[safetext_size(FT_SERIAL_SIZE)];
        g_printf("libftdi can't read from %s: out of memory\n", safetext_str(safe, sizeof safe, serial));
        release();
        return FT_OTHER_ERROR;
    }
    *handle = &opened;
    return FT_OK;
}

FT_STATUS reset(FT_HANDLE h)
{
    ftdi_context *ctx = ctxOf(h);
    if (!ctx)
        return FT_INVALID_HANDLE;
    counts.controls += 2;
    int rc = lib()->reset(ctx);
    int flushed = lib()->tcioflush(ctx);
    service(); // what was read before the flush goes with it
    ringClear();
    opened.txBusy = false;
    return rc < 0 || flushed < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS timeouts(FT_HANDLE h, FT_DWORD, FT_DWORD writeMs)
{
    ftdi_context *ctx = ctxOf(h);
    if (!ctx)
        return FT_INVALID_HANDLE;
    int w = writeMs < WRITE_TIMEOUT_MIN_MS ? WRITE_TIMEOUT_MIN_MS : static_cast<int>(writeMs);
    lib()->setTimeouts(ctx, READ_TIMEOUT_MS, w);
    return FT_OK;
}

FT_STATUS baud(FT_HANDLE h, FT_DWORD rate)
{
    ftdi_context *ctx = ctxOf(h);
    if (!ctx)
        return FT_INVALID_HANDLE;
    if (!waitTransmitterEmpty())
        return FT_IO_ERROR;
    counts.controls++;
    return lib()->setBaudrate(ctx, static_cast<int>(rate)) < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS chars(FT_HANDLE h, uint8_t bits, uint8_t stopBits, uint8_t parity)
{
    ftdi_context *ctx = ctxOf(h);
    if (!ctx)
        return FT_INVALID_HANDLE;
    if ((bits != 7 && bits != 8) || parity > SPACE)
        return FT_INVALID_PARAMETER;
    counts.controls++;
    int rc = lib()->setLineProperty(ctx, bits == 7 ? BITS_7 : BITS_8,
                                    stopBits == 2 ? STOP_BIT_2 : STOP_BIT_1,
                                    static_cast<ftdi_parity_type>(parity));
    return rc < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS latency(FT_HANDLE h, uint8_t ms)
{
    ftdi_context *ctx = ctxOf(h);
    if (!ctx)
        return FT_INVALID_HANDLE;
    counts.controls++;
    return lib()->setLatencyTimer(ctx, ms) < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS write(FT_HANDLE h, const void *bytes, FT_DWORD count, FT_DWORD *written)
{
    ftdi_context *ctx = ctxOf(h);
    if (written)
        *written = 0;
    if (!ctx)
        return FT_INVALID_HANDLE;
    counts.bulkWrites++;
    opened.txBusy = true;
    int rc = lib()->writeData(ctx, static_cast<const unsigned char *>(bytes),
                              static_cast<int>(count));
    if (rc < 0) {
        if (cableGone(rc))
            opened.gone = true;
        return FT_IO_ERROR;
    }
    if (written)
        *written = static_cast<FT_DWORD>(rc);
    return static_cast<FT_DWORD>(rc) == count ? FT_OK : FT_IO_ERROR;
}

// libftdi keeps no receive count: the status completes the reads that have ended and
// reports what waits in the ring. The transmit count is 1 while the chip may still have bits
// to send; the chip is asked only after a write, so an idle status costs nothing on the bus.
FT_STATUS status(FT_HANDLE h, FT_DWORD *rx, FT_DWORD *tx, FT_DWORD *events)
{
    ftdi_context *ctx = ctxOf(h);
    if (!ctx)
        return FT_INVALID_HANDLE;
    if (!service())
        return FT_IO_ERROR;
    if (opened.txBusy) {
        unsigned short modem = 0;
        if (!modemStatus(&modem))
            return FT_IO_ERROR;
        if (modem & MODEM_TEMT)
            opened.txBusy = false;
    }
    if (rx) *rx = static_cast<FT_DWORD>(opened.fill);
    if (tx) *tx = opened.txBusy ? 1 : 0;
    if (events) *events = 0;
    return FT_OK;
}

// Never waits for bytes: what has arrived is in the ring, or comes with a read that has ended.
FT_STATUS read(FT_HANDLE h, void *bytes, FT_DWORD count, FT_DWORD *got)
{
    ftdi_context *ctx = ctxOf(h);
    if (got)
        *got = 0;
    if (!ctx)
        return FT_INVALID_HANDLE;
    if (opened.fill < count)
        service();
    size_t n = ringTake(static_cast<uint8_t *>(bytes), count);
    keepReading(); // the room just made lets the reads that waited for it go
    if (got)
        *got = static_cast<FT_DWORD>(n);
    return n == 0 && opened.gone ? FT_IO_ERROR : FT_OK;
}

FT_STATUS close(FT_HANDLE h)
{
    if (!ctxOf(h))
        return FT_INVALID_HANDLE;
    release();
    return FT_OK;
}

const CableBackend backend = {
    .name = "ftdi",
    .libraryVersion = version,
    .list = ftdilist_list,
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
};

} // namespace

const FtdiSeam *ftdiusb_lib()
{
    if (!seam)
        seam = ftdiusb_libftdiSeam();
    return seam;
}

const CableBackend *ftdi_backend(const char *)
{
    return &backend;
}

void ftdiusb_useSeam(const FtdiSeam *s)
{
    seam = s;
}

FtdiBusCounts ftdiusb_busCounts()
{
    FtdiBusCounts c = counts;
    c.stringReads = ftdilist_stringReads();
    return c;
}

void ftdiusb_reset()
{
    release();
    memset(&opened, 0, sizeof opened);
    ftdilist_reset();
    counts = FtdiBusCounts{};
}
