/*
 * Checks the device table, which keeps records in ascending unsigned UID order. Records are
 * created by status packets through devtest::receive or by the lookup calls, and each new device
 * gets a log line naming its record index. Once all DEV_MAX records are used, new UIDs are
 * refused, logged once and listed through dev_refusedUid, while the table stays unchanged byte for
 * byte. Other tests cover lost counting, the record used for UID 0, emptying with dev_removeAll
 * and the fields a returning device starts with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "tests/support/devices_frame.h"
#include "tests/support/device_diff.h"

using devtest::receive;

namespace {

class DeviceTable : public testing::Test {
protected:
    // Every test starts from an empty table.
    void SetUp() override { dev_reset(); }

    static std::vector<uint32_t> uids()
    {
        std::vector<uint32_t> out;
        Device *d = getDevicesArray();
        // Used records sit at the front, so the first zero UID ends the list.
        for (int i = 0; i < DEV_MAX && d[i].uid != 0; i++)
            out.push_back(d[i].uid);
        return out;
    }

    // Fills the table with UIDs 0x100, 0x200, ... DEV_MAX * 0x100.
    static void fill()
    {
        for (uint32_t i = 1; i <= DEV_MAX; i++)
            ASSERT_GE(addDevUID(i * 0x100), 0);
    }
};

TEST_F(DeviceTable, StatusPacketsKeepAscendingOrderAndLogEachAddition)
{
    testing::internal::CaptureStdout();
    receive(0x30, {});
    receive(0x10, {});
    receive(0x20, {});
    receive(0x10, {});
    // A repeated UID logs nothing. The index is where the record was inserted: 0x10 goes in at 0,
    // in front of 0x30, and then 0x20 at 1.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "New dev 0: 00000030\nNew dev 0: 00000010\nNew dev 1: 00000020\n");
    EXPECT_EQ(uids(), (std::vector<uint32_t>{0x10, 0x20, 0x30}));
}

TEST_F(DeviceTable, OrderIsUnsigned)
{
    testing::internal::CaptureStdout();
    const uint32_t order[] = {0x80000000u, 0xFFFFFFFEu, 0x7FFFFFFFu, 1u};
    for (uint32_t uid : order)
        findDevUID(uid);
    testing::internal::GetCapturedStdout();
    // 0x80000000 sorts after 0x7FFFFFFF, so UIDs are compared as unsigned numbers.
    EXPECT_EQ(uids(), (std::vector<uint32_t>{1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu}));
}

TEST_F(DeviceTable, InsertionInFrontWorksOnTheNewRecord)
{
    testing::internal::CaptureStdout();
    dev_setDevID(0x10, 0x22);
    dev_setDevID(0x05, 0x11);
    testing::internal::GetCapturedStdout();
    Device *d = getDevicesArray();
    EXPECT_EQ(d[0].uid, 0x05u);
    // The devID lands on the new record at index 0, not on the record that moved to index 1.
    EXPECT_EQ(d[0].devID, 0x11);
    EXPECT_EQ(d[1].uid, 0x10u);
    EXPECT_EQ(d[1].devID, 0x22);
    EXPECT_EQ(findDevUID(0x10), 1);
    EXPECT_EQ(getDevUID(0x10), &d[1]);
    EXPECT_EQ(getDevUID(0x11), nullptr);
}

TEST_F(DeviceTable, DeviceBeyondTheTableIsNamedOnceAndNotStored)
{
    testing::internal::CaptureStdout();
    fill();
    testing::internal::GetCapturedStdout();
    std::vector<uint8_t> before(sizeof(Device) * DEV_MAX);
    // The snapshot is compared after the refused UIDs arrive, to show that no record changed.
    memcpy(before.data(), getDevicesArray(), before.size());

    testing::internal::CaptureStdout();
    EXPECT_EQ(addDevUID(0x50), -1);
    EXPECT_EQ(findDevUID(0x50), -1);
    receive(0x50, {{0x0D, 1, 0x11}, {0x0A, 2, 3, 8}, {0x0E, 1, 0x41}, {0x0C, 2, 0x5A, 0xA5}});
    dev_clrEvent(0x50);
    // A refused UID counts as lost.
    EXPECT_EQ(dev_isLost(0x50), 1);
    receive(0xFFFFFFF0u, {{0x0D, 1, 0x11}});
    // A second packet from 0x50 adds no log line, because each refused UID is named only once.
    receive(0x50, {});
    // A packet without a sender is no device to name.
    receive(0, {{0x0D, 1, 0x11}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Device table full (256): 00000050 not shown\n"
              "Device table full (256): FFFFFFF0 not shown\n");
    EXPECT_EQ(getDevUID(0x50), nullptr);
    EXPECT_EQ(deviceTableDiff(before.data(), getDevicesArray(), DEV_MAX), "");
    ASSERT_EQ(dev_refusedCount(), 2);
    EXPECT_EQ(dev_refusedUid(0), 0x50u);
    EXPECT_EQ(dev_refusedUid(1), 0xFFFFFFF0u);
}

TEST_F(DeviceTable, EveryOrderOfArrivalGivesTheSameAscendingTable)
{
    // 60 and a full table's worth of UIDs, arriving in a scrambled order (a stride prime to
    // the count), each heard again after the others so that lookups meet moved records.
    for (int count : {60, DEV_MAX}) {
        dev_reset();
        std::vector<uint32_t> arrival;
        for (int k = 0; k < count; k++)
            arrival.push_back(0x1A000000u + static_cast<uint32_t>((k * 37) % count) * 3 + 1);
        testing::internal::CaptureStdout();
        for (uint32_t uid : arrival)
            dev_setDevID(uid, static_cast<uint8_t>(uid & 0xFF));
        for (uint32_t uid : arrival)
            receive(uid, {{0x0A, 1, static_cast<uint8_t>(uid >> 2)}});
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<uint32_t> sorted = arrival;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(uids(), sorted) << count << " devices";
        EXPECT_EQ(dev_count(), count);
        for (int i = 0; i < count; i++) {
            const Device &d = getDevicesArray()[i];
            ASSERT_EQ(d.devID, d.uid & 0xFF) << "record " << i;
            ASSERT_EQ(d.mode, static_cast<uint8_t>(d.uid >> 2)) << "record " << i;
            // findDevUID must return each record's own index after all the shifting.
            ASSERT_EQ(findDevUID(d.uid), i);
        }
        // One "New dev" line a device, nothing else.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), count);
        EXPECT_EQ(out.find("full"), std::string::npos);
    }
}

TEST_F(DeviceTable, EmptyingAFullTableLetsItFillAgainAndNamesTheOverflowAfresh)
{
    testing::internal::CaptureStdout();
    fill();
    receive(0x7FFFFFFFu, {});
    dev_removeAll();
    // Emptying the table also clears the refused list.
    EXPECT_EQ(dev_refusedCount(), 0);
    EXPECT_TRUE(uids().empty());
    // The devices come back in another order, the former overflow among the first.
    receive(0x7FFFFFFFu, {{0x0A, 1, 2}});
    for (uint32_t i = DEV_MAX; i >= 2; i--)
        receive(i * 0x100, {});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dev_count(), DEV_MAX);
    // The former overflow UID is the largest, so it ends up last no matter how early it arrived.
    EXPECT_EQ(getDevicesArray()[DEV_MAX - 1].uid, 0x7FFFFFFFu);
    EXPECT_EQ(getDevUID(0x7FFFFFFFu)->mode, 2);

    testing::internal::CaptureStdout();
    receive(0x100, {});
    receive(0x100, {});
    // 0x100 now finds the table full and is named once, though it was heard twice.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Device table full (256): 00000100 not shown\n");
}

TEST_F(DeviceTable, LostFromTheThirtyFirstRefresh)
{
    testing::internal::CaptureStdout();
    receive(0x42, {});
    testing::internal::GetCapturedStdout();
    // Each call counts one refresh without a packet, and 30 are allowed.
    for (int call = 1; call <= 30; call++)
        ASSERT_EQ(dev_isLost(0x42), 0) << "call " << call;
    EXPECT_EQ(dev_isLost(0x42), 1);
    EXPECT_EQ(dev_isLost(0x42), 1);
    // The counter stays at 30 once the device is lost.
    EXPECT_EQ(getDevUID(0x42)->lostCount, 30u);
    receive(0x42, {});
    // A new packet resets the count.
    EXPECT_EQ(dev_isLost(0x42), 0);
}

TEST_F(DeviceTable, UidZeroUsesTheFirstEmptyRecordWithoutAddingARow)
{
    testing::internal::CaptureStdout();
    findDevUID(0x10);
    // A packet with UID 0 writes into the first empty record, index 1, without giving it a UID, so
    // uids() still sees one device.
    receive(0, {{0x0D, 1, 0x21}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "New dev 0: 00000010\n");
    EXPECT_EQ(uids(), (std::vector<uint32_t>{0x10}));
    Device *d = getDevicesArray();
    EXPECT_EQ(d[1].devID, 0x21);

    testing::internal::CaptureStdout();
    findDevUID(0x20);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(d[1].uid, 0x20u);
    // The next device added takes that record with devID 0, so the earlier write does not carry
    // over.
    EXPECT_EQ(d[1].devID, 0);
}

TEST_F(DeviceTable, RemoveAllThenAFormerDeviceComesBackClean)
{
    testing::internal::CaptureStdout();
    receive(0x10, {{0x0D, 1, 0x11}, {0x0A, 2, 3, 9}, {0xAF, 1, 0x90}});
    receive(0x20, {});
    EXPECT_EQ(dev_removeAll(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("All dev removed.\n"), std::string::npos);
    EXPECT_EQ(getDevUID(0x10), nullptr);
    EXPECT_EQ(getDevUID(0x20), nullptr);
    EXPECT_TRUE(uids().empty());

    testing::internal::CaptureStdout();
    receive(0x20, {{0x0A, 1, 4}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "New dev 0: 00000020\n");
    Device expected{};
    expected.uid = 0x20;
    expected.mode = 4;
    ASSERT_NE(getDevUID(0x20), nullptr);
    // Only uid and mode may differ from a zeroed Device; nothing from before the removal survives.
    EXPECT_EQ(deviceDiff(*getDevUID(0x20), expected), "");
}

TEST_F(DeviceTable, LastFreeRecordTakesTheLargestUid)
{
    testing::internal::CaptureStdout();
    for (uint32_t i = 1; i < DEV_MAX; i++)
        addDevUID(i);
    // With DEV_MAX - 1 small UIDs in place, the largest UID goes into the last record.
    EXPECT_EQ(addDevUID(0xFFFFFFFFu), DEV_MAX - 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(getDevicesArray()[DEV_MAX - 1].uid, 0xFFFFFFFFu);
    EXPECT_EQ(getDevicesArray()[DEV_MAX - 2].uid, static_cast<uint32_t>(DEV_MAX - 1));
}

} // namespace
