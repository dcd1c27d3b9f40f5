/*
 * Checks the device table: records are kept sorted by unsigned UID with uid 0 marking the empty
 * records after the used ones, capacity is DEV_MAX, a device counts as lost after 30 refreshes
 * without a packet, packets from UID 0 land in an empty record without claiming it, and
 * dev_removeAll empties the table. uids() lists the used records in order and fill() occupies
 * every slot. deviceTableDiff and deviceDiff compare whole tables or records, so any stray write
 * shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "devices_frame.h"
#include "tests/support/device_diff.h"

using devtest::receive;

namespace {

class DeviceTable : public testing::Test {
protected:
    // Each test starts from an empty table.
    void SetUp() override { dev_reset(); }

    static std::vector<uint32_t> uids()
    {
        std::vector<uint32_t> out;
        Device *d = getDevicesArray();
        // Stops at the first uid 0, which holds only while used records are packed at the front.
        for (int i = 0; i < DEV_MAX && d[i].uid != 0; i++)
            out.push_back(d[i].uid);
        return out;
    }

    // Fills the table with UIDs 0x100, 0x200, ... 0x1400.
    static void fill()
    {
        // ASSERT in a void helper ends only fill, not the calling test.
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
    // Each addition logs the index it got at that moment: 0x10 goes in at 0 ahead of 0x30 and 0x20
    // at 1; the repeated 0x10 adds nothing.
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
    // A signed order would put 0x80000000 and 0xFFFFFFFE first; this expected order proves the
    // compare is unsigned.
    EXPECT_EQ(uids(), (std::vector<uint32_t>{1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu}));
}

TEST_F(DeviceTable, InsertionInFrontWorksOnTheNewRecord)
{
    testing::internal::CaptureStdout();
    dev_setDevID(0x10, 0x22);
    // Inserting 0x05 in front shifts 0x10 to index 1, and kind 0x11 lands on the new record, not
    // on the shifted one.
    dev_setDevID(0x05, 0x11);
    testing::internal::GetCapturedStdout();
    Device *d = getDevicesArray();
    EXPECT_EQ(d[0].uid, 0x05u);
    EXPECT_EQ(d[0].devID, 0x11);
    EXPECT_EQ(d[1].uid, 0x10u);
    EXPECT_EQ(d[1].devID, 0x22);
    EXPECT_EQ(findDevUID(0x10), 1);
    EXPECT_EQ(getDevUID(0x10), &d[1]);
    EXPECT_EQ(getDevUID(0x11), nullptr);
}

TEST_F(DeviceTable, TwentyFirstDeviceIsNeitherAddedNorStored)
{
    testing::internal::CaptureStdout();
    fill();
    testing::internal::GetCapturedStdout();
    std::vector<uint8_t> before(sizeof(Device) * DEV_MAX);
    // Snapshot of every record, so the table is shown unchanged byte for byte.
    memcpy(before.data(), getDevicesArray(), before.size());

    testing::internal::CaptureStdout();
    // With all DEV_MAX slots used, add and find return -1, and the packet, dev_clrEvent and
    // dev_isLost for the unknown sender change nothing; dev_isLost reports 1 for it.
    EXPECT_EQ(addDevUID(0x50), -1);
    EXPECT_EQ(findDevUID(0x50), -1);
    receive(0x50, {{0x0D, 1, 0x11}, {0x0A, 2, 3, 8}, {0x0E, 1, 0x41}, {0x0C, 2, 0x5A, 0xA5}});
    dev_clrEvent(0x50);
    EXPECT_EQ(dev_isLost(0x50), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(getDevUID(0x50), nullptr);
    EXPECT_EQ(deviceTableDiff(before.data(), getDevicesArray(), DEV_MAX), "");
}

TEST_F(DeviceTable, LostFromTheThirtyFirstRefresh)
{
    testing::internal::CaptureStdout();
    receive(0x42, {});
    testing::internal::GetCapturedStdout();
    // Lost only from the 31st call; lostCount stays at 30, and a packet clears it.
    for (int call = 1; call <= 30; call++)
        ASSERT_EQ(dev_isLost(0x42), 0) << "call " << call;
    EXPECT_EQ(dev_isLost(0x42), 1);
    EXPECT_EQ(dev_isLost(0x42), 1);
    EXPECT_EQ(getDevUID(0x42)->lostCount, 30u);
    receive(0x42, {});
    EXPECT_EQ(dev_isLost(0x42), 0);
}

TEST_F(DeviceTable, UidZeroUsesTheFirstEmptyRecordWithoutAddingARow)
{
    testing::internal::CaptureStdout();
    findDevUID(0x10);
    // A packet from UID 0 writes its fields into the first empty record (index 1) without logging
    // or claiming it.
    receive(0, {{0x0D, 1, 0x21}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "New dev 0: 00000010\n");
    EXPECT_EQ(uids(), (std::vector<uint32_t>{0x10}));
    Device *d = getDevicesArray();
    EXPECT_EQ(d[1].devID, 0x21);

    testing::internal::CaptureStdout();
    findDevUID(0x20);
    testing::internal::GetCapturedStdout();
    // The next new UID takes that slot, and its record is cleared, so devID reads 0 again.
    EXPECT_EQ(d[1].uid, 0x20u);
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
    // The returning device gets a fresh record holding only its uid and the mode from the new
    // packet.
    EXPECT_EQ(deviceDiff(*getDevUID(0x20), expected), "");
}

TEST_F(DeviceTable, LastFreeRecordTakesTheLargestUid)
{
    testing::internal::CaptureStdout();
    // UIDs 1 to DEV_MAX - 1 fill all but the last slot, so 0xFFFFFFFF is appended at DEV_MAX - 1.
    for (uint32_t i = 1; i < DEV_MAX; i++)
        addDevUID(i);
    EXPECT_EQ(addDevUID(0xFFFFFFFFu), DEV_MAX - 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(getDevicesArray()[DEV_MAX - 1].uid, 0xFFFFFFFFu);
    EXPECT_EQ(getDevicesArray()[DEV_MAX - 2].uid, 19u);
}

} // namespace
