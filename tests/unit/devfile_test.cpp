/*
 * Checks how a motor controller's setup is written as INI text by devfile_format, read back
 * through ini_parse_string with setupMC_ini_handler, and saved to or loaded from a file.
 * fullDevice builds a Device that reports every optional setting, and values builds the
 * McSetupFile to print. The Device's flags, version count and channel count decide which lines
 * appear. The parsing tests cover clamping, exact key spelling and the present[] flags. The
 * DevFileDir fixture runs writes and loads in a temporary folder, which it lists and reads through
 * GLib.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <glib.h>
#include <glib/gstdio.h>
#include <string>
#include <vector>

#include "app/devfile.h"
#include "app/inih.h"
#include "tests/support/temp_folder.h"

namespace {

// A device that has reported every setting of a motor controller.
Device fullDevice(uint8_t channCount)
{
    Device d;
    // Zeroing first means that every field not set below reads as zero.
    memset(&d, 0, sizeof d);
    d.uid = 0x35654201;
    d.devID = 0xF1;
    d.channCount = channCount;
    d.verM128 = {2, {4, 12, 0}};
    // These four flags and DEV_F2_NAME turn on the autoreset, groups, address, fpmutetime and name
    // lines; clearing them drops those lines.
    d.flags = DEV_F_AUTORESET | DEV_F_GROUPS | DEV_F_ADDRESS | DEV_F_FPMUTETIME;
    d.flags2 = DEV_F2_NAME;
    return d;
}

McSetupFile values(uint8_t autoreset, uint8_t address, uint8_t fpmute, const char *name,
                   std::vector<uint8_t> groups)
{
    McSetupFile v;
    memset(&v, 0, sizeof v);
    v.autoreset = autoreset;
    v.address = address;
    v.fpmutetime = fpmute;
    // Copying one byte less than the field keeps the terminator left by memset.
    strncpy(v.name, name, sizeof v.name - 1);
    // Extra groups are dropped, so callers may pass lists longer than the field.
    for (size_t i = 0; i < groups.size() && i < sizeof v.groups; i++)
        v.groups[i] = groups[i];
    return v;
}

std::string format(const Device &d, const McSetupFile &v)
{
    char buffer[5000];
    int n = devfile_format(&d, &v, buffer, sizeof buffer);
    EXPECT_GE(n, 0);
    // The returned count must be the text's length, without the terminator.
    EXPECT_EQ(static_cast<size_t>(n), strlen(buffer));
    return buffer;
}

McSetupFile parse(const char *text)
{
    McSetupFile f;
    memset(&f, 0, sizeof f);
    // The parser's return value is ignored; the tests look only at the fields and the present[]
    // flags.
    ini_parse_string(text, setupMC_ini_handler, &f);
    return f;
}

class DevFileDir : public testing::Test {
protected:
    std::string path(const char *name) const { return tmp.file(name); }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> out;
        // g_dir_read_name skips . and .., so the list holds only real entries, in no set order.
        GDir *d = g_dir_open(tmp.path().c_str(), 0, nullptr);
        while (const char *name = g_dir_read_name(d))
            out.push_back(name);
        g_dir_close(d);
        return out;
    }
    std::string read(const std::string &p) const
    {
        char *text = nullptr;
        gsize len = 0;
        // A file that cannot be read gives a marker string, so comparisons fail instead of
        // crashing.
        if (!g_file_get_contents(p.c_str(), &text, &len, nullptr))
            return "<unreadable>";
        std::string s(text, len);
        g_free(text);
        return s;
    }
    TempFolder tmp{"devfile"};
};

} // namespace

TEST(DevFileFormat, FullSetupWritesEveryLineWithItsPadding)
{
    Device d = fullDevice(5);
    std::string text = format(d, values(1, 3, 2, "ABC", {1, 1, 2, 0}));
    // A channel count of 5 prints channels = 4 and four group values. Keys that share the value
    // column are padded to the width of fpmutetime; uid, major, minor and name are not.
    EXPECT_EQ(text, "[APP]\n"
                    "major = 1\n"
                    "minor = 22\n"
                    "\n"
                    "[DEV_MC]\n"
                    "uid = 35654201\n"
                    "major = 4\n"
                    "minor = 12\n"
                    "channels   = 4\n"
                    "autoreset  = 1\n"
                    "address    = 3\n"
                    "fpmutetime = 2\n"
                    "name = ABC\n"
                    "groups     = 1 1 2 0\n");
}

TEST(DevFileFormat, VersionLinesFollowTheCountByte)
{
    struct Case {
        uint8_t count;
        bool major, minor;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true},
                 {3, true, true},   {4, false, false}, {255, false, false}};
    // A count of 1 prints major only, 2 and 3 print both, and 0 or anything above 3 prints
    // neither.
    for (const Case &c : cases) {
        Device d = fullDevice(2);
        d.verM128 = {c.count, {7, 9, 1}};
        std::string text = format(d, values(0, 0, 0, "", {}));
        // Only the device section is searched, because [APP] has its own major and minor lines.
        std::string dev = text.substr(text.find("[DEV_MC]"));
        EXPECT_EQ(dev.find("major = 7\n") != std::string::npos, c.major) << int(c.count);
        EXPECT_EQ(dev.find("minor = 9\n") != std::string::npos, c.minor) << int(c.count);
    }
}

TEST(DevFileFormat, UnreportedValuesAreLeftOut)
{
    Device d = fullDevice(3);
    d.flags = 0;
    d.flags2 = 0;
    d.verM128.count = 0;
    std::string text = format(d, values(1, 9, 3, "XY", {5, 6}));
    // With no flags and a version count of 0, only uid and channels are left, and fullDevice(3)
    // prints channels = 2.
    EXPECT_EQ(text, "[APP]\nmajor = 1\nminor = 22\n\n[DEV_MC]\nuid = 35654201\nchannels   = 2\n");
}

TEST(DevFileFormat, GroupsLineWithoutChannelsHasNoValue)
{
    // Both 0 and 1 channels still write the groups key, with nothing after the equals sign.
    for (uint8_t count : {0, 1}) {
        Device d = fullDevice(count);
        std::string text = format(d, values(0, 0, 0, "", {4, 4}));
        EXPECT_NE(text.find("\ngroups     =\n"), std::string::npos) << int(count);
    }
}

TEST(DevFileFormat, GroupsStopAtTheWorkingTable)
{
    // A record may claim more channel entries than the 65-entry table holds.
    Device d = fullDevice(200);
    // All 65 table entries are set, so the length of the line shows where printing stops.
    McSetupFile v = values(0, 0, 0, "", std::vector<uint8_t>(65, 24));
    std::string text = format(d, v);
    size_t at = text.find("groups     =");
    ASSERT_NE(at, std::string::npos);
    std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_EQ(line, "groups     =" + [] {
        std::string s;
        for (int i = 0; i < 65; i++)
            s += " 24";
        return s;
    }());
    // The channels line still shows the record's own count less one, 199, though only 65 groups
    // are printed.
    EXPECT_NE(text.find("channels   = 199\n"), std::string::npos);
}

TEST(DevFileFormat, NameKeepsEightCharactersOnOneLine)
{
    Device d = fullDevice(2);
    McSetupFile v = values(0, 0, 0, "", {});
    memcpy(v.name, "ABCDEFGHI", 9); // no terminator within the field
    // Only eight characters are printed, even though the field has no terminator.
    EXPECT_NE(format(d, v).find("\nname = ABCDEFGH\n"), std::string::npos);
    strcpy(v.name, "AB\nCD");
    std::string text = format(d, v);
    // A newline in the name ends the value: CD is dropped and the groups line follows straight
    // after, so no stray line gets into the file.
    EXPECT_NE(text.find("\nname = AB\ngroups"), std::string::npos);
}

TEST(DevFileFormat, TooSmallBufferIsRefused)
{
    Device d = fullDevice(5);
    McSetupFile v = values(1, 3, 2, "ABC", {1, 1, 2, 0});
    char buffer[5000];
    int full = devfile_format(&d, &v, buffer, sizeof buffer);
    ASSERT_GT(full, 0);
    // A size of length + 1 is enough, since it holds the text plus its terminator.
    EXPECT_EQ(devfile_format(&d, &v, buffer, full + 1), full);
    memset(buffer, 'x', sizeof buffer);
    // A size equal to the length is refused with -1, and the x fill shows that no byte past the
    // given size is touched.
    EXPECT_EQ(devfile_format(&d, &v, buffer, full), -1);
    EXPECT_EQ(buffer[full], 'x'); // nothing written past the given size
    EXPECT_EQ(devfile_format(&d, &v, buffer, 0), -1);
}

TEST(DevFileGroups, ListParseCases)
{
    struct Case {
        const char *value;
        std::vector<uint8_t> groups;
    } cases[] = {
        {"1 2 3", {1, 2, 3}},
        {"1,2,3", {1, 2, 3}},
        {"1 2 3 x", {1, 2, 3}},
        {"x 7", {7}},
        {"-3 4", {3, 4}},
        {"", {}},
        {"abc", {}},
        {"12\n34", {12}},
        {"300 99999999999999999999 24", {255, 255, 24}},
    };
    // Spaces and commas both separate numbers. Words are skipped, a minus sign is dropped so -3
    // reads as 3, a newline ends the list, and numbers above 255 become 255.
    for (const Case &c : cases) {
        uint8_t groups[DEV_GROUPS_MAX];
        // 0xEE marks bytes never written; it is checked just past the last parsed value.
        memset(groups, 0xEE, sizeof groups);
        int n = devfile_parseGroups(c.value, groups);
        EXPECT_EQ(n, static_cast<int>(c.groups.size())) << c.value;
        for (int i = 0; i < n && i < static_cast<int>(c.groups.size()); i++)
            EXPECT_EQ(groups[i], c.groups[i]) << c.value << " #" << i;
        if (n < DEV_GROUPS_MAX) {
            EXPECT_EQ(groups[n], 0xEE) << c.value;
        }
    }
}

TEST(DevFileGroups, ValuesBeyondTheTableAreDropped)
{
    std::string value;
    for (int i = 0; i < 80; i++)
        value += std::to_string(i % 25) + " ";
    // Four spare bytes let an overrun show up as a changed 0xEE.
    uint8_t groups[DEV_GROUPS_MAX + 4];
    memset(groups, 0xEE, sizeof groups);
    // 80 values are offered but only DEV_GROUPS_MAX are stored. Value i is i % 25, so the last
    // stored value is (DEV_GROUPS_MAX - 1) % 25.
    EXPECT_EQ(devfile_parseGroups(value.c_str(), groups), DEV_GROUPS_MAX);
    EXPECT_EQ(groups[DEV_GROUPS_MAX - 1], (DEV_GROUPS_MAX - 1) % 25);
    EXPECT_EQ(groups[DEV_GROUPS_MAX], 0xEE);
}

TEST(DevFileRead, StrUid)
{
    struct Case {
        const char *text;
        uint32_t uid;
    } cases[] = {{"", 0},           {"35654201", 0x35654201}, {"0a0B0c0D", 0x0A0B0C0D},
                 {"12G4", 0x12},    {"123456789", 0x23456789}, {"1234567890AB", 0x23456789},
                 {" 12", 0}};
    // Hex digits are read in either case, and reading stops at the first other character: 12G4
    // gives 0x12 and a leading space gives 0. Only the low 32 bits are kept, so 123456789 gives
    // 0x23456789, and so does 1234567890AB.
    for (const Case &c : cases)
        EXPECT_EQ(strUID(c.text), c.uid) << c.text;
}

TEST(DevFileRead, HandlerTakesOnlyDevMcKeysSpelledExactly)
{
    // Only a section spelled [DEV_MC] is read, and only lower-case keys; spaces around = are
    // optional, as name=abc shows.
    McSetupFile f = parse("[APP]\nmajor = 1\nminor = 22\n\n[DEV_MC]\nGroups = 5 5\n"
                          "ADDRESS = 7\nname=abc\n[dev_mc]\nautoreset = 1\n");
    EXPECT_EQ(f.present[DEVFILE_MAJOR], 0); // [APP] values are never used
    EXPECT_EQ(f.present[DEVFILE_GROUPS], 0);
    EXPECT_EQ(f.present[DEVFILE_ADDRESS], 0);
    EXPECT_EQ(f.present[DEVFILE_AUTORESET], 0);
    EXPECT_EQ(f.present[DEVFILE_NAME], 1);
    EXPECT_STREQ(f.name, "abc");
    EXPECT_EQ(f.groups[0], 0);
}

TEST(DevFileRead, HandlerStoresEveryKey)
{
    // Every key is spelled and padded the way devfile_format writes it.
    McSetupFile f = parse("[DEV_MC]\nuid = 0c000001\nmajor = 4\nminor = 11\nchannels   = 3\n"
                          "autoreset  = 1\naddress    = 47\nfpmutetime = 3\n"
                          "name = LONGNAME123\ngroups     = 24 0 7\n");
    for (int k = 0; k < DEVFILE_KEYS; k++)
        EXPECT_EQ(f.present[k], 1) << k;
    EXPECT_EQ(f.uid, 0x0C000001u);
    EXPECT_EQ(f.major, 4);
    EXPECT_EQ(f.minor, 11);
    EXPECT_EQ(f.channels, 3);
    EXPECT_EQ(f.autoreset, 1);
    EXPECT_EQ(f.address, 47);
    EXPECT_EQ(f.fpmutetime, 3);
    EXPECT_STREQ(f.name, "LONGNAME"); // cut to the device's 8 characters
    EXPECT_EQ(f.groups[0], 24);
    EXPECT_EQ(f.groups[1], 0);
    EXPECT_EQ(f.groups[2], 7);
    // Entries not listed stay zero from parse()'s memset.
    EXPECT_EQ(f.groups[3], 0);
}

TEST(DevFileRead, ByteValuesOutOfRangeAreHeldNotWrapped)
{
    // 300 wrapped into a byte would read as 44, a valid-looking address.
    McSetupFile f = parse("[DEV_MC]\naddress = 300\nfpmutetime = -1\nautoreset = 99999999999\n"
                          "channels = 99999999999\n");
    // Byte fields are clamped to 0..255, and channels to the int limit 2147483647.
    EXPECT_EQ(f.address, 255);
    EXPECT_EQ(f.fpmutetime, 0);
    EXPECT_EQ(f.autoreset, 255);
    EXPECT_EQ(f.channels, 2147483647);
}

TEST(DevFileRead, EmptyGroupsValueSetsNothing)
{
    McSetupFile f = parse("[DEV_MC]\ngroups =\n");
    // A value with no number in it leaves the key unmarked.
    EXPECT_EQ(f.present[DEVFILE_GROUPS], 0);
    f = parse("[DEV_MC]\ngroups = none\n");
    EXPECT_EQ(f.present[DEVFILE_GROUPS], 0);
}

TEST(DevFileRead, LongGroupsLineIsCutByTheReader)
{
    // The reader's line holds 199 characters: the groups beyond the cut stay unused.
    std::string line = "groups     =";
    int written = 0;
    // Each pass adds three characters to the 12 of the key, so the loop stops at 261 characters
    // with written = 83.
    while (line.size() < 260) {
        line += " 10";
        written++;
    }
    std::string text = "[DEV_MC]\n" + line + "\n";
    McSetupFile f = parse(text.c_str());
    ASSERT_EQ(f.present[DEVFILE_GROUPS], 1);
    int read = 0;
    // Every value is 10, so the first zero marks the end of the stored list.
    while (read < DEV_GROUPS_MAX && f.groups[read] != 0)
        read++;
    // Cutting at 199 characters keeps about 62 values, which is more than 50 and fewer than the 83
    // written.
    EXPECT_GT(read, 50);
    EXPECT_LT(read, written);
}

TEST_F(DevFileDir, SaveAndLoadRoundTrip)
{
    Device d = fullDevice(6);
    McSetupFile v = values(1, 17, 3, "HOIST-8", {24, 0, 13, 1, 2});
    char text[5000];
    int n = devfile_format(&d, &v, text, sizeof text);
    ASSERT_GT(n, 0);
    std::string p = path("a.dev");
    // devfile_write returns the number of bytes written.
    ASSERT_EQ(devfile_write(p.c_str(), text, n), n);
    EXPECT_EQ(read(p), std::string(text));

    McSetupFile f;
    memset(&f, 0x55, sizeof f); // the load clears the record first
    // The [APP] lines are refused: the reader reports line 2, which is no error.
    EXPECT_EQ(devfile_load(p.c_str(), &f), 2);
    EXPECT_EQ(f.uid, d.uid);
    EXPECT_EQ(f.major, 4);
    EXPECT_EQ(f.minor, 12);
    // fullDevice(6) printed channels = 5, and the load keeps the printed value.
    EXPECT_EQ(f.channels, 5);
    EXPECT_EQ(f.autoreset, 1);
    EXPECT_EQ(f.address, 17);
    EXPECT_EQ(f.fpmutetime, 3);
    EXPECT_STREQ(f.name, "HOIST-8");
    // All group entries match, including the zeros after the five that were given.
    EXPECT_EQ(0, memcmp(f.groups, v.groups, sizeof f.groups));
    for (int k = 0; k < DEVFILE_KEYS; k++)
        EXPECT_EQ(f.present[k], 1) << k;
}

TEST_F(DevFileDir, LoadOfAMissingFileFails)
{
    McSetupFile f;
    // The present flags are cleared even though the open fails and f was never set up.
    EXPECT_EQ(devfile_load(path("none.dev").c_str(), &f), -1);
    for (int k = 0; k < DEVFILE_KEYS; k++)
        EXPECT_EQ(f.present[k], 0);
}

TEST_F(DevFileDir, SaveReplacesAnExistingFile)
{
    std::string p = path("b.dev");
    ASSERT_EQ(devfile_write(p.c_str(), "a much longer old content\n", 26), 26);
    // The shorter second write leaves nothing of the first content, and no other file remains in
    // the folder.
    ASSERT_EQ(devfile_write(p.c_str(), "new\n", 4), 4);
    EXPECT_EQ(read(p), "new\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"b.dev"});
}

TEST_F(DevFileDir, FailedSaveLeavesNothingBehind)
{
    // Capturing stdout keeps the error messages out of the test output and lets the test check
    // them.
    testing::internal::CaptureStdout();
    // A missing parent directory makes the write fail.
    EXPECT_EQ(devfile_write(path("missing/c.dev").c_str(), "x\n", 2), -1);
    // A directory in the way: the rename fails, the temporary file must not stay.
    std::string blocked = path("d.dev");
    ASSERT_EQ(g_mkdir(blocked.c_str(), 0755), 0);
    EXPECT_EQ(devfile_write(blocked.c_str(), "x\n", 2), -1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Can't write \""), std::string::npos);
    // Only the blocking directory remains: the temporary file is gone and the directory is left in
    // place.
    EXPECT_EQ(entries(), std::vector<std::string>{"d.dev"});
    EXPECT_TRUE(g_file_test(blocked.c_str(), G_FILE_TEST_IS_DIR));
}
