// The ftdi backend through a fake libftdi (tests/support/fake_libftdi.h).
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
#include "tests/support/fake_libftdi.h"
#include "tests/support/tty_holder_tree.h"

namespace {

class FtdiBackend : public testing::Test {
protected:
    FakeFtdiState &fake = fakeFtdi_install();
    void SetUp() override
    {
        platform_useVirtualClock(0);
        ftdiusb_reset();
        platform_cableUse(ftdi_backend(nullptr));
        ftdi_reset();
    }
    void TearDown() override
    {
        ftdiusb_reset();
        fakeFtdi_remove();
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
        fake.calls.clear();
        fake.baudSwitches.clear();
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
    fake.chips = {{0x0403, 0x6001, 1, 5, "FT1ABC", "USB-RS485 Cable", 0}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device FT1ABC USB-RS485 Cable\n");
    const std::vector<std::string> expected = {
        "new", "findAll 0 0", "strings FT1ABC", // the listing context, used only to list
        "findAll 0 0",                          // a second listing reads no strings again
        "new", "detach and reattach", "open 0403:6001 - FT1ABC",
        "reset", "tcioflush", "timeouts 50 500", "baud 250000", "line 8 2 0", "latency 2",
    };
    EXPECT_EQ(fake.calls, expected);
    fake.calls.clear();
    testing::internal::CaptureStdout();
    closeDevice();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Close device FT1ABC\n");
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"reset", "tcioflush", "close", "free"}));
}

TEST_F(FtdiBackend, ListsEveryChannelBySerial)
{
    fake.chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0},
             {0x0403, 0x6010, 1, 7, "DUAL", "Dual RS232-HS", 0},
             {0x0403, 0x6014, 2, 3, "H1", "Single RS232-HS", 0}};
    ASSERT_EQ(readDevices(), 4);
    const char *texts[] = {"1) Cable one - sn:A1", "2) Dual RS232-HS A - sn:DUALA",
                           "3) Dual RS232-HS B - sn:DUALB", "4) Single RS232-HS - sn:H1"};
    for (int i = 0; i < 4; i++)
        EXPECT_STREQ(getDevSerial(i), texts[i]);

    // The second channel of the dual chip: its own interface of the same USB device.
    fake.calls.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(2), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device DUALB Dual RS232-HS B\n");
    const std::vector<std::string> head(fake.calls.begin(), fake.calls.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{"findAll 0 0", "findAll 0 0", "new", "interface 2",
                                              "detach and reattach", "open 0403:6010 - DUAL"}));
}

TEST_F(FtdiBackend, ChannelLetterSurvivesLongStrings)
{
    fake.chips = {{0x0403, 0x6011, 1, 9, std::string(70, 's'), std::string(80, 'd'), 0}};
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
    fake.chips = {{0x0403, 0x6001, 1, 2, sn, "QEMU USB SERIAL", 0}};
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device " + sn + " QEMU USB SERIAL\n");
    EXPECT_EQ(chceckOpenedDevice(), 0);

    fake.readEnd = FTDI_READ_GONE;
    testing::internal::CaptureStdout();
    EXPECT_EQ(receiveData(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "reader thread io error.\nClose device " + sn + "\n");
    EXPECT_TRUE(fake.reads.empty());

    fake.readEnd = FTDI_READ_DONE;
    fake.chips[0].address = 3; // plugged back in
    fake.calls.clear();
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device " + sn + " QEMU USB SERIAL\n");
    EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), "open 0403:6001 - " + sn), fake.calls.end());
    EXPECT_STREQ(getOpenedSerial(), sn.c_str());
}

TEST_F(FtdiBackend, NoPermissionIsReportedOncePerDevice)
{
    fake.chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", -4}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(readDevices(), 0);
    EXPECT_EQ(readDevices(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "No permission to use the FTDI cable 0403:6001 on USB bus 001 device 005: "
                   "install the udev rule 60-torvane.rules (see man torvane) and plug the cable "
                   "in again.\n");

    // Plugged in again (a new address), now with access: listed, nothing printed.
    fake.chips = {{0x0403, 0x6001, 1, 6, "A1", "Cable one", 0}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(readDevices(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(FtdiBackend, OpenFailureSaysWhy)
{
    fake.chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    fake.openRc = -8;
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(0), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("libftdi can't open A1: inappropriate permissions on device!\n"
                        "Error FT_OpenEx(3), device 0\n",
                        0),
              0u)
        << out;
    EXPECT_FALSE(ftdi_isOpen());
    EXPECT_EQ(fake.calls.back(), "free");
}

// A chip whose kernel port another program has open is not taken from the kernel's driver.
TEST_F(FtdiBackend, PortOpenInAnotherProgramIsRefusedNamingIt)
{
    const TempFolder tmp("ttyholder");
    ttyholdertest::makeTree(tmp);
    fake.chips = {{0x0403, 0x6001, 1, 5, "UPS1", "UPS cable", 0},
             {0x0403, 0x6010, 1, 7, "DUAL", "Dual RS232-HS", 0}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(0), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Cable UPS1 is serial port /dev/ttyUSB3, open in upsd (pid 4321); close it "
                        "there first.\n", 0), 0u) << out;
    EXPECT_STREQ(platform_cableRefusal(),
                 "Cable UPS1 is serial port /dev/ttyUSB3, open in upsd (pid 4321); close it there first.");
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "detach and reattach"), 0);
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
    fake.chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    openQuietly(0);
    const uint8_t packet[19] = {0x5A, 0xA5, 0x5A};
    EXPECT_EQ(sendData(packet, 19), 19);
    ASSERT_EQ(fake.baudSwitches.size(), 2u);
    EXPECT_EQ(fake.baudSwitches[0].baud, 9600);
    EXPECT_EQ(fake.baudSwitches[1].baud, 250000);
    for (const BaudSwitch &s : fake.baudSwitches)
        EXPECT_TRUE(s.transmitterEmpty) << s.baud;
    // The zero byte takes eleven bit times at 9600 baud, more than the cable link's 1041 us.
    EXPECT_GE(fake.baudSwitches[1].atNs - fake.baudSwitches[0].atNs, 1145000);
    ASSERT_EQ(fake.written.size(), 2u);
    EXPECT_EQ(fake.written[0], std::vector<uint8_t>{0});
    EXPECT_EQ(fake.written[1].size(), 19u);
    // sendData returned only once the packet had left the chip.
    EXPECT_GE(platform_nowNs(), fake.busyUntilNs);
}

TEST_F(FtdiBackend, BaudSwitchWaitIsBounded)
{
    fake.chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx("A1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    FT_HANDLE second = nullptr;
    EXPECT_NE(FT_OpenEx("A1", FT_OPEN_BY_SERIAL_NUMBER, &second), FT_OK); // one at a time
    const uint8_t zero = 0;
    FT_DWORD n = 0;
    ASSERT_EQ(FT_Write(h, &zero, 1, &n), FT_OK);
    fake.transmitterStuck = true;
    const int64_t start = platform_nowNs();
    EXPECT_EQ(FT_SetBaudRate(h, 9600), FT_OK);
    const int64_t waited = platform_nowNs() - start;
    EXPECT_GE(waited, 50000000);
    EXPECT_LT(waited, 51000000);
    EXPECT_EQ(fake.baudNow, 9600);
    FT_Close(h);
}

TEST_F(FtdiBackend, StatusPumpsReceivedBytesIntoTheQueue)
{
    fake.chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx("A1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    FT_SetBaudRate(h, 250000);
    FT_DWORD rx = 99, tx = 99, ev = 99;
    ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
    EXPECT_EQ(rx, 0u);
    EXPECT_EQ(tx, 0u);

    fake.rxChunks = {{1, 2, 3}, {4}};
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
    fake.chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx("A1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    std::vector<uint8_t> sent(60000);
    for (size_t i = 0; i < sent.size(); i++)
        sent[i] = static_cast<uint8_t>(i * 7 + i / 256);
    fake.rxChunks = {sent};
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
    EXPECT_TRUE(fake.reads.empty()); // every read came back and was freed
}

// Every USB packet starts with two status bytes wherever the chip's packets start: every 64
// bytes on a full-speed chip, every 512 on a high-speed one (FT232H, FT2232H).
TEST_F(FtdiBackend, StatusBytesDroppedAtTheChipsOwnPacketSize)
{
    struct Case {
        const char *chip;
        FakeChip usb;
        const char *serial; // as the cable is opened
    };
    const Case cases[] = {
        {"FT232R", {0x0403, 0x6001, 1, 5, "A1", "Cable one", 0, 64}, "A1"},
        {"FT232H", {0x0403, 0x6014, 1, 6, "H1", "Single RS232-HS", 0, 512}, "H1"},
        {"FT2232H", {0x0403, 0x6010, 1, 7, "HS", "Dual RS232-HS", 0, 512}, "HSB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chip);
        fake.chips = {c.usb};
        FT_HANDLE h = nullptr;
        ASSERT_EQ(FT_OpenEx(c.serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
        std::vector<uint8_t> sent(1500);
        for (size_t i = 0; i < sent.size(); i++)
            sent[i] = static_cast<uint8_t>(i * 13 + i / 256);
        fake.rxChunks = {sent};
        std::vector<uint8_t> received;
        FT_DWORD rx = 0, tx = 0, ev = 0;
        for (int pass = 0; pass < 20 && received.size() < sent.size(); pass++) {
            ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
            std::vector<uint8_t> buf(rx);
            FT_DWORD n = 0;
            ASSERT_EQ(FT_Read(h, buf.data(), rx, &n), FT_OK);
            received.insert(received.end(), buf.begin(), buf.begin() + n);
        }
        EXPECT_EQ(received, sent);
        FT_Close(h);
    }
}

// A chip that NAKs an empty read (QEMU's) and one that answers every latency period alike:
// a pass finds what has arrived and never waits for more.
TEST_F(FtdiBackend, IdleReaderPassNeitherWaitsNorAsksTheBus)
{
    fake.chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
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
    fake.rxChunks = {{0x91, 0x29}};
    EXPECT_EQ(receiveData(), 2);
    EXPECT_EQ(ftdiusb_busCounts().readSubmits, after.readSubmits + 1);
    EXPECT_EQ(platform_nowNs(), start);
}

TEST_F(FtdiBackend, OverrunReportedByTheChipIsCounted)
{
    fake.chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    openQuietly(0);
    fake.lineStatus = 0x62;
    fake.rxChunks = {{1, 2, 3}};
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
    fake.chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    for (const PullCase &c : cases) {
        openQuietly(0);
        fake.readEnd = c.readEnd;
        fake.submitRc = c.submitRc;
        fake.modemRc = c.modemRc;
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
        fake.readEnd = FTDI_READ_DONE;
        fake.submitRc = fake.modemRc = 0;
        fake.transmitterStuck = false;
        EXPECT_EQ(closedAfter, c.passes) << c.name;
        if (c.passes) {
            EXPECT_EQ(out, "reader thread io error.\nClose device A1\n") << c.name;
            EXPECT_FALSE(ftdi_isOpen()) << c.name;
            EXPECT_EQ(fake.calls.back(), "free") << c.name;
            EXPECT_TRUE(fake.reads.empty()) << c.name;
            fake.chips[0].address++; // plugged in again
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
    fake.hotplugFollowed = false;
    fake.chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    openQuietly(0);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "new"), 0);
    ASSERT_EQ(chceckOpenedDevice(), 0);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "new"), 0);
    platform_advanceNs(1000000000);
    ASSERT_EQ(chceckOpenedDevice(), 0);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "new"), 1); // a fresh look, no strings read
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "strings A1"), 0);

    // The cable leaves the bus while the kernel still lists it: it is not offered again.
    fake.readEnd = FTDI_READ_GONE;
    testing::internal::CaptureStdout();
    EXPECT_EQ(receiveData(), -1);
    testing::internal::GetCapturedStdout();
    fake.readEnd = FTDI_READ_DONE;
    fake.calls.clear();
    EXPECT_EQ(readDevices(), 0);
    EXPECT_EQ(fake.calls.front(), "free"); // the old listing context went at once
    fake.chips.clear();
    EXPECT_EQ(readDevices(), 0);
    fake.chips = {{0x0403, 0x6001, 1, 6, "A1", "Cable one", 0}}; // back, at a new address
    platform_advanceNs(1000000000);
    EXPECT_EQ(readDevices(), 1);
}

TEST_F(FtdiBackend, UnpluggedCableDisappearsFromTheList)
{
    fake.chips = {{0x0403, 0x6001, 1, 5, "A1", "Cable one", 0}};
    openQuietly(0);
    EXPECT_EQ(chceckOpenedDevice(), 0);
    fake.chips.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(chceckOpenedDevice(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Close device A1\n");
    EXPECT_STREQ(getOpenedSerial(), "");
}

} // namespace
