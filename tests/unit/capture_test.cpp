// TORVANE_CAPTURE: the file a session of the cable link leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cable/ftdi.h"
#include "platform/cable_backend.h"
#include "platform/capture.h"
#include "platform/counter.h"
#include "tests/support/fake_cable.h"
#include "tests/support/temp_folder.h"
#include "wire_files.h"

namespace {

class Capture : public testing::Test {
protected:
    void SetUp() override
    {
        // The third argument, 1, replaces any value for TORVANE_CAPTURE that another test left
        // set.
        setenv("TORVANE_CAPTURE", path.c_str(), 1);
        capture_reset();
        platform_useVirtualClock(0);
        platform_advanceNs(123456789); // the capture counts from the open, not from the clock
        fake = &fakeCable_install();
        fake->cables = {{"CAP1", "Capture test cable"}};
        ftdi_reset();
    }
    void TearDown() override
    {
        wiretest::resetCableState();
    }
    TempFolder tmp{"wire"};
    // Members are initialised in declaration order, so tmp exists before path asks it for a file
    // name; swapping these two members would call into an unbuilt TempFolder.
    const std::string path = tmp.file("wire.cap");
    FakeCableState *fake = nullptr;
};

TEST_F(Capture, SessionOfTheCableLink)
{
    // The link's printed messages are held here and thrown away at the end, so only the capture
    // file is checked.
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    const uint8_t frame[3] = {0x5A, 0x0F, 0xA5};
    ASSERT_EQ(sendData(frame, 3), 3);
    platform_advanceNs(500000000);
    fake->incoming = {0xAA, 0x00, 0x7F};
    ASSERT_EQ(receiveData(), 3);
    EXPECT_EQ(receiveData(), 0); // nothing queued: no line
    closeDevice();
    // The second open's time is 2.501205: the 0.501205 reached before the close plus the 2 s
    // advance. Reopening does not restart the capture's times, and the expected text shows no
    // BREAK for the second open.
    ASSERT_EQ(openDevice(0), 0);
    platform_advanceNs(2000000000);
    fake->incoming = {0x01};
    ASSERT_EQ(receiveData(), 1);
    testing::internal::GetCapturedStdout();
    // Break at open time; the frame after the cable link's 1041 us; its drain took
    // 3 x 40 us and one 44 us poll before the next half second began.
    EXPECT_EQ(tmp.read("wire.cap"), "# torvane-capture 1\n"
                              "# cable CAP1 opened\n"
                              "0.000000 BREAK\n"
                              "0.001041 TX 5A 0F A5\n"
                              "0.501205 RX AA 00 7F\n"
                              "# cable closed\n"
                              "# cable CAP1 opened\n"
                              "2.501205 RX 01\n");
}

struct WireCase {
    const char *name;
    FT_DWORD baud;
    std::vector<uint8_t> bytes;
    const char *line;
};

TEST_F(Capture, OnlyAZeroByteAt9600IsABreak)
{
    // Only the first case, one 0x00 byte at 9600 baud, is written as BREAK. A zero at 250000 baud,
    // another byte, or two zeros are all plain TX lines.
    const WireCase cases[] = {
        {"break", 9600, {0x00}, "0.000000 BREAK\n"},
        {"zero at line speed", 250000, {0x00}, "0.000000 TX 00\n"},
        {"other byte at 9600", 9600, {0x01}, "0.000000 TX 01\n"},
        {"two zeros at 9600", 9600, {0x00, 0x00}, "0.000000 TX 00 00\n"},
    };
    for (const WireCase &c : cases) {
        // The capture is reset before each case, so the case's write is the first event after its
        // own open. That is why every expected line reads 0.000000.
        capture_reset();
        FT_HANDLE h = nullptr;
        ASSERT_EQ(FT_OpenEx("CAP1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
        ASSERT_EQ(FT_SetBaudRate(h, c.baud), FT_OK);
        FT_DWORD n = 0;
        ASSERT_EQ(FT_Write(h, c.bytes.data(), static_cast<FT_DWORD>(c.bytes.size()), &n), FT_OK);
        std::string text = tmp.read("wire.cap");
        // This finds the word "opened", then the newline after it, and compares everything that
        // follows. The case's line must therefore be the only line written after the open header.
        EXPECT_EQ(text.substr(text.find('\n', text.find("opened")) + 1), c.line) << c.name;
        FT_Close(h);
    }
}

TEST_F(Capture, UnwritableFileIsSaidOnceAndTheCableWorks)
{
    // The directory does not exist, so opening the capture file fails with ENOENT.
    setenv("TORVANE_CAPTURE", "/nonexistent/dir/wire.txt", 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    closeDevice();
    ASSERT_EQ(openDevice(0), 0);
    const uint8_t frame[1] = {1};
    EXPECT_EQ(sendData(frame, 1), 1);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string said =
        "Can't write the capture file /nonexistent/dir/wire.txt: No such file or directory\n";
    const size_t at = out.find(said);
    EXPECT_NE(at, std::string::npos) << out;
    // A second search starting just past the first hit must fail: two opens and a send still print
    // the message only once.
    EXPECT_EQ(out.find(said, at + 1), std::string::npos) << out;
}

TEST_F(Capture, NothingWithoutTheVariable)
{
    unsetenv("TORVANE_CAPTURE");
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    const uint8_t frame[1] = {1};
    EXPECT_EQ(sendData(frame, 1), 1);
    testing::internal::GetCapturedStdout();
    // Without the variable, nothing is written to wire.cap, so reading it gives empty text.
    EXPECT_EQ(tmp.read("wire.cap"), "");
}

} // namespace
