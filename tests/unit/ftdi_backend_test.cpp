// The ftdi backend through a fake libftdi: a USB bus of FTDI chips whose transmitter takes
// real (virtual) time to send what it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <libusb.h>
#include <string>
#include <vector>

#include "cable/ftdi.h"
#include "platform/backend_ftdi.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"

namespace {

// One USB device on the fake bus. Its own address, cast to a libusb_device pointer, is what the
// backend is handed for it, and each fake call casts it back.
struct FakeChip {
    int vendor, product, bus, address;
    std::string serial, description;
    int stringsRc; // what reading its strings returns (-4: no permission)
};

// Logged by every baud change. Tests use it to check that the backend waited for the transmitter
// to drain before it switched rates.
struct BaudSwitch {
    int baud;
    int64_t atNs;
    bool transmitterEmpty;
};

// Module state of the fake; reset by each test's fixture.
std::vector<FakeChip> chips;
// Each seam call the backend made, as text and in order. Tests compare this whole list.
std::vector<std::string> calls;
// Four context slots. fakeNew hands out the first free one, and fakeFree finds its slot from the
// pointer's offset in this array.
ftdi_context contexts[4];
bool contextUsed[4];
// List nodes reused by every listing. The list handed back points into them, so fakeListFree has
// nothing to release.
ftdi_device_list nodes[8];
std::deque<std::vector<uint8_t>> rxChunks; // what the chip has received, one USB read each
int readRc = 0;                           // a libusb error the next reads return, 0 for none
// Nonzero makes the modem-status query fail with this code. openRc does the same for open, which
// also sets the context's error string.
int modemRc = 0;
int openRc = 0;
// The rate that fakeWrite times bytes at. fakeBaud changes it.
int baudNow = 9600;
int64_t busyUntilNs = 0;  // the transmitter sends until then
// Keeps the transmitter reported busy whatever the clock says, so a baud switch can never see it
// empty.
bool transmitterStuck = false;
std::vector<BaudSwitch> baudSwitches;
// One entry per write call, holding exactly the bytes given.
std::vector<std::vector<uint8_t>> written;

// Four lowercase hex digits, so 0x403 prints as "0403" in the open log line.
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

// The transmitter is empty once the virtual clock has reached busyUntilNs, unless it is stuck.
bool transmitterEmpty()
{
    return !transmitterStuck && platform_nowNs() >= busyUntilNs;
}

ftdi_version_info fakeVersion()
{
    // Major 1, minor 5, micro 0. The VersionWordIsPacked test expects these as one byte each:
    // 0x00010500.
    return ftdi_version_info{1, 5, 0, "1.5", "unknown"};
}

ftdi_context *fakeNew()
{
    // Zeroing a slot leaves error_str null until an open fails. Returns nullptr once all four
    // slots are taken.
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
    // Index found by pointer subtraction from the start of contexts.
    contextUsed[ctx - contexts] = false;
    calls.push_back("free");
}

int fakeFindAll(ftdi_context *, ftdi_device_list **list, int vendor, int product)
{
    // Vendor and product are logged but not used as a filter: every chip is listed.
    calls.push_back("findAll " + std::to_string(vendor) + " " + std::to_string(product));
    // tail always points at the link to fill next: first the caller's head, then each node's next
    // field. The list therefore keeps the order of chips.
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
    // The device pointer is the chip itself, so bus and address come straight from it.
    FakeChip *c = chipOf(dev);
    *out = FtdiUsbIds{c->vendor, c->product, c->bus, c->address};
    return 0;
}

int fakeStrings(ftdi_context *, libusb_device *dev, char *, int, char *desc, int descLen,
                char *serial, int serialLen)
{
    // Logs the serial, so tests can count how often strings are read.
    FakeChip *c = chipOf(dev);
    calls.push_back("strings " + c->serial);
    // A failing chip, such as -4 for no permission, fills in neither buffer. Otherwise snprintf
    // cuts each string to the length the caller gives.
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

// Ids are logged as hex. A null description or serial is logged as "-".
int fakeOpen(ftdi_context *ctx, int vendor, int product, const char *desc, const char *serial)
{
    calls.push_back("open " + hex4(vendor) + ":" + hex4(product) + " " + (desc ? desc : "-") +
                    " " + (serial ? serial : "-"));
    // The backend prints this text when open fails, as OpenFailureSaysWhy expects.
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
    // Recorded before the rate changes, with the time and whether the transmitter had drained.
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
    // Writes never fail. A new write queues behind whatever is still being sent.
    written.emplace_back(buf, buf + size);
    // 8N2: eleven bit times a byte, after what is still being sent.
    int64_t start = platform_nowNs() > busyUntilNs ? platform_nowNs() : busyUntilNs;
    // Worked examples: one byte at 9600 baud is 11e9/9600, about 1145833 ns. Nineteen bytes at
    // 250000 baud are 19*11*4000 = 836000 ns. The product is formed in 64 bits before the
    // division.
    busyUntilNs = start + static_cast<int64_t>(size) * 11 * 1000000000LL / baudNow;
    return size;
}

int fakeRead(ftdi_context *, unsigned char *buf, int size)
{
    // While readRc is set, every read returns it, and no data is given.
    if (readRc)
        return readRc;
    if (rxChunks.empty())
        return 0;
    std::vector<uint8_t> &chunk = rxChunks.front();
    // Hands out at most one chunk per call. Whatever did not fit stays at the front for the next
    // read.
    int n = static_cast<int>(chunk.size()) < size ? static_cast<int>(chunk.size()) : size;
    memcpy(buf, chunk.data(), n);
    chunk.erase(chunk.begin(), chunk.begin() + n);
    if (chunk.empty())
        rxChunks.pop_front();
    return n;
}

int fakeModem(ftdi_context *, unsigned short *status)
{
    if (modemRc)
        return modemRc;
    *status = transmitterEmpty() ? 0x6000 : 0x0000; // THRE | TEMT
    return 0;
}

// Positional initialisation, so the order must match the FtdiSeam fields.
const FtdiSeam fakeSeam = {
    fakeVersion, fakeNew,      fakeFree,    fakeFindAll, fakeListFree, fakeUsbIds, fakeStrings,
    fakeSetInterface, fakeDetach, fakeTimeouts, fakeOpen, fakeClose,  fakeReset,  fakeFlush,
    fakeBaud,    fakeLine,     fakeLatency, fakeWrite,   fakeRead,     fakeModem,
};

class FtdiBackend : public testing::Test {
protected:
    void SetUp() override
    {
        // The virtual clock starts at 0, so transmit times are measured only from the fake writes.
        platform_useVirtualClock(0);
        chips.clear();
        calls.clear();
        memset(contextUsed, 0, sizeof contextUsed);
        rxChunks.clear();
        readRc = modemRc = openRc = 0;
        baudNow = 9600;
        busyUntilNs = 0;
        transmitterStuck = false;
        baudSwitches.clear();
        written.clear();
        // The seam is installed before the usb layer is reset and the ftdi backend selected, so
        // every call from then on reaches the fakes.
        ftdiusb_useSeam(&fakeSeam);
        ftdiusb_reset();
        platform_cableUse(ftdi_backend(nullptr));
        ftdi_reset();
    }
    void TearDown() override
    {
        // Undoes SetUp so tests outside this fixture get the real library and clock again.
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
        ASSERT_EQ(openDevice(index), index);
        testing::internal::GetCapturedStdout();
        // Drops the open sequence, so a test sees only the calls that follow the open.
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
    // Expected sequence: one listing context, used only to list. A second listing finds the
    // strings already read. Then a fresh context opens the chip by serial and applies reset,
    // flush, timeouts, baud 250000, 8N2 and latency 2.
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
    // On close the chip is reset and flushed before the handle is closed and the context freed.
    EXPECT_EQ(calls, (std::vector<std::string>{"reset", "tcioflush", "close", "free"}));
}

TEST_F(FtdiBackend, ListsEveryChannelBySerial)
{
    // Product 0x6010 is listed as two channels, A and B, each with the letter added to its serial
    // and description. Three chips therefore give four entries.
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
    // Opening DUALB selects interface 2 before the open, and opens by the plain USB serial "DUAL".
    EXPECT_EQ(openDevice(2), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device DUALB Dual RS232-HS B\n");
    const std::vector<std::string> head(calls.begin(), calls.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{"findAll 0 0", "findAll 0 0", "new", "interface 2",
                                              "detach and reattach", "open 0403:6010 - DUAL"}));
}

TEST_F(FtdiBackend, ChannelLetterSurvivesLongStrings)
{
    // Product 0x6011 gives four channels, and index 3 is D. The serial keeps 14 characters plus
    // the letter. The description keeps 61 characters plus " D".
    chips = {{0x0403, 0x6011, 1, 9, "ABCDEFGHIJKLMNOPQRST", std::string(80, 'd'), 0}};
    ASSERT_EQ(readDevices(), 4);
    char serial[FT_SERIAL_SIZE], desc[FT_DESCRIPTION_SIZE];
    ASSERT_EQ(FT_GetDeviceInfoDetail(3, nullptr, nullptr, nullptr, nullptr, serial, desc, nullptr),
              FT_OK);
    EXPECT_STREQ(serial, "ABCDEFGHIJKLMND");
    EXPECT_EQ(std::string(desc), std::string(61, 'd') + " D");
}

TEST_F(FtdiBackend, NoPermissionIsReportedOncePerDevice)
{
    // Strings failing with -4 leave the chip out of the list. The warning, with bus and address as
    // three digits, is printed once per bus and address, not once per listing.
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
    // Open fails with -8. openDevice returns -1, the library's error text is printed, and the
    // context is still freed.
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

TEST_F(FtdiBackend, BreakSwitchesBaudOnlyWithEmptyTransmitter)
{
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    openQuietly(0);
    // Nineteen bytes is the header-only packet size.
    const uint8_t packet[19] = {0x5A, 0xA5, 0x5A};
    EXPECT_EQ(sendData(packet, 19), 19);
    // sendData switches to 9600, writes the break's single zero byte, and switches back to 250000
    // only once it has drained. Both switches found the transmitter empty.
    ASSERT_EQ(baudSwitches.size(), 2u);
    EXPECT_EQ(baudSwitches[0].baud, 9600);
    EXPECT_EQ(baudSwitches[1].baud, 250000);
    for (const BaudSwitch &s : baudSwitches)
        EXPECT_TRUE(s.transmitterEmpty) << s.baud;
    // The zero byte takes eleven bit times at 9600 baud, more than the cable link's 1041 us.
    EXPECT_GE(baudSwitches[1].atNs - baudSwitches[0].atNs, 1145000);
    // Two writes: the zero byte, then the packet.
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
    // Opened through the FT_ calls directly, by serial.
    ASSERT_EQ(FT_OpenEx("A1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    FT_HANDLE second = nullptr;
    EXPECT_NE(FT_OpenEx("A1", FT_OPEN_BY_SERIAL_NUMBER, &second), FT_OK); // one at a time
    // The transmitter never drains, so the baud switch must give up waiting.
    transmitterStuck = true;
    const int64_t start = platform_nowNs();
    EXPECT_EQ(FT_SetBaudRate(h, 9600), FT_OK);
    const int64_t waited = platform_nowNs() - start;
    // The wait lasts 50 ms and no longer, and the rate is still changed afterwards.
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
    // Fresh after opening: nothing received and nothing pending.
    ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
    EXPECT_EQ(rx, 0u);
    EXPECT_EQ(tx, 0u);

    // Each status call pulls one USB read into the receive queue. The first call brings in
    // {1,2,3}. After two of those are read, the next call adds {4}, so 3 and 4 are both queued.
    rxChunks = {{1, 2, 3}, {4}};
    ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
    EXPECT_EQ(rx, 3u);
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
    // Ten bytes at 250000 baud take 10*11*4000 ns = 440000 ns. After that much virtual time the
    // transmitter is empty.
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
    // The values shift every 256 bytes, so a repeated or dropped block would not compare equal.
    std::vector<uint8_t> sent(10000);
    for (size_t i = 0; i < sent.size(); i++)
        sent[i] = static_cast<uint8_t>(i * 7 + i / 256);
    rxChunks = {sent};
    std::vector<uint8_t> received;
    for (int pass = 0; pass < 40 && received.size() < sent.size(); pass++) {
        FT_DWORD rx = 0, tx = 0, ev = 0;
        ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
        // The queue holds at most 4096 bytes. The rest of the chunk waits in the fake until later
        // passes have made room.
        EXPECT_LE(rx, 4096u);
        std::vector<uint8_t> buf(rx);
        FT_DWORD n = 0;
        ASSERT_EQ(FT_Read(h, buf.data(), rx, &n), FT_OK);
        ASSERT_EQ(n, rx);
        received.insert(received.end(), buf.begin(), buf.end());
    }
    EXPECT_EQ(received, sent);
    FT_Close(h);
}

// One injected fault: the read and modem-status error codes, and whether the backend should treat
// it as an unplugged cable.
struct PullCase {
    const char *name;
    int readRc, modemRc;
    bool pulled;
};

TEST_F(FtdiBackend, PulledCableClosesOnTheNextReaderPass)
{
    // No device, I/O errors and a failed status query close the cable. A read timeout only means
    // no data, so receiveData returns 0 and the cable stays open.
    const PullCase cases[] = {
        {"no device on read", LIBUSB_ERROR_NO_DEVICE, 0, true},
        {"i/o error on read", LIBUSB_ERROR_IO, 0, true},
        {"status query fails", 0, -1, true},
        {"read times out", LIBUSB_ERROR_TIMEOUT, 0, false},
    };
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    for (const PullCase &c : cases) {
        openQuietly(0);
        readRc = c.readRc;
        modemRc = c.modemRc;
        testing::internal::CaptureStdout();
        int got = receiveData();
        std::string out = testing::internal::GetCapturedStdout();
        // Cleared before the checks, so the next case's open is not disturbed.
        readRc = modemRc = 0;
        if (c.pulled) {
            EXPECT_EQ(got, -1) << c.name;
            EXPECT_EQ(out, "reader thread io error.\nClose device A1\n") << c.name;
            EXPECT_FALSE(ftdi_isOpen()) << c.name;
            EXPECT_EQ(calls.back(), "free") << c.name;
        } else {
            EXPECT_EQ(got, 0) << c.name;
            EXPECT_EQ(out, "") << c.name;
            ASSERT_TRUE(ftdi_isOpen()) << c.name;
            testing::internal::CaptureStdout();
            closeDevice();
            testing::internal::GetCapturedStdout();
        }
    }
}

TEST_F(FtdiBackend, UnpluggedCableDisappearsFromTheList)
{
    chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    openQuietly(0);
    // chceckOpenedDevice lists the bus again. Once the chip has gone, it closes the cable, prints
    // the close line, and clears the opened serial.
    EXPECT_EQ(chceckOpenedDevice(), 0);
    chips.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(chceckOpenedDevice(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Close device A1\n");
    EXPECT_STREQ(getOpenedSerial(), "");
}

} // namespace
