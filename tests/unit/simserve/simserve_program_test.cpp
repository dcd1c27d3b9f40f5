// torvane-sim as a user runs it: served on a pseudo-terminal with the tool's own serial
// port cable (TORVANE_CABLE=tty:PATH) on the other end, or on a unix socket. Real time;
// nothing here is asserted on timing, only on what arrives within generous bounds.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/state_reset.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "commands/app_identify.h"
#include "devices/devices.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "tests/support/temp_folder.h"

// posix_spawn hands this to the child, so torvane-sim runs with this process's environment.
extern char **environ;

namespace {

// These uids match the uid lines of SCENARIO; the tests look each one up with getDevUID once it
// has been heard.
constexpr uint32_t HOIST = 0x1A000001, DESK = 0x1A000010, HAND = 0x1A000040;

// Written to net.ini when the fixture is built and passed with --scenario; a test may overwrite
// the file before start, since only its path is passed.
const char SCENARIO[] = "[network]\n"
                        "period_ms = 100\n"
                        "jitter_ms = 20\n"
                        "[device hoist]\n"
                        "uid = 1A000001\n"
                        "kind = base\n"
                        "brand = qrb\n"
                        "[device desk]\n"
                        "uid = 1A000010\n"
                        "kind = tald\n"
                        "[device hand]\n"
                        "uid = 1A000040\n"
                        "kind = talone\n";

// Each test owns at most one torvane-sim child: its pid, and the read end of the pipe on its
// stdout; TearDown kills and reaps whatever is still running.
class SimserveProgram : public testing::Test {
protected:
    pid_t child = -1;
    int out = -1;
    TempFolder tmp{"simserve"};
    const std::string scenario = tmp.write("net.ini", SCENARIO);
    const std::string log = tmp.write("sim.log", "");
    // The cable backend in force before the test; the tty test selects its own cable, so TearDown
    // puts this one back.
    const CableBackend *before = nullptr;

    void SetUp() override
    {
        before = platform_cableBackend();
        platform_useRealClock();
        state_resetAll();
    }
    void TearDown() override
    {
        // The device is closed before the state reset and before the previous backend returns, so
        // it is closed through the cable it was opened on.
        closeDevice();
        state_resetAll();
        platform_cableUse(before);
        // Tests that reap the child themselves set child to -1, so a pid already waited for is
        // neither killed nor waited for again.
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }
    // Starts torvane-sim on a pty (or a socket at `socketPath`), its log in `log`; the path
    // it serves on, from its stdout. `extra` is one more argument.
    std::string start(const char *socketPath = nullptr, const char *extra = nullptr)
    {
        int pipeFds[2];
        EXPECT_EQ(pipe(pipeFds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout goes into the pipe; its stderr is opened onto the log file,
        // truncated; the read end is closed in the child so only this process holds it.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_TRUNC, 0600);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        // With a socket path: "--socket PATH [extra]"; without one: "--pty [extra]". For example
        // start(nullptr, "--image-dir=X") passes "--pty --image-dir=X", and start(path) ends the
        // array at its seventh entry.
        const char *argv[] = {TORVANE_SIM_BIN, "-v", "--scenario", scenario.c_str(),
                              socketPath ? "--socket" : "--pty", socketPath ? socketPath : extra,
                              socketPath ? extra : nullptr, nullptr};
        const int rc = posix_spawn(&child, TORVANE_SIM_BIN, &actions, nullptr,
                                   const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Without this close the parent would hold a writer, and read would never return 0 when a
        // failing child exits without printing anything.
        close(pipeFds[1]);
        out = pipeFds[0];
        EXPECT_EQ(rc, 0) << strerror(rc);
        std::string line;
        // Waits at most 5 s for the first line; a child that exits first ends the read with 0 and
        // start returns an empty string.
        const int64_t deadline = platform_nowNs() + 5000000000LL;
        while (line.find('\n') == std::string::npos && platform_nowNs() < deadline) {
            struct pollfd pfd = {out, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0)
                continue;
            char buf[256];
            const ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, static_cast<size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }
    // Exit status after SIGTERM, -1 when it did not end within 3 s.
    int stop()
    {
        kill(child, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300; i++) {
            if (waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                // Mirrors a shell's status: the exit code, or 128 plus the signal number when a
                // signal ended it. 300 tries of 10 ms make the 3 s limit.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            g_usleep(10000);
        }
        return -1;
    }
    // The child's stderr as written so far; empty when the file cannot be read.
    std::string logText()
    {
        gchar *text = nullptr;
        std::string s;
        if (g_file_get_contents(log.c_str(), &text, nullptr, nullptr))
            s = text;
        g_free(text);
        return s;
    }
};

TEST_F(SimserveProgram, TtyCableListsTheDevicesAndIdentifyIsAnswered)
{
    const std::string path = start();
    // rfind at position 0 tests that the printed path starts with "/dev/".
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << "torvane-sim printed: " << path << "\n" << logText();
    const std::string cable = "tty:" + path;
    testing::internal::CaptureStdout(); // the cable link's own log
    ASSERT_EQ(platform_cableSelect(cable.c_str()), 0);
    ASSERT_EQ(openDevice(0), 0);
    const int64_t deadline = platform_nowNs() + 5000000000LL;
    // Pumps the cable reader until all three uids are known or 5 s pass; the asserts below then
    // say which one is missing.
    while (platform_nowNs() < deadline &&
           !(getDevUID(HOIST) && getDevUID(DESK) && getDevUID(HAND))) {
        cableReader();
        g_usleep(1000);
    }
    ASSERT_NE(getDevUID(HOIST), nullptr);
    ASSERT_NE(getDevUID(DESK), nullptr);
    ASSERT_NE(getDevUID(HAND), nullptr);
    EXPECT_EQ(getDevUID(HOIST)->devID, 0xF1);
    EXPECT_EQ(getDevUID(DESK)->devID, 0x02);
    EXPECT_EQ(getDevUID(HAND)->devID, 0x03);
    int listed = 0;
    // The array is counted up to its first empty uid, so exactly three means no extra or repeated
    // device was added.
    for (int i = 0; i < DEV_MAX && getDevicesArray()[i].uid != 0; i++)
        listed++;
    EXPECT_EQ(listed, 3);

    // The tool's break goes through the pty as a zero byte and comes back as a real one.
    EXPECT_EQ(app_identify(HOIST), 1);
    closeDevice();
    const std::string console = testing::internal::GetCapturedStdout();

    // Stopping first lets the log be read whole; the program must exit with status 0 on SIGTERM.
    EXPECT_EQ(stop(), 0);
    const std::string heard = logText();
    EXPECT_NE(heard.find("heard link packet FFFFFFFF -> 1A000001"), std::string::npos) << heard;
    EXPECT_NE(heard.find("checksum good"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("checksum bad"), std::string::npos) << heard;
}

// Bytes a client of the socket receives within `ms` (or until a zero byte and a sync
// have come); empty when it cannot connect.
std::string firstBytes(const std::string &path, int ms)
{
    // A blocking socket, but poll waits only 50 ms per try, so the deadline is checked often; the
    // loop ends on the mark, end of stream or the deadline.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        const std::string mark("\x00\x91\x29\xA9", 4);
        const int64_t deadline = platform_nowNs() + int64_t{ms} * 1000000;
        while (got.find(mark) == std::string::npos && platform_nowNs() < deadline) {
            struct pollfd pfd = {fd, POLLIN, 0};
            char buf[512];
            if (poll(&pfd, 1, 50) > 0) {
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                got.append(buf, static_cast<size_t>(n));
            }
        }
    }
    close(fd);
    return got;
}

TEST_F(SimserveProgram, SocketServesOneClientAfterAnotherAndIsRemovedAtTheEnd)
{
    // The socket sits beside the scenario inside the temp folder, so TearDown's folder removal
    // covers it.
    const std::string sock = scenario + ".sock";
    const std::string printed = start(sock.c_str());
    ASSERT_EQ(printed, sock) << logText();
    const std::string mark("\x00\x91\x29\xA9", 4);
    // Two clients one after another, each closing before the next connects; the log must then hold
    // exactly two "client connected" lines.
    for (int client = 0; client < 2; client++) {
        SCOPED_TRACE(client);
        EXPECT_NE(firstBytes(sock, 5000).find(mark), std::string::npos);
    }
    EXPECT_EQ(stop(), 0);
    struct stat st;
    // lstat failing means the program removed its socket file when it stopped.
    EXPECT_NE(lstat(sock.c_str(), &st), 0) << "the socket file is still there";
    const std::string events = logText();
    size_t connected = 0;
    for (size_t at = events.find("client connected"); at != std::string::npos;
         at = events.find("client connected", at + 1))
        connected++;
    EXPECT_EQ(connected, 2u) << events;
}

// 200 000 zero bytes are 200 000 breaks: the server stays free to take the next client and
// to stop. Real time, so only generous bounds are asserted.
TEST_F(SimserveProgram, FloodOfBreaksNeitherBlocksTheNextClientNorTheStop)
{
    const std::string sock = scenario + ".sock";
    ASSERT_EQ(start(sock.c_str()), sock) << logText();
    // Blocking, so send waits while the server is slow to read; every call must still make
    // progress.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const std::string zeros(200000, '\0');
    size_t sent = 0;
    while (sent < zeros.size()) {
        const ssize_t n = send(fd, zeros.data() + sent, zeros.size() - sent, MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << strerror(errno);
        sent += static_cast<size_t>(n);
    }
    close(fd);
    const std::string mark("\x00\x91\x29\xA9", 4);
    // Right after the flood's client closes, the next one must get a frame within one real second.
    EXPECT_NE(firstBytes(sock, 1000).find(mark), std::string::npos) << logText();
    const int64_t before = platform_nowNs();
    EXPECT_EQ(stop(), 0);
    // Wall time from SIGTERM to the reaped exit must stay under a second even after the flood.
    EXPECT_LT(platform_nowNs() - before, 1000000000LL);
}

TEST_F(SimserveProgram, ImageFolderIsCheckedAtStart)
{
    const std::string missing = tmp.file("no-such-folder");
    const std::string option = "--image-dir=" + missing;
    // A missing image folder ends the program before it prints a path, so start sees the pipe
    // close and returns an empty string.
    EXPECT_EQ(start(nullptr, option.c_str()), "");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    child = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(logText(), "torvane-sim: --image-dir " + missing + ": No such file or directory\n");
}

TEST_F(SimserveProgram, BadScenarioStopsWithStatusTwoAndOneLine)
{
    tmp.write("net.ini", "[device x]\nuid = 1A000001\nkind = nothing\n");
    const std::string path = start();
    EXPECT_EQ(path, "");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    child = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::string err = logText();
    EXPECT_NE(err.find(scenario + ":3: kind"), std::string::npos) << err;
    // The whole log must be that one error line, with a single newline.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

} // namespace
