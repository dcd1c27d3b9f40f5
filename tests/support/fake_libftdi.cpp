/*
 * Fakes the FTDI seam the backend calls through, driven by one file-level FakeFtdiState that
 * fakeFtdi_install clears and fakeFtdi_remove uninstalls. Setup calls are logged to `calls`.
 * Writes keep a virtual transmitter busy for as long as the bytes take at the current baud, and
 * both the modem status and each recorded baud switch report that. Reads are asynchronous:
 * readAlloc makes a FakeRead, readSubmit marks it pending, and only handleEvents ends it through
 * its callback. It ends with data from `rxChunks` split into status-prefixed USB packets, with a
 * cancellation, or with the scripted `readEnd`.
 */
#include "tests/support/fake_libftdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <libusb.h>

#include "platform/backend_ftdi.h"
#include "platform/counter.h"

namespace {

FakeFtdiState state;
// There are four contexts; fakeNew returns null once all four are taken, until fakeFree releases
// one.
ftdi_context contexts[4];
bool contextUsed[4];
// The list nodes are reused by each findAll, so state.chips may hold at most eight chips, and a
// list from an earlier call is overwritten.
ftdi_device_list nodes[8];

std::string hex4(int v)
{
    char b[8];
    snprintf(b, sizeof b, "%04x", v);
    return b;
}

libusb_device *devOf(size_t i)
{
    // The device pointer is only the address of the chip in state.chips, which chipOf casts back.
    return reinterpret_cast<libusb_device *>(&state.chips[i]);
}

FakeChip *chipOf(libusb_device *dev)
{
    return reinterpret_cast<FakeChip *>(dev);
}

bool transmitterEmpty()
{
    // The transmitter counts as empty once virtual time reaches busyUntilNs, unless a test has
    // marked it stuck.
    return !state.transmitterStuck && platform_nowNs() >= state.busyUntilNs;
}

ftdi_version_info fakeVersion()
{
    return ftdi_version_info{1, 5, 0, "1.5", "unknown"};
}

ftdi_context *fakeNew()
{
    for (int i = 0; i < 4; i++)
        if (!contextUsed[i]) {
            contextUsed[i] = true;
            memset(&contexts[i], 0, sizeof contexts[i]);
            state.calls.push_back("new");
            return &contexts[i];
        }
    return nullptr;
}

void fakeFree(ftdi_context *ctx)
{
    // The slot comes from pointer difference, so ctx must be one of the four contexts handed out
    // by fakeNew.
    contextUsed[ctx - contexts] = false;
    state.calls.push_back("free");
}

int fakeFindAll(ftdi_context *, ftdi_device_list **list, int vendor, int product)
{
    state.calls.push_back("findAll " + std::to_string(vendor) + " " + std::to_string(product));
    // tail always points at the next pointer to fill, which builds the linked list in chip order
    // and leaves it null-terminated.
    ftdi_device_list **tail = list;
    *list = nullptr;
    for (size_t i = 0; i < state.chips.size(); i++) {
        nodes[i].dev = devOf(i);
        nodes[i].next = nullptr;
        *tail = &nodes[i];
        tail = &nodes[i].next;
    }
    return static_cast<int>(state.chips.size());
}

void fakeListFree(ftdi_device_list **list)
{
    *list = nullptr;
}

int fakeUsbIds(libusb_device *dev, FtdiUsbIds *out)
{
    FakeChip *c = chipOf(dev);
    *out = FtdiUsbIds{c->vendor, c->product, c->bus, c->address};
    return 0;
}

int fakeStrings(ftdi_context *, libusb_device *dev, char *, int, char *desc, int descLen,
                char *serial, int serialLen)
{
    FakeChip *c = chipOf(dev);
    state.calls.push_back("strings " + c->serial);
    // A nonzero stringsRc fails the call after it is logged and leaves desc and serial untouched.
    if (c->stringsRc)
        return c->stringsRc;
    if (desc)
        snprintf(desc, descLen, "%s", c->description.c_str());
    if (serial)
        snprintf(serial, serialLen, "%s", c->serial.c_str());
    return 0;
}

int fakeSetInterface(ftdi_context *, ftdi_interface iface)
{
    state.calls.push_back("interface " + std::to_string(iface));
    return 0;
}

void fakeDetach(ftdi_context *, ftdi_module_detach_mode mode)
{
    state.calls.push_back(mode == AUTO_DETACH_REATACH_SIO_MODULE ? "detach and reattach" : "detach");
}

void fakeTimeouts(ftdi_context *ctx, int r, int w)
{
    ctx->usb_read_timeout = r;
    ctx->usb_write_timeout = w;
    state.calls.push_back("timeouts " + std::to_string(r) + " " + std::to_string(w));
}

int fakeOpen(ftdi_context *ctx, int vendor, int product, const char *desc, const char *serial)
{
    state.calls.push_back("open " + hex4(vendor) + ":" + hex4(product) + " " + (desc ? desc : "-") +
                    " " + (serial ? serial : "-"));
    // A nonzero openRc fails the open and sets error_str, without looking at the chips.
    if (state.openRc) {
        ctx->error_str = "inappropriate permissions on device!";
        return state.openRc;
    }
    // As libftdi does on open: the packet size from the chip's endpoint descriptor.
    for (const FakeChip &c : state.chips)
        if (c.vendor == vendor && c.product == product && serial && c.serial == serial)
            ctx->max_packet_size = static_cast<unsigned int>(c.packetSize);
    return 0;
}

int fakeClose(ftdi_context *)
{
    state.calls.push_back("close");
    return 0;
}

int fakeReset(ftdi_context *)
{
    state.calls.push_back("reset");
    return 0;
}

int fakeFlush(ftdi_context *)
{
    state.calls.push_back("tcioflush");
    return 0;
}

int fakeBaud(ftdi_context *, int baud)
{
    state.calls.push_back("baud " + std::to_string(baud));
    // Each switch records the time and whether bytes were still being sent, so a test can detect a
    // baud change made before earlier output had left.
    state.baudSwitches.push_back({baud, platform_nowNs(), transmitterEmpty()});
    state.baudNow = baud;
    return 0;
}

int fakeLine(ftdi_context *, ftdi_bits_type bits, ftdi_stopbits_type stop, ftdi_parity_type parity)
{
    state.calls.push_back("line " + std::to_string(bits) + " " + std::to_string(stop) + " " +
                    std::to_string(parity));
    return 0;
}

int fakeLatency(ftdi_context *, unsigned char ms)
{
    state.calls.push_back("latency " + std::to_string(ms));
    return 0;
}

int fakeWrite(ftdi_context *, const unsigned char *buf, int size)
{
    state.written.emplace_back(buf, buf + size);
    // 8N2: eleven bit times a byte, after what is still being sent.
    int64_t start = platform_nowNs() > state.busyUntilNs ? platform_nowNs() : state.busyUntilNs;
    state.busyUntilNs = start + static_cast<int64_t>(size) * 11 * 1000000000LL / state.baudNow;
    return size;
}

// The chip's bulk IN endpoint: each read in flight takes the next chunk the chip has
// received, as USB packets of the chip's size that each start with two status bytes.
int packetOf(const ftdi_context *ctx)
{
    return ctx->max_packet_size ? static_cast<int>(ctx->max_packet_size) : 64;
}

int fakeRead(FakeRead *r, unsigned char *out)
{
    std::vector<uint8_t> &chunk = state.rxChunks.front();
    int n = 0;
    size_t taken = 0;
    // Each packet holds the status bytes 0x01 and lineStatus, then up to packetSize-2 data bytes.
    // For example, with packetSize 64, size 512 and a 100-byte chunk, the read returns 2+62 then
    // 2+38, 104 bytes in all.
    while (taken < chunk.size() && n + 2 < r->size) {
        out[n++] = 0x01;
        out[n++] = state.lineStatus;
        for (int i = 0; i < r->packetSize - 2 && taken < chunk.size() && n < r->size; i++)
            out[n++] = chunk[taken++];
    }
    // Only what fit is removed and the rest waits for the next read; an emptied chunk is dropped
    // so the next read starts on the following chunk.
    chunk.erase(chunk.begin(), chunk.begin() + static_cast<long>(taken));
    if (chunk.empty())
        state.rxChunks.pop_front();
    return n;
}

FtdiRead *fakeReadAlloc(ftdi_context *ctx, unsigned char *buf, int size, FtdiReadCallback done,
                        void *user)
{
    if (state.allocFails)
        return nullptr;
    // The fake keeps ownership of the read in state.reads; the handle returned is its raw pointer
    // until fakeReadFree.
    state.reads.push_back(std::make_unique<FakeRead>(FakeRead{buf, size, packetOf(ctx), done, user, false, false}));
    return reinterpret_cast<FtdiRead *>(state.reads.back().get());
}

int fakeReadSubmit(FtdiRead *read)
{
    // A nonzero submitRc refuses the submit and leaves the read not pending.
    if (state.submitRc)
        return state.submitRc;
    FakeRead *r = reinterpret_cast<FakeRead *>(read);
    EXPECT_FALSE(r->pending) << "a read state.submitted twice";
    r->pending = true;
    // Clearing cancelled lets a read that ended cancelled be submitted again.
    r->cancelled = false;
    state.submitted++;
    return 0;
}

int fakeReadCancel(FtdiRead *read)
{
    FakeRead *r = reinterpret_cast<FakeRead *>(read);
    // Cancelling only flags a pending read; the read still ends later, in handleEvents, with
    // FTDI_READ_CANCELLED.
    if (!r->pending)
        return LIBUSB_ERROR_NOT_FOUND;
    r->cancelled = true;
    return 0;
}

void fakeReadFree(FtdiRead *read)
{
    FakeRead *r = reinterpret_cast<FakeRead *>(read);
    // Freeing a read that is still pending, or one no longer listed, fails the test.
    EXPECT_FALSE(r->pending) << "a read freed while libusb owns it";
    for (auto it = state.reads.begin(); it != state.reads.end(); ++it)
        if (it->get() == r) {
            state.reads.erase(it);
            return;
        }
    ADD_FAILURE() << "a read freed twice";
}

// Ends the state.reads that can end now, oldest first, as libusb's event handling does.
int fakeHandleEvents(ftdi_context *, int)
{
    state.handled++;
    // Pending reads are collected before any callback runs, so reads that callbacks submit are not
    // ended in this same pass.
    std::vector<FakeRead *> pending;
    for (auto &r : state.reads)
        if (r->pending)
            pending.push_back(r.get());
    for (FakeRead *r : pending) {
        if (!r->pending)
            continue;
        unsigned char packet[512];
        // Cancellation comes first, then a scripted readEnd, then data; with none of these the
        // read stays pending until a later pass.
        if (r->cancelled) {
            r->pending = false;
            r->done(r->user, FTDI_READ_CANCELLED, r->buf, 0);
        } else if (state.readEnd != FTDI_READ_DONE) {
            r->pending = false;
            r->done(r->user, state.readEnd, r->buf, 0);
        } else if (!state.rxChunks.empty()) {
            int n = fakeRead(r, packet);
            memcpy(r->buf, packet, static_cast<size_t>(n));
            r->pending = false;
            r->done(r->user, FTDI_READ_DONE, r->buf, n);
        }
    }
    return 0;
}

bool fakeFollowsHotplug()
{
    return state.hotplugFollowed;
}

int fakeModem(ftdi_context *, unsigned short *status)
{
    if (state.modemRc)
        return state.modemRc;
    *status = transmitterEmpty() ? 0x6000 : 0x0000; // THRE | TEMT
    return 0;
}

FtdiSeam makeFakeSeam()
{
    FtdiSeam s{};
    s.libraryVersion = fakeVersion;
    s.newContext = fakeNew;
    s.freeContext = fakeFree;
    s.findAll = fakeFindAll;
    s.listFree = fakeListFree;
    s.usbIds = fakeUsbIds;
    s.getStrings = fakeStrings;
    s.setInterface = fakeSetInterface;
    s.setDetachMode = fakeDetach;
    s.setTimeouts = fakeTimeouts;
    s.openDesc = fakeOpen;
    s.close = fakeClose;
    s.reset = fakeReset;
    s.tcioflush = fakeFlush;
    s.setBaudrate = fakeBaud;
    s.setLineProperty = fakeLine;
    s.setLatencyTimer = fakeLatency;
    s.writeData = fakeWrite;
    s.pollModemStatus = fakeModem;
    s.readAlloc = fakeReadAlloc;
    s.readSubmit = fakeReadSubmit;
    s.readCancel = fakeReadCancel;
    s.readFree = fakeReadFree;
    s.handleEvents = fakeHandleEvents;
    s.listFollowsHotplug = fakeFollowsHotplug;
    return s;
}

// The seam table is built once, when the file is initialised, and the same table is installed by
// every fakeFtdi_install.
const FtdiSeam fakeSeam = makeFakeSeam();

} // namespace

FakeFtdiState &fakeFtdi_install()
{
    state = FakeFtdiState{};
    // Context slots are released too, so contexts an earlier test never freed are free again.
    memset(contextUsed, 0, sizeof contextUsed);
    ftdiusb_useSeam(&fakeSeam);
    return state;
}

void fakeFtdi_remove()
{
    // Uninstalls the fake seam; the state is not cleared, so a test can still inspect it.
    ftdiusb_useSeam(nullptr);
}
