// Serial ports are held exclusively while open: a second opener is refused with a line
// naming the port, and the port is free again after close. Also which cables get the
// advice about the kernel's USB-serial modules when none can be opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cable/ftdi.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"

namespace {

const char ADVICE[] = "Use lsmod to check if ftdi_sio";

std::string heldLine(const std::string &path)
{
    return "Serial port " + path + " is held by another program; close it there first.\n";
}

class TtyExclusive : public testing::Test {
protected:
    int master = -1;
    std::string slave, name;

    void SetUp() override
    {
        platform_useVirtualClock(1700000000);
        ftdi_reset();
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = ptsname(master);
        name = slave.substr(slave.rfind('/') + 1);
        ASSERT_EQ(platform_cableSelect(("tty:" + slave).c_str()), 0);
    }
    void TearDown() override
    {
        if (ftdi_isOpen()) {
            testing::internal::CaptureStdout();
            closeDevice();
            testing::internal::GetCapturedStdout();
        }
        ftdi_reset();
        if (master >= 0)
            close(master);
        platform_useRealClock();
    }

    // Whether the port is marked exclusive, seen by a program of our own: root may still
    // open it (then the flag is read back), anyone else is turned away with EBUSY.
    bool exclusive()
    {
        int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return errno == EBUSY;
        int flag = 0;
        bool on = ioctl(fd, TIOCGEXCL, &flag) == 0 && flag != 0;
        close(fd);
        return on;
    }

    // Whether another open of the port could take the lock now.
    bool lockable()
    {
        int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return ok;
    }
};

TEST_F(TtyExclusive, SecondOpenOfTheSamePortIsRefusedAndNamesIt)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device " + name + " Serial port\n");
    EXPECT_TRUE(exclusive());
    EXPECT_FALSE(lockable());

    // The same port asked for a second time through the backend.
    FT_HANDLE second = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(platform_cableBackend()->open(name.c_str(), &second), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), heldLine(slave));
    EXPECT_EQ(second, nullptr);

    // The first open is untouched by the refusal.
    EXPECT_EQ(receiveData(), 0);
    EXPECT_TRUE(ftdi_isOpen());
    EXPECT_EQ(chceckOpenedDevice(), 0);

    testing::internal::CaptureStdout();
    closeDevice();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(exclusive());
    EXPECT_TRUE(lockable());

    // Free again: opened, held, released once more.
    testing::internal::CaptureStdout();
    ASSERT_EQ(openDevice(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device " + name + " Serial port\n");
    EXPECT_TRUE(exclusive());
    testing::internal::CaptureStdout();
    closeDevice();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(exclusive());
}

// Another process holds the port's lock: the cable link's open fails with the line naming
// the port and no advice about kernel modules, which would remove that very port.
TEST_F(TtyExclusive, PortLockedByAnotherProgramIsRefused)
{
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1)
            _exit(1);
        char c;
        while (read(release[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              heldLine(slave) + "Error FT_OpenEx(3), device 0\n");
    EXPECT_FALSE(ftdi_isOpen());
    // Kept for a front end whose console log is not shown.
    EXPECT_EQ(std::string(platform_cableRefusal()) + "\n", heldLine(slave));

    close(release[1]); // the other program ends, and its lock with it
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(ready[0]);

    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened device " + name + " Serial port\n");
    EXPECT_STREQ(platform_cableRefusal(), "");
}

TEST_F(TtyExclusive, MissingPortGetsNoModuleAdvice)
{
    ASSERT_EQ(platform_cableSelect("tty:/dev/torvane-no-such-port"), 0);
    EXPECT_TRUE(platform_cableBackend()->kernelDriver);
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(0), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error FT_OpenEx(2), device 0\n");
    EXPECT_EQ(out.find(ADVICE), std::string::npos);
}

FT_STATUS noCables(FT_DWORD *count)
{
    *count = 0;
    return FT_OK;
}

FT_STATUS noCable(FT_DWORD, CableInfo *)
{
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS openNothing(const char *, FT_HANDLE *)
{
    return FT_DEVICE_NOT_FOUND;
}

// The default cable's own table, with an empty bus in place of libusb.
CableBackend emptyDefault;

TEST_F(TtyExclusive, DefaultCableKeepsTheModuleAdvice)
{
    ASSERT_EQ(platform_cableSelect(nullptr), 0);
    emptyDefault = *platform_cableBackend();
    ASSERT_STREQ(emptyDefault.name, "ftdi");
    EXPECT_FALSE(emptyDefault.kernelDriver);
    emptyDefault.list = noCables;
    emptyDefault.info = noCable;
    emptyDefault.open = openNothing;
    platform_cableUse(&emptyDefault);
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDevice(0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error FT_OpenEx(2), device 0\n"
              "Use lsmod to check if ftdi_sio (and usbserial) are present.\n"
              "If so, unload them using rmmod, as they conflict with ftd2xx.\n");
}

} // namespace
