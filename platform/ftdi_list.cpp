#include "platform/ftdi_list.h"

#include <cstdio>
#include <cstring>
#include <glib/gprintf.h>
#include <libusb.h>

#include "platform/counter.h"

namespace {

enum {
    MAX_DEVICES = 32,     // USB devices remembered between listings
    MAX_CABLES = 50,      // as many as the cable link handles
};

constexpr int FTDI_VENDOR = 0x0403;
// Without a device manager announcing plugs, the listing rescans the bus this often.
constexpr int64_t LIST_RESCAN_NS = 1000000000;
// libftdi's results the listing tells apart (ftdi_usb_get_strings2).
constexpr int FTDI_STRINGS_NO_ACCESS = -4; // can't open the device
constexpr int FTDI_STRINGS_NO_PRODUCT = -8;
constexpr int FTDI_STRINGS_NO_SERIAL = -9;

// One USB device seen on the bus. Its strings are read once, while it stays at the same
// bus address (an address is only reused after it was unplugged).
struct UsbDevice {
    FtdiUsbIds ids;
    char serial[FTDILIST_STRING_SIZE];
    char description[FTDILIST_STRING_SIZE];
    bool stringsRead;
    bool reported; // a failure to read its strings was reported on the console
};

ftdi_context *lister = nullptr; // only ever used to list devices and read their strings
int64_t listerMadeNs = 0;
bool listerStale = false;
bool listerFollowsHotplug = false; // asked once, when the listing context is made
bool listerReported = false;
UsbDevice devices[MAX_DEVICES];
int deviceCount = 0;
FtdiCable cables[MAX_CABLES];
FT_DWORD cableCount = 0;
// The open cable that left the bus: still in a listing taken before the kernel removed it.
FtdiUsbIds goneIds;
bool goneKnown = false;
unsigned long stringReads = 0;

const FtdiSeam *lib()
{
    return ftdiusb_lib();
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
    stringReads++;
    int rc = lib()->getStrings(lister, dev, nullptr, 0, d->description, FTDILIST_STRING_SIZE, d->serial,
                               FTDILIST_STRING_SIZE);
    if (rc == FTDI_STRINGS_NO_PRODUCT || rc == FTDI_STRINGS_NO_SERIAL) {
        // A chip without a product or serial string: keep whichever one it has.
        d->serial[0] = d->description[0] = 0;
        stringReads += 2;
        lib()->getStrings(lister, dev, nullptr, 0, d->description, FTDILIST_STRING_SIZE, nullptr, 0);
        lib()->getStrings(lister, dev, nullptr, 0, nullptr, 0, d->serial, FTDILIST_STRING_SIZE);
        rc = 0;
    }
    d->serial[FTDILIST_STRING_SIZE - 1] = d->description[FTDILIST_STRING_SIZE - 1] = 0;
    if (rc == 0) {
        d->stringsRead = true;
        return;
    }
    if (d->reported)
        return;
    d->reported = true;
    if (rc == FTDI_STRINGS_NO_ACCESS)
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
        FtdiCable *cable = &cables[cableCount++];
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

// The context that lists the bus. libusb keeps a context's device list up to date only
// when the device manager announces plugs; without one, a fresh context is made now and
// then, and at once after the open cable left the bus.
ftdi_context *listingContext()
{
    const int64_t now = platform_nowNs();
    if (lister && (listerStale || (!listerFollowsHotplug && now - listerMadeNs >= LIST_RESCAN_NS))) {
        lib()->freeContext(lister);
        lister = nullptr;
    }
    if (!lister) {
        lister = lib()->newContext();
        listerMadeNs = now;
        listerStale = false;
        // A file test: asked here, not on every presence check of the reader pass.
        listerFollowsHotplug = lib()->listFollowsHotplug();
    }
    return lister;
}

} // namespace

const FtdiCable *ftdilist_find(const char *serial)
{
    for (FT_DWORD i = 0; i < cableCount; i++)
        if (strcmp(cables[i].serial, serial) == 0)
            return &cables[i];
    return nullptr;
}

FT_STATUS ftdilist_list(FT_DWORD *count)
{
    cableCount = 0;
    *count = 0;
    if (!listingContext()) {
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
    bool goneListed = false;
    for (ftdi_device_list *e = found; e; e = e->next) {
        FtdiUsbIds ids;
        if (lib()->usbIds(e->dev, &ids) != 0 || ids.vendor != FTDI_VENDOR)
            continue;
        if (goneKnown && sameDevice(ids, goneIds)) {
            goneListed = true; // on its way out: a plugged-in cable comes back at a new address
            continue;
        }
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
    if (!goneListed)
        goneKnown = false;
    *count = cableCount;
    return FT_OK;
}

FT_STATUS ftdilist_info(FT_DWORD index, CableInfo *out, const char *openSerial)
{
    if (index >= cableCount)
        return FT_DEVICE_NOT_FOUND;
    const FtdiCable &c = cables[index];
    memset(out, 0, sizeof *out);
    out->flags = openSerial && strcmp(openSerial, c.serial) == 0 ? 1 : 0; // 1: open here
    out->type = chipType(c.ids.product);
    out->id = static_cast<FT_DWORD>(c.ids.vendor) << 16 | static_cast<FT_DWORD>(c.ids.product);
    out->locId = static_cast<FT_DWORD>(c.ids.bus) << 16 | static_cast<FT_DWORD>(c.ids.address) << 4 |
                 static_cast<FT_DWORD>(c.iface);
    g_strlcpy(out->serial, c.serial, sizeof out->serial);
    g_strlcpy(out->description, c.description, sizeof out->description);
    return FT_OK;
}

void ftdilist_cableLeft(const FtdiUsbIds &ids)
{
    goneIds = ids;
    goneKnown = true;
    listerStale = true;
}

unsigned long ftdilist_stringReads()
{
    return stringReads;
}

void ftdilist_reset()
{
    if (lister)
        lib()->freeContext(lister);
    lister = nullptr;
    listerMadeNs = 0;
    listerStale = false;
    listerReported = false;
    goneKnown = false;
    deviceCount = 0;
    cableCount = 0;
    stringReads = 0;
}
