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

namespace {

// A cable that accepts every write and hands out what a test queued for it.
std::vector<uint8_t> queued;
int handleToken;

FT_STATUS fVersion(FT_DWORD *v) { *v = 0; return FT_OK; }
FT_STATUS fList(FT_DWORD *n) { *n = 1; return FT_OK; }
FT_STATUS fInfo(FT_DWORD i, CableInfo *out)
{
    if (i != 0)
        return FT_DEVICE_NOT_FOUND;
    *out = CableInfo{};
    snprintf(out->serial, sizeof out->serial, "CAP1");
    snprintf(out->description, sizeof out->description, "Capture test cable");
    return FT_OK;
}
FT_STATUS fOpen(const char *, FT_HANDLE *h) { *h = &handleToken; return FT_OK; }
FT_STATUS fHandle(FT_HANDLE) { return FT_OK; }
FT_STATUS fTimeouts(FT_HANDLE, FT_DWORD, FT_DWORD) { return FT_OK; }
FT_STATUS fBaud(FT_HANDLE, FT_DWORD) { return FT_OK; }
FT_STATUS fChars(FT_HANDLE, uint8_t, uint8_t, uint8_t) { return FT_OK; }
FT_STATUS fLatency(FT_HANDLE, uint8_t) { return FT_OK; }
FT_STATUS fWrite(FT_HANDLE, const void *, FT_DWORD n, FT_DWORD *w) { *w = n; return FT_OK; }
FT_STATUS fStatus(FT_HANDLE, FT_DWORD *rx, FT_DWORD *tx, FT_DWORD *ev)
{
    *rx = static_cast<FT_DWORD>(queued.size());
    *tx = 0;
    *ev = 0;
    return FT_OK;
}
FT_STATUS fRead(FT_HANDLE, void *bytes, FT_DWORD n, FT_DWORD *got)
{
    FT_DWORD k = n < queued.size() ? n : static_cast<FT_DWORD>(queued.size());
    memcpy(bytes, queued.data(), k);
    queued.erase(queued.begin(), queued.begin() + k);
    *got = k;
    return FT_OK;
}

const CableBackend fakeCable = {"fake", fVersion, fList,   fInfo,   fOpen,  fHandle, fTimeouts,
                                fBaud,  fChars,   fLatency, fWrite, fStatus, fRead,  fHandle};

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Capture : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/torvane_captureXXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
        setenv("TORVANE_CAPTURE", path.c_str(), 1);
        capture_reset();
        platform_useVirtualClock(0);
        platform_advanceNs(123456789); // the capture counts from the open, not from the clock
        platform_cableUse(&fakeCable);
        ftdi_reset();
        queued.clear();
    }
    void TearDown() override
    {
        capture_reset();
        unsetenv("TORVANE_CAPTURE");
        unlink(path.c_str());
        platform_cableUse(nullptr);
        ftdi_reset();
        platform_useRealClock();
    }
    std::string path;
};

TEST_F(Capture, SessionOfTheCableLink)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    const uint8_t frame[3] = {0x5A, 0x0F, 0xA5};
    ASSERT_EQ(sendData(frame, 3), 3);
    platform_advanceNs(500000000);
    queued = {0xAA, 0x00, 0x7F};
    ASSERT_EQ(receiveData(), 3);
    EXPECT_EQ(receiveData(), 0); // nothing queued: no line
    closeDevice();
    ASSERT_EQ(openDevice(0), 0);
    platform_advanceNs(2000000000);
    queued = {0x01};
    ASSERT_EQ(receiveData(), 1);
    testing::internal::GetCapturedStdout();
    // Break at open time; the frame after the cable link's 1041 us; its drain took
    // 3 x 40 us and one 44 us poll before the next half second began.
    EXPECT_EQ(readFile(path), "# torvane-capture 1\n"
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
    const WireCase cases[] = {
        {"break", 9600, {0x00}, "0.000000 BREAK\n"},
        {"zero at line speed", 250000, {0x00}, "0.000000 TX 00\n"},
        {"other byte at 9600", 9600, {0x01}, "0.000000 TX 01\n"},
        {"two zeros at 9600", 9600, {0x00, 0x00}, "0.000000 TX 00 00\n"},
    };
    for (const WireCase &c : cases) {
        capture_reset();
        FT_HANDLE h = nullptr;
        ASSERT_EQ(FT_OpenEx("CAP1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
        ASSERT_EQ(FT_SetBaudRate(h, c.baud), FT_OK);
        FT_DWORD n = 0;
        ASSERT_EQ(FT_Write(h, c.bytes.data(), static_cast<FT_DWORD>(c.bytes.size()), &n), FT_OK);
        std::string text = readFile(path);
        EXPECT_EQ(text.substr(text.find('\n', text.find("opened")) + 1), c.line) << c.name;
        FT_Close(h);
    }
}

TEST_F(Capture, UnwritableFileIsSaidOnceAndTheCableWorks)
{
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
    EXPECT_EQ(readFile(path), "");
}

} // namespace
