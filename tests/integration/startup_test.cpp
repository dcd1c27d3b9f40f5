// Runs the real torvane binary against a pseudo-terminal cable and reads its console.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Process {
    pid_t pid = -1;
    int out = -1; // the program's stdout
    std::string text;

    // Reads the console until `needle` shows up, the program ends, or `ms` pass.
    bool waitFor(const std::string &needle, int ms)
    {
        while (text.find(needle) == std::string::npos) {
            struct pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0)
                return false;
            char buf[4096];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0)
                return false;
            text.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
};

Process start(const std::string &cable, const char *dir)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    Process r;
    r.pid = fork();
    if (r.pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        if (chdir(dir) != 0)
            _exit(99);
        setenv("TORVANE_CABLE", cable.c_str(), 1);
        execl(TORVANE_BIN, "torvane", static_cast<char *>(nullptr));
        _exit(98);
    }
    close(fds[1]);
    r.out = fds[0];
    return r;
}

int finish(Process &r)
{
    int status = 0;
    r.waitFor("\x01never", 2000);
    kill(r.pid, SIGTERM);
    waitpid(r.pid, &status, 0);
    close(r.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Startup, ConsoleLinesInOrderWithoutSetupIni)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    std::string name = slave.substr(slave.rfind('/') + 1);

    Process r = start("tty:" + slave, "/");
    ASSERT_TRUE(r.waitFor("Creating GUI...\n", 10000)) << r.text;
    const std::string lines[] = {"TIMERTEST 1sec.......", "Can't load \"setup.ini\"\n",
                           "Library version = 0x", "Device list:\n", "dev list done\n",
                           "Opened device " + name + " Serial port\n",
                           "Creating GUI...\n"};
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = r.text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << r.text;
        at = found;
    }

    // Once the window runs, status packets written by the far end reach the device table,
    // and a damaged one is reported.
    ASSERT_TRUE(r.waitFor("GTK main\n", 10000)) << r.text;
    uint8_t status[20] = {0x91, 0x29, 0xA9, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12,
                          0, 0, 0, 0, 0, 0, 1, 0x01};
    unsigned sum = 0;
    for (uint8_t b : status)
        sum += b;
    status[16] = static_cast<uint8_t>(sum);
    status[17] = static_cast<uint8_t>(sum >> 8);
    ASSERT_EQ(write(master, status, sizeof status), static_cast<ssize_t>(sizeof status));
    EXPECT_TRUE(r.waitFor("New dev 0: 12345678\n", 10000)) << r.text;
    status[19] = 0x02; // checksum no longer matches
    ASSERT_EQ(write(master, status, sizeof status), static_cast<ssize_t>(sizeof status));
    EXPECT_TRUE(r.waitFor("Dev 12345678 CRC ERROR\n", 10000)) << r.text;
    finish(r);
    close(master);
}

TEST(Startup, UnknownCableFormExitsWithStatus2)
{
    Process r = start("carrier-pigeon", "/");
    r.waitFor("\x01never", 5000);
    int status = 0;
    waitpid(r.pid, &status, 0);
    close(r.out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(r.text.find("TORVANE_CABLE must be one of"), std::string::npos) << r.text;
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
    while (open > 0 && poll(p, 2, 10000) > 0) {
        for (int i = 0; i < 2; i++) {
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
    if (open > 0)
        kill(pid, SIGKILL);
    for (auto &f : p)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (open == 0 && WIFEXITED(status))
        e.status = WEXITSTATUS(status);
    return e;
}

struct OptionCase {
    const char *name;
    const char *arg;
    int status;
    const char *onStdout; // must show up there ("" : stdout stays empty)
    const char *onStderr; // must show up there ("" : stderr stays empty)
};

class StartupOptions : public testing::TestWithParam<OptionCase> {};

// Answered from the command line alone: no display, no timer test, no cable listed,
// opened or recorded.
TEST_P(StartupOptions, AnsweredWithoutDisplayOrCable)
{
    const OptionCase &c = GetParam();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    char dir[] = "/tmp/torvane-options-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string capture = std::string(dir) + "/wire.cap";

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
    for (const char *line : {"TIMERTEST", "Library version", "Device list:", "Opened device",
                             "Error FT_OpenEx", "cannot open display"})
        EXPECT_EQ((e.out + e.err).find(line), std::string::npos) << line;
    struct stat st;
    EXPECT_NE(stat(capture.c_str(), &st), 0) << "a cable was opened";
    unlink(capture.c_str());
    rmdir(dir);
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

} // namespace
