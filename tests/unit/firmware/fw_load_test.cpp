/*
 * Tests fw_load, which reads a .fwb file, finds an optional "Target:" line and the "DATA:" line,
 * and takes the bytes after DATA: as the image. On success it sets fw_data, fw_size, fw_cmd,
 * pStatusTop and thrTrans and records the path. On refusal it posts an error message with the path
 * HTML-escaped. A scoped temp directory holds the files, and state_resetAll isolates tests.
 * read_file and read_fileData are also tested directly for limits and byte-exact copying.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <glib.h>
#include <string>
#include <sys/stat.h>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/state_reset.h"
#include "cable/reader.h"
#include "firmware/fileio.h"
#include "firmware/fw_load.h"

namespace {

using namespace std::string_literals;

// The bytes wrap modulo 256 and include a zero: index 59 gives 59*13+1 = 768. Even image(100)
// therefore cannot be read as text and must be taken by size.
std::string image(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>(i * 13 + 1);
    return s;
}

// mkdtemp fills in the XXXXXX of the writable pattern, and the destructor deletes the whole tree.
// write uses binary mode so content passes unchanged, and returns the full path.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = testing::TempDir() + "fwload_XXXXXX";
        dir = mkdtemp(&pattern[0]);
    }
    ~TempDir() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string write(const std::string &name, const std::string &content) const
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string dir;
};

class Loader : public testing::Test {
protected:
    void SetUp() override
    {
        state_resetAll();
    }
    void TearDown() override
    {
        state_resetAll();
    }
    // Loads `path`; the console lines it printed go to `console`.
    int load(const std::string &path)
    {
        testing::internal::CaptureStdout();
        int r = fw_load(path.c_str());
        console = testing::internal::GetCapturedStdout();
        return r;
    }
    TempDir tmp;
    std::string console;
};

// started is fw_load's result. target is compared with fw_cmd exactly, leading space and carriage
// return included. The cases show top as frames rounded up: 1000 bytes give 16, 100 give 2, 30
// give 1, 0 give 0. An empty console means it is not checked.
struct LoadCase {
    const char *name;
    std::string content;
    int started;
    int32_t size;             // fw_size when started
    const char *target;       // fw_cmd
    int32_t top;              // pStatusTop when started
    const char *console;
    const char *message;      // error message, %s for the path; "" for none
};

const std::string TARGET64(64, 'Q');

// The target is the rest of its line up to the line feed, and DATA: must be followed directly by a
// line feed. Past a zero byte neither header line is found, yet with DATA: first the 11 bytes
// after its line ("\0Target: Y\n") are the image. A Target: after DATA: is part of the image.
const LoadCase LOAD_CASES[] = {
    {"Plain", "Version: 3.1\nTarget: HX-400 main\nDATA:\n" + image(1000), 1, 1000, " HX-400 main", 16,
     "\nData size: 1000\nTarget dev:  HX-400 main\n", ""},
    {"CarriageReturnKept", "Target:HX\r\nDATA:\n" + image(100), 1, 100, "HX\r", 2,
     "\nData size: 100\nTarget dev: HX\r\n", ""},
    {"NoTargetSendsEmptyText", "DATA:\n" + image(30), 1, 30, "", 1, "\nData size: 30\n", ""},
    {"EmptyTarget", "Target:\nDATA:\n" + image(64), 1, 64, "", 1, "\nData size: 64\nTarget dev: \n", ""},
    {"EmptyImage", "Target: X\nDATA:\n", 1, 0, " X", 0, "\nData size: 0\nTarget dev:  X\n", ""},
    {"TargetOf64", "Target:" + TARGET64 + "\nDATA:\n" + image(10), 1, 10, TARGET64.c_str(), 1,
     "", ""},
    {"TargetOf65Refused", "Target:" + TARGET64 + "R\nDATA:\n" + image(10), 0, 0, nullptr, 0, "",
     "Target text too long in file:\n%s\n65 characters, at most 64."},
    {"NoDataRefused", "Target: X\n" + image(200), 0, 0, nullptr, 0, "\nTarget dev:  X\n",
     "No firmware data in file:\n%s\nThe line \"DATA:\" is missing."},
    {"DataMarkNeedsItsLineFeed", "Target: X\nDATA:\r\n" + image(200), 0, 0, nullptr, 0, "",
     "No firmware data in file:\n%s\nThe line \"DATA:\" is missing."},
    {"DataMarkAfterAZeroByteIsNotFound", "Target: X\n\0\nDATA:\n"s + image(200), 0, 0, nullptr, 0, "",
     "No firmware data in file:\n%s\nThe line \"DATA:\" is missing."},
    {"TargetAfterAZeroByteIsNotFound", "DATA:\n\0Target: Y\n"s, 1, 11, "", 1, "\nData size: 11\n", ""},
    // A "Target:" inside the image is not a header line: the image stays as it was.
    {"TargetInTheImageIsIgnored", "DATA:\nTarget: Y\nmore", 1, 14, "", 1, "\nData size: 14\n", ""},
};

class LoadFile : public Loader, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFile, SetsTheTransferOrTellsWhy)
{
    const LoadCase &c = GetParam();
    std::string path = tmp.write("fw.fwb", c.content);
    // A non-zero start shows that a started load sets pStatusSt back to 0.
    pStatusSt = 5;
    EXPECT_EQ(load(path), c.started);
    if (*c.console) {
        EXPECT_EQ(console, c.console);
    }
    if (c.started) {
        EXPECT_EQ(thrTrans, 255);
        EXPECT_EQ(fw_size, c.size);
        ASSERT_NE(fw_data, nullptr);
        std::string content = c.content;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(fw_data), fw_size),
                  content.substr(content.size() - fw_size));
        ASSERT_NE(fw_cmd, nullptr);
        EXPECT_STREQ(fw_cmd, c.target);
        EXPECT_EQ(pStatusSt, 0);
        EXPECT_EQ(pStatusTop, c.top);
        EXPECT_EQ(msgType, 0);
        EXPECT_STREQ(fw_loadedPath(), path.c_str());
    } else {
        EXPECT_EQ(thrTrans, 0);
        ASSERT_NE(fw_cmd, nullptr);
        EXPECT_EQ(msgType, -1);
        char expected[MESSAGE_SIZE];
        // The case's format gets the plain path for %s; this path holds nothing that would be
        // escaped.
        snprintf(expected, sizeof expected, c.message, path.c_str());
        EXPECT_STREQ(message, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, LoadFile, testing::ValuesIn(LOAD_CASES),
                         [](const testing::TestParamInfo<LoadCase> &i) { return i.param.name; });

// The file is 6 + FW_FILE_SIZE-5 bytes, one over the buffer. It must be refused by size before
// anything is read, which the 0xAB at both ends of fw_file shows. fw_size -1 and a null fw_data
// mean no image.
TEST_F(Loader, FileLargerThanTheBufferIsRefusedBeforeReading)
{
    std::string path = tmp.write("big.fwb", "DATA:\n" + std::string(FW_FILE_SIZE - 5, 'x'));
    memset(fw_file, 0xAB, sizeof fw_file);
    EXPECT_EQ(load(path), 0);
    EXPECT_EQ(console, "\n");
    EXPECT_EQ(thrTrans, 0);
    EXPECT_EQ(fw_size, -1);
    EXPECT_EQ(fw_data, nullptr);
    EXPECT_EQ(msgType, -1);
    EXPECT_EQ(std::string(message), "Firmware file too large:\n" + path + "\nThe limit is 1310720 bytes.");
    EXPECT_EQ(fw_file[0], 0xAB);
    EXPECT_EQ(fw_file[FW_FILE_SIZE - 1], 0xAB);
}

TEST_F(Loader, FileFillingTheBufferExactlyIsTaken)
{
    const std::string header = "Target: T\nDATA:\n";
    std::string path = tmp.write("full.fwb", header + std::string(FW_FILE_SIZE - header.size(), 'x'));
    EXPECT_EQ(load(path), 1);
    EXPECT_EQ(fw_size, FW_FILE_SIZE - static_cast<int32_t>(header.size()));
    EXPECT_EQ(pStatusTop, (fw_size + 63) / 64) << "the partial last frame counts";
    // Without a zero byte the text search runs to the file's end and stops there.
    std::string noMarks = tmp.write("nomark.fwb", "Target: " + std::string(FW_FILE_SIZE - 8, 'y'));
    reader_reset();
    EXPECT_EQ(load(noMarks), 0);
    // fw_cmd holds everything after "Target:", which is the space plus FW_FILE_SIZE-8 'y', hence
    // length FW_FILE_SIZE-8+1.
    EXPECT_EQ(strlen(fw_cmd), static_cast<size_t>(FW_FILE_SIZE - 8 + 1));
}

// The directory name holds &, < and >, and the message must show them as &amp;, &lt; and &gt;.
TEST_F(Loader, PathsInMessagesAreEscaped)
{
    std::string sub = tmp.dir + "/R&D <new>";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::ofstream(sub + "/fw.fwb", std::ios::binary) << "Target: X\n";
    EXPECT_EQ(load(sub + "/fw.fwb"), 0);
    EXPECT_EQ(std::string(message), "No firmware data in file:\n" + tmp.dir +
                                        "/R&amp;D &lt;new&gt;/fw.fwb\nThe line \"DATA:\" is missing.");
}

enum IgnoredFile { WRITTEN, MISSING, DIRECTORY, EMPTY_PATH };

struct Ignored {
    const char *name;
    const char *file;       // name in the temp dir
    IgnoredFile kind;
    bool running;           // a transfer runs already
};

class LoadIgnored : public Loader, public testing::WithParamInterface<Ignored> {};

// These cases are passed over silently: an empty path, a wrong or upper-case ending, a missing
// file, a directory, or a transfer already running. Each returns 0, leaves thrTrans as it was and
// posts no message.
TEST_P(LoadIgnored, StartsNothingAndSaysNothing)
{
    const Ignored &c = GetParam();
    std::string path;
    if (c.kind == WRITTEN)
        path = tmp.write(c.file, "Target: X\nDATA:\n" + image(100));
    else if (c.kind != EMPTY_PATH)
        path = tmp.dir + "/" + c.file;
    if (c.kind == DIRECTORY) {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    thrTrans = c.running ? 255 : 0;
    // With a transfer running, this value must survive, showing the load touched nothing.
    fw_size = 77;
    EXPECT_EQ(load(path), 0);
    EXPECT_EQ(thrTrans, c.running ? 255 : 0);
    EXPECT_EQ(msgType, 0);
    if (c.running) {
        EXPECT_EQ(fw_size, 77);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loader, LoadIgnored,
    testing::Values(Ignored{"EmptyPath", "", EMPTY_PATH, false},
                    Ignored{"PackageFile", "fw.pkg", WRITTEN, false},
                    Ignored{"UpperCaseEnding", "fw.FWB", WRITTEN, false},
                    Ignored{"Missing", "fw.fwb", MISSING, false},
                    Ignored{"Directory", "dir.fwb", DIRECTORY, false},
                    Ignored{"TransferRunning", "fw.fwb", WRITTEN, true}),
    [](const testing::TestParamInfo<Ignored> &i) { return i.param.name; });

// The path is copied into the global file buffer first. The 128 bytes make two frames, so
// pStatusTop is 2.
TEST_F(Loader, LoadsTheChosenFile)
{
    std::string path = tmp.write("chosen.fwb", "Target: BASE\nDATA:\n" + image(128));
    g_strlcpy(file, path.c_str(), sizeof file);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fw_load(file), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nData size: 128\nTarget dev:  BASE\n");
    EXPECT_EQ(thrTrans, 255);
    EXPECT_EQ(pStatusTop, 2);
    EXPECT_STREQ(fw_loadedPath(), path.c_str());
}

TEST_F(Loader, NullPathStartsNothing)
{
    EXPECT_EQ(fw_load(nullptr), 0);
    EXPECT_EQ(thrTrans, 0);
}

// The 0xEE fill shows any byte past what was read as untouched.
class FileRead : public testing::Test {
protected:
    TempDir tmp;
    uint8_t buffer[16];
    void SetUp() override { memset(buffer, 0xEE, sizeof buffer); }
};

TEST_F(FileRead, EveryByteWithoutTranslation)
{
    // Carriage return, zero, 0x1a and 0xff must be copied as they are. Reading 7 bytes under a
    // limit of 8 leaves buffer[7] as filled.
    std::string content = "a\r\nb\0\x1a\xff"s;
    EXPECT_EQ(read_file(tmp.write("f", content).c_str(), buffer, 8), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 7), content);
    EXPECT_EQ(buffer[7], 0xEE);
}

// Exactly the limit is read. One byte more gives FILEIO_TOO_LARGE and writes nothing. An empty
// file gives 0. A missing file, a directory and a null path give FILEIO_CANNOT_READ.
TEST_F(FileRead, LimitsAndFailures)
{
    EXPECT_EQ(read_file(tmp.write("eight", "12345678").c_str(), buffer, 8), 8);
    memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(read_file(tmp.write("nine", "123456789").c_str(), buffer, 8), FILEIO_TOO_LARGE);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(read_file(tmp.write("empty", "").c_str(), buffer, 8), 0);
    EXPECT_EQ(read_file((tmp.dir + "/none").c_str(), buffer, 8), FILEIO_CANNOT_READ);
    EXPECT_EQ(read_file(tmp.dir.c_str(), buffer, 8), FILEIO_CANNOT_READ);
    EXPECT_EQ(read_file(nullptr, buffer, 8), FILEIO_CANNOT_READ);
}

// A stream that holds more than its size said (a file growing, a pipe) is stopped at the
// buffer's end.
TEST_F(FileRead, ByteLoopNeverPassesTheBuffer)
{
    // The 16-byte stream is longer than the limit of 10. read_fileData must stop after 10 bytes
    // (buffer[9] is '9'), return FILEIO_TOO_LARGE and leave buffer[10] alone.
    char text[] = "0123456789ABCDEF";
    FILE *f = fmemopen(text, 16, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_fileData(f, buffer, 10), FILEIO_TOO_LARGE);
    fclose(f);
    EXPECT_EQ(buffer[9], '9');
    EXPECT_EQ(buffer[10], 0xEE);
}

} // namespace
