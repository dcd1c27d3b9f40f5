// TORVANE_CABLE=replay:FILE in virtual time: the received chunks come back at their times.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cable/ftdi.h"
#include "platform/backend_replay.h"
#include "platform/cable_backend.h"
#include "platform/capture.h"
#include "platform/counter.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wire_files.h"

namespace {

// Each test starts from a virtual clock at zero and empty replay, capture and cable state, so
// replay times are moved on only by the tests' platform_advanceNs calls and nothing is left over
// from an earlier test.
class Replay : public testing::Test {
protected:
    void SetUp() override
    {
        platform_useVirtualClock(0);
        replay_reset();
        capture_reset();
        ftdi_reset();
    }
    void TearDown() override { wiretest::resetCableState(); }
    // Chooses the replay of `text`; the result of platform_cableSelect.
    int choose(const std::string &text)
    {
        // The file written here is the one `path` names, so the replay selected below reads
        // exactly `text`.
        tmp.write("hall-b.cap", text);
        return platform_cableSelect(("replay:" + path).c_str());
    }
    // Returns the count of received bytes waiting to be read. It also checks that nothing is
    // waiting to go out, because a replayed cable accepts writes without queueing them.
    FT_DWORD queued(FT_HANDLE h)
    {
        FT_DWORD rx = 0, tx = 0, ev = 0;
        EXPECT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
        EXPECT_EQ(tx, 0u);
        return rx;
    }
    // Asks for `count` bytes and shrinks the result to what was read. Asking for 5 when only A5 is
    // queued gives one byte.
    std::vector<uint8_t> take(FT_HANDLE h, FT_DWORD count)
    {
        std::vector<uint8_t> out(count);
        FT_DWORD got = 0;
        EXPECT_EQ(FT_Read(h, out.data(), count, &got), FT_OK);
        out.resize(got);
        return out;
    }
    TempFolder tmp{"wire"};
    const std::string path = tmp.file("hall-b.cap");
};

// Only the RX lines are played back, so the BREAK and TX lines must be skipped. The two RX lines
// at 1.5 s both fall due at the same moment.
const char *const SESSION = "# torvane-capture 1\n"
                            "# cable FT1ABC opened\n"
                            "0.000000 RX 5A A5\n"
                            "0.001000 BREAK\n"
                            "0.002041 TX 01 02 03\n"
                            "1.500000 RX 10\n"
                            "1.500000 RX 11 12\n"
                            "2.250000 RX FF\n";

// The single listed cable takes its description from the file's base name and has the serial
// REPLAY, which the other tests open.
TEST_F(Replay, ListsOneCableNamedAfterTheFile)
{
    ASSERT_EQ(choose(SESSION), 0);
    ASSERT_EQ(readDevices(), 1);
    EXPECT_STREQ(getDevSerial(0), "1) hall-b.cap - sn:REPLAY");
}

TEST_F(Replay, ChunksComeBackAtTheirTimesAfterTheOpen)
{
    ASSERT_EQ(choose(SESSION), 0);
    // Seven seconds pass before the open, yet only the chunk at 0.000000 is queued after it.
    platform_advanceNs(7000000000); // the times count from the open, not from the start
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx("REPLAY", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    // Two bytes, 5A A5.
    EXPECT_EQ(queued(h), 2u);
    EXPECT_EQ(take(h, 1), std::vector<uint8_t>{0x5A});
    const uint8_t frame[3] = {9, 9, 9};
    FT_DWORD written = 0;
    // Written bytes are counted as written but never join the received queue, which still holds
    // A5.
    EXPECT_EQ(FT_Write(h, frame, 3, &written), FT_OK); // accepted, not played back
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(queued(h), 1u);
    EXPECT_EQ(take(h, 5), std::vector<uint8_t>{0xA5});
    // At 1.499999 s after the open the 1.5 s chunks are not yet due. The next 1000 ns reaches
    // exactly 1.5 s, and both lines arrive together: 1 + 2 = 3 bytes.
    platform_advanceNs(1499999000);
    EXPECT_EQ(queued(h), 0u);
    platform_advanceNs(1000);
    EXPECT_EQ(queued(h), 3u);
    // At 2.5 s the chunk at 2.25 s has joined as well, so one read returns all four bytes.
    platform_advanceNs(1000000000);
    EXPECT_EQ(take(h, 10), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0xFF}));
    platform_advanceNs(3600000000000);
    EXPECT_EQ(queued(h), 0u); // then silence
    FT_Close(h);

    // Opened again, it plays from the start.
    ASSERT_EQ(FT_OpenEx("REPLAY", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_EQ(queued(h), 2u);
    FT_Close(h);
}

// Capturing a replay writes a new capture with the same received bytes. TX and BREAK lines are
// absent, and the two RX lines at 1.5 s become one line because a single receiveData call reads
// both. The cable line names REPLAY.
TEST_F(Replay, ReplayedCaptureCapturesTheSame)
{
    ASSERT_EQ(choose(SESSION), 0);
    const std::string again = tmp.file("again.cap");
    setenv("TORVANE_CAPTURE", again.c_str(), 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    // receiveData returns the bytes read at each step: 2 at the open, 3 at 1.5 s, and 1 at 2.25 s.
    EXPECT_EQ(receiveData(), 2);
    platform_advanceNs(1500000000);
    EXPECT_EQ(receiveData(), 3);
    platform_advanceNs(750000000);
    EXPECT_EQ(receiveData(), 1);
    closeDevice();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(tmp.read("again.cap"), "# torvane-capture 1\n"
                               "# cable REPLAY opened\n"
                               "0.000000 RX 5A A5\n"
                               "1.500000 RX 10 11 12\n"
                               "2.250000 RX FF\n"
                               "# cable closed\n");
}

// The reader accepts CRLF line endings, blank lines, hex digits of either case, a trailing space,
// comment lines between records and TX records. Only the bytes 0A and FF come back.
TEST_F(Replay, ToleratedVariants)
{
    ASSERT_EQ(choose("# torvane-capture 1\r\n"
                     "\n"
                     "0.000000 RX 0a fF \r\n"
                     "# 1.0 anything\n"
                     "12.000001 TX 00\n"),
              0);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx("REPLAY", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_EQ(take(h, 4), (std::vector<uint8_t>{0x0A, 0xFF}));
    FT_Close(h);
}

// A capture text paired with the one-based line number its error must name.
struct BadCase {
    const char *text;
    int line;
};

TEST_F(Replay, MalformedLineIsRefusedWithItsNumber)
{
    const BadCase cases[] = {
        {"", 1},
        {"0.000000 RX 01\n", 1},
        {"# torvane-capture\n", 1},
        {"# torvane-capture 1\n1.5 RX 01\n", 2},
        {"# torvane-capture 1\n0.000000 RX 01\n1.0000000 RX 01\n", 3},
        {"# torvane-capture 1\n.000000 RX 01\n", 2},
        {"# torvane-capture 1\n0.000000 rx 01\n", 2},
        {"# torvane-capture 1\n0.000000 RX\n", 2},
        {"# torvane-capture 1\n0.000000 RX 1\n", 2},
        {"# torvane-capture 1\n0.000000 RX 0G\n", 2},
        {"# torvane-capture 1\n0.000000 RX 012\n", 2},
        {"# torvane-capture 1\n0.000000 RX  01\n", 2},
        {"# torvane-capture 1\n0.000000 TX\n", 2},
        {"# torvane-capture 1\n0.000000 BREAK 00\n", 2},
        {"# torvane-capture 1\n0.000000  RX 01\n", 2},
        {"# torvane-capture 1\n0.000000 XX 01\n", 2},
        {"# torvane-capture 1\n99999999999.000000 RX 01\n", 2},
        {"# torvane-capture 1\n0.000000 RX 01\n\n\n# ok\n3.000000 RX 01 02 0\n", 6},
    };
    // Every case must be refused with -2 and exactly one stderr line naming the path and line.
    for (const BadCase &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(choose(c.text), -2) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "TORVANE_CABLE=replay: " + path + ":" + std::to_string(c.line) +
                      ": not a line of a torvane capture\n")
            << c.text;
    }
}

// A header with another version gets its own message instead of the generic one.
TEST_F(Replay, CaptureOfAnotherVersionSaysSo)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose("# torvane-capture 2\n0.000000 RX 01\n"), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TORVANE_CABLE=replay: " + path + ":1: capture format version 2, this Torvane reads "
                                                "version 1\n");
}

// A file that can't be opened is reported with the system's error text and no line number.
TEST_F(Replay, UnreadableFileIsRefused)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform_cableSelect("replay:/nonexistent/x.cap"), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TORVANE_CABLE=replay: can't read /nonexistent/x.cap: No such file or directory\n");
}

} // namespace
