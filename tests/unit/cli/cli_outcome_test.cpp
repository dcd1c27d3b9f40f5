// torvane-cli says "done" only when the devices' own reports show it: the outcome of an
// update per device, new UIDs that never collide, results that reach the user or fail the
// run, signals that stop every command, and options and brands a script cannot slip past.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

#include "commands/app_genUid.h"
#include "devices/devices.h"
#include "firmware/fw_state.h"
#include "tests/support/cli_fixture.h"

namespace {

using namespace clitest;

class CliOutcome : public CliTest {
protected:
    // A motor controller whose bootloader takes `image` bytes and then runs firmware 4.4.
    SimDevice *base(uint32_t uid, uint32_t image = 4096)
    {
        SimDevice *d = add(uid);
        d->newVer = SimVersion{2, {4, 4, 0}};
        d->fwSize = image;
        return d;
    }
    // Runs with stdout on `file` instead of the captured stream.
    int runTo(FILE *file, std::vector<std::string> args)
    {
        char *errText = nullptr;
        size_t errSize = 0;
        FILE *e = open_memstream(&errText, &errSize);
        int status = runOn(file, e, std::move(args));
        fclose(e);
        err = errText ? errText : "";
        free(errText);
        return status;
    }
};

// 1: two bootloaders take a broadcast, the third goes silent after "Boot".
TEST_F(CliOutcome, BroadcastUpdateFailsNamingTheDeviceNotBack)
{
    base(BASE_A);
    base(BASE_B);
    base(BASE_C)->dataSilent = 1;
    sim_start();
    write("base.fwb", "Target: BASE\nDATA:\n" + pattern(4096));
    EXPECT_EQ(run({"update-fw", path("base.fwb")}), CLI_FAILED);
    EXPECT_EQ(out, "1A000001: updated, firmware 4.4, 4096 bytes\n"
                   "1A000002: updated, firmware 4.4, 4096 bytes\n"
                   "1A000003: not back after the update (left in its bootloader?)\n");
    EXPECT_NE(err.find("torvane-cli: update-fw: 1A000003: not back after the update"),
              std::string::npos) << err;
    EXPECT_TRUE(sim_device(BASE_C)->inBootloader);
}

// 2: the bootloader ends the transfer after 1024 bytes. 3: a short image, zero fill.
struct UpdateCase {
    const char *name;
    uint32_t fwSize;     // what the bootloader takes
    size_t image;        // the file's image bytes
    int status;
    const char *json;    // the device's JSON object, members in order
    const char *errLine; // a line on stderr
};

void PrintTo(const UpdateCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliUpdateBytes : public CliOutcome, public testing::WithParamInterface<UpdateCase> {};

TEST_P(CliUpdateBytes, ResultNamesImageAndTakenBytes)
{
    base(BASE_A, GetParam().fwSize);
    sim_start();
    write("base.fwb", "Target: BASE\nDATA:\n" + pattern(GetParam().image));
    EXPECT_EQ(run({"update-fw", path("base.fwb"), "--uid", "1A000001", "--json"}), GetParam().status);
    EXPECT_EQ(out, std::string("[\n  {\n") + GetParam().json + "\n  }\n]\n");
    EXPECT_NE(err.find(GetParam().errLine), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliUpdateBytes,
    testing::Values(
        UpdateCase{"early_end", 1024, 65536, CLI_FAILED,
                   "    \"uid\" : \"1A000001\",\n    \"result\" : \"early_end\",\n"
                   "    \"version\" : \"4.4\",\n    \"image_bytes\" : 65536,\n"
                   "    \"taken_bytes\" : 1024",
                   "torvane-cli: update-fw: device 1A000001 ended the transfer after 1024 of 65536 bytes\n"},
        UpdateCase{"zero_fill", 65536, 867, CLI_DONE,
                   "    \"uid\" : \"1A000001\",\n    \"result\" : \"updated\",\n"
                   "    \"version\" : \"4.4\",\n    \"image_bytes\" : 867,\n"
                   "    \"taken_bytes\" : 65536",
                   "update-fw: the image's 867 bytes are sent; the device asks for more: "
                   "zero-filled frames until it answers END\n"}),
    [](const testing::TestParamInfo<UpdateCase> &i) { return std::string(i.param.name); });

TEST_F(CliOutcome, ZeroFillProgressCountsOnAndNeverClaimsTheEnd)
{
    base(BASE_A, 65536);
    sim_start();
    write("short.fwb", "Target: BASE\nDATA:\n" + pattern(867));
    EXPECT_EQ(run({"update-fw", path("short.fwb"), "--uid", "1A000001"}), CLI_DONE);
    EXPECT_EQ(out, "1A000001: updated, firmware 4.4, 867 bytes of image and 64669 bytes of zero "
                   "fill the device asked for\n");
    EXPECT_EQ(err.find("(100%)"), std::string::npos) << err;
    EXPECT_NE(err.find("update-fw: frame 1015: zero fill, 64157 bytes past the image\n"),
              std::string::npos) << err;
}

// 6: a generated UID already on the network, or handed out before, moves on two seconds.
TEST_F(CliOutcome, GeneratedUidsSkipThoseInUseAndThoseHandedOut)
{
    uint32_t now = app_genNewUID(nullptr, 0);
    uint32_t first = app_genFreeUID(nullptr, 0);
    EXPECT_EQ(first, now) << "free: the time of day itself";
    uint32_t second = app_genFreeUID(nullptr, 0);
    EXPECT_EQ(second, now + 1) << "handed out already: the next two-second step";
    dev_findOrAdd(now + 2);
    EXPECT_EQ(app_genFreeUID(nullptr, 0), now + 3) << "in the table: skipped too";
    app_genUidHandedOut(now + 4);
    EXPECT_EQ(app_genFreeUID(nullptr, 0), now + 5) << "handed out by another run";
}

TEST_F(CliOutcome, BackToBackNewUidRunsNeverCollide)
{
    add(BASE_A);
    add(BASE_B);
    add(BASE_C);
    sim_start();
    ASSERT_EQ(run({"new-uid", "1A000001"}), CLI_DONE) << err;
    unsigned a = 0, b = 0;
    ASSERT_EQ(sscanf(out.c_str(), "1A000001 -> %8X: UID changed", &a), 1) << out;
    // The next run starts in the same second, with nothing of this process remembered.
    state_resetAll();
    platform_useVirtualClock(1700000000);
    ASSERT_EQ(run({"new-uid", "1A000002"}), CLI_DONE) << err;
    ASSERT_EQ(sscanf(out.c_str(), "1A000002 -> %8X: UID changed", &b), 1) << out;
    EXPECT_NE(a, b);
    // A UID given by hand that another device has is refused before anything is sent.
    int writes = counting.writes;
    char taken[9];
    snprintf(taken, sizeof taken, "%08X", a);
    EXPECT_EQ(run({"new-uid", "1A000003", taken}), CLI_USAGE);
    EXPECT_NE(err.find("is the UID of another device on the network"), std::string::npos) << err;
    EXPECT_EQ(counting.writes, writes);
}

// 7: results that cannot be written fail the run.
TEST_F(CliOutcome, ResultsThatCannotBeWrittenFailTheRun)
{
    add(BASE_A);
    sim_start();
    for (const char *command : {"list", "identify"}) {
        FILE *full = fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        std::vector<std::string> args = {command};
        if (std::string(command) == "identify")
            args.push_back("1A000001");
        else
            args.push_back("--json");
        EXPECT_EQ(runTo(full, args), CLI_FAILED) << command;
        EXPECT_NE(err.find("torvane-cli: cannot write the results: No space left on device\n"),
                  std::string::npos) << command << ": " << err;
        fclose(full);
    }
}

// 8: -q quiets diagnostics, never results.
TEST_F(CliOutcome, QuietKeepsTheResults)
{
    add(BASE_A);
    sim_start();
    EXPECT_EQ(run({"-q", "list", "--json"}), CLI_DONE);
    EXPECT_NE(out.find("\"uid\" : \"1A000001\""), std::string::npos) << out;
    EXPECT_EQ(run({"-q", "new-uid", "1A000001"}), CLI_DONE);
    EXPECT_EQ(out.rfind("1A000001 -> ", 0), 0u) << out;
}

// 9: every command stops within half a second of SIGINT, SIGTERM or SIGHUP.
int64_t raisedAt = 0;
int stopSignal = 0;
int eventsBeforeStop = 0;
void raiseSoon()
{
    if (raisedAt == 0 && --eventsBeforeStop <= 0) {
        raisedAt = platform_nowNs();
        raise(stopSignal);
    }
}

struct StopCase {
    const char *name;
    int signal;
    std::vector<std::string> args;
    bool onWrites;       // counts writes to the cable (a command's requests), else passes
    int events;          // before the signal
    const char *line;    // what stderr says
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliStop : public CliOutcome, public testing::WithParamInterface<StopCase> {};

TEST_P(CliStop, StopsWithinHalfASecondAndSaysWhatIsLeft)
{
    const StopCase &c = GetParam();
    add(BASE_A)->answers = 0;   // requests would be repeated for seconds
    add(BASE_B)->answers = 0;
    sim_start();
    write("hoist.dev", "[DEV_MC]\nautoreset = 1\n");
    write("base.fwb", "Target: BASE\nDATA:\n" + pattern(4096));
    std::vector<std::string> args = c.args;
    for (auto &a : args)
        if (a.find(".dev") != std::string::npos || a.find(".fwb") != std::string::npos)
            a = path(a);
    raisedAt = 0;
    stopSignal = c.signal;
    eventsBeforeStop = c.events;
    (c.onWrites ? writeHook : passHook) = raiseSoon;
    EXPECT_EQ(run(args), 128 + c.signal);
    ASSERT_NE(raisedAt, 0);
    EXPECT_LE(platform_nowNs() - raisedAt, 500 * MS);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliStop,
    testing::Values(
        StopCase{"identify_sigterm", SIGTERM, {"identify", "1A000001"}, true, 2,
                 "torvane-cli: identify: stopped by SIGTERM: the device may show itself"},
        StopCase{"setup_load_sigint", SIGINT, {"setup", "load", "hoist.dev", "1A000001", "1A000002"},
                 true, 2, "1A000002 not written\n"},
        StopCase{"update_sighup", SIGHUP, {"update-fw", "base.fwb", "--uid", "1A000001"}, true, 2,
                 "torvane-cli: update-fw: stopped by SIGHUP before a bootloader answered"},
        StopCase{"list_sigint", SIGINT, {"list", "--seconds", "10"}, false, 10,
                 "torvane-cli: list: stopped by SIGINT after"}),
    [](const testing::TestParamInfo<StopCase> &i) { return std::string(i.param.name); });

// 10: an option given twice with different values. 11: brands setup.ini does not allow.
struct RefusedCase {
    const char *name;
    std::vector<std::string> args;
    const char *line;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliRefused : public CliOutcome, public testing::WithParamInterface<RefusedCase> {};

TEST_P(CliRefused, NothingIsSent)
{
    add(BASE_A);
    sim_start();
    // setup.ini of the working folder allows QRB and VORNA only.
    write("setup.ini", "[PROPRIETARY]\nname = QRB\nname = VORNA\n");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    EXPECT_EQ(run(GetParam().args), CLI_USAGE);
    ASSERT_EQ(chdir(here), 0);
    EXPECT_NE(err.find(GetParam().line), std::string::npos) << err;
    EXPECT_EQ(counting.writes, 0);
    EXPECT_EQ(sim_device(BASE_A)->devID, SIM_BRAND_QRB | SIM_KIND_BASE);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliRefused,
    testing::Values(
        RefusedCase{"uid_twice", {"update-fw", "x.fwb", "--uid", "1A000001", "--uid", "1A000002"},
                    "--uid given twice, with \"1A000001\" and \"1A000002\""},
        RefusedCase{"seconds_twice", {"list", "--seconds", "1", "--seconds=3"}, "--seconds given twice"},
        RefusedCase{"cable_twice", {"list", "--cable", "sim", "--cable=replay:x"}, "--cable given twice"},
        RefusedCase{"brand_not_allowed", {"brand", "1A000001", "DURN-FEL"},
                    "brand DURN-FEL is not allowed by the [PROPRIETARY] list of ./setup.ini "
                    "(QRB, VORNA); --any-brand gives it all the same"}),
    [](const testing::TestParamInfo<RefusedCase> &i) { return std::string(i.param.name); });

TEST_F(CliOutcome, AnyBrandGivesABrandTheListDoesNotHold)
{
    add(BASE_A);
    sim_start();
    EXPECT_EQ(run({"brand", "1A000001", "DURN-FEL", "--any-brand"}), CLI_DONE) << err;
    EXPECT_EQ(sim_device(BASE_A)->devID, SIM_BRAND_DURNFEL | SIM_KIND_BASE);
    // The same value twice is no contradiction.
    EXPECT_EQ(run({"list", "--seconds", "1", "--seconds", "1"}), CLI_DONE) << err;
}

} // namespace
