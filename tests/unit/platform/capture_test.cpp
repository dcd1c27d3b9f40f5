// TORVANE_CAPTURE: the file a session of the cable link leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "cable/ftdi.h"
#include "link/packet_parser.h"
#include "platform/cable_backend.h"
#include "platform/capture.h"
#include "platform/counter.h"
#include "platform/pcapng.h"
#include "tests/support/fake_cable.h"
#include "tests/support/frames.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wire_files.h"

namespace {

// Captures go to wire.cap in a temp folder. The clock is already 123456789 ns past zero when a
// test opens the cable, and a fake cable serial CAP1 supplies the received bytes.
class Capture : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("TORVANE_CAPTURE", path.c_str(), 1);
        capture_reset();
        platform_useVirtualClock(0);
        // Because of this advance, a first record at 0.000000 shows that times count from the
        // open.
        platform_advanceNs(123456789); // the capture counts from the open, not from the clock
        // Tests feed received bytes through `fake->incoming`.
        fake = &fakeCable_install();
        fake->cables = {{"CAP1", "Capture test cable"}};
        ftdi_reset();
    }
    void TearDown() override
    {
        wiretest::resetCableState();
    }
    TempFolder tmp{"wire"};
    const std::string path = tmp.file("wire.cap");
    FakeCableState *fake = nullptr;
};

// Closing and opening the cable again keeps writing to the same file without a new format header.
// Times keep counting from the first open: 0.501205 + 2 s gives 2.501205. The second open records
// no BREAK, and no closing line follows because the cable is still open when the file is read.
TEST_F(Capture, SessionOfTheCableLink)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    const uint8_t frame[3] = {0x5A, 0x0F, 0xA5};
    ASSERT_EQ(sendData(frame, 3), 3);
    platform_advanceNs(500000000);
    fake->incoming = {0xAA, 0x00, 0x7F};
    ASSERT_EQ(receiveData(), 3);
    EXPECT_EQ(receiveData(), 0); // nothing queued: no line
    closeDevice();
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

// One way of putting something on the wire, at a given baud rate, with the capture line it must
// produce.
struct WireCase {
    const char *name;
    bool breakCall; // the break operation, or the bytes written as they are
    FT_DWORD baud;
    std::vector<uint8_t> bytes;
    const char *line;
};

// A break is what the break operation says it is; bytes written are bytes, at any rate.
TEST_F(Capture, TheBreakIsRecordedFromItsCall)
{
    // A zero byte written at 9600 baud is still recorded as TX 00, never as BREAK. Only the
    // FT_SetBreak call gives a BREAK line.
    const WireCase cases[] = {
        {"break", true, 250000, {}, "0.000000 BREAK\n"},
        {"zero at line speed", false, 250000, {0x00}, "0.000000 TX 00\n"},
        {"zero at 9600 by hand", false, 9600, {0x00}, "0.000000 TX 00\n"},
        {"two zeros at 9600", false, 9600, {0x00, 0x00}, "0.000000 TX 00 00\n"},
    };
    for (const WireCase &c : cases) {
        // The check below uses the first "opened" in the file, so it relies on capture_reset
        // starting the file afresh for each case.
        capture_reset();
        FT_HANDLE h = nullptr;
        ASSERT_EQ(FT_OpenEx("CAP1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
        ASSERT_EQ(FT_SetBaudRate(h, c.baud), FT_OK);
        if (c.breakCall) {
            ASSERT_EQ(FT_SetBreak(h, true), FT_OK);
        } else {
            FT_DWORD n = 0;
            ASSERT_EQ(FT_Write(h, c.bytes.data(), static_cast<FT_DWORD>(c.bytes.size()), &n), FT_OK);
        }
        std::string text = tmp.read("wire.cap");
        // The text after the line holding "opened" must be exactly this case's one record.
        EXPECT_EQ(text.substr(text.find('\n', text.find("opened")) + 1), c.line) << c.name;
        FT_Close(h);
    }
}

// An unwritable capture path is reported once over two opens. The opens and the send still
// succeed.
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
    // Searching again from just past the first message must find no repeat.
    EXPECT_EQ(out.find(said, at + 1), std::string::npos) << out;
}

// Without TORVANE_CAPTURE, nothing is written to wire.cap.
TEST_F(Capture, NothingWithoutTheVariable)
{
    unsetenv("TORVANE_CAPTURE");
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    const uint8_t frame[1] = {1};
    EXPECT_EQ(sendData(frame, 1), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(tmp.read("wire.cap"), "");
}

// The records of a pcapng capture as text: "TIME_US DIR RECORD hex-bytes".
std::vector<std::string> records(const std::string &file, const char **fault)
{
    // Each record becomes the time in microseconds, the direction number, the record number and
    // the bytes in hex. For example, a TX frame 1041 us after the open becomes "1700000000001041 2
    // 1 5A 0F A5".
    std::vector<std::string> out;
    size_t at = 0;
    auto take = [](const PcapngPacket &p, void *user) {
        char head[64];
        snprintf(head, sizeof head, "%lld %u %u", static_cast<long long>(p.timeNs / 1000),
                 p.direction, p.record);
        std::string line = head;
        for (uint32_t i = 0; i < p.count; i++) {
            char hex[4];
            snprintf(hex, sizeof hex, " %02X", p.bytes[i]);
            line += hex;
        }
        static_cast<std::vector<std::string> *>(user)->push_back(line);
        return true;
    };
    *fault = pcapng_read(reinterpret_cast<const uint8_t *>(file.data()), file.size(), take, &out, &at);
    return out;
}

std::string hex(const Bytes &bytes)
{
    // Each byte becomes a space and two uppercase hex digits, so {0x5A, 0x0F} gives " 5A 0F", the
    // same form records() uses.
    std::string out;
    for (uint8_t b : bytes) {
        char h[4];
        snprintf(h, sizeof h, " %02X", b);
        out += h;
    }
    return out;
}

// Writes to site.pcapng and stamps records with a time of day of 1700000000 s, replacing the base
// fixture's clock.
class CapturePcapng : public Capture {
protected:
    void SetUp() override
    {
        // The base SetUp sets the variable back to wire.cap, so it is set again after that call.
        setenv("TORVANE_CAPTURE", pcap.c_str(), 1);
        Capture::SetUp();
        packet_parserReset();
        platform_useVirtualClock(1700000000);
        setenv("TORVANE_CAPTURE", pcap.c_str(), 1);
    }
    // The capture's records, after checking the file is its owner's alone.
    std::vector<std::string> privateRecords(const char **fault)
    {
        struct stat st;
        EXPECT_EQ(stat(pcap.c_str(), &st), 0);
        // Only the owner may read or write the capture.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        return records(tmp.read("site.pcapng"), fault);
    }
    const std::string pcap = tmp.file("site.pcapng");
};

TEST_F(CapturePcapng, OneRecordPerFrameAsTheReceiverTakesThem)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    const uint8_t request[3] = {0x5A, 0x0F, 0xA5};
    ASSERT_EQ(sendData(request, 3), 3);
    // statusPacket builds a complete frame, so the damaged copy differs from it only in the low
    // bit of its last byte.
    const Bytes status = statusPacket(0x1A000001, {{0x0D, 1, 0xF1}, {0x0A, 2, 0, 0}});
    Bytes damaged = statusPacket(0x1A000002, {{0x0D, 1, 0x11}});
    damaged[damaged.size() - 1] ^= 1;
    // Line noise, then a frame over two reads, a damaged frame and the start of another.
    platform_advanceNs(500000000);
    fake->incoming = {0x00, 0x7F};
    fake->incoming.insert(fake->incoming.end(), status.begin(), status.begin() + 10);
    ASSERT_GT(receiveData(), 0);
    platform_advanceNs(14000000);
    fake->incoming.assign(status.begin() + 10, status.end());
    fake->incoming.insert(fake->incoming.end(), damaged.begin(), damaged.end());
    fake->incoming.insert(fake->incoming.end(), status.begin(), status.begin() + 5);
    ASSERT_GT(receiveData(), 0);
    closeDevice();
    testing::internal::GetCapturedStdout();

    // The fault starts non-null, so the check below shows that pcapng_read cleared it.
    const char *fault = "";
    const std::vector<std::string> got = privateRecords(&fault);
    EXPECT_EQ(fault, nullptr) << fault;
    // In the expected records, direction 0 carries the text notes with record number 4, and
    // direction 2 carries the break (record 3) and the sent frame (record 1). Direction 1 carries
    // the noise (record 2) and each complete frame (record 1), including the damaged one, at
    // 501205 + 14000 = 515205 us. The five bytes of the unfinished frame make no record.
    const long long t0 = 1700000000LL * 1000000; // the time of day at the open
    auto at = [t0](long long us) { return std::to_string(t0 + us); };
    const std::vector<std::string> want = {
        at(0) + " 0 4" + hex(Bytes{'c', 'a', 'b', 'l', 'e', ' ', 'C', 'A', 'P', '1', ' ', 'o',
                                   'p', 'e', 'n', 'e', 'd'}),
        at(0) + " 2 3",
        at(1041) + " 2 1 5A 0F A5",
        at(501205) + " 1 2 00 7F",
        at(515205) + " 1 1" + hex(status),
        at(515205) + " 1 1" + hex(damaged),
        at(515205) + " 0 4" + hex(Bytes{'c', 'a', 'b', 'l', 'e', ' ', 'c', 'l', 'o', 's', 'e', 'd'}),
    };
    EXPECT_EQ(got, want);
}

// A kind of non-regular path: a builder that creates it at the capture path, and the reason the
// refusal must give.
struct Refusal {
    const char *name;
    void (*make)(const std::string &path, const std::string &dir);
    const char *why;
};

TEST_F(CapturePcapng, OnlyARegularFileOfItsOwn)
{
    const Refusal cases[] = {
        {"symbolic link", [](const std::string &p, const std::string &d) {
             // The link points at `target`, which the check after the loop expects to stay empty.
             ASSERT_EQ(symlink((d + "/target").c_str(), p.c_str()), 0);
         }, "it is a symbolic link"},
        {"FIFO", [](const std::string &p, const std::string &) {
             ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
         }, "it is a FIFO"},
        {"folder", [](const std::string &p, const std::string &) {
             ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
         }, "it is a folder"},
        {"socket", [](const std::string &p, const std::string &) {
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
             ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
             close(s);
         }, "it is a socket"},
    };
    // For each kind, the cable still opens and closes, and the console names the path and the
    // reason.
    for (const Refusal &c : cases) {
        const std::string p = tmp.file(std::string("x-") + c.name);
        c.make(p, tmp.path());
        setenv("TORVANE_CAPTURE", p.c_str(), 1);
        capture_reset();
        testing::internal::CaptureStdout();
        ASSERT_EQ(openDevice(0), 0);
        closeDevice();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Can't write the capture file " + p + ": " + c.why + "\n"), std::string::npos)
            << c.name << ": " << out;
    }
    // Nothing was written through the link.
    EXPECT_EQ(tmp.read("target"), "");
}

// A 5000-byte file with mode 0644 already sits at the path.
TEST_F(CapturePcapng, AnOldFileIsTruncatedAndMadePrivate)
{
    tmp.write("site.pcapng", std::string(5000, 'x'));
    ASSERT_EQ(chmod(pcap.c_str(), 0644), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    closeDevice();
    testing::internal::GetCapturedStdout();
    const char *fault = "";
    // Only the two records of this session remain, and the mode is back to 0600.
    EXPECT_EQ(privateRecords(&fault).size(), 2u);
    EXPECT_EQ(fault, nullptr) << fault;
}

// A capture that reaches TORVANE_CAPTURE_MAX stops whole records short of it, with one line.
TEST_F(Capture, StopsAtItsLimitWithOneLine)
{
    // Both formats are checked. "1k" means 1024 bytes, and 40 status frames are far more than fit.
    for (const char *name : {"limit.cap", "limit.pcapng"}) {
        const std::string p = tmp.file(name);
        setenv("TORVANE_CAPTURE", p.c_str(), 1);
        setenv("TORVANE_CAPTURE_MAX", "1k", 1);
        capture_reset();
        testing::internal::CaptureStdout();
        ASSERT_EQ(openDevice(0), 0);
        const Bytes status = statusPacket(0x1A000001, {{0x0D, 1, 0xF1}, {0x0A, 2, 0, 0}});
        for (int i = 0; i < 40; i++) {
            fake->incoming = status;
            receiveData();
        }
        closeDevice();
        const std::string out = testing::internal::GetCapturedStdout();
        unsetenv("TORVANE_CAPTURE_MAX");
        const std::string said = "Capture file " + p + " reached TORVANE_CAPTURE_MAX (1024 bytes): capture stopped\n";
        const size_t first = out.find(said);
        EXPECT_NE(first, std::string::npos) << name << ": " << out;
        EXPECT_EQ(out.find(said, first + 1), std::string::npos) << name;
        const std::string file = tmp.read(name);
        // Stopping short by less than 200 bytes keeps the file close to the limit without crossing
        // it. A text capture must end on a newline, and a pcapng capture must still read without
        // fault.
        EXPECT_LE(file.size(), 1024u) << name;
        EXPECT_GT(file.size(), 1024u - 200) << name;
        if (file.compare(0, 1, "#") == 0) {
            EXPECT_EQ(file.back(), '\n');
        } else {
            const char *fault = "";
            records(file, &fault);
            EXPECT_EQ(fault, nullptr) << fault; // ends on a whole block
        }
    }
}

TEST_F(Capture, ALimitThatIsNoSizeIsSaidAndTheDefaultHolds)
{
    // Each value is refused: a word, a negative number, zero, trailing letters, and a number too
    // large to hold. Each gets the message naming the 256 MiB default.
    for (const char *value : {"lots", "-5", "0", "12X", "99999999999999999999G"}) {
        setenv("TORVANE_CAPTURE_MAX", value, 1);
        capture_reset();
        testing::internal::CaptureStdout();
        ASSERT_EQ(openDevice(0), 0);
        closeDevice();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("TORVANE_CAPTURE_MAX=") + value +
                           " is not a size; the capture stops at 256 MiB\n"),
                  std::string::npos)
            << value << ": " << out;
    }
    unsetenv("TORVANE_CAPTURE_MAX");
    // The capture still works after such a value: the last session's closing line is in wire.cap.
    EXPECT_NE(tmp.read("wire.cap").find("# cable closed"), std::string::npos);
}

TEST_F(Capture, AWriteErrorIsSaidOnce)
{
    // No file may grow past 300 bytes (the captured console stays below): the capture's
    // write after that fails with EFBIG.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the test
    // process.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    for (int i = 0; i < 20; i++) {
        fake->incoming = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
        receiveData();
    }
    closeDevice();
    const std::string out = testing::internal::GetCapturedStdout();
    // The old limit and handler are restored before any more output or assertions.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    const std::string said = "Can't write the capture file " + path + ": File too large; capture stopped\n";
    const size_t first = out.find(said);
    EXPECT_NE(first, std::string::npos) << out;
    // After the one message, no other "Can't write" line may appear, even though later receives
    // also fail to be written.
    EXPECT_EQ(out.find("Can't write", first + 1), std::string::npos) << out;
}

} // namespace
