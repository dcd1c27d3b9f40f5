// Outside inputs at the edges the fuzz targets found: values that a plain reading turns
// into undefined behaviour.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/wire_files.h"

namespace {

struct Stamp {
    const char *seconds;
    bool accepted;
};

class CaptureStamp : public testing::TestWithParam<Stamp> {
protected:
    void SetUp() override
    {
        platform_useVirtualClock(0);
        replay_reset();
    }
    void TearDown() override { replay_reset(); }
    TempFolder tmp{"wire"};
};

// The last whole second whose nanoseconds fit 64 bits is 9223372035; a stamp beyond it is
// a bad line, not an overflow.
TEST_P(CaptureStamp, TenDigitSecondsOnlyWhileTheirNanosecondsFit)
{
    const std::string path = tmp.write("stamp.cap", std::string("# torvane-capture 1\n") + GetParam().seconds + " RX 01\n");
    testing::internal::CaptureStderr();
    const CableBackend *b = replay_backend(path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b != nullptr, GetParam().accepted) << err;
    if (!GetParam().accepted) {
        EXPECT_NE(err.find(":2: not a line of a torvane capture"), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, CaptureStamp,
                         testing::Values(Stamp{"999999999.999999", true},
                                         Stamp{"9223372035.999999", true},
                                         Stamp{"9223372036.000000", false},
                                         Stamp{"9999999999.000000", false}));

} // namespace
