// A clean program state around the one main window: fake cable, virtual clock, empty
// device table and message slot, default settings.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fake_cable.h"

class GuiTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches cables named SN1, SN2, ... and opens the first when `open`.
    void attachCables(int count, bool open);
    // A device reports itself with a status packet through the cable: type byte `devID`,
    // locked links `links`.
    void deviceReports(uint32_t uid, uint8_t devID, std::vector<uint32_t> links = {});
    // Runs `ticks` window ticks.
    void tick(int ticks = 1);
    // Bytes the tool wrote that form requests with this command code to `uid`.
    int requestsSent(uint8_t code, uint32_t uid);
    // Queues an answer packet from `uid` with the given command payload.
    void deviceAnswers(uint32_t uid, std::vector<uint8_t> payload);

    FakeCableState *cable = nullptr;
};
