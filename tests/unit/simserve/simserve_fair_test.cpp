// torvane-sim's socket stays fair, served round by round in virtual time: a client that
// floods the line and leaves, or sends nothing at all, does not starve the next one; the
// socket is the user's own and a socket file left there is replaced only when nobody
// answers on it.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "sim/sim.h"
#include "simserve/simserve.h"
#include "simserve/simserve_port.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uint32_t BASE = 0x1A000001;
const std::string FRAME_START("\x00\x91\x29\xA9", 4);

sockaddr_un addressOf(const std::string &path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    return a;
}

int connectTo(const std::string &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_un a = addressOf(path);
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a), 0) << strerror(errno);
    return fd;
}

class SimserveFair : public testing::Test {
protected:
    TempFolder tmp{"simfair"};
    const std::string sock = tmp.file("sim.sock");
    SimserveBridge bridge{};
    SimservePort port{};
    std::string log;

    void SetUp() override
    {
        platform_useVirtualClock(1700000000);
        sim_reset();
        platform_cableUse(sim_cable());
        SimDevice d;
        sim_defaultDevice(&d, BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
        sim_addDevice(&d);
        sim_network()->periodMs = 100;
        sim_network()->breakByte = 1;
        sim_start();
        ASSERT_EQ(simserve_open(&bridge), 0);
        ASSERT_EQ(simserve_portOpen(&port, SIMSERVE_SOCKET, sock.c_str()), 0);
    }
    void TearDown() override
    {
        simserve_portClose(&port);
        simserve_close(&bridge);
        sim_reset();
        platform_cableUse(nullptr);
        platform_useRealClock();
    }
    // `rounds` rounds of the server, 100 us of virtual time apart.
    void serve(int rounds)
    {
        for (int i = 0; i < rounds; i++) {
            platform_advanceNs(100000);
            ASSERT_EQ(simserve_serveOnce(&bridge, &port, 0, false), 0);
        }
    }
    // Virtual milliseconds until `fd` has received the start of a device frame; -1 when
    // none came within `limitMs`.
    int msUntilFrame(int fd, int limitMs)
    {
        std::string got;
        for (int ms = 0; ms < limitMs; ms++) {
            serve(10);
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                got.append(buf, static_cast<size_t>(n));
            if (got.find(FRAME_START) != std::string::npos)
                return ms;
        }
        return -1;
    }
    // Sends `bytes` from the client as fast as the socket takes them, serving meanwhile.
    void flood(int fd, const std::string &bytes)
    {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n > 0)
                at += static_cast<size_t>(n);
            serve(1);
            ASSERT_LE(bridge.queuedNs, SIMSERVE_BACKLOG_NS);
            ASSERT_LE(bridge.queueCount, SIMSERVE_QUEUE_SIZE);
        }
    }
};

struct FloodCase {
    const char *name;
    char byte;
    size_t count;
};

void PrintTo(const FloodCase &c, std::ostream *os) { *os << c.name; }

class SimserveFlood : public SimserveFair, public testing::WithParamInterface<FloodCase> {};

// The line owes at most a second; the client that leaves takes it with it, and the next
// client hears the devices within a second.
TEST_P(SimserveFlood, NextClientIsServedWithinASecond)
{
    const FloodCase &c = GetParam();
    const int first = connectTo(sock);
    serve(2);
    ASSERT_GE(port.fd, 0);
    flood(first, std::string(c.count, c.byte));
    EXPECT_GT(bridge.dropped, 0u);
    EXPECT_LT(bridge.dropped, c.count);
    close(first);
    // What it sent before leaving is read to the end, then it is gone with its queue.
    for (int i = 0; i < 1000 && port.fd >= 0; i++)
        serve(1);
    ASSERT_LT(port.fd, 0);
    EXPECT_EQ(bridge.queueCount, 0);
    EXPECT_EQ(bridge.queuedNs, 0);
    const int second = connectTo(sock);
    serve(2);
    EXPECT_GE(port.fd, 0) << "the next client is accepted at once";
    const int ms = msUntilFrame(second, 1000);
    EXPECT_GE(ms, 0) << "no device frame within a second";
    close(second);
}

INSTANTIATE_TEST_SUITE_P(Simserve, SimserveFlood,
                         testing::Values(FloodCase{"megabyte", '\x55', 1 << 20},
                                         FloodCase{"zero_bytes", '\x00', 200000}));

TEST_F(SimserveFair, SilentClientGivesItsPlaceAfterTheIdleLimit)
{
    port.idleLimitNs = 2000000000;
    const int talker = connectTo(sock);
    serve(2);
    // Talking keeps the place: a byte now and then.
    for (int s = 0; s < 5; s++) {
        ASSERT_EQ(send(talker, "\x55", 1, MSG_NOSIGNAL), 1);
        serve(10000);
        ASSERT_GE(port.fd, 0) << "dropped while talking, second " << s;
    }
    serve(10000); // two seconds of silence in all
    serve(10001);
    EXPECT_LT(port.fd, 0) << "a silent client holds the place";
    const int next = connectTo(sock);
    serve(2);
    EXPECT_GE(port.fd, 0);
    EXPECT_GE(msUntilFrame(next, 1000), 0);
    close(talker);
    close(next);
}

TEST_F(SimserveFair, SocketIsTheUsersOwnWhateverTheUmask)
{
    simserve_portClose(&port);
    const mode_t before = umask(0);
    const int rc = simserve_portOpen(&port, SIMSERVE_SOCKET, sock.c_str());
    umask(before);
    ASSERT_EQ(rc, 0);
    struct stat st;
    ASSERT_EQ(lstat(sock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SimserveFair, LeftOverSocketIsReplacedOnlyWhenNobodyAnswers)
{
    // A live server, even one whose backlog is full, is not pushed aside, nor waited for.
    std::vector<int> waiting;
    for (int i = 0; i < 8; i++) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_un a = addressOf(sock);
        connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
        waiting.push_back(fd);
    }
    SimservePort second{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(simserve_portOpen(&second, SIMSERVE_SOCKET, sock.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "torvane-sim: another program serves " + sock + "\n");
    for (int fd : waiting)
        close(fd);
    // Left over: the server is gone but its socket file stays.
    close(port.listenFd);
    port.listenFd = -1;
    ASSERT_EQ(simserve_portOpen(&second, SIMSERVE_SOCKET, sock.c_str()), 0);
    simserve_portClose(&second);
    // Not a socket at all.
    tmp.write("sim.sock", "notes\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(simserve_portOpen(&second, SIMSERVE_SOCKET, sock.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "torvane-sim: " + sock + " exists and is not a socket\n");
}

} // namespace
