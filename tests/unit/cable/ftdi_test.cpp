/*
 * Drives the cable layer over the fake backend: opening, sending, receiving, the presence check
 * and listing. The tests check the exact console text and the ordered list of backend calls the
 * fake records. Waits are measured on the virtual clock, so timings are exact numbers. The fixture
 * resets the cable state before and after each test and restores the real clock. The last tests
 * switch backends with platform_cableSelect and send through the tty backend over a real
 * pseudo-terminal.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cable/ftdi.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "tests/support/fake_cable.h"

namespace {

// Resetting on both sides keeps an open cable or stored serial from one test out of the next.
class CableLink : public testing::Test {
protected:
    void SetUp() override
    {
        platform_useVirtualClock(1700000000);
        ftdi_reset();
    }
    void TearDown() override
    {
        ftdi_reset();
        platform_useRealClock();
    }
};

// A capture-less lambda converts to this function pointer, so it can wrap functions that take
// arguments.
std::string captured(void (*fn)())
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// With no cables, slot 0 is still attempted. The backend's failure code is printed with advice
// about conflicting kernel drivers, and the cable stays closed.
TEST_F(CableLink, NoCableTriesTheEmptyFirstSlot)
{
    fakeCable_install();
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error FT_OpenEx(2), device 0\n"
              "Use lsmod to check if ftdi_sio (and usbserial) are present.\n"
              "If so, unload them using rmmod, as they conflict with ftd2xx.\n");
    EXPECT_FALSE(ftdi_isOpen());
}

// An index past the list or a negative index returns -1 before any backend call. The empty calls
// list proves the open was never tried, and nothing is printed.
TEST_F(CableLink, IndexBeyondTheListFailsSilently)
{
    FakeCableState &fake = fakeCable_install();
    fake.cables = {{"SN1", "Cable one"}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(2), -1);
    EXPECT_EQ(openDevice(-1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fake.calls.empty());
}

// Opening returns the chosen index and configures the cable in a fixed order: open by serial,
// reset, timeouts, baud, character format, latency. The list labels are one-based, so index 0
// gives "1) Cable one - sn:SN1", and out-of-range indexes give null.
TEST_F(CableLink, OpensTheChosenCableAndConfiguresIt)
{
    FakeCableState &fake = fakeCable_install();
    fake.cables = {{"SN1", "Cable one"}, {"SN2", "Cable two"}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device SN2 Cable two\n");
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open SN2", "reset", "timeouts 1 1",
                                                    "baud 250000", "chars 8 2 0", "latency 2"}));
    EXPECT_STREQ(getOpenedSerial(), "SN2");
    EXPECT_STREQ(getOpenedDesciption(), "Cable two");
    EXPECT_STREQ(getDevSerial(0), "1) Cable one - sn:SN1");
    EXPECT_STREQ(getDevSerial(1), "2) Cable two - sn:SN2");
    EXPECT_EQ(getDevSerial(2), nullptr);
    EXPECT_EQ(getDevSerial(-1), nullptr);
}

// The break is made by dropping to 9600 baud and writing one zero byte. The rate then returns to
// 250000 before the frame. The 19-byte frame therefore reaches the wire as 20 bytes.
TEST_F(CableLink, SendPutsABreakInFrontAndWaitsForTheDrain)
{
    FakeCableState &fake = fakeCable_install();
    fake.cables = {{"SN1", "Cable one"}};
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    testing::internal::GetCapturedStdout();
    fake.calls.clear();
    // The fake reports a non-empty transmit queue for two status queries, so the third poll finds
    // it empty.
    fake.txQueueReports = 2;
    std::vector<uint8_t> frame(19);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = static_cast<uint8_t>(0xA0 + i);
    int64_t start = platform_nowNs();
    EXPECT_EQ(sendData(frame.data(), 19), 19);
    int64_t elapsedUs = (platform_nowNs() - start) / 1000;
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"baud 9600", "write 1", "baud 250000",
                                                    "write 19"}));
    std::vector<uint8_t> expected{0x00};
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(fake.written, expected);
    // Break (1041 µs), 40 µs a byte, then three polls of 44 µs until the queue is empty.
    EXPECT_EQ(elapsedUs, 1041 + 19 * 40 + 3 * 44);
}

// sendData returns -1 when no cable is open, when the write fails, and when the queue never
// drains. The second timing bound shows the drain gives up on elapsed time, not only on a poll
// count, since each query here costs 3 ms.
TEST_F(CableLink, SendFailures)
{
    FakeCableState &fake = fakeCable_install();
    uint8_t frame[3] = {1, 2, 3};
    EXPECT_EQ(sendData(frame, 3), -1); // nothing open
    fake.cables = {{"SN1", "Cable one"}};
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    testing::internal::GetCapturedStdout();
    fake.writeFails = true;
    EXPECT_EQ(sendData(frame, 3), -1);
    fake.writeFails = false;
    // A transmitter that never empties: the drain gives up instead of hanging.
    fake.txQueueReports = 0xFFFFFFFFu;
    int64_t start = platform_nowNs();
    EXPECT_EQ(sendData(frame, 3), -1);
    EXPECT_LT(platform_nowNs() - start, 1000000000LL);
    // Also when every status query is a slow USB round trip.
    fake.statusCostNs = 3000000;
    start = platform_nowNs();
    EXPECT_EQ(sendData(frame, 3), -1);
    EXPECT_LT(platform_nowNs() - start, 250000000LL);
}

// The check returns 0 while the open cable is listed. Once the cable is gone, it prints the close,
// clears the stored serial to "", closes the cable and keeps returning -1.
TEST_F(CableLink, PulledCableIsClosedByThePresenceCheck)
{
    FakeCableState &fake = fakeCable_install();
    fake.cables = {{"SN1", "Cable one"}};
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    EXPECT_EQ(chceckOpenedDevice(), 0);
    testing::internal::GetCapturedStdout();
    fake.cables.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(chceckOpenedDevice(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Close device SN1\n");
    EXPECT_STREQ(getOpenedSerial(), "");
    EXPECT_FALSE(ftdi_isOpen());
    EXPECT_EQ(chceckOpenedDevice(), -1);
}

// The return is the number of bytes drained. 1500 bytes arrive in a single call although they
// exceed one read chunk. A failing status query prints the io error, closes the cable and returns
// -1.
TEST_F(CableLink, ReceiveDrainsTheQueueAndNoticesIoErrors)
{
    FakeCableState &fake = fakeCable_install();
    fake.cables = {{"SN1", "Cable one"}};
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(receiveData(), 0);
    fake.incoming.assign(1500, 0x55); // more than one read chunk
    EXPECT_EQ(receiveData(), 1500);
    EXPECT_TRUE(fake.incoming.empty());
    fake.statusFails = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(receiveData(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "reader thread io error.\nClose device SN1\n");
    EXPECT_FALSE(ftdi_isOpen());
}

// The version is printed in hex. Each list entry shows the flags, type, location and handle the
// fake supplies. A listing failure prints "Reading error", and readDevices then reports 0 cables.
TEST_F(CableLink, DeviceListAndLibraryVersion)
{
    FakeCableState &fake = fakeCable_install();
    fake.cables = {{"SN1", "Cable one"}};
    EXPECT_EQ(captured([] { printLibVersion(); }), "Library version = 0x30218\n");
    EXPECT_EQ(captured(printDeviceList),
              "Device list:\nNumber of devices is 1\nDev 0:\n Flags=0x0\n Type=0x5\n ID=0x0\n"
              " LocId=0x11\n SerialNumber=SN1\n Description=Cable one\n ftHandle=(nil)\n");
    fake.listFails = true;
    EXPECT_EQ(captured(printDeviceList), "Device list:\nReading error\n");
    EXPECT_EQ(readDevices(), 0);
}

// -1 is returned for an unknown form or a tty path left empty, and -2 for an empty entry inside a
// comma list. 0 means success. A null choice selects the ftdi backend again.
TEST(CableChoice, AcceptedAndRefusedForms)
{
    EXPECT_EQ(platform_cableSelect("bogus"), -1);
    EXPECT_EQ(platform_cableSelect("tty:"), -1);
    EXPECT_EQ(platform_cableSelect("tty:/dev/a,,/dev/b"), -2);
    EXPECT_EQ(platform_cableSelect("tty:/dev/null"), 0);
    EXPECT_STREQ(platform_cableBackend()->name, "tty");
    EXPECT_EQ(platform_cableSelect("sim"), 0);
    EXPECT_STREQ(platform_cableBackend()->name, "sim");
    EXPECT_EQ(platform_cableSelect(nullptr), 0);
    EXPECT_STREQ(platform_cableBackend()->name, "ftdi");
}

// The whole send path through a pseudo-terminal: the far end reads the 9600-baud zero
// byte of the break followed by the exact frame.
TEST_F(CableLink, TtyBackendOverAPseudoTerminal)
{
    // Standard pseudo-terminal setup: the master is kept here, and the slave path becomes the tty
    // cable.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    ASSERT_EQ(platform_cableSelect(("tty:" + slave).c_str()), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    // The printed serial is the slave's last path component, and the description is "Serial port".
    std::string name = slave.substr(slave.rfind('/') + 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device " + name + " Serial port\n");

    const uint8_t frame[] = {0x91, 0x29, 0xA9, 0xFD, 1, 2, 3, 4, 5};
    EXPECT_EQ(sendData(frame, sizeof frame), static_cast<int>(sizeof frame));
    uint8_t got[32];
    ssize_t n = 0;
    // The far end may see the bytes in more than one piece.
    for (int i = 0; i < 2000 && n < static_cast<ssize_t>(sizeof frame + 1); i++) {
        ssize_t r = read(master, got + n, sizeof got - n);
        if (r > 0)
            n += r;
        else
            usleep(500);
    }
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof frame + 1));
    // The break's zero byte comes first, then the frame unchanged.
    EXPECT_EQ(got[0], 0x00);
    EXPECT_EQ(std::vector<uint8_t>(got + 1, got + n), std::vector<uint8_t>(frame, frame + sizeof frame));

    // Bytes from the far end are queued for the reader.
    const uint8_t reply[] = {0x10, 0x20, 0x30};
    ASSERT_EQ(write(master, reply, sizeof reply), 3);
    // The kernel hands pty bytes over asynchronously; give it a moment.
    int queued = 0;
    // Polls until the reply is queued; 3 is expected, matching the three bytes written.
    for (int i = 0; i < 2000 && (queued = receiveData()) == 0; i++)
        usleep(500);
    EXPECT_EQ(queued, 3);
    EXPECT_EQ(chceckOpenedDevice(), 0);
    testing::internal::CaptureStdout();
    // Closing prints a message; the capture only keeps it off the log.
    closeDevice();
    testing::internal::GetCapturedStdout();
    close(master);
}

} // namespace
