// Who holds a cable's kernel serial port, read from a sysfs and procfs laid out in a
// folder: the chip's ttyUSBn by bus, address and interface, and the program that has its
// device node open.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "platform/tty_holder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tty_holder_tree.h"

namespace {

class TtyHolder : public testing::Test {
protected:
    TempFolder tmp{"ttyholder"};
    void SetUp() override { ttyholdertest::makeTree(tmp); }
    void TearDown() override { ttyholder_setRoots(nullptr, nullptr, nullptr); }
};

TEST_F(TtyHolder, TtyOfEachInterface)
{
    struct Case {
        int bus, address, interfaceNumber;
        const char *tty; // null: none bound
    };
    const Case cases[] = {{1, 5, 0, "ttyUSB3"}, {1, 7, 0, "ttyUSB4"}, {1, 7, 1, "ttyUSB5"},
                          {1, 7, 2, nullptr},   {1, 9, 0, nullptr},   {2, 5, 0, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bus) + "/" + std::to_string(c.address) + "/" +
                     std::to_string(c.interfaceNumber));
        char name[32] = "";
        EXPECT_EQ(ttyholder_ttyOf(c.bus, c.address, c.interfaceNumber, name, sizeof name),
                  c.tty != nullptr);
        if (c.tty) {
            EXPECT_STREQ(name, c.tty);
        }
    }
}

TEST_F(TtyHolder, HolderIsNamedAndThisProcessIsNot)
{
    char command[32] = "";
    EXPECT_EQ(ttyholder_holder("ttyUSB3", command, sizeof command), 4321);
    EXPECT_STREQ(command, "upsd");
    // Only this process holds ttyUSB5; nobody holds ttyUSB4.
    EXPECT_EQ(ttyholder_holder("ttyUSB5", command, sizeof command), 0);
    EXPECT_EQ(ttyholder_holder("ttyUSB4", command, sizeof command), 0);
}

TEST(TtyHolderReal, NoSuchPortHasNoHolder)
{
    char command[32];
    EXPECT_EQ(ttyholder_holder("ttyUSB-none", command, sizeof command), 0);
    char name[32];
    EXPECT_FALSE(ttyholder_ttyOf(999, 999, 0, name, sizeof name));
}

} // namespace
