// torvane-cli against the simulated network: inventory, watch, the service commands, and
// the refusal of bad input before anything reaches the cable.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ostream>
#include <json-glib/json-glib.h>
#include <set>
#include <string>

#include "cli/cli_options.h"
#include "devices/devices.h"
#include "tests/support/cli_fixture.h"

namespace {

using namespace clitest;

// Runs list on the demo network for two seconds and parses stdout with json-glib. The listing has
// to hold exactly the simulator's devices, each with the full member set, state "live", a known
// kind and a version. Anything written to stderr fails the test.
TEST_F(CliTest, ListJsonOnTheDemoNetworkHasEveryDeviceAndParses)
{
    ASSERT_EQ(run({"list", "--json", "--seconds", "2", "--cable", "sim"}), CLI_DONE);
    EXPECT_EQ(err, "");
    JsonParser *parser = json_parser_new();
    GError *error = nullptr;
    // On a parse failure, json-glib's message is streamed with the assertion; the null check keeps
    // the stream valid if no GError was filled in.
    ASSERT_TRUE(json_parser_load_from_data(parser, out.c_str(), -1, &error))
        << (error ? error->message : "");
    JsonNode *root = json_parser_get_root(parser);
    ASSERT_TRUE(JSON_NODE_HOLDS_ARRAY(root));
    JsonArray *devices = json_node_get_array(root);
    std::set<std::string> expected, listed;
    // The expected UIDs are formatted as the CLI writes them, eight upper-case hex digits, so
    // 0x1A000001 becomes "1A000001".
    for (int i = 0; i < sim_deviceCount(); i++) {
        char uid[9];
        snprintf(uid, sizeof uid, "%08X", sim_deviceAt(i)->uid);
        expected.insert(uid);
    }
    // The length is compared before the sets, because a UID listed twice would not grow the set
    // but would grow the array.
    ASSERT_EQ(json_array_get_length(devices), expected.size());
    for (guint i = 0; i < json_array_get_length(devices); i++) {
        JsonObject *d = json_array_get_object_element(devices, i);
        for (const char *field : {"uid", "type", "kind", "brand", "name", "model", "mode",
                                  "version", "versions", "channels", "error_word", "errors",
                                  "links", "pcm", "state"})
            EXPECT_TRUE(json_object_has_member(d, field)) << field;
        listed.insert(json_object_get_string_member(d, "uid"));
        EXPECT_STREQ(json_object_get_string_member(d, "state"), "live");
        EXPECT_STRNE(json_object_get_string_member(d, "kind"), "unknown");
        EXPECT_STRNE(json_object_get_string_member(d, "version"), "");
    }
    EXPECT_EQ(listed, expected);
    // The demo's first motor controller, as the window shows it.
    JsonObject *hoist = json_array_get_object_element(devices, 0);
    // Element 0 is the lowest UID, because list writes devices in UID order, as the arena test
    // checks.
    EXPECT_STREQ(json_object_get_string_member(hoist, "uid"), "1A000001");
    EXPECT_STREQ(json_object_get_string_member(hoist, "brand"), "QRB");
    EXPECT_STREQ(json_object_get_string_member(hoist, "name"), "HOIST1");
    EXPECT_STREQ(json_object_get_string_member(hoist, "kind"), "base");
    EXPECT_STREQ(json_object_get_string_member(hoist, "version"), "4.3");
    // The parser owns every node and string read above, so it is released only after the last
    // check.
    g_object_unref(parser);
}

// The UIDs of a JSON listing, in its order, each checked live.
std::vector<uint32_t> listedLive(const std::string &json)
{
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function that returns
    // void. A bad listing therefore still yields a vector, possibly empty.
    std::vector<uint32_t> uids;
    JsonParser *parser = json_parser_new();
    EXPECT_TRUE(json_parser_load_from_data(parser, json.c_str(), -1, nullptr));
    JsonArray *devices = json_node_get_array(json_parser_get_root(parser));
    for (guint i = 0; i < json_array_get_length(devices); i++) {
        JsonObject *d = json_array_get_object_element(devices, i);
        // UID strings are parsed as base 16, so "1A000001" gives 0x1A000001.
        uids.push_back(static_cast<uint32_t>(
            strtoul(json_object_get_string_member(d, "uid"), nullptr, 16)));
        EXPECT_STREQ(json_object_get_string_member(d, "state"), "live")
            << json_object_get_string_member(d, "uid");
    }
    g_object_unref(parser);
    return uids;
}

// Sorted so that it compares directly with a listing that is in ascending UID order.
std::vector<uint32_t> networkUids()
{
    std::vector<uint32_t> uids;
    for (int i = 0; i < sim_deviceCount(); i++)
        uids.push_back(sim_deviceAt(i)->uid);
    std::sort(uids.begin(), uids.end());
    return uids;
}

// The arena scenario is loaded from the source tree and listened to for five seconds. The vectors
// are compared element by element, which proves completeness and UID order in one check.
TEST_F(CliTest, ListOfTheArenaHasEveryDeviceInUidOrder)
{
    const std::string arena = std::string("sim:") + TORVANE_SOURCE_DIR + "/examples/arena.ini";
    ASSERT_EQ(run({"list", "--json", "--seconds", "5", "--cable", arena}), CLI_DONE) << err;
    EXPECT_EQ(err, "");
    // Guards against a scenario that loads only a handful of devices, which would make the order
    // check weak.
    ASSERT_GE(sim_deviceCount(), 50);
    EXPECT_EQ(listedLive(out), networkUids());
}

// The network has more devices than the device table holds. The run must fail, list a full table
// in UID order, and name every device left out on stderr.
TEST_F(CliTest, ListOfMoreDevicesThanTheTableNamesTheRestAndFails)
{
    // 300 small devices at a period the wire carries (about 60 % of it), UIDs scrambled.
    std::string scenario = "[network]\nperiod_ms = 1000\n";
    for (int i = 0; i < 300; i++) {
        char section[96];
        snprintf(section, sizeof section, "[device d%d]\nuid = %08X\nkind = verda\n", i,
                 0x1C000000u + static_cast<unsigned>((i * 173) % 300) * 5 + 1);
        scenario += section;
    }
    write("large.ini", scenario);
    EXPECT_EQ(run({"list", "--json", "--seconds", "3", "--cable", "sim:" + path("large.ini")}),
              CLI_FAILED);
    const std::vector<uint32_t> all = networkUids();
    const std::vector<uint32_t> listed = listedLive(out);
    // Exactly DEV_MAX devices are listed, however many more are heard.
    ASSERT_EQ(listed.size(), size_t(DEV_MAX));
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    // Every device of the network is either listed or named on stderr, once.
    EXPECT_EQ(lines(err), 300 - DEV_MAX);
    // EXPECT_NE on two bools is an exclusive or: each UID is either on stderr as its dev_fullText
    // line or in the listing, never both and never neither.
    for (uint32_t uid : all) {
        char line[DEV_FULL_TEXT_SIZE];
        dev_fullText(uid, line, sizeof line);
        const bool named = err.find(std::string(line) + "\n") != std::string::npos;
        // binary_search is valid only because the listing was checked as sorted above.
        const bool shown = std::binary_search(listed.begin(), listed.end(), uid);
        EXPECT_NE(named, shown) << line;
    }
    // rfind at position 0 is a starts-with test: the table-full header leads stderr.
    EXPECT_EQ(err.rfind("Device table full (256): ", 0), 0u) << err;
}

// The text form has one header line starting "UID" plus one line per device, so two devices give 3
// lines. The columns are UID, kind and brand, with the brand spelled as the tool prints it.
TEST_F(CliTest, ListTextHasAHeaderAndOneLinePerDevice)
{
    add(BASE_A);
    add(0x1A000010, SIM_BRAND_TIMBERVALE | SIM_KIND_TALD);
    sim_start();
    ASSERT_EQ(run({"list", "--seconds", "1"}), CLI_DONE);
    EXPECT_EQ(lines(out), 3);
    EXPECT_EQ(out.rfind("UID", 0), 0u);
    EXPECT_NE(out.find("\n1A000001  base    QRB"), std::string::npos);
    EXPECT_NE(out.find("\n1A000010  tald    tiMBERvale"), std::string::npos);
    EXPECT_EQ(err, "");
}

// With no device heard, not even the header is printed.
TEST_F(CliTest, ListOnAnEmptyNetworkPrintsNothing)
{
    sim_start();
    EXPECT_EQ(run({"list", "--seconds", "1"}), CLI_DONE);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

// The virtual-clock time from which silenceB starts dropping B's traffic. It is set after
// sim_start.
int64_t quietFrom = 0;
// B falls silent half a second into the listen.
void silenceB()
{
    // The hook runs on every pass, so once the time is reached every later frame from B is
    // dropped.
    if (platform_nowNs() >= quietFrom)
        sim_device(BASE_B)->drop = 1.0;
}

TEST_F(CliTest, ListCountsAQuietDeviceLost)
{
    add(BASE_A);
    add(BASE_B);
    sim_start();
    quietFrom = platform_nowNs() + 500 * MS;
    passHook = silenceB;
    // B is then not heard for longer than the 30 refreshes of 50 ms that make it lost.
    ASSERT_EQ(run({"list", "--json", "--seconds", "3"}), CLI_DONE);
    size_t b = out.find("\"uid\" : \"1A000002\"");
    ASSERT_NE(out.find("\"uid\" : \"1A000001\""), std::string::npos);
    ASSERT_NE(b, std::string::npos);
    // The first "lost" in the whole output is the first one at or after B's object, so A, which is
    // listed earlier, is not lost.
    EXPECT_EQ(out.find("\"state\" : \"lost\""), out.find("\"state\" : \"lost\"", b));
    EXPECT_NE(out.find("\"state\" : \"lost\"", b), std::string::npos);
}

// With -q the result line still reaches stdout, and a failure for the unheard 1A0000EE still gives
// exactly one line on stderr.
TEST_F(CliTest, QuietPrintsResultsAndErrorsOnly)
{
    add(BASE_A);
    sim_start();
    EXPECT_EQ(run({"-q", "identify", "1A000001"}), CLI_DONE);
    EXPECT_EQ(out, "1A000001: identified\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(run({"-q", "identify", "1A0000EE"}), CLI_FAILED);
    EXPECT_EQ(out, "");
    EXPECT_EQ(lines(err), 1);
}

// One identify scenario: after how many requests the simulated device starts answering, and what
// exit status, stdout and request count follow.
struct IdentifyCase {
    const char *name;
    uint32_t answerFrom;   // sim: requests before this one are not heard
    int status;
    const char *out;
    int sendings;          // identify requests sent
};

// Cases show by name (their padding bytes are nobody's business).
void PrintTo(const IdentifyCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliIdentify : public CliTest, public testing::WithParamInterface<IdentifyCase> {};

// The elapsed time is measured on the platform clock around the run, to prove that a failure
// waited out the whole retry schedule.
TEST_P(CliIdentify, ExitStatusFollowsTheAnswer)
{
    add(BASE_A)->answerFrom = GetParam().answerFrom;
    sim_start();
    int64_t start = platform_nowNs();
    EXPECT_EQ(run({"identify", "1A000001"}), GetParam().status);
    int64_t took = platform_nowNs() - start;
    EXPECT_EQ(out, GetParam().out);
    // Both the fixture's break count and the device's own request count must equal the expected
    // number of sendings.
    EXPECT_EQ(counting.breaks, GetParam().sendings);
    EXPECT_EQ(static_cast<int>(sim_device(BASE_A)->requests), GetParam().sendings);
    // For the silent case the minimum is 5 × 10 × 55 ms = 2750 ms.
    if (GetParam().status == CLI_FAILED) {
        // The whole schedule: five sendings, each waited for 10 windows of 55 polls.
        EXPECT_GE(took, 5 * 10 * 55 * MS);
        EXPECT_EQ(lines(err), 1);
        EXPECT_NE(err.find("1A000001 did not answer"), std::string::npos) << err;
    } else {
        EXPECT_EQ(err, "");
    }
}

// With answerFrom 3, requests one and two go unheard and the third is answered, so 3 sendings.
// With 1000000, no answer comes within five sendings, so the run fails.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliIdentify,
    testing::Values(IdentifyCase{"answering", 0, CLI_DONE, "1A000001: identified\n", 1},
                    IdentifyCase{"third", 3, CLI_DONE, "1A000001: identified\n", 3},
                    IdentifyCase{"silent", 1000000, CLI_FAILED, "", 5}),
    [](const testing::TestParamInfo<IdentifyCase> &i) { return std::string(i.param.name); });

// B starts with no brand. Brand accepts the lower-case "vorna" and reports VORNA. After new-uid,
// the simulator knows B only under its fresh UID.
TEST_F(CliTest, ServiceCommandsReportTheDevicesAnswer)
{
    add(BASE_A);
    add(BASE_B, SIM_BRAND_NONE | SIM_KIND_BASE);
    sim_start();
    EXPECT_EQ(run({"test-relay", "1A000001"}), CLI_DONE);
    EXPECT_EQ(out, "1A000001: relay tested\n");
    EXPECT_EQ(sim_device(BASE_A)->relayTests, 1u);
    EXPECT_EQ(run({"learn", "1A000001"}), CLI_DONE);
    EXPECT_EQ(out, "1A000001: 8 channels\n");
    // A learn error set on the device turns the same command into CLI_FAILED, with the code in the
    // message.
    sim_device(BASE_A)->learnError = 4;
    EXPECT_EQ(run({"learn", "1A000001"}), CLI_FAILED);
    EXPECT_EQ(err, "torvane-cli: learn: 1A000001 reported learn error 4\n");
    EXPECT_EQ(run({"brand", "1A000002", "vorna", "--any-brand"}), CLI_DONE);
    EXPECT_EQ(out, "1A000002: brand VORNA\n");
    EXPECT_EQ(sim_device(BASE_B)->devID, SIM_BRAND_VORNA | SIM_KIND_BASE);
    EXPECT_EQ(run({"new-uid", "1A000002"}), CLI_DONE);
    uint32_t fresh = 0;
    ASSERT_EQ(sscanf(out.c_str(), "1A000002 -> %8X: UID changed", &fresh), 1) << out;
    EXPECT_NE(sim_device(fresh), nullptr);
    EXPECT_EQ(sim_device(BASE_B), nullptr);
}

// An unheard UID is refused before any request, so the break count stays at zero.
TEST_F(CliTest, BrandOfADeviceNotHeardSendsNothing)
{
    add(BASE_A);
    sim_start();
    EXPECT_EQ(run({"brand", "1A0000EE", "QRB", "--any-brand"}), CLI_FAILED);
    EXPECT_EQ(err, "torvane-cli: brand: 1A0000EE not heard on the network\n");
    EXPECT_EQ(counting.breaks, 0);
}

// Progress of watchScript: the next change to make, and the clock time the watch started.
struct Watch {
    int step = 0;
    int64_t start = 0;
};
// Global because passHook takes a plain function with no context.
Watch watch;

// Timed changes on the network while the watch runs, then the stop.
void watchScript()
{
    // Milliseconds since the start. The step counter makes each change happen once, even though
    // the hook runs on every pass.
    int64_t t = (platform_nowNs() - watch.start) / MS;
    if (watch.step == 0 && t >= 1000) {
        sim_device(BASE_A)->mode = 3;
        sim_device(BASE_B)->drop = 1.0;   // B goes quiet
        watch.step++;
    } else if (watch.step == 1 && t >= 3000) {
        sim_device(BASE_A)->error = 0x0001;
        watch.step++;
    } else if (watch.step == 2 && t >= 4500) {
        sim_device(BASE_B)->drop = 0.0;
        watch.step++;
    } else if (watch.step == 3 && t >= 6000) {
        // Stops the watch, so run returns 128 + SIGINT.
        raise(SIGINT);
        watch.step++;
    }
}

TEST_F(CliTest, WatchPrintsEachChangeOnceUntilInterrupted)
{
    add(BASE_A);
    add(BASE_B);
    sim_start();
    watch = Watch{0, platform_nowNs()};
    passHook = watchScript;
    ASSERT_EQ(run({"watch"}), 128 + SIGINT);
    std::vector<std::string> events;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        // "2023-11-14T22:13:20.050+00:00 1A000001 new ..."
        EXPECT_EQ(line[10], 'T') << line;
        // Splits into at most four words: timestamp, UID, event and the untouched rest.
        gchar **words = g_strsplit(line.c_str(), " ", 4);
        ASSERT_GE(g_strv_length(words), 3u) << line;
        events.push_back(std::string(words[1]) + " " + words[2]);
        g_strfreev(words);
        at = end + 1;
    }
    // B goes quiet at 1000 ms and is lost 1.5 s later, at about 2500 ms, before A's error at 3000
    // ms. B is back after 4500 ms.
    std::vector<std::string> expected = {"1A000001 new", "1A000002 new", "1A000001 mode",
                                         "1A000002 lost", "1A000001 error", "1A000002 back"};
    EXPECT_EQ(events, expected) << out;
    // The error event carries the device's error text, beginning "Err=".
    EXPECT_NE(out.find("1A000001 error Err="), std::string::npos) << out;
}

struct BadInput {
    const char *name;
    std::vector<std::string> args;
    const char *says;       // part of the one line on stderr
};

void PrintTo(const BadInput &c, std::ostream *os)
{
    *os << c.name;
}

class CliBadInput : public CliTest, public testing::WithParamInterface<BadInput> {};

// Every bad input must end with CLI_USAGE and one stderr line, before the cable is opened or the
// device sees any request. The files are written fresh for each case.
TEST_P(CliBadInput, ExitsTwoWithOneLineAndSendsNothing)
{
    add(BASE_A);
    sim_start();
    write("nodata.fwb", "Target: BASE\nno data line\n");
    write("empty.fwb", "Target: BASE\nDATA:\n");
    write("wrong.dev", "[DEV_MC]\naddress = 3\ngroups = 1 2\nthis is no setup line\n");
    write("novalues.dev", "[APP]\nmajor = 1\n[DEV_MC]\nuid = 1A000001\n");
    write("range.dev", "[DEV_MC]\naddress = 48\n");
    write("ok.dev", "[DEV_MC]\naddress = 3\n");
    std::vector<std::string> args;
    for (const std::string &a : GetParam().args)
        args.push_back(a.rfind("@", 0) == 0 ? path(a.substr(1)) : a);
    EXPECT_EQ(run(args), CLI_USAGE);
    EXPECT_EQ(lines(err), 1) << err;
    EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(counting.opens, 0);
    EXPECT_EQ(counting.writes, 0);
    EXPECT_EQ(sim_device(BASE_A)->requests, 0u);
}

// Notes on the cases: wrong.dev fails on its fourth line, the free text; 48 is just past the 0 to
// 47 address range; a nine-digit UID is one digit too many.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliBadInput,
    testing::Values(
        BadInput{"uid_not_hex", {"identify", "1A00000G"}, "bad UID \"1A00000G\""},
        BadInput{"uid_too_long", {"test-relay", "1A0000001"}, "bad UID"},
        BadInput{"uid_zero", {"learn", "0"}, "bad UID"},
        BadInput{"uid_of_the_tool", {"new-uid", "FFFFFFFF"}, "bad UID"},
        BadInput{"uid_missing", {"identify"}, "usage: torvane-cli identify UID"},
        BadInput{"unknown_command", {"reboot", "1A000001"}, "unknown command \"reboot\""},
        BadInput{"unknown_option", {"list", "--fast"}, "--fast"},
        BadInput{"option_of_another", {"identify", "1A000001", "--json"}, "--json does not apply"},
        BadInput{"seconds_negative", {"list", "--seconds", "-1"}, "--seconds"},
        BadInput{"unknown_brand", {"brand", "1A000001", "ACME"}, "unknown brand \"ACME\""},
        BadInput{"fwb_missing", {"update-fw", "@none.fwb"}, "none.fwb: No such file"},
        BadInput{"fwb_not_named_so", {"update-fw", "@ok.dev"}, "not a firmware file"},
        BadInput{"fwb_without_data", {"update-fw", "@nodata.fwb"}, "no line \"DATA:\" before an image"},
        BadInput{"fwb_empty_image", {"update-fw", "@empty.fwb"}, "no image"},
        BadInput{"fwb_bad_uid", {"update-fw", "@empty.fwb", "--uid", "zz"}, "bad UID \"zz\""},
        BadInput{"dev_missing", {"setup", "load", "@none.dev", "1A000001"}, "none.dev: No such file"},
        BadInput{"dev_malformed", {"setup", "load", "@wrong.dev", "1A000001"}, "wrong.dev:4:"},
        BadInput{"dev_without_values", {"setup", "load", "@novalues.dev", "1A000001"}, "no setup values"},
        BadInput{"dev_out_of_range", {"setup", "load", "@range.dev", "1A000001"}, "range.dev:2: address = \"48\": outside 0 to 47"},
        BadInput{"dev_bad_uid", {"setup", "load", "@ok.dev", "1A000001", "x"}, "bad UID \"x\""},
        BadInput{"setup_no_verb", {"setup", "copy", "1A000001"}, "unknown command \"setup copy\""},
        BadInput{"verbose_and_quiet", {"-v", "-q", "list"}, "exclude"},
        BadInput{"no_command", {}, "no command"}),
    [](const testing::TestParamInfo<BadInput> &i) { return std::string(i.param.name); });

// Help and version are answered without opening any cable.
TEST_F(CliTest, HelpAndVersionExitZeroWithoutACable)
{
    EXPECT_EQ(run({"--version"}), CLI_DONE);
    EXPECT_EQ(out, "torvane-cli 1.22\n");
    EXPECT_EQ(run({"--help"}), CLI_DONE);
    EXPECT_NE(out.find("setup load FILE.dev UID"), std::string::npos);
    EXPECT_EQ(err, "");
    EXPECT_EQ(counting.opens, 0);
}

// With two cables and no --serial, the run is refused as usage before any cable is opened. A
// serial that matches no cable is a run failure instead.
TEST_F(CliTest, SeveralCablesNeedASerialNumber)
{
    sim_network()->cables = 2;
    add(BASE_A);
    sim_start();
    EXPECT_EQ(run({"identify", "1A000001"}), CLI_USAGE);
    EXPECT_NE(err.find("choose one with --serial: SIM00001 SIM00002"), std::string::npos) << err;
    EXPECT_EQ(counting.opens, 0);
    EXPECT_EQ(run({"--serial", "SIM00002", "identify", "1A000001"}), CLI_DONE);
    EXPECT_EQ(out, "1A000001: identified\n");
    EXPECT_EQ(run({"--serial", "SIM00009", "identify", "1A000001"}), CLI_FAILED);
    EXPECT_NE(err.find("no cable with serial number SIM00009"), std::string::npos) << err;
}

// cli_parseUid takes one to eight hex digits, with an optional 0x and either case. It refuses
// all-zero, FFFFFFFF, empty input, embedded spaces and signs.
TEST(CliUid, TakesHexOfOneToEightDigits)
{
    struct Case {
        const char *text;
        int ok;
        uint32_t uid;
    };
    const Case cases[] = {{"1A000001", 1, 0x1A000001}, {"0x1a000001", 1, 0x1A000001},
                          {"f", 1, 0xF},            {"", 0, 0},
                          {"0x", 0, 0},             {"00000000", 0, 0},
                          {"FFFFFFFF", 0, 0},       {"123456789", 0, 0},
                          {"12 34", 0, 0},          {"-1", 0, 0}};
    for (const Case &c : cases) {
        uint32_t uid = 0;
        // The UID is checked only when parsing succeeds.
        EXPECT_EQ(cli_parseUid(c.text, &uid), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(uid, c.uid) << c.text;
        }
    }
}

} // namespace
