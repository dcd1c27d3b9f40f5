// The ftdi backend through a fake libftdi: a USB bus of FTDI chips whose transmitter takes
// real (virtual) time to send what it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <libusb.h>
#include <string>
#include <vector>

#include "cable/ftdi.h"
#include "platform/backend_ftdi.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "tests/support/tty_holder_tree.h"

namespace {

struct FakeChip {
    int vendor, product, bus, address;
    std::string serial, description;
    int stringsRc; // what reading its strings returns (-4: no permission)
};

struct BaudSwitch {
    int baud;
    int64_t atNs;
    bool transmitterEmpty;
};

// Module state of the fake; reset by each test's fixture.
std::vector<FakeChip> chips;
std::vector<std::string> calls;
ftdi_context contexts[4];
bool contextUsed[4];
ftdi_device_list nodes[8];
std::deque<std::vector<uint8_t>> rxChunks; // what the chip has received, one USB read each
struct FakeRead;
std::vector<std::unique_ptr<FakeRead>> reads;  // allocated reads
FtdiReadEnd readEnd = FTDI_READ_DONE;    // how the reads in flight end when not with bytes
int submitRc = 0;                        // a libusb error the next submissions return
bool allocFails = false;
bool hotplugFollowed = true;
unsigned char lineStatus = 0x60;         // second status byte of each packet
int submitted = 0, handled = 0;
int modemRc = 0;
int openRc = 0;
int baudNow = 9600;
int64_t busyUntilNs = 0;  // the transmitter sends until then
bool transmitterStuck = false;
std::vector<BaudSwitch> baudSwitches;
std::vector<std::vector<uint8_t>> written;

std::string hex4(int v)
{
    char b[8];
    snprintf(b, sizeof b, "%04x", v);
    return b;
}

libusb_device *devOf(size_t i)
{
    return reinterpret_cast<libusb_device *>(&chips[i]);
}

FakeChip *chipOf(libusb_device *dev)
{
    return reinterpret_cast<FakeChip *>(dev);
}

bool transmitterEmpty()
{
    return !transmitterStuck && platform_nowNs() >= busyUntilNs;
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
            calls.push_back("new");
            return &contexts[i];
        }
    return nullptr;
}

void fakeFree(ftdi_context *ctx)
{
    contextUsed[ctx - contexts] = false;
    calls.push_back("free");
}

int fakeFindAll(ftdi_context *, ftdi_device_list **list, int vendor, int product)
{
    calls.push_back("findAll " + std::to_string(vendor) + " " + std::to_string(product));
    ftdi_device_list **tail = list;
    *list = nullptr;
    for (size_t i = 0; i < chips.size(); i++) {
        nodes[i].dev = devOf(i);
        nodes[i].next = nullptr;
        *tail = &nodes[i];
        tail = &nodes[i].next;
    }
    return static_cast<int>(chips.size());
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
    calls.push_back("strings " + c->serial);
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
    calls.push_back("interface " + std::to_string(iface));
    return 0;
}

void fakeDetach(ftdi_context *, ftdi_module_detach_mode mode)
{
    calls.push_back(mode == AUTO_DETACH_REATACH_SIO_MODULE ? "detach and reattach" : "detach");
}

void fakeTimeouts(ftdi_context *ctx, int r, int w)
{
    ctx->usb_read_timeout = r;
    ctx->usb_write_timeout = w;
    calls.push_back("timeouts " + std::to_string(r) + " " + std::to_string(w));
}

int fakeOpen(ftdi_context *ctx, int vendor, int product, const char *desc, const char *serial)
{
    calls.push_back("open " + hex4(vendor) + ":" + hex4(product) + " " + (desc ? desc : "-") +
                    " " + (serial ? serial : "-"));
    if (openRc)
        ctx->error_str = "inappropriate permissions on device!";
    return openRc;
}

int fakeClose(ftdi_context *)
{
    calls.push_back("close");
    return 0;
}

int fakeReset(ftdi_context *)
{
    calls.push_back("reset");
    return 0;
}

int fakeFlush(ftdi_context *)
{
    calls.push_back("tcioflush");
    return 0;
}

int fakeBaud(ftdi_context *, int baud)
{
    calls.push_back("baud " + std::to_string(baud));
    baudSwitches.push_back({baud, platform_nowNs(), transmitterEmpty()});
    baudNow = baud;
    return 0;
}

int fakeLine(ftdi_context *, ftdi_bits_type bits, ftdi_stopbits_type stop, ftdi_parity_type parity)
{
    calls.push_back("line " + std::to_string(bits) + " " + std::to_string(stop) + " " +
                    std::to_string(parity));
    return 0;
}

int fakeLatency(ftdi_context *, unsigned char ms)
{
    calls.push_back("latency " + std::to_string(ms));
    return 0;
}

int fakeWrite(ftdi_context *, const unsigned char *buf, int size)
{
    written.emplace_back(buf, buf + size);
    // 8N2: eleven bit times a byte, after what is still being sent.
    int64_t start = platform_nowNs() > busyUntilNs ? platform_nowNs() : busyUntilNs;
    busyUntilNs = start + static_cast<int64_t>(size) * 11 * 1000000000LL / baudNow;
    return size;
}

// The chip's bulk IN endpoint: each read in flight takes the next chunk the chip has
// received, as USB packets of 64 bytes that each start with two status bytes.
struct FakeRead {
    unsigned char *buf;
    int size;
    FtdiReadCallback done;
    void *user;
    bool pending, cancelled;
};

int fakeRead(FakeRead *r, unsigned char *out)
{
    std::vector<uint8_t> &chunk = rxChunks.front();
    int n = 0;
    size_t taken = 0;
    while (taken < chunk.size() && n + 2 < r->size) {
        out[n++] = 0x01;
        out[n++] = lineStatus;
        for (int i = 0; i < 62 && taken < chunk.size() && n < r->size; i++)
            out[n++] = chunk[taken++];
    }
    chunk.erase(chunk.begin(), chunk.begin() + static_cast<long>(taken));
    if (chunk.empty())
        rxChunks.pop_front();
    return n;
}

FtdiRead *fakeReadAlloc(ftdi_context *, unsigned char *buf, int size, FtdiReadCallback done,
                        void *user)
{
    if (allocFails)
        return nullptr;
    reads.push_back(std::make_unique<FakeRead>(FakeRead{buf, size, done, user, false, false}));
    return reinterpret_cast<FtdiRead *>(reads.back().get());
}

int fakeReadSubmit(FtdiRead *read)
{
    if (submitRc)
        return submitRc;
    FakeRead *r = reinterpret_cast<FakeRead *>(read);
    EXPECT_FALSE(r->pending) << "a read submitted twice";
    r->pending = true;
    r->cancelled = false;
    submitted++;
    return 0;
}

int fakeReadCancel(FtdiRead *read)
{
    FakeRead *r = reinterpret_cast<FakeRead *>(read);
    if (!r->pending)
        return LIBUSB_ERROR_NOT_FOUND;
    r->cancelled = true;
    return 0;
}

void fakeReadFree(FtdiRead *read)
{
    FakeRead *r = reinterpret_cast<FakeRead *>(read);
    EXPECT_FALSE(r->pending) << "a read freed while libusb owns it";
    for (auto it = reads.begin(); it != reads.end(); ++it)
        if (it->get() == r) {
            reads.erase(it);
            return;
        }
    ADD_FAILURE() << "a read freed twice";
}

// Ends the reads that can end now, oldest first, as libusb's event handling does.
int fakeHandleEvents(ftdi_context *, int)
{
    handled++;
    std::vector<FakeRead *> pending;
    for (auto &r : reads)
        if (r->pending)
            pending.push_back(r.get());
    for (FakeRead *r : pending) {
        if (!r->pending)
            continue;
        unsigned char packet[512];
        if (r->cancelled) {
            r->pending = false;
            r->done(r->user, FTDI_READ_CANCELLED, r->buf, 0);
        } else if (readEnd != FTDI_READ_DONE) {
            r->pending = false;
            r->done(r->user, readEnd, r->buf, 0);
        } else if (!rxChunks.empty()) {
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
    return hotplugFollowed;
}

int fakeModem(ftdi_context *, unsigned short *status)
{
    if (modemRc)
        return modemRc;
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

const FtdiSeam fakeSeam = makeFakeSeam();

class FtdiBackend : public testing::Test {
protected:
    void SetUp() override
    {
        platform_useVirtualClock(0);
        chips.clear();
        calls.clear();
        memset(contextUsed, 0, sizeof contextUsed);
        rxChunks.clear();
        reads.clear();
        readEnd = FTDI_READ_DONE;
        submitRc = 0;
        allocFails = false;
        hotplugFollowed = true;
        lineStatus = 0x60;
        submitted = handled = 0;
        modemRc = openRc = 0;
        baudNow = 9600;
        busyUntilNs = 0;
        transmitterStuck = false;
        baudSwitches.clear();
        written.clear();
        ftdiusb_useSeam(&fakeSeam);
        ftdiusb_reset();
        platform_cableUse(ftdi_backend(nullptr));
        ftdi_reset();
    }
    void TearDown() override
    {
        ftdiusb_reset();
        ftdiusb_useSeam(nullptr);
        platform_cableUse(nullptr);
        ftdi_reset();
        platform_useRealClock();
    }
    // Opens cable `index` through the cable link, with the console kept out of the way.
    void openQuietly(int index)
    {
        testing::internal::CaptureStdout();
        int opened = openDevice(index);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(opened, index) << out;
        calls.clear();
        baudSwitches.clear();
    }
};

TEST_F(FtdiBackend, VersionWordIsPacked)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(printLibVersion(), 0x00010500u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Library version = 0x10500\n");
}

TEST_F(FtdiBackend, OpenAndConfigureSequence)
{
    chips = {{0x0403, 0x6001, 1, 5, "FT1ABC", "USB-RS485 Cable", 0}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device FT1ABC USB-RS485 Cable\n");
    const std::vector<std::string> expected = {
        "new", "findAll 0 0", "strings FT1ABC", // the listing context, used only to list
        "findAll 0 0",                          // a second listing reads no strings again
        "new", "detach and reattach", "open 0403:6001 - FT1ABC",
        "reset", "tcioflush", "timeouts 50 500", "baud 250000", "line 8 2 0", "latency 2",
    };
    EXPECT_EQ(calls, expected);
    calls.clear();
    testing::internal::CaptureStdout();
    closeDevice();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Close device FT1ABC\n");
    EXPECT_EQ(calls, (std::vector<std::string>{"reset", "tcioflush", "close", "free"}));
}

TEST_F(FtdiBackend, ListsEveryChannelBySerial)
{
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0},
             {0x0403, 0x6010, 1, 7, "DUAL", "Dual RS232-HS", 0},
             {0x0403, 0x6014, 2, 3, "H1", "Single RS232-HS", 0}};
    ASSERT_EQ(readDevices(), 4);
    const char *texts[] = {"1) Cable one - sn:A1", "2) Dual RS232-HS A - sn:DUALA",
                           "3) Dual RS232-HS B - sn:DUALB", "4) Single RS232-HS - sn:H1"};
    for (int i = 0; i < 4; i++)
        EXPECT_STREQ(getDevSerial(i), texts[i]);

    // The second channel of the dual chip: its own interface of the same USB device.
    calls.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(2), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device DUALB Dual RS232-HS B\n");
    const std::vector<std::string> head(calls.begin(), calls.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{"findAll 0 0", "findAll 0 0", "new", "interface 2",
                                              "detach and reattach", "open 0403:6010 - DUAL"}));
}

TEST_F(FtdiBackend, ChannelLetterSurvivesLongStrings)
{
    chips = {{0x0403, 0x6011, 1, 9, std::string(70, 's'), std::string(80, 'd'), 0}};
    ASSERT_EQ(readDevices(), 4);
    char serial[FT_SERIAL_SIZE], desc[FT_DESCRIPTION_SIZE];
    ASSERT_EQ(FT_GetDeviceInfoDetail(3, nullptr, nullptr, nullptr, nullptr, serial, desc, nullptr),
              FT_OK);
    EXPECT_EQ(std::string(serial), std::string(62, 's') + "D");
    EXPECT_EQ(std::string(desc), std::string(61, 'd') + " D");
}

// QEMU's chip is named by its place on the bus: 16 characters, more than the vendor
// library's serial field holds.
TEST_F(FtdiBackend, LongSerialIsReopenedAfterThePull)
{
    const std::string sn = "1-0000:00:04.0-1";
    chips = {{0x0403, 0x6001, 1, 2, sn, "QEMU USB SERIAL", 0}};
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device " + sn + " QEMU USB SERIAL\n");
    EXPECT_EQ(chceckOpenedDevice(), 0);

    readEnd = FTDI_READ_GONE;
    testing::internal::CaptureStdout();
    EXPECT_EQ(receiveData(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "reader thread io error.\nClose device " + sn + "\n");
    EXPECT_TRUE(reads.empty());

    readEnd = FTDI_READ_DONE;
    chips[0].address = 3; // plugged back in
    calls.clear();
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device " + sn + " QEMU USB SERIAL\n");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "open 0403:6001 - " + sn), calls.end());
    EXPECT_STREQ(getOpenedSerial(), sn.c_str());
}

TEST_F(FtdiBackend, NoPermissionIsReportedOncePerDevice)
{
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", -4}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(readDevices(), 0);
    EXPECT_EQ(readDevices(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "No permission to use the FTDI cable 0403:6001 on USB bus 001 device 005: "
                   "install the udev rule 60-torvane.rules (see man torvane) and plug the cable "
                   "in again.\n");

    // Plugged in again (a new address), now with access: listed, nothing printed.
    chips = {{0x0403, 0x6001, 1, 6, "A1", "Cable one", 0}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(readDevices(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(FtdiBackend, OpenFailureSaysWhy)
{
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    openRc = -8;
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(0), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("libftdi can't open A1: inappropriate permissions on device!\n"
                        "Error FT_OpenEx(3), device 0\n",
                        0),
              0u)
        << out;
    EXPECT_FALSE(ftdi_isOpen());
    EXPECT_EQ(calls.back(), "free");
}

// A chip whose kernel port another program has open is not taken from the kernel's driver.
TEST_F(FtdiBackend, PortOpenInAnotherProgramIsRefusedNamingIt)
{
    const TempFolder tmp("ttyholder");
    ttyholdertest::makeTree(tmp);
    chips = {{0x0403, 0x6001, 1, 5, "UPS1", "UPS cable", 0},
             {0x0403, 0x6010, 1, 7, "DUAL", "Dual RS232-HS", 0}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(0), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Cable UPS1 is serial port /dev/ttyUSB3, open in upsd (pid 4321); close it "
                        "there first.\n", 0), 0u) << out;
    EXPECT_STREQ(platform_cableRefusal(),
                 "Cable UPS1 is serial port /dev/ttyUSB3, open in upsd (pid 4321); close it there first.");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "detach and reattach"), 0);
    EXPECT_FALSE(ftdi_isOpen());
    // Channel B of the dual chip: its port is held by this process alone, so it is taken.
    openQuietly(2);
    closeDevice();
    // Once the program has let go, the chip is taken.
    ASSERT_EQ(unlink(tmp.file("proc/4321/fd/7").c_str()), 0);
    openQuietly(0);
    ttyholder_setRoots(nullptr, nullptr, nullptr);
}

TEST_F(FtdiBackend, BreakSwitchesBaudOnlyWithEmptyTransmitter)
{
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    openQuietly(0);
    const uint8_t packet[19] = {0x5A, 0xA5, 0x5A};
    EXPECT_EQ(sendData(packet, 19), 19);
    ASSERT_EQ(baudSwitches.size(), 2u);
    EXPECT_EQ(baudSwitches[0].baud, 9600);
    EXPECT_EQ(baudSwitches[1].baud, 250000);
    for (const BaudSwitch &s : baudSwitches)
        EXPECT_TRUE(s.transmitterEmpty) << s.baud;
    // The zero byte takes eleven bit times at 9600 baud, more than the cable link's 1041 us.
    EXPECT_GE(baudSwitches[1].atNs - baudSwitches[0].atNs, 1145000);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], std::vector<uint8_t>{0});
    EXPECT_EQ(written[1].size(), 19u);
    // sendData returned only once the packet had left the chip.
    EXPECT_GE(platform_nowNs(), busyUntilNs);
}

TEST_F(FtdiBackend, BaudSwitchWaitIsBounded)
{
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx("A1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    FT_HANDLE second = nullptr;
    EXPECT_NE(FT_OpenEx("A1", FT_OPEN_BY_SERIAL_NUMBER, &second), FT_OK); // one at a time
    const uint8_t zero = 0;
    FT_DWORD n = 0;
    ASSERT_EQ(FT_Write(h, &zero, 1, &n), FT_OK);
    transmitterStuck = true;
    const int64_t start = platform_nowNs();
    EXPECT_EQ(FT_SetBaudRate(h, 9600), FT_OK);
    const int64_t waited = platform_nowNs() - start;
    EXPECT_GE(waited, 50000000);
    EXPECT_LT(waited, 51000000);
    EXPECT_EQ(baudNow, 9600);
    FT_Close(h);
}

TEST_F(FtdiBackend, StatusPumpsReceivedBytesIntoTheQueue)
{
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx("A1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    FT_SetBaudRate(h, 250000);
    FT_DWORD rx = 99, tx = 99, ev = 99;
    ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
    EXPECT_EQ(rx, 0u);
    EXPECT_EQ(tx, 0u);

    rxChunks = {{1, 2, 3}, {4}};
    ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
    EXPECT_EQ(rx, 4u); // two reads in flight ended, their status bytes dropped
    uint8_t got[8] = {};
    FT_DWORD n = 0;
    ASSERT_EQ(FT_Read(h, got, 2, &n), FT_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 2);
    ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
    EXPECT_EQ(rx, 2u);
    ASSERT_EQ(FT_Read(h, got, 2, &n), FT_OK);
    EXPECT_EQ(got[0], 3);
    EXPECT_EQ(got[1], 4);

    // The transmit count stays non-zero while the chip is still sending.
    const uint8_t ten[10] = {};
    ASSERT_EQ(FT_Write(h, ten, 10, &n), FT_OK);
    EXPECT_EQ(n, 10u);
    ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
    EXPECT_NE(tx, 0u);
    platform_advanceNs(10 * 44000);
    ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
    EXPECT_EQ(tx, 0u);
    FT_Close(h);
}

TEST_F(FtdiBackend, FullQueueLosesNothing)
{
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx("A1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    std::vector<uint8_t> sent(60000);
    for (size_t i = 0; i < sent.size(); i++)
        sent[i] = static_cast<uint8_t>(i * 7 + i / 256);
    rxChunks = {sent};
    // The cable link falls behind: the queue fills, then the bytes wait in the chip.
    FT_DWORD rx = 0, tx = 0, ev = 0;
    for (int pass = 0; pass < 10; pass++)
        ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
    EXPECT_GT(rx, 8000u);
    EXPECT_LE(rx, 16384u);
    std::vector<uint8_t> received;
    for (int pass = 0; pass < 100 && received.size() < sent.size(); pass++) {
        ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
        std::vector<uint8_t> buf(rx);
        FT_DWORD n = 0;
        ASSERT_EQ(FT_Read(h, buf.data(), rx, &n), FT_OK);
        ASSERT_EQ(n, rx);
        received.insert(received.end(), buf.begin(), buf.end());
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(ftdiusb_busCounts().overruns, 0u);
    FT_Close(h);
    EXPECT_TRUE(reads.empty()); // every read came back and was freed
}

// A chip that NAKs an empty read (QEMU's) and one that answers every latency period alike:
// a pass finds what has arrived and never waits for more.
TEST_F(FtdiBackend, IdleReaderPassNeitherWaitsNorAsksTheBus)
{
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    openQuietly(0);
    const FtdiBusCounts before = ftdiusb_busCounts();
    const int64_t start = platform_nowNs();
    for (int pass = 0; pass < 100; pass++) {
        ASSERT_EQ(chceckOpenedDevice(), 0);
        ASSERT_EQ(receiveData(), 0);
    }
    EXPECT_EQ(platform_nowNs(), start);
    const FtdiBusCounts after = ftdiusb_busCounts();
    EXPECT_EQ(after.controls, before.controls);
    EXPECT_EQ(after.readSubmits, before.readSubmits);
    EXPECT_EQ(after.stringReads, before.stringReads);
    EXPECT_EQ(after.bulkWrites, before.bulkWrites);

    // Bytes that arrive are taken on the next pass, with one read put back in flight.
    rxChunks = {{0x91, 0x29}};
    EXPECT_EQ(receiveData(), 2);
    EXPECT_EQ(ftdiusb_busCounts().readSubmits, after.readSubmits + 1);
    EXPECT_EQ(platform_nowNs(), start);
}

TEST_F(FtdiBackend, OverrunReportedByTheChipIsCounted)
{
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    openQuietly(0);
    lineStatus = 0x62;
    rxChunks = {{1, 2, 3}};
    EXPECT_EQ(receiveData(), 3);
    EXPECT_EQ(ftdiusb_busCounts().overruns, 1u);
}

struct PullCase {
    const char *name;
    FtdiReadEnd readEnd;
    int submitRc, modemRc;
    bool writeFirst;
    int passes; // reader passes until the cable is closed; 0: it stays open
};

TEST_F(FtdiBackend, LostCableIsClosedOnlyWhenTheBusSaysSo)
{
    const PullCase cases[] = {
        {"reads end: no device", FTDI_READ_GONE, 0, 0, false, 1},
        {"reads fail again and again", FTDI_READ_FAILED, 0, 0, false, 7},
        {"reads can't be submitted: no device", FTDI_READ_FAILED, LIBUSB_ERROR_NO_DEVICE, 0, false, 1},
        {"status query fails after a write", FTDI_READ_DONE, 0, LIBUSB_ERROR_IO, true, 1},
        {"status query times out twice", FTDI_READ_DONE, 0, LIBUSB_ERROR_TIMEOUT, true, 1},
        {"nothing arrives", FTDI_READ_DONE, 0, 0, false, 0},
        {"status query times out, no write pending", FTDI_READ_DONE, 0, LIBUSB_ERROR_TIMEOUT, false, 0},
    };
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    for (const PullCase &c : cases) {
        openQuietly(0);
        readEnd = c.readEnd;
        submitRc = c.submitRc;
        modemRc = c.modemRc;
        if (c.writeFirst) {
            // The chip is asked whether it has sent a frame only after one was written.
            const uint8_t zero = 0;
            EXPECT_EQ(sendData(&zero, 1), -1) << c.name;
        }
        int closedAfter = 0;
        testing::internal::CaptureStdout();
        for (int pass = 1; pass <= 10 && !closedAfter; pass++)
            if (receiveData() < 0)
                closedAfter = pass;
        std::string out = testing::internal::GetCapturedStdout();
        readEnd = FTDI_READ_DONE;
        submitRc = modemRc = 0;
        transmitterStuck = false;
        EXPECT_EQ(closedAfter, c.passes) << c.name;
        if (c.passes) {
            EXPECT_EQ(out, "reader thread io error.\nClose device A1\n") << c.name;
            EXPECT_FALSE(ftdi_isOpen()) << c.name;
            EXPECT_EQ(calls.back(), "free") << c.name;
            EXPECT_TRUE(reads.empty()) << c.name;
            chips[0].address++; // plugged in again
        } else {
            EXPECT_EQ(out, "") << c.name;
            ASSERT_TRUE(ftdi_isOpen()) << c.name;
            testing::internal::CaptureStdout();
            closeDevice();
            testing::internal::GetCapturedStdout();
        }
    }
}

// Without a device manager announcing plugs (no udev daemon), libusb's list of a context
// stays as it was made: the listing looks at the bus anew.
TEST_F(FtdiBackend, ListingFollowsTheBusWithoutHotplugEvents)
{
    hotplugFollowed = false;
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    openQuietly(0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "new"), 0);
    ASSERT_EQ(chceckOpenedDevice(), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "new"), 0);
    platform_advanceNs(1000000000);
    ASSERT_EQ(chceckOpenedDevice(), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "new"), 1); // a fresh look, no strings read
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "strings A1"), 0);

    // The cable leaves the bus while the kernel still lists it: it is not offered again.
    readEnd = FTDI_READ_GONE;
    testing::internal::CaptureStdout();
    EXPECT_EQ(receiveData(), -1);
    testing::internal::GetCapturedStdout();
    readEnd = FTDI_READ_DONE;
    calls.clear();
    EXPECT_EQ(readDevices(), 0);
    EXPECT_EQ(calls.front(), "free"); // the old listing context went at once
    chips.clear();
    EXPECT_EQ(readDevices(), 0);
    chips = {{0x0403, 0x6001, 1, 6, "A1", "Cable one", 0}}; // back, at a new address
    platform_advanceNs(1000000000);
    EXPECT_EQ(readDevices(), 1);
}

TEST_F(FtdiBackend, UnpluggedCableDisappearsFromTheList)
{
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    openQuietly(0);
    EXPECT_EQ(chceckOpenedDevice(), 0);
    chips.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(chceckOpenedDevice(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Close device A1\n");
    EXPECT_STREQ(getOpenedSerial(), "");
}

} // namespace
