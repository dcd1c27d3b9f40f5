// The update step the loader hands to the cable reader: how the reader's pass ends an
// update whose bootloader would keep it waiting for ever.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/state_reset.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "firmware/fsen_automat.h"
#include "firmware/fw_load.h"
#include "link/packet_parser.h"
#include "platform/counter.h"
#include "tests/support/temp_folder.h"
#include "tests/support/firmware_wire.h"

namespace {

// One bootloader behaviour: its answer to every data frame and the last line of the update error
// that answer must cause.
struct Endless {
    const char *name;
    const char *answer;     // the bootloader's answer to every data frame
    const char *reason;     // the message's last line
};

// Stdout stays captured from SetUp to TearDown and is thrown away, keeping the reader's lines out
// of the test log.
class EndlessAnswers : public testing::Test, public testing::WithParamInterface<Endless> {
protected:
    void SetUp() override
    {
        platform_useVirtualClock(1700000000);
        state_resetAll();
        fake = &fakeCable_install();
        fake->cables = {{"SN1", "Cable one"}};
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        state_resetAll();
        platform_useRealClock();
    }
    FakeCableState *fake = nullptr;
    SentFrames frames;
    TempFolder tmp{"fwstep"};
    const std::string dir = tmp.path();
};

TEST_P(EndlessAnswers, EndTheUpdateWithTheirReason)
{
    ASSERT_EQ(openDevice(0), 0);
    // The ampersand in the file name makes the message check also prove that the path is escaped.
    // The 640 data bytes fill ten 64-byte frames.
    const std::string path = tmp.write("R&D.fwb", "Target: BASE\nDATA:\n" + std::string(640, 'x'));
    ASSERT_EQ(fw_load(path.c_str()), 1);
    int passes = 0;
    // Each frame a reader pass sent is answered at once by appending answer bytes to the fake
    // cable's input, so the reader hears it on a later pass. Data frames get the case's answer and
    // everything else gets "Boot". The 20000-pass cap ends the loop if the update never stops.
    while (thrTrans && passes < 20000) {
        cableReader();
        passes++;
        for (const Bytes &f : frames.take(*fake)) {
            Bytes a = bootAnswer(isDmx(f, 0xFE) ? GetParam().answer : "Boot");
            fake->incoming.insert(fake->incoming.end(), a.begin(), a.end());
        }
    }
    // The update must end by itself: thrTrans back to 0 and an error message posted.
    EXPECT_EQ(thrTrans, 0);
    EXPECT_EQ(msgType, -1);
    // The reason first; the devices' outcome follows it.
    const std::string expected = "Update error:\n" + dir + "/R&amp;D.fwb\n" + GetParam().reason;
    // rfind at position 0 checks only that the message starts with the expected text, since the
    // devices' outcome may follow it.
    EXPECT_EQ(std::string(message).rfind(expected, 0), 0u) << message;
}

INSTANTIATE_TEST_SUITE_P(
    FirmwareStep, EndlessAnswers,
    testing::Values(Endless{"BootToEveryFrame", "Boot",
                            "The bootloader acknowledged none of 101 sends of the first data frame."},
                    Endless{"UnrecognizedToEveryFrame", "WHAT",
                            "The bootloader's answers were not recognized for 3131 steps."},
                    Endless{"PgmerrToEveryFrame", "PGMERR",
                            "The bootloader reported a programming error (PGMERR) for 3131 steps."}),
    [](const testing::TestParamInfo<Endless> &i) { return i.param.name; });

} // namespace
