// Real FTDI cables over libftdi1, without the vendor's library and without root: the
// default backend. Each interface of a multi-channel chip is its own cable, named as the
// vendor library names it (serial number and description with the channel letter).
#include "platform/backend_ftdi.h"

#include <cstdio>
#include <cstring>
#include <glib/gprintf.h>
#include <libusb.h>

#include "app/timer.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "platform/ftdi_seam.h"

namespace {

enum {
    MAX_DEVICES = 32,   // USB devices remembered between listings
    MAX_CABLES = 50,    // as many as the cable link handles
    STRING_SIZE = 128,  // USB string descriptors as read
    RING_SIZE = 4096,   // received bytes waiting for the cable link
    PUMP_MAX = 1024,    // bytes taken from the chip per status query
};

constexpr int FTDI_VENDOR = 0x0403;
// Modem status, second byte: transmitter (holding register and shift register) empty.
constexpr unsigned short MODEM_TEMT = 0x4000;
// A baud switch waits at most this long for the transmitter to empty: the break byte takes
// 1.15 ms at 9600 baud, and a frame has already drained before the next break.
constexpr int64_t TEMT_WAIT_LIMIT_NS = 50000000;
constexpr int32_t TEMT_POLL_US = 50;
// libftdi's timeouts bound whole USB transfers, and a transfer that times out loses what it
// had received. The chip answers a read within its latency timer, but a write of a long frame
// is only accepted as fast as the line drains the chip's FIFO (44 us a byte), so these floors
// apply whatever shorter timeout is asked for.
constexpr int READ_TIMEOUT_MIN_MS = 50;
constexpr int WRITE_TIMEOUT_MIN_MS = 500;
// libftdi's code for a context without a USB device.
constexpr int FTDI_NO_USB_DEVICE = -666;

// One USB device seen on the bus. Its strings are read once, while it stays at the same
// bus address (an address is only reused after it was unplugged).
struct UsbDevice {
    FtdiUsbIds ids;
    char serial[STRING_SIZE];
    char description[STRING_SIZE];
    bool stringsRead;
    bool reported; // a failure to read its strings was reported on the console
};

// One cable of the last listing: one interface of a USB device.
struct Cable {
    FtdiUsbIds ids;
    int iface; // 0 on a single-channel chip, else INTERFACE_A..INTERFACE_D
    char usbSerial[STRING_SIZE];
    char serial[FT_SERIAL_SIZE];
    char description[FT_DESCRIPTION_SIZE];
};

struct OpenCable {
    ftdi_context *ctx;
    char serial[FT_SERIAL_SIZE];
    uint8_t ring[RING_SIZE];
    size_t head; // index of the oldest byte
    size_t fill;
};

const FtdiSeam *seam = nullptr;
ftdi_context *lister = nullptr; // only ever used to list devices and read their strings
bool listerReported = false;
UsbDevice devices[MAX_DEVICES];
int deviceCount = 0;
Cable cables[MAX_CABLES];
FT_DWORD cableCount = 0;
OpenCable opened;
uint8_t pumpBuffer[PUMP_MAX];

const FtdiSeam *lib()
{
    if (!seam)
        seam = ftdiusb_libftdiSeam();
    return seam;
}

int channelCount(int product)
{
    switch (product) {
    case 0x6010: return 2; // FT2232C/D/H
    case 0x6011: return 4; // FT4232H
    default: return 1;
    }
}

// libftdi's chip type as far as the product id tells it; printed, never interpreted.
FT_DWORD chipType(int product)
{
    switch (product) {
    case 0x6010: return TYPE_2232H;
    case 0x6011: return TYPE_4232H;
    case 0x6014: return TYPE_232H;
    case 0x6015: return TYPE_230X;
    default: return TYPE_R;
    }
}

bool sameDevice(const FtdiUsbIds &a, const FtdiUsbIds &b)
{
    return a.vendor == b.vendor && a.product == b.product && a.bus == b.bus &&
           a.address == b.address;
}

void readStrings(libusb_device *dev, UsbDevice *d)
{
    d->serial[0] = d->description[0] = 0;
    int rc = lib()->getStrings(lister, dev, nullptr, 0, d->description, STRING_SIZE, d->serial,
                               STRING_SIZE);
    if (rc == -8 || rc == -9) {
        // A chip without a product or serial string: keep whichever one it has.
        d->serial[0] = d->description[0] = 0;
        lib()->getStrings(lister, dev, nullptr, 0, d->description, STRING_SIZE, nullptr, 0);
        lib()->getStrings(lister, dev, nullptr, 0, nullptr, 0, d->serial, STRING_SIZE);
        rc = 0;
    }
    d->serial[STRING_SIZE - 1] = d->description[STRING_SIZE - 1] = 0;
    if (rc == 0) {
        d->stringsRead = true;
        return;
    }
    if (d->reported)
        return;
    d->reported = true;
    if (rc == -4)
        g_printf("No permission to use the FTDI cable %04x:%04x on USB bus %03d device %03d: "
                 "install the udev rule 60-torvane.rules (see man torvane) and plug the cable "
                 "in again.\n",
                 d->ids.vendor, d->ids.product, d->ids.bus, d->ids.address);
    else
        g_printf("Can't read the FTDI cable %04x:%04x on USB bus %03d device %03d (%d).\n",
                 d->ids.vendor, d->ids.product, d->ids.bus, d->ids.address, rc);
}

// The remembered device at that bus address, added when new; null when the table is full.
UsbDevice *remember(const FtdiUsbIds &ids, bool *seen)
{
    for (int i = 0; i < deviceCount; i++)
        if (sameDevice(devices[i].ids, ids)) {
            seen[i] = true;
            return &devices[i];
        }
    if (deviceCount == MAX_DEVICES)
        return nullptr;
    UsbDevice *d = &devices[deviceCount];
    memset(d, 0, sizeof *d);
    d->ids = ids;
    seen[deviceCount++] = true;
    return d;
}

// Forgets the devices that were not in this listing.
void forgetUnseen(const bool *seen)
{
    int kept = 0;
    for (int i = 0; i < deviceCount; i++)
        if (seen[i])
            devices[kept++] = devices[i];
    deviceCount = kept;
}

void addCables(const UsbDevice &d)
{
    int channels = channelCount(d.ids.product);
    for (int c = 0; c < channels && cableCount < MAX_CABLES; c++) {
        Cable *cable = &cables[cableCount++];
        cable->ids = d.ids;
        cable->iface = channels > 1 ? INTERFACE_A + c : 0;
        g_strlcpy(cable->usbSerial, d.serial, sizeof cable->usbSerial);
        if (channels == 1) {
            g_strlcpy(cable->serial, d.serial, sizeof cable->serial);
            g_strlcpy(cable->description, d.description, sizeof cable->description);
            continue;
        }
        // The channel letter must survive a long serial number or description.
        const char letter = static_cast<char>('A' + c);
        snprintf(cable->serial, sizeof cable->serial, "%.*s%c",
                 static_cast<int>(sizeof cable->serial) - 2, d.serial, letter);
        snprintf(cable->description, sizeof cable->description, "%.*s %c",
                 static_cast<int>(sizeof cable->description) - 3, d.description, letter);
    }
}

const Cable *findCable(const char *serial)
{
    for (FT_DWORD i = 0; i < cableCount; i++)
        if (strcmp(cables[i].serial, serial) == 0)
            return &cables[i];
    return nullptr;
}

void ringClear()
{
    opened.head = opened.fill = 0;
}

void ringPut(const uint8_t *bytes, size_t count)
{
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

// Moves what the chip has received into the ring; false when the cable is gone.
bool pump()
{
    size_t room = RING_SIZE - opened.fill;
    if (room == 0)
        return true;
    int want = room < size_t{PUMP_MAX} ? static_cast<int>(room) : int{PUMP_MAX};
    int got = lib()->readData(opened.ctx, pumpBuffer, want);
    if (got < 0)
        return !cableGone(got); // a timeout or overflow is not a pulled cable
    if (got > want)
        got = want;
    ringPut(pumpBuffer, static_cast<size_t>(got));
    return true;
}

// Waits (bounded) until the chip has sent every byte: a new baud rate applies at once, also to
// bytes still in its FIFO. False when the status query fails.
bool waitTransmitterEmpty()
{
    const int64_t start = platform_nowNs();
    for (;;) {
        unsigned short modem = 0;
        if (lib()->pollModemStatus(opened.ctx, &modem) < 0)
            return false;
        if (modem & MODEM_TEMT)
            return true;
        if (platform_nowNs() - start >= TEMT_WAIT_LIMIT_NS)
            return true;
        wait_us(TEMT_POLL_US);
    }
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

FT_STATUS list(FT_DWORD *count)
{
    cableCount = 0;
    *count = 0;
    if (!lister)
        lister = lib()->newContext();
    if (!lister) {
        if (!listerReported)
            g_printf("libftdi can't reach the USB bus: no FTDI cable can be listed.\n");
        listerReported = true;
        return FT_OK;
    }
    ftdi_device_list *found = nullptr;
    // Vendor and product 0: every FTDI serial chip (0403:6001, 6010, 6011, 6014, 6015).
    int n = lib()->findAll(lister, &found, 0, 0);
    if (n < 0) {
        lib()->listFree(&found);
        return FT_IO_ERROR;
    }
    bool seen[MAX_DEVICES] = {};
    for (ftdi_device_list *e = found; e; e = e->next) {
        FtdiUsbIds ids;
        if (lib()->usbIds(e->dev, &ids) != 0 || ids.vendor != FTDI_VENDOR)
            continue;
        UsbDevice *d = remember(ids, seen);
        if (!d)
            continue;
        if (!d->stringsRead)
            readStrings(e->dev, d);
        if (d->stringsRead)
            addCables(*d);
    }
    lib()->listFree(&found);
    forgetUnseen(seen);
    *count = cableCount;
    return FT_OK;
}

FT_STATUS info(FT_DWORD index, CableInfo *out)
{
    if (index >= cableCount)
        return FT_DEVICE_NOT_FOUND;
    const Cable &c = cables[index];
    memset(out, 0, sizeof *out);
    out->flags = opened.ctx && strcmp(opened.serial, c.serial) == 0 ? 1 : 0; // 1: open here
    out->type = chipType(c.ids.product);
    out->id = static_cast<FT_DWORD>(c.ids.vendor) << 16 | static_cast<FT_DWORD>(c.ids.product);
    out->locId = static_cast<FT_DWORD>(c.ids.bus) << 16 | static_cast<FT_DWORD>(c.ids.address) << 4 |
                 static_cast<FT_DWORD>(c.iface);
    g_strlcpy(out->serial, c.serial, sizeof out->serial);
    g_strlcpy(out->description, c.description, sizeof out->description);
    return FT_OK;
}

FT_STATUS open(const char *serial, FT_HANDLE *handle)
{
    if (opened.ctx)
        return FT_DEVICE_NOT_OPENED; // one cable at a time
    const Cable *c = findCable(serial);
    if (!c) {
        FT_DWORD n = 0;
        list(&n);
        c = findCable(serial);
    }
    if (!c)
        return FT_DEVICE_NOT_FOUND;
    ftdi_context *ctx = lib()->newContext();
    if (!ctx)
        return FT_OTHER_ERROR;
    if (c->iface)
        lib()->setInterface(ctx, static_cast<ftdi_interface>(c->iface));
    // Give the kernel's serial driver back on close, so /dev/ttyUSBn returns for others.
    lib()->setDetachMode(ctx, AUTO_DETACH_REATACH_SIO_MODULE);
    int rc = lib()->openDesc(ctx, c->ids.vendor, c->ids.product, nullptr, c->usbSerial);
    if (rc < 0) {
        g_printf("libftdi can't open %s: %s\n", serial, ctx->error_str ? ctx->error_str : "?");
        lib()->freeContext(ctx);
        return rc == -3 ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED;
    }
    opened.ctx = ctx;
    g_strlcpy(opened.serial, serial, sizeof opened.serial);
    ringClear();
    *handle = &opened;
    return FT_OK;
}

FT_STATUS reset(FT_HANDLE h)
{
    ftdi_context *ctx = ctxOf(h);
    if (!ctx)
        return FT_INVALID_HANDLE;
    int rc = lib()->reset(ctx);
    int flushed = lib()->tcioflush(ctx);
    ringClear();
    return rc < 0 || flushed < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS timeouts(FT_HANDLE h, FT_DWORD readMs, FT_DWORD writeMs)
{
    ftdi_context *ctx = ctxOf(h);
    if (!ctx)
        return FT_INVALID_HANDLE;
    int r = readMs < READ_TIMEOUT_MIN_MS ? READ_TIMEOUT_MIN_MS : static_cast<int>(readMs);
    int w = writeMs < WRITE_TIMEOUT_MIN_MS ? WRITE_TIMEOUT_MIN_MS : static_cast<int>(writeMs);
    lib()->setTimeouts(ctx, r, w);
    return FT_OK;
}

FT_STATUS baud(FT_HANDLE h, FT_DWORD rate)
{
    ftdi_context *ctx = ctxOf(h);
    if (!ctx)
        return FT_INVALID_HANDLE;
    if (!waitTransmitterEmpty())
        return FT_IO_ERROR;
    return lib()->setBaudrate(ctx, static_cast<int>(rate)) < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS chars(FT_HANDLE h, uint8_t bits, uint8_t stopBits, uint8_t parity)
{
    ftdi_context *ctx = ctxOf(h);
    if (!ctx)
        return FT_INVALID_HANDLE;
    if ((bits != 7 && bits != 8) || parity > SPACE)
        return FT_INVALID_PARAMETER;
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
    return lib()->setLatencyTimer(ctx, ms) < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS write(FT_HANDLE h, const void *bytes, FT_DWORD count, FT_DWORD *written)
{
    ftdi_context *ctx = ctxOf(h);
    if (written)
        *written = 0;
    if (!ctx)
        return FT_INVALID_HANDLE;
    int rc = lib()->writeData(ctx, static_cast<const unsigned char *>(bytes),
                              static_cast<int>(count));
    if (rc < 0)
        return FT_IO_ERROR;
    if (written)
        *written = static_cast<FT_DWORD>(rc);
    return static_cast<FT_DWORD>(rc) == count ? FT_OK : FT_IO_ERROR;
}

// libftdi keeps no receive count: the status pumps the chip into our ring and reports its
// fill; the transmit count is 1 while the chip still has bits to send.
FT_STATUS status(FT_HANDLE h, FT_DWORD *rx, FT_DWORD *tx, FT_DWORD *events)
{
    ftdi_context *ctx = ctxOf(h);
    if (!ctx)
        return FT_INVALID_HANDLE;
    if (!pump())
        return FT_IO_ERROR;
    unsigned short modem = 0;
    if (lib()->pollModemStatus(ctx, &modem) < 0)
        return FT_IO_ERROR;
    if (rx) *rx = static_cast<FT_DWORD>(opened.fill);
    if (tx) *tx = (modem & MODEM_TEMT) ? 0 : 1;
    if (events) *events = 0;
    return FT_OK;
}

FT_STATUS read(FT_HANDLE h, void *bytes, FT_DWORD count, FT_DWORD *got)
{
    ftdi_context *ctx = ctxOf(h);
    if (got)
        *got = 0;
    if (!ctx)
        return FT_INVALID_HANDLE;
    if (opened.fill < count && !pump())
        return FT_IO_ERROR;
    size_t n = ringTake(static_cast<uint8_t *>(bytes), count);
    if (got)
        *got = static_cast<FT_DWORD>(n);
    return FT_OK;
}

FT_STATUS close(FT_HANDLE h)
{
    ftdi_context *ctx = ctxOf(h);
    if (!ctx)
        return FT_INVALID_HANDLE;
    lib()->close(ctx); // releases the interface: the kernel driver is attached again
    lib()->freeContext(ctx);
    memset(&opened, 0, sizeof opened);
    return FT_OK;
}

const CableBackend backend = {"ftdi", version, list,  info,  open,   reset,  timeouts,
                              baud,   chars,   latency, write, status, read, close};

} // namespace

const CableBackend *ftdi_backend(const char *)
{
    return &backend;
}

void ftdiusb_useSeam(const FtdiSeam *s)
{
    seam = s;
}

void ftdiusb_reset()
{
    if (opened.ctx) {
        lib()->close(opened.ctx);
        lib()->freeContext(opened.ctx);
    }
    memset(&opened, 0, sizeof opened);
    if (lister)
        lib()->freeContext(lister);
    lister = nullptr;
    listerReported = false;
    deviceCount = 0;
    cableCount = 0;
}
