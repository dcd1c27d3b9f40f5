// Runs the real torvane binary against a pseudo-terminal cable and reads its console.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/frames.h"
#include "tests/support/temp_folder.h"

namespace {

// pid and out describe the child; text collects everything read so far, across calls.
struct Process {
    pid_t pid = -1;
    int out = -1; // the program's stdout
    std::string text;

    // Reads the console until `needle` shows up, the program ends, or `ms` pass.
    bool waitFor(const std::string &needle, int ms)
    {
        // The whole of text is searched on each pass, so a needle read during an earlier call is
        // found at once.
        while (text.find(needle) == std::string::npos) {
            struct pollfd p = {out, POLLIN, 0};
            // ms bounds each poll rather than the whole wait, so output that keeps arriving can
            // stretch the wait beyond ms.
            if (poll(&p, 1, ms) <= 0)
                return false;
            char buf[4096];
            ssize_t n = read(out, buf, sizeof buf);
            // End of file (the program closed its output) or a read error ends the wait with
            // false.
            if (n <= 0)
                return false;
            text.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
};

// A folder that holds no user settings, so the machine's own never leak into a test.
const char NO_CONFIG[] = "/nonexistent/torvane-test-config";

// Starts torvane in `dir` with `env` (NAME=VALUE) set and `args`; its stdout and stderr go
// to a pipe, or to `console` when one is given (e.g. a terminal).
Process start(const std::string &cable, const char *dir,
              const std::vector<std::string> &env = {},
              const std::vector<std::string> &args = {}, int console = -1)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    Process r;
    r.pid = fork();
    if (r.pid == 0) {
        // stdout and stderr share one destination, so their text interleaves in the order it was
        // written.
        int to = console >= 0 ? console : fds[1];
        dup2(to, 1);
        dup2(to, 2);
        close(fds[0]);
        // 99 (chdir failed) and 98 (execv failed) keep setup failures apart from the program's own
        // exit status.
        if (chdir(dir) != 0)
            _exit(99);
        setenv("TORVANE_CABLE", cable.c_str(), 1);
        setenv("XDG_CONFIG_HOME", NO_CONFIG, 1);
        // env is applied after the defaults, so it can override XDG_CONFIG_HOME, as
        // StartupSettings does. putenv keeps the string it is given, hence the strdup copy.
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        // argv[0] is "torvane", then args, ending with the null pointer execv requires.
        std::vector<char *> argv{const_cast<char *>("torvane")};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(TORVANE_BIN, argv.data());
        _exit(98);
    }
    // Once the parent's copy of the write end is closed, end of file arrives when the child's
    // copies close.
    close(fds[1]);
    r.out = fds[0];
    return r;
}

int finish(Process &r)
{
    int status = 0;
    // A needle that never shows up keeps collecting output for 2 s before SIGTERM. The result is
    // the exit status, or -1 when a signal ended the program.
    r.waitFor("\x01never", 2000);
    kill(r.pid, SIGTERM);
    waitpid(r.pid, &status, 0);
    close(r.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Startup, ConsoleLinesInOrderWithoutSetupIni)
{
    // grantpt and unlockpt must succeed before the slave can be opened. name is the last path
    // component, e.g. "/dev/pts/5" gives "5", as printed in "Opened device … Serial port".
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    std::string name = slave.substr(slave.rfind('/') + 1);

    // The program starts in "/", where the test expects no setup.ini, hence the "Can't load" line.
    Process r = start("tty:" + slave, "/");
    ASSERT_TRUE(r.waitFor("Creating GUI...\n", 10000)) << r.text;
    const std::string lines[] = {"TIMERTEST 1sec.......", "Can't load \"setup.ini\"\n",
                           "Library version = 0x", "Device list:\n", "dev list done\n",
                           "Opened device " + name + " Serial port\n",
                           "Creating GUI...\n"};
    size_t at = 0;
    for (const std::string &line : lines) {
        // Searching from the previous match's start requires each line to appear no earlier than
        // the one before it.
        size_t found = r.text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << r.text;
        at = found;
    }

    // Once the window runs, status packets written by the far end reach the device table,
    // and a damaged one is reported.
    ASSERT_TRUE(r.waitFor("GTK main\n", 10000)) << r.text;
    Bytes status = statusPacket(0x12345678, {});
    // Bytes written to the master arrive on the slave the program uses as its cable.
    ASSERT_EQ(write(master, status.data(), status.size()), static_cast<ssize_t>(status.size()));
    EXPECT_TRUE(r.waitFor("New dev 0: 12345678\n", 10000)) << r.text;
    // The same packet is sent again with one byte altered.
    status[19] = 0x02; // checksum no longer matches
    ASSERT_EQ(write(master, status.data(), status.size()), static_cast<ssize_t>(status.size()));
    EXPECT_TRUE(r.waitFor("Dev 12345678 CRC ERROR\n", 10000)) << r.text;
    finish(r);
    close(master);
}

TEST(Startup, UnknownCableFormExitsWithStatus2)
{
    Process r = start("carrier-pigeon", "/");
    // Reads until the program closes its output or 5 s pass, then reaps it.
    r.waitFor("\x01never", 5000);
    int status = 0;
    waitpid(r.pid, &status, 0);
    close(r.out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(r.text.find("TORVANE_CABLE must be one of"), std::string::npos) << r.text;
    // The cable form is rejected before the timer test runs.
    EXPECT_EQ(r.text.find("TIMERTEST"), std::string::npos);
}

// What a run that ends by itself left: its exit status and both streams.
struct Ended {
    int status = -1; // exit status, -1 when it did not exit normally in time
    std::string out, err;
};

// Runs torvane with `args` and no display, on a pseudo-terminal cable recorded to
// `capture`, and reads both streams to the end.
Ended runToEnd(const std::vector<std::string> &args, const std::string &cable,
               const std::string &capture)
{
    // Separate pipes keep stdout and stderr apart.
    int out[2], err[2];
    Ended e;
    if (pipe(out) != 0 || pipe(err) != 0)
        return e;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (chdir("/") != 0)
            _exit(99);
        setenv("XDG_CONFIG_HOME", NO_CONFIG, 1);
        // DISPLAY is removed so that no X display is reachable. TORVANE_CAPTURE names the file a
        // cable would be recorded to.
        unsetenv("DISPLAY");
        setenv("TORVANE_CABLE", cable.c_str(), 1);
        setenv("TORVANE_CAPTURE", capture.c_str(), 1);
        std::vector<char *> argv{const_cast<char *>("torvane")};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(TORVANE_BIN, argv.data());
        _exit(98);
    }
    close(out[1]);
    close(err[1]);
    struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *text[2] = {&e.out, &e.err};
    int open = 2;
    // Reading stops when both streams hit end of file, or when 10 s pass with nothing to read.
    while (open > 0 && poll(p, 2, 10000) > 0) {
        for (int i = 0; i < 2; i++) {
            // A stream already closed has fd -1, which poll ignores, and it is skipped here.
            if (p[i].fd < 0 || !p[i].revents)
                continue;
            char buf[4096];
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                text[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(p[i].fd);
                p[i].fd = -1;
                open--;
            }
        }
    }
    // If a stream is still open after the silence, the child is killed so that waitpid cannot
    // hang.
    if (open > 0)
        kill(pid, SIGKILL);
    for (auto &f : p)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // The status is kept only when both streams ended and the program exited normally; otherwise
    // it stays -1.
    if (open == 0 && WIFEXITED(status))
        e.status = WEXITSTATUS(status);
    return e;
}

struct OptionCase {
    const char *name;
    const char *arg;
    int status;
    // An empty string means the stream must stay empty.
    const char *onStdout; // must show up there ("" : stdout stays empty)
    const char *onStderr; // must show up there ("" : stderr stays empty)
};

class StartupOptions : public testing::TestWithParam<OptionCase> {};

// Answered from the command line alone: no display, no timer test, no cable listed,
// opened or recorded.
TEST_P(StartupOptions, AnsweredWithoutDisplayOrCable)
{
    const OptionCase &c = GetParam();
    // The terminal exists so the cable names a real device, yet the capture file must never
    // appear.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    TempFolder dir("options");
    ASSERT_FALSE(dir.path().empty());
    std::string capture = dir.file("wire.cap");

    Ended e = runToEnd({c.arg}, "tty:" + slave, capture);
    EXPECT_EQ(e.status, c.status) << e.out << e.err;
    if (c.onStdout[0])
        EXPECT_NE(e.out.find(c.onStdout), std::string::npos) << e.out;
    else
        EXPECT_EQ(e.out, "");
    if (c.onStderr[0])
        EXPECT_NE(e.err.find(c.onStderr), std::string::npos) << e.err;
    else
        EXPECT_EQ(e.err, "");
    // None of the startup lines may appear on either stream.
    for (const char *line : {"TIMERTEST", "Library version", "Device list:", "Opened device",
                             "Error FT_OpenEx", "cannot open display"})
        EXPECT_EQ((e.out + e.err).find(line), std::string::npos) << line;
    struct stat st;
    EXPECT_NE(stat(capture.c_str(), &st), 0) << "a cable was opened";
    close(master);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, StartupOptions,
    testing::Values(
        OptionCase{"Help", "--help", 0, "Usage:\n  torvane [OPTION", ""},
        OptionCase{"ShortHelp", "-h", 0, "--version", ""},
        OptionCase{"Version", "--version", 0, "torvane 1.22\n", ""},
        OptionCase{"UnknownOption", "--bogus", 2, "",
                   "torvane: Unknown option --bogus\n\nUsage:\n  torvane [OPTION"},
        OptionCase{"StrayArgument", "stray", 2, "",
                   "torvane: unexpected argument 'stray'\n\nUsage:\n  torvane [OPTION"}),
    [](const testing::TestParamInfo<OptionCase> &info) { return std::string(info.param.name); });

// ---- Where the settings come from, and where a desktop start logs -------------------------

TEST(StartupSettings, WorkingDirectoryFirstThenTheUsersConfigFolder)
{
    // The user's config holds one setup.ini and work holds another; elsewhere has none.
    TempFolder s("start");
    ASSERT_FALSE(s.path().empty());
    std::string user = s.write("config/torvane/setup.ini", "[MAINSCREEN]\nboard=1\n");
    std::string work = s.write("work/setup.ini", "[MAINSCREEN]\nlearn=1\n");
    s.write("elsewhere/readme", "");
    const std::vector<std::string> env{"XDG_CONFIG_HOME=" + s.path() + "/config"};

    // Started in work, the working directory's file wins and the user's file is never named.
    Process r = start("sim", (s.path() + "/work").c_str(), env);
    EXPECT_TRUE(r.waitFor("Creating GUI...\n", 10000)) << r.text;
    finish(r);
    EXPECT_NE(r.text.find("Settings from \"" + work + "\"\n"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find(user), std::string::npos) << r.text;

    // Started in elsewhere, the user's config folder is used and nothing fails to load.
    Process d = start("sim", (s.path() + "/elsewhere").c_str(), env);
    EXPECT_TRUE(d.waitFor("Creating GUI...\n", 10000)) << d.text;
    finish(d);
    EXPECT_NE(d.text.find("Settings from \"" + user + "\"\n"), std::string::npos) << d.text;
    EXPECT_EQ(d.text.find("Can't load"), std::string::npos) << d.text;
}

TEST(StartupLog, DesktopStartWithoutATerminalLogsToTheStateFolder)
{
    TempFolder s("start");
    ASSERT_FALSE(s.path().empty());
    const std::string log = "state/torvane/torvane.log";
    // A log from an earlier run already exists; it must move to torvane.log.old.
    s.write(log, "the run before\n");
    // stdout is a pipe, not a terminal, so --desktop logs to XDG_STATE_HOME/torvane/torvane.log.
    Process r = start("sim", s.path().c_str(), {"XDG_STATE_HOME=" + s.path() + "/state"}, {"--desktop"});
    bool up = false;
    // Polls the log up to 200 × 50 ms = 10 s for "GTK main".
    for (int i = 0; i < 200 && !up; i++) {
        usleep(50000);
        up = s.read(log).find("GTK main\n") != std::string::npos;
    }
    finish(r);
    EXPECT_TRUE(up) << s.read(log);
    std::string text = s.read(log);
    // The log starts with the timer line at offset 0: a fresh file, not appended to the old one.
    EXPECT_EQ(text.find("TIMERTEST 1sec......."), 0u) << text;
    EXPECT_NE(text.find("Creating GUI...\n"), std::string::npos) << text;
    EXPECT_EQ(r.text, "") << "nothing reaches the desktop's stdout";
    EXPECT_EQ(s.read(log + ".old"), "the run before\n");
}

TEST(StartupLog, DesktopStartInATerminalKeepsTheTerminal)
{
    TempFolder s("start");
    ASSERT_FALSE(s.path().empty());
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // The child writes to the terminal; the parent drops its copies of the slave and the pipe and
    // reads from the master.
    Process r = start("sim", s.path().c_str(), {"XDG_STATE_HOME=" + s.path() + "/state"}, {"--desktop"},
                      terminal);
    close(terminal);
    close(r.out);
    r.out = master; // the terminal's far end
    EXPECT_TRUE(r.waitFor("GTK main", 10000)) << r.text;
    finish(r);
    struct stat st;
    // With a terminal for output, --desktop makes no log file.
    EXPECT_NE(stat((s.path() + "/state/torvane/torvane.log").c_str(), &st), 0) << "a log file was made";
}

TEST(StartupLog, RedirectedStartWithoutTheOptionKeepsItsRedirection)
{
    TempFolder s("start");
    ASSERT_FALSE(s.path().empty());
    Process r = start("sim", s.path().c_str(), {"XDG_STATE_HOME=" + s.path() + "/state"});
    EXPECT_TRUE(r.waitFor("GTK main\n", 10000)) << r.text;
    finish(r);
    struct stat st;
    // Without --desktop, output stays on the pipe and the state folder is not even created.
    EXPECT_NE(stat((s.path() + "/state").c_str(), &st), 0) << "the state folder was touched";
}

} // namespace
