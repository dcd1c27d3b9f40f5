/*
 * Tests for the device setup file code: devfile_format turns a Device and the values of an
 * McSetupFile into the text a save writes, devfile_readText and devfile_read parse such text back
 * into a record, and devfile_checkDevice holds a loaded record against a device. The read runs
 * strict, as the command line does, or not strict, as the window does, and on a problem returns
 * its line number with a reason in a DevfileProblem. devfile_writable and devfile_write save only
 * to regular files, following symbolic links to where they lead. The round-trip test chains
 * format, write, read and check, so a change to one side of the file format shows up against the
 * other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <glib.h>
#include <glib/gstdio.h>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/devfile.h"
#include "tests/support/temp_folder.h"

namespace {

// A device that has reported every setting of a motor controller.
Device fullDevice(uint8_t channCount)
{
    // Zeroing first means only the settings set below reach the format; every other field reads as
    // zero.
    Device d;
    memset(&d, 0, sizeof d);
    d.uid = 0x35654201;
    d.devID = 0xF1;
    // The written channel count is one less than channCount: fullDevice(5) gives "channels   = 4"
    // and four group entries.
    d.channCount = channCount;
    // A count of 2 with major 4 and minor 12 writes both version lines, as the full-setup test
    // expects.
    d.verM128 = {2, {4, 12, 0}};
    // These flag bits decide which setting lines appear; with flags and flags2 cleared only the
    // uid and channels lines remain.
    d.flags = DEV_F_AUTORESET | DEV_F_GROUPS | DEV_F_ADDRESS | DEV_F_FPMUTETIME;
    d.flags2 = DEV_F2_NAME;
    return d;
}

McSetupFile values(uint8_t autoreset, uint8_t address, uint8_t fpmute, const char *name,
                   std::vector<uint8_t> groups)
{
    McSetupFile v;
    // The zeroed record keeps the name terminated: strncpy copies at most sizeof name - 1 bytes
    // and the last byte stays zero.
    memset(&v, 0, sizeof v);
    v.autoreset = autoreset;
    v.address = address;
    v.fpmutetime = fpmute;
    strncpy(v.name, name, sizeof v.name - 1);
    // Group values beyond the record's field are dropped; entries not given stay zero.
    for (size_t i = 0; i < groups.size() && i < sizeof v.groups; i++)
        v.groups[i] = groups[i];
    return v;
}

std::string format(const Device &d, const McSetupFile &v)
{
    char buffer[5000];
    // The return value is the text's length without its terminator, or negative when refused; both
    // checks below hold every caller to that.
    int n = devfile_format(&d, &v, buffer, sizeof buffer);
    EXPECT_GE(n, 0);
    EXPECT_EQ(static_cast<size_t>(n), strlen(buffer));
    return buffer;
}

// A file's text read as the CLI reads it (strict) or the window (not strict).
struct Read {
    int result;
    McSetupFile f;
    DevfileProblem problem;
};
// The result is 0 when the text is taken and otherwise the line number of the problem, which also
// lands in r.problem.line.
Read parse(const std::string &text, bool strict = true)
{
    Read r;
    memset(&r.f, 0x55, sizeof r.f); // the read clears the record first
    r.result = devfile_readText(text.data(), text.size(), &r.f, strict, &r.problem);
    return r;
}
std::string problemOf(const Read &r)
{
    // An empty string means the read succeeded, so a case expecting "" expects no refusal.
    return r.result > 0 ? std::to_string(r.problem.line) + ": " + r.problem.text : "";
}

// What the tool's own save of this many channels writes on its groups line.
std::string groupsLine(int entries, int group)
{
    // Each entry follows one blank; zero entries leave the line ending at '='. Worked: 64 entries
    // make 12 + 64 * 3 = 204 characters.
    std::string line = "groups     =";
    for (int i = 0; i < entries; i++)
        line += " " + std::to_string(group);
    return line;
}

// Five lines before the one under test, as a saved file starts.
const std::string HEAD = "[APP]\nmajor = 1\nminor = 22\n\n[DEV_MC]\n";

bool isKind(const std::string &path, mode_t kind)
{
    struct stat st;
    // lstat looks at the path itself, so a symbolic link counts as S_IFLNK and not as what it
    // points to.
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

void text(const std::string &path, const std::string &bytes)
{
    // The parent folders are made first so a case can place its file in a sub folder that does not
    // exist yet.
    char *folder = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(folder, 0755);
    g_free(folder);
    EXPECT_TRUE(g_file_set_contents(path.c_str(), bytes.c_str(), -1, nullptr)) << path;
}

void link(const std::string &to, const std::string &at)
{
    // The target text is stored as given: a relative `to` is resolved later against the folder
    // holding the link.
    EXPECT_EQ(symlink(to.c_str(), at.c_str()), 0) << at;
}

void bindSocket(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    g_strlcpy(a.sun_path, path.c_str(), sizeof a.sun_path);
    // Binding is what makes the socket file appear at `path`.
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << path;
    close(fd); // the socket file stays
}

// Every path under `dir`, relative to it.
std::vector<std::string> tree(const std::string &dir)
{
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        out.push_back(e.path().lexically_relative(dir).string());
    // Sorted so that the listings before and after a save compare with a plain ==.
    std::sort(out.begin(), out.end());
    return out;
}

class DevFileDir : public testing::Test {
protected:
    // Each test of the fixture gets its own temp folder, removed with all its content when the
    // test ends.
    std::string path(const char *name) const { return tmp.file(name); }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> out;
        GDir *d = g_dir_open(tmp.path().c_str(), 0, nullptr);
        // g_dir_read_name leaves out "." and "..", so the list holds exactly the folder's own
        // entries.
        while (const char *name = g_dir_read_name(d))
            out.push_back(name);
        g_dir_close(d);
        return out;
    }
    std::string read(const std::string &p) const
    {
        char *text = nullptr;
        gsize len = 0;
        // A text that no expectation equals, so a file that is missing fails the comparison
        // instead of reading as empty.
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
    // The padded keys line up their '=' while uid, major, minor and name use a single blank;
    // channCount 5 yields four channels and four group entries.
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
    for (const Case &c : cases) {
        Device d = fullDevice(2);
        d.verM128 = {c.count, {7, 9, 1}};
        std::string text = format(d, values(0, 0, 0, "", {}));
        // Only the [DEV_MC] part is searched, because [APP] carries its own major and minor lines.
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
    // Every value is set but no flag reports it, so none is written; channels still follows
    // channCount (3 gives 2).
    std::string text = format(d, values(1, 9, 3, "XY", {5, 6}));
    EXPECT_EQ(text, "[APP]\nmajor = 1\nminor = 22\n\n[DEV_MC]\nuid = 35654201\nchannels   = 2\n");
}

TEST(DevFileFormat, GroupsLineWithoutChannelsHasNoValue)
{
    // channCount 0 and 1 both give zero channels, so the groups line stays empty although the
    // record holds two groups.
    for (uint8_t count : {0, 1}) {
        Device d = fullDevice(count);
        std::string text = format(d, values(0, 0, 0, "", {4, 4}));
        EXPECT_NE(text.find("\ngroups     =\n"), std::string::npos) << int(count);
    }
}

TEST(DevFileFormat, ChannelsAndGroupsStayWithinWhatALoadTakes)
{
    struct Case {
        uint8_t channCount;
        int channels;
    } cases[] = {{200, 64}, {66, 64}, {65, 64}, {9, 8}, {1, 0}, {0, 0}};
    for (const Case &c : cases) {
        // A record may claim more channel entries than a device has (64 channels at most).
        Device d = fullDevice(c.channCount);
        std::string text = format(d, values(0, 0, 0, "", std::vector<uint8_t>(65, 24)));
        size_t at = text.find("groups     =");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(text.substr(at, text.find('\n', at) - at), groupsLine(c.channels, 24));
        EXPECT_NE(text.find("channels   = " + std::to_string(c.channels) + "\n"),
                  std::string::npos) << int(c.channCount);
    }
}

TEST(DevFileFormat, NameKeepsEightCharactersOnOneLine)
{
    Device d = fullDevice(2);
    McSetupFile v = values(0, 0, 0, "", {});
    // Nine bytes fill the field with no terminator; the format stops after the field's eight
    // characters.
    memcpy(v.name, "ABCDEFGHI", 9); // no terminator within the field
    EXPECT_NE(format(d, v).find("\nname = ABCDEFGH\n"), std::string::npos);
    // A newline in the name ends the name line there: "CD" is dropped and the groups line follows
    // directly.
    strcpy(v.name, "AB\nCD");
    std::string text = format(d, v);
    EXPECT_NE(text.find("\nname = AB\ngroups"), std::string::npos);
}

TEST(DevFileFormat, TooSmallBufferIsRefused)
{
    Device d = fullDevice(5);
    McSetupFile v = values(1, 3, 2, "ABC", {1, 1, 2, 0});
    char buffer[5000];
    int full = devfile_format(&d, &v, buffer, sizeof buffer);
    ASSERT_GT(full, 0);
    // The buffer must hold the text and its terminator: size full + 1 succeeds, size full is
    // refused with -1.
    EXPECT_EQ(devfile_format(&d, &v, buffer, full + 1), full);
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(devfile_format(&d, &v, buffer, full), -1);
    EXPECT_EQ(buffer[full], 'x'); // nothing written past the given size
    EXPECT_EQ(devfile_format(&d, &v, buffer, 0), -1);
}

TEST(DevFileRead, EveryRefusalNamesLineKeyAndReason)
{
    const std::string g64 = groupsLine(64, 24);
    // The cases show the limits: the 204-character groups line of 64 entries is read (the line-8
    // address case), a 257-character name line and a 259-character groups line are refused at 198,
    // and a comment line only past 2048.
    struct Case {
        std::string body; // after HEAD, from line 6 on
        // A quoted value longer than 40 characters shows 40 and "...", an entry 23 and "...".
        // Worked for entry 17: "groups     =" is 12 characters and 16 entries of " 24" add 48, so
        // the " x" after substr(0, 60) is entry 17.
        std::string problem;
    } cases[] = {
        {"address = seven\n", "6: address = \"seven\": not a number"},
        {"address    = 48\n", "6: address = \"48\": outside 0 to 47"},
        {"address = -1\n", "6: address = \"-1\": outside 0 to 47"},
        {"address = 99999999999999999999\n",
         "6: address = \"99999999999999999999\": outside 0 to 47"},
        {"address = 5 5\n", "6: address = \"5 5\": not a number"},
        {"address = 0x1F\n", "6: address = \"0x1F\": not a number"},
        {"address =\n", "6: address = \"\": not a number"},
        {"autoreset = 7\n", "6: autoreset = \"7\": outside 0 to 1"},
        {"fpmutetime = 3.9\n", "6: fpmutetime = \"3.9\": not a number"},
        {"fpmutetime = 4\n", "6: fpmutetime = \"4\": outside 0 to 3"},
        {"channels = 65\n", "6: channels = \"65\": outside 0 to 64"},
        {"major = 256\n", "6: major = \"256\": outside 0 to 255"},
        {"minor = x\n", "6: minor = \"x\": not a number"},
        {"uid = 123456789\n", "6: uid = \"123456789\": not 1 to 8 hexadecimal digits"},
        {"uid = 12G4\n", "6: uid = \"12G4\": not 1 to 8 hexadecimal digits"},
        {"uid = 0x12\n", "6: uid = \"0x12\": not 1 to 8 hexadecimal digits"},
        {"uid =\n", "6: uid = \"\": not 1 to 8 hexadecimal digits"},
        {"groups = 5 6 x 8 9 10 11 12\n",
         "6: groups = \"5 6 x 8 9 10 11 12\": entry 3, \"x\", is not a number"},
        {"groups = 99 -1 x\n", "6: groups = \"99 -1 x\": entry 1, 99, is outside 0 to 24"},
        {"groups = 1 -1\n", "6: groups = \"1 -1\": entry 2, -1, is outside 0 to 24"},
        {"groups = 1-2\n", "6: groups = \"1-2\": entry 1, \"1-2\", is not a number"},
        {"groups = 3 1.5\n", "6: groups = \"3 1.5\": entry 2, \"1.5\", is not a number"},
        {"groups = 1;2\n", "6: groups = \"1;2\": entry 1, \"1;2\", is not a number"},
        {"groups = 25\n", "6: groups = \"25\": entry 1, 25, is outside 0 to 24"},
        {"groups = 1 " + std::string(40, '7') + "\n",
         "6: groups = \"1 " + std::string(38, '7') + "...\": entry 2, \"" +
             std::string(23, '7') + "...\", is not a number"},
        {"channels = 2\ngroups = 1 2 3\n", "7: groups: 3 entries, but the file has channels = 2"},
        {"groups = 1 2 3\nchannels = 2\n", "6: groups: 3 entries, but the file has channels = 2"},
        {"address = 1\nname = A\naddress = 1\n", "8: address = \"1\": given twice (first on line 6)"},
        {"groups =\ngroups = 1\n", "7: groups = \"1\": given twice (first on line 6)"},
        {"address = 1\n  2\n",
         "7: address = \"2\": continues the line before (the line begins with a blank)"},
        {"channels = 8\n" + g64.substr(0, 60) + " x" + g64.substr(60) + "\n",
         "7: groups = \"24 24 24 24 24 24 24 24 24 24 24 24 24 2...\": entry 17, \"x\", is not a "
         "number"},
        // An entry on a further piece of a long line: its value is not shown whole.
        {"channels = 64\n" + g64.substr(0, 201) + " x\n",
         "7: groups: entry 64, \"x\", is not a number"},
        // The line count stays right past a line handed to the parser in pieces.
        {"channels = 64\n" + g64 + "\naddress = 48\n", "8: address = \"48\": outside 0 to 47"},
        {g64 + " 24\n", "6: groups: more than 64 entries"},
        {"name = " + std::string(150, 'n') + " " + std::string(100, 'n') + "\n",
         "6: line longer than 198 characters"},
        {"groups = " + std::string(250, ',') + "\n", "6: line longer than 198 characters"},
        {"; " + std::string(3000, 'c') + "\naddress = 9x\n",
         "6: line longer than 2048 characters"},
        {"address = 1\r\nfpmutetime = 9\r\n", "7: fpmutetime = \"9\": outside 0 to 3"},
        {std::string("address = 5\0 5\n", 14), "6: a NUL byte in the line"},
    };
    // A wrong channels and groups pair is reported on the groups line whichever of the two comes
    // first, and a duplicate key on its second line naming the first.
    for (const Case &c : cases) {
        // Every refusal of a value reads the same in the strict and the window reading.
        for (bool strict : {true, false}) {
            Read r = parse(HEAD + c.body, strict);
            EXPECT_EQ(problemOf(r), c.problem) << c.body;
            EXPECT_EQ(r.result, r.problem.line);
        }
    }
    // [APP] carries the program version: checked as well.
    EXPECT_EQ(problemOf(parse("[APP]\nmajor = one\n")), "2: major = \"one\": not a number");
}

TEST(DevFileRead, AcceptedValues)
{
    struct Case {
        std::string body;
        int key;
        int value;
    } cases[] = {
        {"address = 47\n", DEVFILE_ADDRESS, 47},
        {"address = 007\n", DEVFILE_ADDRESS, 7},
        {"address    = 12 ; the rig's second\n", DEVFILE_ADDRESS, 12},
        {"address:3\n", DEVFILE_ADDRESS, 3},
        {"autoreset = 0\n", DEVFILE_AUTORESET, 0},
        {"fpmutetime = 3\r\n", DEVFILE_FPMUTETIME, 3},
        {"channels = 64\n", DEVFILE_CHANNELS, 64},
        {"major = 255\n", DEVFILE_MAJOR, 255},
        {"uid = 0a0B0c0D\n", DEVFILE_UID, 0x0A0B0C0D},
        {"uid = 1\n", DEVFILE_UID, 1},
        {"\xEF\xBB\xBF[DEV_MC]\nminor = 4\n", DEVFILE_MINOR, 4},
    };
    for (const Case &c : cases) {
        // The byte-order-mark case brings its own section header, so HEAD is not put before it;
        // its first byte picks it out.
        std::string text = c.body[0] == '\xEF' ? c.body : HEAD + c.body;
        Read r = parse(text);
        ASSERT_EQ(r.result, 0) << c.body << problemOf(r);
        EXPECT_EQ(r.f.present[c.key], 1) << c.body;
        // The values must sit in the order of the DEVFILE_ key indices; the trailing zeros fill
        // the slots of keys this test never gives.
        const int got[DEVFILE_KEYS] = {static_cast<int>(r.f.uid), r.f.major, r.f.minor,
                                       r.f.channels, r.f.autoreset, r.f.address, r.f.fpmutetime,
                                       0, 0};
        EXPECT_EQ(got[c.key], c.value) << c.body;
        // One key per case: every other present flag must be zero, so a read marks no key it did
        // not parse.
        for (int k = 0; k < DEVFILE_KEYS; k++)
            EXPECT_EQ(r.f.present[k], k == c.key) << c.body << " key " << k;
    }
}

TEST(DevFileRead, GroupListsSeparatedByBlanksAndCommas)
{
    struct Case {
        std::string value;
        std::vector<uint8_t> groups;
    } cases[] = {
        {"1 2 3", {1, 2, 3}},
        {"1,2,3", {1, 2, 3}},
        {" 4 , 5,,6 ,", {4, 5, 6}},
        {"0\t24", {0, 24}},
        {"", {}},
        {"+7", {7}},
    };
    // Blanks, tabs and commas all separate entries, empty pieces between commas are skipped and a
    // leading '+' is taken.
    for (const Case &c : cases) {
        Read r = parse(HEAD + "groups     = " + c.value + "\n");
        ASSERT_EQ(r.result, 0) << c.value << problemOf(r);
        // An empty value leaves groups not present and the count at zero.
        EXPECT_EQ(r.f.present[DEVFILE_GROUPS], c.groups.empty() ? 0 : 1) << c.value;
        EXPECT_EQ(r.f.groupCount, static_cast<int>(c.groups.size())) << c.value;
        // Entries past the count must be zero, so the 0x55 fill left by parse has been cleared.
        for (size_t i = 0; i < DEV_GROUPS_MAX; i++)
            EXPECT_EQ(r.f.groups[i], i < c.groups.size() ? c.groups[i] : 0) << c.value << " #" << i;
    }
}

TEST(DevFileRead, StrictReadRefusesForeignLines)
{
    struct Case {
        std::string body;
        int line;          // of the foreign line; the window's reading takes the file
        const char *why;   // a key by name, a line that is no pair as such
    } cases[] = {
        {"adress = 7\n", 6, "adress: not a key of the [DEV_MC] section of a device setup file"},
        {"Groups = 5 5\n", 6, "Groups: not a key of the [DEV_MC] section of a device setup file"},
        {"address = 3\nnot a pair\n", 7, "not a line of a device setup file"},
        {"[OTHER]\naddress = x\n", 7, "address: not a key of the [OTHER] section of a device setup file"},
        {"channels = 64\n" + groupsLine(64, 10) + "\n; fine\nxyz = 1\n", 9,
         "xyz: not a key of the [DEV_MC] section of a device setup file"},
    };
    // Keys are matched with their case ("Groups" is foreign), and a key under a foreign section is
    // itself foreign, its bad value never checked.
    for (const Case &c : cases) {
        Read strict = parse(HEAD + c.body, true);
        EXPECT_EQ(problemOf(strict), std::to_string(c.line) + ": " + c.why) << c.body;
        // The window's reading skips foreign lines and takes the same text without a problem.
        EXPECT_EQ(parse(HEAD + c.body, false).result, 0) << c.body;
    }
    // A problem of a value before the foreign line is the one reported.
    EXPECT_EQ(problemOf(parse(HEAD + "address = 50\nfoo = 1\n")),
              "6: address = \"50\": outside 0 to 47");
    // The first problem in file order is reported, whether it is a value or a foreign line.
    EXPECT_EQ(problemOf(parse(HEAD + "foo = 1\naddress = 50\n")),
              "6: foo: not a key of the [DEV_MC] section of a device setup file");
}

TEST(DevFileRead, NameIsCutToTheDevicesEightCharacters)
{
    // A longer name keeps its first eight characters, is marked present and is not refused.
    Read r = parse(HEAD + "name = LONGNAME123\n");
    ASSERT_EQ(r.result, 0);
    EXPECT_STREQ(r.f.name, "LONGNAME");
    EXPECT_EQ(r.f.present[DEVFILE_NAME], 1);
}

TEST(DevFileDevice, MoreGroupsThanTheDeviceHasChannels)
{
    struct Case {
        uint8_t channCount, flags;
        int entries;
        std::string problem;
    } cases[] = {
        {9, DEV_F_GROUPS, 8, ""},
        {9, DEV_F_GROUPS, 9, "7: groups: 9 entries, but 35654201 has 8 channels"},
        {5, DEV_F_GROUPS, 8, "7: groups: 8 entries, but 35654201 has 4 channels"},
        {0, DEV_F_GROUPS, 1, "7: groups: 1 entries, but 35654201 has 0 channels"},
        {5, 0, 8, ""}, // the device takes no groups: they are not applied
        {65, DEV_F_GROUPS, 64, ""},
    };
    // devfile_checkDevice allows at most channCount - 1 entries (9 allows 8, 65 allows 64) and
    // ignores the groups when DEV_F_GROUPS is clear; it returns 0 when the file fits.
    for (const Case &c : cases) {
        Read r = parse(HEAD + "name = x\n" + groupsLine(c.entries, 3) + "\n");
        ASSERT_EQ(r.result, 0);
        Device d = fullDevice(c.channCount);
        d.flags = c.flags;
        DevfileProblem problem;
        int line = devfile_checkDevice(&r.f, &d, &problem);
        EXPECT_EQ(line ? std::to_string(line) + ": " + problem.text : "", c.problem)
            << int(c.channCount) << "/" << c.entries;
    }
}

TEST_F(DevFileDir, EverySavedFileLoadsUnchanged)
{
    struct Case {
        uint8_t channCount;
        uint8_t group;
        const char *name;
        uint8_t versionCount;
    } cases[] = {
        {65, 24, "HOIST-8", 2}, // 64 channels: the longest groups line
        {65, 0, "", 3},
        {9, 13, "a ;b", 1},
        {9, 7, "#x=[y]", 0},
        {2, 1, " \t;", 2},
        {1, 0, "a\"b'c\\", 2}, // no channels: "groups     =" without a value
        {0, 0, "=", 2},
        {4, 24, "\xC3\xA9t\xC3\xA9", 2},
        {4, 2, "ABCDEFGHIJ", 2},
        {4, 2, "x\ty", 2},
    };
    // The names carry ';', '#', '=', quotes, tabs, UTF-8 bytes and more than eight characters, and
    // none of them may make the strict read refuse the saved file.
    for (const Case &c : cases) {
        Device d = fullDevice(c.channCount);
        d.verM128.count = c.versionCount;
        // The record holds DEV_GROUPS_MAX groups; the format writes only as many as the device has
        // channels.
        McSetupFile v = values(1, 47, 3, c.name, std::vector<uint8_t>(DEV_GROUPS_MAX, c.group));
        char text[5000];
        int n = devfile_format(&d, &v, text, sizeof text);
        ASSERT_GT(n, 0);
        std::string p = path("a.dev");
        // devfile_write returns the bytes written; a null reason buffer of size 0 is accepted.
        ASSERT_EQ(devfile_write(p.c_str(), text, n, nullptr, 0), n);
        EXPECT_EQ(read(p), std::string(text));

        McSetupFile f;
        DevfileProblem problem;
        ASSERT_EQ(devfile_read(p.c_str(), &f, true, &problem), 0)
            << text << problem.line << ": " << problem.text;
        EXPECT_EQ(f.uid, d.uid);
        // Worked: channCount 65 loads as 64 channels and 64 entries, while 1 and 0 give no
        // entries, so groups is then not present.
        EXPECT_EQ(f.channels, c.channCount ? c.channCount - 1 : 0);
        EXPECT_EQ(f.autoreset, 1);
        EXPECT_EQ(f.address, 47);
        EXPECT_EQ(f.fpmutetime, 3);
        int entries = c.channCount > 1 ? c.channCount - 1 : 0;
        EXPECT_EQ(f.groupCount, entries) << text;
        EXPECT_EQ(f.present[DEVFILE_GROUPS], entries > 0 ? 1 : 0);
        for (int i = 0; i < DEV_GROUPS_MAX; i++)
            EXPECT_EQ(f.groups[i], i < entries ? c.group : 0) << i;
        // A major line exists only for a version count of 1 to 3, as the format test shows.
        EXPECT_EQ(f.present[DEVFILE_MAJOR], c.versionCount >= 1 && c.versionCount <= 3);
        // The loaded file fits the device it was saved from.
        EXPECT_EQ(devfile_checkDevice(&f, &d, &problem), 0);
    }
}
TEST_F(DevFileDir, ReadOfAMissingFileFails)
{
    McSetupFile f;
    DevfileProblem problem;
    errno = 0;
    // A missing file gives -1 with errno ENOENT, and the present flags are still cleared.
    EXPECT_EQ(devfile_read(path("none.dev").c_str(), &f, true, &problem), -1);
    EXPECT_EQ(errno, ENOENT);
    for (int k = 0; k < DEVFILE_KEYS; k++)
        EXPECT_EQ(f.present[k], 0);
}

TEST_F(DevFileDir, SaveReplacesAnExistingFileKeepingItsPermissions)
{
    std::string p = path("b.dev");
    ASSERT_EQ(devfile_write(p.c_str(), "a much longer old content\n", 26, nullptr, 0), 26);
    ASSERT_EQ(chmod(p.c_str(), 0640), 0);
    // Shorter content replaces longer content with nothing of the old left at its end.
    ASSERT_EQ(devfile_write(p.c_str(), "new\n", 4, nullptr, 0), 4);
    EXPECT_EQ(read(p), "new\n");
    // Only b.dev remains in the folder: a save leaves no temporary file behind.
    EXPECT_EQ(entries(), std::vector<std::string>{"b.dev"});
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The replaced file keeps the mode it had, not one of a new file.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// What a save finds at its path (made in the case's own folder `d`), the reason it is
// refused ("" when it is done; @ stands for the folder), where the text goes, and what must
// still hold afterwards.
TEST_F(DevFileDir, SaveWritesRegularFilesOnly)
{
    using Dir = const std::string &;
    // A symbolic link is followed to its final target, a relative one from the link's own folder
    // (chain.dev to sub/hop to ../end.dev lands in the case folder), a dangling one creates its
    // target, and the link itself stays a link.
    struct Case {
        const char *name;
        void (*make)(Dir d);
        const char *why;
        const char *written;
        bool (*unchanged)(Dir d);
    } cases[] = {
        {"new.dev", [](Dir) {}, "", "new.dev", [](Dir) { return true; }},
        {"rel.dev",
         [](Dir d) {
             text(d + "/real.dev", "old\n");
             link("real.dev", d + "/rel.dev");
         },
         "", "real.dev", [](Dir d) { return isKind(d + "/rel.dev", S_IFLNK); }},
        {"abs.dev",
         [](Dir d) {
             text(d + "/sub/deep.dev", "old\n");
             link(d + "/sub/deep.dev", d + "/abs.dev");
         },
         "", "sub/deep.dev", [](Dir d) { return isKind(d + "/abs.dev", S_IFLNK); }},
        {"chain.dev",
         [](Dir d) {
             g_mkdir(std::string(d + "/sub").c_str(), 0755);
             link("../end.dev", d + "/sub/hop");
             link("sub/hop", d + "/chain.dev");
         },
         "", "end.dev",
         [](Dir d) { return isKind(d + "/chain.dev", S_IFLNK) && isKind(d + "/sub/hop", S_IFLNK); }},
        {"dangling.dev", [](Dir d) { link("later.dev", d + "/dangling.dev"); }, "", "later.dev",
         [](Dir d) { return isKind(d + "/dangling.dev", S_IFLNK); }},
        {"fifo.dev", [](Dir d) { mkfifo(std::string(d + "/fifo.dev").c_str(), 0644); },
         "a FIFO, not a regular file", nullptr,
         [](Dir d) { return isKind(d + "/fifo.dev", S_IFIFO); }},
        {"tofifo.dev",
         [](Dir d) {
             mkfifo(std::string(d + "/f").c_str(), 0644);
             link("f", d + "/tofifo.dev");
         },
         "link to @/f: a FIFO, not a regular file", nullptr,
         [](Dir d) { return isKind(d + "/f", S_IFIFO) && isKind(d + "/tofifo.dev", S_IFLNK); }},
        {"null.dev", [](Dir d) { link("/dev/null", d + "/null.dev"); },
         "link to /dev/null: a device node, not a regular file", nullptr,
         [](Dir d) { return isKind("/dev/null", S_IFCHR) && isKind(d + "/null.dev", S_IFLNK); }},
        {"folder.dev", [](Dir d) { g_mkdir(std::string(d + "/folder.dev").c_str(), 0755); },
         "Is a directory", nullptr, [](Dir d) { return isKind(d + "/folder.dev", S_IFDIR); }},
        {"socket.dev", [](Dir d) { bindSocket(d + "/socket.dev"); },
         "a socket, not a regular file", nullptr,
         [](Dir d) { return isKind(d + "/socket.dev", S_IFSOCK); }},
        {"loop.dev", [](Dir d) { link("loop.dev", d + "/loop.dev"); },
         "Too many levels of symbolic links", nullptr,
         [](Dir d) { return isKind(d + "/loop.dev", S_IFLNK); }},
        {"missing/c.dev", [](Dir) {}, "No such file or directory", nullptr,
         [](Dir) { return true; }},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works in its own folder named by its index, so cases cannot see each other's
        // files.
        const std::string d = path(std::to_string(i++).c_str());
        ASSERT_EQ(g_mkdir(d.c_str(), 0755), 0);
        c.make(d);
        const std::string target = d + "/" + c.name;
        // Refused before anything is written: the check the CLI makes first agrees.
        char why[DEVFILE_WHY_SIZE] = "";
        // devfile_writable refuses what the write refuses, except a missing folder, which it
        // passes and only the write then fails on.
        bool missingFolder = strcmp(c.why, "No such file or directory") == 0;
        EXPECT_EQ(devfile_writable(target.c_str(), why, sizeof why),
                  c.why[0] && !missingFolder ? -1 : 0);
        std::vector<std::string> before = tree(d);
        why[0] = 0;
        int n = devfile_write(target.c_str(), "text\n", 5, why, sizeof why);
        std::string expected = c.why;
        // '@' becomes the case folder, since a refusal through a link names the link's target by
        // its full path.
        if (size_t at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, d);
        EXPECT_EQ(n, c.why[0] ? -1 : 5);
        // The reason is only compared when the write failed; a done save expects "".
        EXPECT_EQ(std::string(n == 5 ? "" : why), expected);
        if (c.written) {
            EXPECT_EQ(read(d + "/" + c.written), "text\n");
        }
        EXPECT_TRUE(c.unchanged(d));
        // No temporary file stays; only a file that was not there before is new.
        std::vector<std::string> after = tree(d);
        // A target that did not exist before (new.dev, later.dev, end.dev) is the one new entry
        // allowed; anything else must match the listing from before.
        if (c.written && std::find(before.begin(), before.end(), c.written) == before.end())
            before.push_back(c.written);
        std::sort(before.begin(), before.end());
        EXPECT_EQ(after, before);
    }
}

TEST_F(DevFileDir, SaveToADeviceNodeLeavesIt)
{
    // Only where this process may make a device node (as root).
    std::string node = path("full.dev");
    // Making a device node needs privilege; without it the test is skipped rather than failed.
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "mknod: " << strerror(errno);
    char why[DEVFILE_WHY_SIZE] = "";
    EXPECT_EQ(devfile_write(node.c_str(), "x\n", 2, why, sizeof why), -1);
    EXPECT_STREQ(why, "a device node, not a regular file");
    EXPECT_TRUE(isKind(node, S_IFCHR));
    // The refused save adds no file beside the node and leaves the node as it was.
    EXPECT_EQ(entries(), std::vector<std::string>{"full.dev"});
}
