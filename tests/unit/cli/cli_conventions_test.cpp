// torvane-cli as scripts and hands expect it: file names as bytes, a reason for every
// failure in the command line's own words, edge values, per-command help, the table and
// the JSON of a listing, the cable in a watch, and the progress bar on a terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <json-glib/json-glib.h>
#include <ostream>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cable/reader.h"
#include "tests/support/cli_fixture.h"

namespace {

using namespace clitest;

// This is the header of a firmware file for target BASE. Each case's file is a header like this
// followed by the same 3000-byte pattern; the crlf, tald and nobody files change only the header.
const char BASE_IMAGE[] = "Target: BASE\nDATA:\n";

// The network of a case, on the fixture's counted cable.
void oneBase(SimDevice *base)
{
    (void)base;
}
// No bootloader gives this answer, so the case reboot_answered_with_nonsense expects a failure
// that names it.
void nonsenseBoot(SimDevice *base)
{
    strcpy(base->bootAnswer, "WHAT?");
}
void namedNine(SimDevice *base)
{
    // This copies exactly nine characters and no terminator. The table case expects the whole
    // name, so nine characters still fit the name column.
    memcpy(base->name, "LONGNAME9", 9);
}
void unbranded(SimDevice *base)
{
    // The base kind is kept but the brand is none, so the table's model column shows "-" and never
    // "01 Base".
    base->devID = SIM_BRAND_NONE | SIM_KIND_BASE;
}
void oneChannel(SimDevice *base)
{
    base->channCount = 2;   // channel 0 and one channel
}

// Each Case is one row of the parameterised table below. The test runs the arguments, then checks
// the exit status, the streams and the wire.
struct Case {
    const char *name;
    void (*network)(SimDevice *base);   // adjusts 1A000001, a QRB motor controller
    std::vector<std::string> args;      // "@name" anywhere: the fixture file `name`
    // This is the exit status run must return: CLI_DONE, CLI_USAGE or CLI_FAILED.
    int status;
    const char *out;                    // part of stdout ("" any)
    const char *err;                    // part of stderr ("" none at all)
    const char *notOut;                 // never in stdout (null: no check)
    bool sendsNothing;                  // no break reaches the wire
};

// gtest calls this to print a parameter in its messages. Printing only the name keeps rows such as
// the 100000-byte brand argument out of the test log.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class CliConvention : public CliTest, public testing::WithParamInterface<Case> {
protected:
    // Everything from the first '@' on is replaced by the fixture path of the rest. For example,
    // "--cable=sim:@bühne.ini" becomes "--cable=sim:" followed by path("bühne.ini"). Text before
    // the '@' is kept, and only the first '@' counts.
    std::string expand(std::string arg) const
    {
        size_t at = arg.find('@');
        return at == std::string::npos ? arg : arg.substr(0, at) + path(arg.substr(at + 1));
    }
};

TEST_P(CliConvention, BehavesAsTheConventionsSay)
{
    const Case &c = GetParam();
    // The case adjusts the device that add returns, before sim_start runs the simulated network.
    c.network(add(BASE_A));
    sim_start();
    const std::string image = pattern(3000);
    write("Bühne.fwb", BASE_IMAGE + image);
    write("ok.fwb", BASE_IMAGE + image);
    write("tald.fwb", "Target: TALD\nDATA:\n" + image);
    write("nobody.fwb", "Target: NOBODY\nDATA:\n" + image);
    write("crlf.fwb", "Target: BASE\r\nDATA:\r\n" + image);
    write("q.dev", "[DEV_MC]\naddress = 3\n");
    std::string groups = "[DEV_MC]\ngroups =";
    for (int i = 0; i < 66; i++)
        groups += " 1";
    write("groups66.dev", groups + "\n");
    write("key.dev", "[DEV_MC]\naddress = 3\ncolour = red\n");
    // Both the file name and its contents are used by the sim: cable case. The scenario's device
    // 1A0000B1 must show up in the listing.
    write("bühne.ini", "[device hoist]\nuid = 1A0000B1\nkind = base\nbrand = qrb\n");
    // This is a directory with a firmware file's name, for the case that expects "is a directory".
    mkdir(path("dir.fwb").c_str(), 0700);
    std::vector<std::string> args;
    for (const std::string &a : c.args)
        args.push_back(expand(a));
    EXPECT_EQ(run(args), c.status);
    // find("") returns 0, so a row whose out is "" passes this check for any stdout.
    EXPECT_NE(out.find(c.out), std::string::npos) << out;
    // An empty err means stderr must be empty as a whole, not just missing some text.
    if (c.err[0]) {
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
        // One reason, one line, a sentence that ends where the line does.
        EXPECT_EQ(lines(err), 1) << err;
    } else {
        EXPECT_EQ(err, "");
    }
    if (c.notOut) {
        EXPECT_EQ(out.find(c.notOut), std::string::npos) << out;
    }
    // The fixture's counting cable records breaks. Zero means the command refused before anything
    // reached the wire.
    if (c.sendsNothing) {
        EXPECT_EQ(counting.breaks, 0);
    }
}

// The brand case expects this argument echoed cut short as "AAAA... (100000 bytes)", never in
// full.
const std::string LONG_NAME(100000, 'A');

// Each generated test takes its case's name. gtest accepts only letters, digits and underscores in
// these names, which is why every name uses underscores.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliConvention,
    testing::Values(
        // File names are bytes, whatever the locale.
        Case{"save_to_a_non_ascii_name", oneBase, {"setup", "save", "1A000001", "@grüße.dev"},
             CLI_DONE, "setup saved to", "", nullptr, false},
        Case{"update_from_a_non_ascii_name", oneBase,
             {"-q", "update-fw", "@Bühne.fwb", "--uid", "1A000001"}, CLI_DONE,
             "1A000001: updated", "", nullptr, false},
        Case{"scenario_with_a_non_ascii_name", oneBase,
             {"--cable=sim:@bühne.ini", "list", "--seconds", "1"}, CLI_DONE, "1A0000B1", "",
             nullptr, false},
        // Firmware files and updates: each failure with its own reason.
        Case{"firmware_file_a_directory", oneBase, {"update-fw", "@dir.fwb"}, CLI_USAGE, "",
             "dir.fwb: is a directory", nullptr, true},
        Case{"firmware_file_with_crlf", oneBase, {"update-fw", "@crlf.fwb"}, CLI_USAGE, "",
             "crlf.fwb: the line \"DATA:\" ends with CR LF; save the file with LF line ends",
             nullptr, true},
        Case{"update_of_an_absent_uid", oneBase, {"-q", "update-fw", "@ok.fwb", "--uid", "1A0000EE"},
             CLI_FAILED, "", "torvane-cli: update-fw: 1A0000EE not heard on the network, and no "
             "bootloader answered the reboot request for target BASE after 11 requests (",
             nullptr, false},
        Case{"update_with_the_wrong_target", oneBase,
             {"-q", "update-fw", "@tald.fwb", "--uid", "1A000001"}, CLI_FAILED, "",
             "no bootloader answered the reboot request for target TALD to 1A000001 after 11 "
             "requests (2.", nullptr, false},
        Case{"broadcast_nobody_answers", oneBase, {"-q", "update-fw", "@nobody.fwb"},
             CLI_FAILED, "", "no bootloader answered the reboot request for target NOBODY after "
             "11 requests (2.", nullptr, false},
        Case{"reboot_answered_with_nonsense", nonsenseBoot,
             {"-q", "update-fw", "@ok.fwb", "--uid", "1A000001"}, CLI_FAILED, "",
             "device 1A000001 answered the reboot request for target BASE with something no "
             "bootloader says", nullptr, false},
        // Edge values.
        Case{"seconds_zero", oneBase, {"list", "--seconds", "0"}, CLI_USAGE, "",
             "--seconds must be above 0", nullptr, true},
        Case{"seconds_negative", oneBase, {"list", "--seconds=-1"}, CLI_USAGE, "",
             "--seconds must be above 0", nullptr, true},
        Case{"cable_empty", oneBase, {"--cable=", "list"}, CLI_USAGE, "",
             "bad cable \"\": TORVANE_CABLE must be one of", nullptr, true},
        Case{"tty_that_is_not_there", oneBase, {"--cable=tty:/dev/nonexist", "list"},
             CLI_FAILED, "", "cable tty:/dev/nonexist: No such file or directory", nullptr,
             true},
        Case{"tty_that_is_a_regular_file", oneBase, {"--cable=tty:@q.dev", "list"}, CLI_USAGE,
             "", "q.dev: not a serial port (a regular file)", nullptr, true},
        // Setup files: the key and why.
        Case{"dev_with_66_groups", oneBase, {"setup", "load", "@groups66.dev", "1A000001"},
             CLI_USAGE, "", "groups66.dev:2: groups", nullptr, true},
        Case{"dev_with_an_unknown_key", oneBase, {"setup", "load", "@key.dev", "1A000001"},
             CLI_USAGE, "", "key.dev:3: colour: not a key of the [DEV_MC] section", nullptr,
             true},
        // Help and usage.
        Case{"setup_alone", oneBase, {"setup"}, CLI_USAGE, "",
             "usage: torvane-cli setup save UID FILE.dev | torvane-cli setup load FILE.dev UID",
             nullptr, true},
        Case{"help_of_a_command", oneBase, {"list", "--help"}, CLI_DONE,
             "Usage: torvane-cli [OPTION...] list [--seconds N] [--json]\n", "",
             "update-fw", true},
        Case{"help_of_setup", oneBase, {"setup", "--help"}, CLI_DONE,
             "setup load FILE.dev UID [UID...]\n", "", nullptr, true},
        // Echoed arguments are cut and escaped.
        Case{"brand_of_100000_characters", oneBase, {"brand", "1A000001", LONG_NAME},
             CLI_USAGE, "", "AAAA... (100000 bytes)\"", nullptr, true},
        Case{"brand_with_a_line_feed", oneBase, {"brand", "1A000001", "QR\nB"}, CLI_USAGE, "",
             "unknown brand \"QR\\x0AB\"", nullptr, true},
        Case{"new_uid_of_an_absent_device", oneBase, {"new-uid", "1A0000EE"}, CLI_FAILED, "",
             "new-uid: 1A0000EE not heard on the network", nullptr, true},
        // The text table.
        Case{"table_name_of_nine", namedNine, {"list", "--seconds", "1"}, CLI_DONE,
             "  LONGNAME9  live", "", nullptr, true},
        Case{"table_unbranded_model", unbranded, {"list", "--seconds", "1"}, CLI_DONE,
             "  -           ", "", "01 Base", true},
        Case{"learn_one_channel", oneChannel, {"learn", "1A000001"}, CLI_DONE,
             "1A000001: 1 channel\n", "", nullptr, false}),
    [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// The bar on a pseudo-terminal of 40 columns: never wider than the terminal, and the last
// one left on screen says the transfer ended.
TEST_F(CliTest, ProgressBarFitsTheTerminalAndEndsOnTheFinalState)
{
    add(BASE_A);
    sim_start();
    write("base.fwb", BASE_IMAGE + pattern(20000));
    sim_device(BASE_A)->fwSize = 20000;
    int master = -1, slave = -1;
    struct winsize size = {};
    size.ws_col = 40;
    size.ws_row = 24;
    // This makes a pseudo-terminal 40 columns wide and 24 rows high. The slave side is what the
    // command sees as its terminal, and the test reads the master side.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    // With a non-blocking master, read returns -1 once nothing is left, so the drain loop ends
    // instead of waiting.
    fcntl(master, F_SETFL, O_NONBLOCK);
    // The hook is a lambda with no captures, so the descriptor and the screen text it uses must be
    // static.
    static int readFrom;
    static std::string screen;
    readFrom = master;
    screen.clear();
    // Drained after every pass, so the terminal never fills up.
    passHook = [] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(readFrom, buffer, sizeof buffer)) > 0)
            screen.append(buffer, static_cast<size_t>(n));
    };
    FILE *terminal = fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);
    char *outText = nullptr;
    size_t outSize = 0;
    // The command's standard output goes into a memory buffer. outText and outSize are valid only
    // after fclose.
    FILE *o = open_memstream(&outText, &outSize);
    EXPECT_EQ(runOn(o, terminal, {"update-fw", path("base.fwb"), "--uid", "1A000001"}),
              CLI_DONE);
    fclose(o);
    out = outText;
    free(outText);
    // The terminal is closed first, then drained one last time, so the final redraw is in screen
    // before the master is closed.
    fclose(terminal);
    passHook();
    close(master);
    // 20000 bytes are sent as 313 frames (20000 / 64 = 312.5, rounded up), which is the total the
    // last bar shows.
    EXPECT_EQ(out, "1A000001: updated, firmware 4.3, 20000 bytes\n");
    // What is on screen: each \r starts the line over.
    std::vector<std::string> shown;
    std::string line;
    for (char ch : screen) {
        // Both \r and \n end a visible line. Empty pieces, such as those between "\r\n", are
        // dropped.
        if (ch == '\r' || ch == '\n') {
            if (!line.empty())
                shown.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    ASSERT_GT(shown.size(), 3u) << screen;
    for (const std::string &l : shown)
        EXPECT_LT(l.size(), 40u) << l;
    std::string last = shown.back();
    // This removes trailing spaces left by padding. A line of spaces only becomes empty.
    last.erase(last.find_last_not_of(' ') + 1);
    EXPECT_EQ(last, "[#############] 313/313 frames 100% END");
    // After the last \r, no " 99%" may appear, so the bar does not stop on 99%.
    EXPECT_EQ(screen.find(" 99%", screen.rfind('\r')), std::string::npos);
}

TEST_F(CliTest, QuietDrawsNoBarOnATerminal)
{
    add(BASE_A);
    sim_start();
    write("base.fwb", BASE_IMAGE + pattern(2000));
    int master = -1, slave = -1;
    // With no size given, the terminal takes the default size. Quiet mode must still draw nothing
    // on it.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    FILE *terminal = fdopen(slave, "w");
    FILE *o = fopen("/dev/null", "w");
    EXPECT_EQ(runOn(o, terminal, {"-q", "update-fw", path("base.fwb")}), CLI_DONE);
    fclose(o);
    fclose(terminal);
    char buffer[256];
    // Since the master is non-blocking, a read that finds nothing returns -1 (or 0), so any
    // positive count means a bar was drawn.
    EXPECT_LE(read(master, buffer, sizeof buffer), 0);
    close(master);
}

// The JSON of a listing: unbranded and unnamed devices say null, the structured members
// hold numbers and arrays.
TEST_F(CliTest, ListJsonHasStructuredMembers)
{
    ASSERT_EQ(run({"list", "--json", "--seconds", "2", "--cable", "sim"}), CLI_DONE);
    JsonParser *parser = json_parser_new();
    // A length of -1 tells json-glib that the text ends at its NUL terminator.
    ASSERT_TRUE(json_parser_load_from_data(parser, out.c_str(), -1, nullptr));
    JsonArray *devices = json_node_get_array(json_parser_get_root(parser));
    // This searches the devices in order and returns nullptr when no uid matches. Each element
    // must have a string "uid" member.
    auto byUid = [&](const char *uid) -> JsonObject * {
        for (guint i = 0; i < json_array_get_length(devices); i++) {
            JsonObject *d = json_array_get_object_element(devices, i);
            if (strcmp(json_object_get_string_member(d, "uid"), uid) == 0)
                return d;
        }
        return nullptr;
    };
    JsonObject *hoist = byUid("1A000001");
    ASSERT_NE(hoist, nullptr);
    JsonObject *versions = json_object_get_object_member(hoist, "versions");
    EXPECT_STREQ(json_object_get_string_member(versions, "m128"), "4.3");
    EXPECT_STREQ(json_object_get_string_member(versions, "em128"), "2.1");
    JsonArray *channels = json_object_get_array_member(hoist, "channels");
    // There are nine entries, and index 3 holds channel 3, so the array starts with channel 0.
    ASSERT_EQ(json_array_get_length(channels), 9u);
    JsonObject *third = json_array_get_object_element(channels, 3);
    EXPECT_EQ(json_object_get_int_member(third, "channel"), 3);
    EXPECT_EQ(json_object_get_int_member(third, "group"), 2);
    JsonObject *pcm = json_object_get_object_member(hoist, "pcm");
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(json_array_get_int_element(json_object_get_array_member(pcm, "volts"), 0), 231);
    EXPECT_FALSE(json_object_get_boolean_member(hoist, "lost"));
    JsonObject *unnamed = byUid("1A000050");
    ASSERT_NE(unnamed, nullptr);
    // These are true only when the member is present and is JSON null, not when it is left out.
    EXPECT_TRUE(json_object_get_null_member(unnamed, "brand"));
    EXPECT_TRUE(json_object_get_null_member(unnamed, "name"));
    EXPECT_TRUE(json_object_get_null_member(unnamed, "pcm"));
    JsonObject *handheld = byUid("1A000040");
    ASSERT_NE(handheld, nullptr);
    EXPECT_DOUBLE_EQ(json_object_get_double_member(handheld, "battery_volts"), 4.73);
    // Unreferencing the parser frees every node, so the JsonObject pointers above must not be used
    // after this.
    g_object_unref(parser);
}

// A value of zero means the cable has not been pulled yet. The test sets it back to 0 before each
// run, because the value persists between runs.
int64_t pulledAt = 0;
void pullThenStop()
{
    // On the first pass, the time is recorded and the simulated cable is pulled once.
    if (!pulledAt) {
        pulledAt = platform_nowNs();
        sim_pullCable(1000, 2500);
    }
    // More than 5000 ms after the pull, SIGINT is raised on each pass, which ends the watch.
    if (platform_nowNs() - pulledAt > 5000 * MS)
        raise(SIGINT);
}

TEST_F(CliTest, WatchSaysTheCableWasPulledAndCameBack)
{
    add(BASE_A);
    sim_start();
    pulledAt = 0;
    passHook = pullThenStop;
    // The watch ends by signal, so it exits with 128 plus the signal number.
    ASSERT_EQ(run({"watch", "--json"}), 128 + SIGINT);
    size_t lost = out.find("\"event\":\"cable_lost\",\"cable\":{\"serial\":\"SIM00001\"}");
    size_t back = out.find("\"event\":\"cable_back\"");
    ASSERT_NE(lost, std::string::npos) << out;
    ASSERT_NE(back, std::string::npos) << out;
    // The lost event must come before the back event in the output.
    EXPECT_LT(lost, back);
    // Times carry their UTC offset.
    EXPECT_NE(out.find("{\"time\":\"2023-11-1"), std::string::npos) << out;
    // The offset 8 skips the 8 characters of "time":" to reach the first timestamp's value.
    size_t time = out.find("\"time\":\"") + 8;
    const std::string stamp = out.substr(time, out.find('"', time) - time);
    // The timestamp must be a date, a T, a time with three digits of milliseconds, and then either
    // Z or a ±hh:mm offset.
    EXPECT_TRUE(g_regex_match_simple("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)$",
                                     stamp.c_str(), static_cast<GRegexCompileFlags>(0),
                                     static_cast<GRegexMatchFlags>(0))) << stamp;
}

} // namespace
