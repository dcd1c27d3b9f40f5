// Runs the real torvane binary against a pseudo-terminal cable and reads its console.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace
