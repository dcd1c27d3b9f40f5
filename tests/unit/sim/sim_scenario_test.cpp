// Scenario files and the demo network.
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "devices/devices.h"
#include "tests/support/temp_folder.h"
#include "tests/support/sim_tool.h"

namespace {

using namespace simtest;

// Fixture that writes scenario text to a file in a temporary folder and loads it. `path` keeps the
// last file written, so a test can build the expected error prefix `sim: <path>:<line>:` after a
// load.
class SimScenario : public SimTest {
protected:
    TempFolder tmp{"sim"};
    std::string path;
    // Every call writes the same name, net.ini. The returned pointer comes from the member string,
    // so it stays valid only until the next write.
    const char *write(const std::string &text)
    {
        path = tmp.write("net.ini", text);
        return path.c_str();
    }
    // Loads and returns what went to stderr.
    std::string load(const std::string &text, int *result)
    {
        // The file is written before capture begins, so the captured text holds only what sim_load
        // printed. The load result goes back through `result` because the return value is that
        // text.
        const char *p = write(text);
        testing::internal::CaptureStderr();
        *result = sim_load(p);
        return testing::internal::GetCapturedStderr();
    }
};

// Covers both UID spellings (bare hex and 0x-prefixed), comma- and space-separated lists, and a
// version with a letter part. The test below expects timbervale+tald to give devID 0x42 and
// qrb+base to give 0xF1.
const char *goodScenario = R"(; two cables, one console and one motor controller
[network]
seed = 99
cables = 2
period_ms = 100
jitter_ms = 0
answer_delay_us = 800
drop = 0.25
noise_at_ms = 5000
noise_ms = 10

[device desk]
uid = 2A0000F1
kind = tald
brand = timbervale
name = FRONT
channels = 12
states = P U D M
ver_m128 = 4.11
channel_limit = none
backlight = 55
links = 1A000001, 1A000002

[device hoist]
uid = 0x2A000001
kind = base
brand = qrb
ver_m128 = 2.14.B
ext1_fp = 1.1
boards = 2
board_channels = 4 2 2
groups = 0 1 2 3
address = 12
pcm = 1
pcm_max230 = 250
pcm_volts = 230, 231, 229
target = HOIST-M128
fw_size = 1024
new_version = 4.4
answer_from = 2
pgmerr_frame = 3
)";

TEST_F(SimScenario, GoodFileBuildsTheNetwork)
{
    int result = -1;
    EXPECT_EQ(load(goodScenario, &result), "");
    ASSERT_EQ(result, 0);
    const SimNetwork *n = sim_network();
    EXPECT_EQ(n->seed, 99u);
    EXPECT_EQ(n->cables, 2u);
    EXPECT_EQ(n->periodMs, 100u);
    EXPECT_EQ(n->answerDelayUs, 800u);
    EXPECT_DOUBLE_EQ(n->drop, 0.25);
    EXPECT_EQ(n->noiseAtMs, 5000);
    ASSERT_EQ(sim_deviceCount(), 2);

    const SimDevice *desk = sim_device(0x2A0000F1);
    ASSERT_NE(desk, nullptr);
    EXPECT_EQ(desk->devID, 0x42);
    EXPECT_STREQ(desk->name, "FRONT");
    // `channels = 12` is overridden by the later `states` line. Its four letters give four
    // entries: P becomes 0, and U, D and M become SIM_UP, SIM_DOWN and SIM_MANUAL.
    EXPECT_EQ(desk->channCount, 4) << "states, given after channels, set the entries";
    EXPECT_EQ(Bytes(desk->chann, desk->chann + 4), (Bytes{0, SIM_UP, SIM_DOWN, SIM_MANUAL}));
    // "4.11" splits on dots into two numbers, 4 and 11. The hoist's "2.14.B" gives three numbers,
    // with the letter stored as its character code.
    EXPECT_EQ(desk->verM128.count, 2);
    EXPECT_EQ(desk->verM128.n[1], 11);
    EXPECT_EQ(desk->hasChannelLimit, 0);
    EXPECT_EQ(desk->backlight, 55);
    EXPECT_EQ(desk->linkedCount, 2);
    EXPECT_EQ(desk->linked[1], 0x1A000002u);

    const SimDevice *hoist = sim_device(0x2A000001);
    ASSERT_NE(hoist, nullptr);
    EXPECT_EQ(hoist->devID, 0xF1);
    EXPECT_EQ(hoist->verM128.count, 3);
    EXPECT_EQ(hoist->verM128.n[2], 'B');
    // The key ext1_fp is expected to land in extVer[1][2], so the number in the key picks the
    // board.
    EXPECT_EQ(hoist->extVer[1][2].n[1], 1);
    EXPECT_EQ(hoist->boards, 2);
    // "4 2 2" fills the first three entries; the other three must stay zero.
    EXPECT_EQ(Bytes(hoist->boardChannels, hoist->boardChannels + 6), (Bytes{4, 2, 2, 0, 0, 0}));
    EXPECT_EQ(Bytes(hoist->groups, hoist->groups + 4), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(hoist->address, 12);
    EXPECT_EQ(hoist->pcm.present, 1);
    EXPECT_EQ(hoist->pcm.max230, 250);
    EXPECT_EQ(hoist->pcm.volts[2], 229);
    EXPECT_STREQ(hoist->target, "HOIST-M128");
    EXPECT_EQ(hoist->fwSize, 1024u);
    EXPECT_EQ(hoist->newVer.n[1], 4);
    EXPECT_EQ(hoist->answerFrom, 2u);
    EXPECT_EQ(hoist->pgmerrFrame, 3);
}

// Each case loads one faulty file. A failed load must return -1, print exactly one line naming
// file, line and key, and leave the network as it was.
TEST_F(SimScenario, BadFilesGiveOneLineNamingFileLineAndKey)
{
    struct Case {
        std::string text;
        int line;
        const char *key;
    };
    // These cases mark the accepted edges. A key before `uid` in a device section is refused at
    // its own line, and a repeated UID is refused at the second section. Badly formed section
    // headers are reported at their first key. A reopened section name is refused at its first
    // key. answer_delay_us must lie in 1..1000000. identify_code 0x20 and 0x31 are refused, and so
    // are service_code 0x7F and 0x90. Quoted strings refuse an unknown escape, a stray inner
    // quote, a missing closing quote and an empty value, and 65 characters are too many.
    const Case cases[] = {
        {"[network]\nseed = 1\ncolour = red\n", 3, "colour"},
        {"[network]\n\ncables = 9\n", 3, "cables"},
        {"[network]\ndrop = 1.5\n", 2, "drop"},
        {"[device a]\nuid = 10\naddress = 48\n", 3, "address"},
        {"[device a]\nuid = 10\nver_m128 = 4.x\n", 3, "ver_m128"},
        {"[device a]\nuid = 10\nname = MUCHTOOLONG\n", 3, "name"},
        {"[device a]\nname = X\nuid = 10\n", 2, "name"},
        {"[device a]\nuid = 10\n[device b]\nuid = 10\n", 4, "uid"},
        {"[device a]\nuid = 10\nbrand = 0x20 \nkind = zem\n", 4, "kind"},
        {"[device a]\nuid = 10\nkind = toaster\n", 3, "kind"},
        {"[device a]\nuid = 0\n", 2, "uid"},
        {"[device a]\nuid = 10\ngroups = 1 2 25\n", 3, "groups"},
        {"[devices]\nuid = 10\n", 2, "uid"},
        {"[devices x]\nuid = 10\n", 2, "uid"},
        {"[devicea]\nuid = 10\n", 2, "uid"},
        {"[extra]\nkey = 1\n", 2, "key"},
        {"[device a]\nuid = 10\n[device b]\nuid = 11\n[device a]\nmode = 1\n", 6, "mode"},
        {"[device a]\nuid = 10\nanswer_delay_us = 1000001\n", 3, "answer_delay_us"},
        {"[device a]\nuid = 10\nanswer_delay_us = 0\n", 3, "answer_delay_us"},
        {"[network]\nanswer_delay_us = -1\n", 2, "answer_delay_us"},
        {"[device a]\nuid = 10\nidentify_code = 0x20\n", 3, "identify_code"},
        {"[device a]\nuid = 10\nidentify_code = 0x31\n", 3, "identify_code"},
        {"[device a]\nuid = 10\nservice_code = 0x7F\n", 3, "service_code"},
        {"[device a]\nuid = 10\nservice_code = 0x90\n", 3, "service_code"},
        {"[device a]\nuid = 10\nnew_uid_from = both\n", 3, "new_uid_from"},
        {"[device a]\nuid = 10\ntarget_match = loose\n", 3, "target_match"},
        {"[device a]\nuid = 10\ndata_silent = 2\n", 3, "data_silent"},
        {"[device a]\nuid = 10\ntarget = \" BASE\\r\n", 3, "target"},
        {"[device a]\nuid = 10\ntarget = \"A\\qB\"\n", 3, "target"},
        {"[device a]\nuid = 10\ntarget = \"A\"B\"\n", 3, "target"},
        {"[device a]\nuid = 10\ntarget = \"\"\n", 3, "target"},
        {"[device a]\nuid = 10\nboot_answer = \"\\\"\n", 3, "boot_answer"},
        {"[device a]\nuid = 10\nboot_answer = " + std::string(65, 'x') + "\n", 3, "boot_answer"},
        {"[device a]\nuid = 10\ndata_answer = \"" + std::string(64, 'x') + "\\r\"\n", 3, "data_answer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        sim_reset();
        SimDevice keep;
        sim_defaultDevice(&keep, 0x77, SIM_KIND_BASE);
        sim_addDevice(&keep);
        int result = 0;
        const std::string err = load(c.text, &result);
        EXPECT_EQ(result, -1);
        const std::string head = "sim: " + path + ":" + std::to_string(c.line) + ": " + c.key + ": ";
        EXPECT_EQ(err.compare(0, head.size(), head), 0) << err;
        // One newline means a single error line, with no follow-on messages.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(sim_deviceCount(), 1) << "a bad scenario leaves the network as it was";
        EXPECT_NE(sim_device(0x77), nullptr);
    }
}

TEST_F(SimScenario, StricterPeerKeys)
{
    int result = -1;
    const std::string err = load(R"([device strict]
uid = 1A000001
kind = base
answer_delay_us = 1000000
identify_code = 0x23
service_code = 0x80
new_uid_from = new
target = " BASE\r"
target_match = exact
boot_answer = "Boot? \"no\"\t"
data_answer = WHAT?
data_silent = 1

[device usual]
uid = 1A000002
target = "\\ZEM\n"
target_match = TRIM
new_uid_from = old
)",
                                 &result);
    EXPECT_EQ(err, "");
    ASSERT_EQ(result, 0);
    const SimDevice *d = sim_device(0x1A000001);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->answerDelayUs, 1000000u);
    EXPECT_EQ(d->identifyCode, 0x23);
    EXPECT_EQ(d->serviceCode, 0x80);
    EXPECT_EQ(d->newUidFromNew, 1);
    EXPECT_STREQ(d->target, " BASE\r");
    EXPECT_EQ(d->targetExact, 1);
    EXPECT_STREQ(d->bootAnswer, "Boot? \"no\"\t");
    EXPECT_STREQ(d->dataAnswer, "WHAT?");
    EXPECT_EQ(d->dataSilent, 1);
    const SimDevice *u = sim_device(0x1A000002);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->target, "\\ZEM\n");
    EXPECT_EQ(u->targetExact, 0);
    EXPECT_EQ(u->newUidFromNew, 0);
    // Not given: the usual answers.
    EXPECT_EQ(u->identifyCode, 0x21);
    // These are the defaults a device gets when the keys are left out: 0x21, 0x81, "Boot", an
    // empty data answer and not silent.
    EXPECT_EQ(u->serviceCode, 0x81);
    EXPECT_STREQ(u->bootAnswer, "Boot");
    EXPECT_STREQ(u->dataAnswer, "");
    EXPECT_EQ(u->dataSilent, 0);
}

// The demo network asks for none of the stricter behaviours.
TEST_F(SimScenario, DemoDevicesAnswerAsUsual)
{
    sim_loadDemo();
    ASSERT_GT(sim_deviceCount(), 0);
    for (int i = 0; i < sim_deviceCount(); i++) {
        const SimDevice &d = *sim_deviceAt(i);
        SCOPED_TRACE(d.uid);
        EXPECT_EQ(d.identifyCode, 0x21);
        EXPECT_EQ(d.serviceCode, 0x81);
        EXPECT_EQ(d.newUidFromNew, 0);
        EXPECT_EQ(d.targetExact, 0);
        EXPECT_STREQ(d.bootAnswer, "Boot");
        EXPECT_STREQ(d.dataAnswer, "");
        EXPECT_EQ(d.dataSilent, 0);
        EXPECT_EQ(d.answerDelayUs, 0u);
    }
    EXPECT_EQ(sim_network()->answerDelayUs, 1500u);
}

// Writes SIM_MAX_DEVICES + 1 sections. The extra one must be refused at its uid line, and the text
// cut just before it must load in full.
TEST_F(SimScenario, TakesTwiceTheToolsTableAndNoMore)
{
    std::string text;
    // `<=` makes one section more than the limit.
    for (int i = 0; i <= SIM_MAX_DEVICES; i++)
        text += "[device d" + std::to_string(i) + "]\nuid = " + std::to_string(100000 + i) +
                "\nkind = verda\n";
    const std::string last = "[device d" + std::to_string(SIM_MAX_DEVICES) + "]";
    int result = 0;
    std::string err = load(text, &result);
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find(": uid: more than 512 devices"), std::string::npos) << err;
    // A second load right after a refused one starts from a clean count; it does not carry the
    // failed sections over.
    err = load(text.substr(0, text.find(last)), &result);
    EXPECT_EQ(result, 0) << err;
    EXPECT_EQ(sim_deviceCount(), SIM_MAX_DEVICES);
    // The simulator must hold at least twice the tool's own device table, DEV_MAX.
    EXPECT_GE(SIM_MAX_DEVICES, 2 * DEV_MAX);
    // UIDs are read as hexadecimal.
    EXPECT_EQ(sim_deviceAt(SIM_MAX_DEVICES - 1)->uid,
              strtoul(std::to_string(100000 + SIM_MAX_DEVICES - 1).c_str(), nullptr, 16));
}

// An unreadable file gives the system error text and no line number. A line without '=' gives a
// line number but no key.
TEST_F(SimScenario, UnreadableFileAndSyntaxError)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(sim_load("/nonexistent/net.ini"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sim: cannot read scenario /nonexistent/net.ini: No such file or directory\n");
    int result = 0;
    const std::string err = load("[network]\nseed = 1\nthis line has no equals sign\n", &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, "sim: " + path + ":3: not a key = value line\n");
}

// A bad scenario makes sim_backend return null and makes a "sim:"-prefixed cable selection return
// -2. The second capture only keeps the output quiet.
TEST_F(SimScenario, BackendRefusesABadScenario)
{
    const char *p = write("[network]\ncables = 0\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(sim_backend(p), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cables"), std::string::npos);
    const std::string arg = std::string("sim:") + p;
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform_cableSelect(arg.c_str()), -2);
    testing::internal::GetCapturedStderr();
}

// Which setup dialog a device opens, from its brand, kind and main version.
int setupType(const SimDevice &d, bool reportsLimit)
{
    // The brand is the high nibble and the kind the low nibble: 0xF1 gives brand 0xF0 and kind 1,
    // and 0x42 gives brand 0x40 and kind 2.
    const int brand = d.devID & 0xF0, kind = d.devID & 0x0F;
    const int major = d.verM128.n[0], minor = d.verM128.n[1];
    // Only brands 0xF0 and 0x40 can get a dialog; every other brand gets type 0.
    if (brand != 0xF0 && brand != 0x40)
        return 0;
    // Kind 1 gets type 1 only from 4.3 on within major 4. The hoist's 2.14 gives 0.
    if (kind == 1)
        return major == 4 && minor >= 3 ? 1 : 0;
    // For kinds 2 and 8 at major 4: 4.12 and up give 4, 4.11 gives 4 or 3 depending on the
    // reported limit, 4.7 to 4.10 give 3, 4.6 gives 2, and lower gives 0. The scenario's desk, at
    // 4.11 with no limit, gives 3.
    if ((kind == 2 || kind == 8) && major == 4)
        return minor >= 12 ? 4 : minor == 11 ? (reportsLimit ? 4 : 3) : minor >= 7 ? 3 : minor == 6 ? 2 : 0;
    // Kind 7 at major 4 gives 4 from 4.12 on and 5 from 4.3 to 4.11. Any major other than 4 falls
    // through to 0.
    if (kind == 7 && major == 4)
        return minor >= 12 ? 4 : minor >= 3 ? 5 : 0;
    return 0;
}

TEST_F(SimScenario, DemoNetworkCoversKindsBrandsAndSetupDialogs)
{
    sim_loadDemo();
    ASSERT_GE(sim_deviceCount(), 10);
    std::set<int> kinds, brands, types;
    bool consoleWithLimit411 = false, consoleWithout411 = false, zem45 = false, zem412 = false;
    bool boardsAndPcm = false, handHeld = false, links = false, life = false, estop = false;
    for (int i = 0; i < sim_deviceCount(); i++) {
        const SimDevice &d = *sim_deviceAt(i);
        kinds.insert(d.devID & 0x0F);
        brands.insert(d.devID & 0xF0);
        // A device's channel limit decides the 4.11 branch, so the demo needs consoles at 4.11
        // both with and without it.
        const int type = setupType(d, d.hasChannelLimit);
        types.insert(type);
        const bool console = (d.devID & 0x0F) == SIM_KIND_TALD || (d.devID & 0x0F) == SIM_KIND_REZ;
        consoleWithLimit411 |= console && type == 4 && d.verM128.n[1] == 11;
        consoleWithout411 |= console && type == 3 && d.verM128.n[1] == 11;
        zem45 |= (d.devID & 0x0F) == SIM_KIND_ZEM && type == 5;
        zem412 |= (d.devID & 0x0F) == SIM_KIND_ZEM && type == 4;
        boardsAndPcm |= d.boards > 0 && d.pcm.present;
        handHeld |= d.verHand.count > 0 && d.batt > 0;
        links |= d.linkedCount > 0;
        life |= d.lifeMs > 0;
        estop |= d.estopMs > 0;
    }
    EXPECT_EQ(kinds, (std::set<int>{1, 2, 3, 5, 6, 7, 8}));
    EXPECT_EQ(brands, (std::set<int>{0x00, 0x10, 0x30, 0x40, 0xF0}));
    EXPECT_EQ(types, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(consoleWithLimit411);
    EXPECT_TRUE(consoleWithout411);
    EXPECT_TRUE(zem45);
    EXPECT_TRUE(zem412);
    EXPECT_TRUE(boardsAndPcm);
    EXPECT_TRUE(handHeld);
    EXPECT_TRUE(links);
    EXPECT_TRUE(life);
    EXPECT_TRUE(estop);
    // Every device is heard within a second, with well-formed packets.
    line.open();
    std::set<uint32_t> heard;
    // `junk` starts at 1, so the check at 359 shows that frames() wrote 0 rather than leaving the
    // value untouched.
    size_t junk = 1;
    for (auto &f : frames(line.run(1000), &junk)) {
        EXPECT_TRUE(f.checksumOk());
        heard.insert(f.src());
    }
    EXPECT_EQ(junk, 0u);
    // Every device UID must appear as a frame source within 1000 ms.
    EXPECT_EQ(heard.size(), static_cast<size_t>(sim_deviceCount()));
}

// sim/README.md's table of device keys and the reader's key table name the same keys, so a
// key added to one is documented or read.
TEST(SimScenarioKeys, ReadmeTableNamesTheKeysTheReaderTakes)
{
    std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/sim/README.md");
    ASSERT_TRUE(in.good());
    std::string line;
    // Skips lines up to the exact device heading; if it is never found, the stream reaches eof.
    while (std::getline(in, line) && line != "### `[device NAME]`") {
    }
    ASSERT_FALSE(in.eof()) << "no device section in sim/README.md";
    // The first column of each row of the section's first table.
    std::set<std::string> documented;
    bool inTable = false;
    while (std::getline(in, line)) {
        // Lines before the first table row are skipped, and the first non-row line after it ends
        // the table.
        if (line.rfind("|", 0) != 0) {
            if (inTable)
                break;
            continue;
        }
        inTable = true;
        // Takes the first cell, between the first and second '|'. Each back-quoted lowercase word
        // in it counts, so one cell may name several keys.
        const std::string first = line.substr(1, line.find('|', 1) - 1);
        static const std::regex key("`([a-z0-9_]+)`");
        for (std::sregex_iterator m(first.begin(), first.end(), key), end; m != end; ++m)
            documented.insert((*m)[1]);
    }
    // `uid` is added by hand. The reader's table is walked until sim_scenarioDeviceKey returns
    // null.
    std::set<std::string> read = {"uid"};
    for (int i = 0; sim_scenarioDeviceKey(i); i++)
        read.insert(sim_scenarioDeviceKey(i));
    // The families handled apart from the table.
    for (auto it = documented.begin(); it != documented.end();)
        it = (it->rfind("ext", 0) == 0 || it->rfind("pcm", 0) == 0) ? documented.erase(it) : ++it;
    // Equality checks both ways: an undocumented key and a documented key the reader ignores both
    // fail.
    EXPECT_EQ(documented, read);
}

} // namespace
