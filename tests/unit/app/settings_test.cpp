/*
 * Tests settings loading into the global cfg. A missing file gives the defaults and prints a
 * "Can't load" line, while any file that is read, even an empty one, starts from zeros.
 * settings_loadFirst takes the first candidate that exists and prints its full path. It refuses a
 * file that is not regular, belongs to another user, or can be written by others, and then applies
 * the defaults instead of trying the next candidate.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <glib.h>
#include <glib/gstdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/settings.h"
#include "tests/support/temp_folder.h"

namespace {

// Writes `text` to a temporary setup file and loads it into cfg.
void loadText(const char *text)
{
    // settings_load runs while tmp is still in scope, and its results stay in the global cfg.
    const TempFolder tmp("settings");
    settings_load(tmp.write("setup.ini", text).c_str());
}

TEST(Settings, MissingFileGivesDefaults)
{
    testing::internal::CaptureStdout();
    settings_load("/nonexistent/setup.ini");
    // Only the bare file name is printed, not the folder it was looked for in.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't load \"setup.ini\"\n");
    EXPECT_EQ(cfg.discovery, 1);
    EXPECT_EQ(cfg.identify, 1);
    EXPECT_EQ(cfg.setup_device, 1);
    EXPECT_EQ(cfg.service, 1);
    // learn, board, generate_uid, proprietary and the brand list default to off, and the other
    // switches default to on.
    EXPECT_EQ(cfg.learn, 0);
    EXPECT_EQ(cfg.test_relay, 1);
    EXPECT_EQ(cfg.update_fw, 1);
    EXPECT_EQ(cfg.board, 0);
    EXPECT_EQ(cfg.generate_uid, 0);
    EXPECT_EQ(cfg.proprietary, 0);
    EXPECT_EQ(cfg.proprietaryCount, 0);
}

TEST(Settings, EmptyFileHidesEverything)
{
    loadText("");
    Settings zero{};
    // Every field a read file leaves unset stays zero, so an empty file clears even the switches
    // that default to on.
    EXPECT_EQ(memcmp(&cfg, &zero, sizeof zero), 0);
}

TEST(Settings, ExampleFile)
{
    loadText("[MAINSCREEN]\ndiscovery=1\nupdate_fw=0\n[PROPRIETARY]\nname = VORNA QRB\n");
    EXPECT_EQ(cfg.discovery, 1);
    EXPECT_EQ(cfg.update_fw, 0);
    // identify is not in the file, so it stays 0 instead of taking its default of 1.
    EXPECT_EQ(cfg.identify, 0);
    ASSERT_EQ(cfg.proprietaryCount, 2);
    EXPECT_EQ(cfg.proprietaryCodes[0], 0x10);
    EXPECT_EQ(cfg.proprietaryCodes[1], 0xF0);
}

// A name value paired with the codes it must leave in proprietaryCodes, in order.
struct BrandCase {
    const char *value;
    std::vector<uint8_t> codes;
};

TEST(Settings, BrandWords)
{
    // Words are split on spaces only, runs of spaces add nothing, matching is case-sensitive, and
    // unknown words are skipped. The last case shows that the list stops at 15 codes and drops the
    // sixteenth word.
    const BrandCase cases[] = {
        {"QRB  QRB", {0xF0, 0xF0}},
        {"qrb", {}},
        {"TMV\tQRB", {}}, // tabs do not separate
        {"FOO TMV BAR", {0x40}},
        {"QRB QRB QRB QRB QRB QRB QRB QRB QRB QRB QRB QRB QRB QRB QRB VORNA",
         std::vector<uint8_t>(15, 0xF0)},
    };
    for (const BrandCase &c : cases) {
        Settings s{};
        // ini_handler returns 1 for a known section and key even when no word matches.
        EXPECT_EQ(ini_handler(&s, "PROPRIETARY", "name", c.value), 1) << c.value;
        EXPECT_EQ(std::vector<uint8_t>(s.proprietaryCodes, s.proprietaryCodes + s.proprietaryCount),
                  c.codes)
            << c.value;
    }
}

TEST(Settings, NameLinesAccumulate)
{
    // Each name line appends to the list instead of replacing it: QRB and then TMV give two codes,
    // with TMV's second.
    loadText("[PROPRIETARY]\nname=QRB\nname=TMV\n");
    ASSERT_EQ(cfg.proprietaryCount, 2);
    EXPECT_EQ(cfg.proprietaryCodes[1], 0x40);
}

TEST(Settings, HandlerKeysAndValues)
{
    Settings s{};
    EXPECT_EQ(ini_handler(&s, "MAINSCREEN", "discovery", "yes"), 1);
    // A value that is not a number reads as 0, and a number above 1 is kept as it is instead of
    // being clamped.
    EXPECT_EQ(s.discovery, 0);
    EXPECT_EQ(ini_handler(&s, "MAINSCREEN", "discovery", "2"), 1);
    EXPECT_EQ(s.discovery, 2);
    // Section and key names match case-sensitively, and an unknown pair returns 0 and changes
    // nothing.
    EXPECT_EQ(ini_handler(&s, "MAINSCREEN", "Discovery", "1"), 0);
    EXPECT_EQ(ini_handler(&s, "mainscreen", "learn", "1"), 0);
    EXPECT_EQ(ini_handler(&s, "PROPRIETARY", "other", "QRB"), 0);
    EXPECT_EQ(ini_handler(&s, "OTHER", "name", "QRB"), 0);
    EXPECT_EQ(s.learn, 0);
    EXPECT_EQ(s.proprietaryCount, 0);
}

// ---- Where setup.ini is looked for ----------------------------------------------------------

class SettingsFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // An empty dir would put the files under the root folder.
        ASSERT_FALSE(dir.empty());
        work = dir + "/work/setup.ini";
        config = dir + "/config";
        // The user's file name is derived from config before the torvane folder exists; both
        // folders are made next, so each test only writes files.
        char *user = settings_userFile(config.c_str());
        userFile = user;
        g_free(user);
        ASSERT_EQ(g_mkdir_with_parents((dir + "/work").c_str(), 0700), 0);
        ASSERT_EQ(g_mkdir_with_parents((config + "/torvane").c_str(), 0700), 0);
    }
    void write(const std::string &path, const char *text)
    {
        ASSERT_TRUE(g_file_set_contents(path.c_str(), text, -1, nullptr));
    }
    // Loads from the working directory's file, then the user's; the console output.
    std::string load(int *found)
    {
        // The array order is the order of preference, and the returned index points into it.
        const char *files[] = {work.c_str(), userFile.c_str()};
        testing::internal::CaptureStdout();
        *found = settings_loadFirst(files, 2);
        return testing::internal::GetCapturedStdout();
    }
    // tmp must be declared before dir, because members are built in declaration order and dir's
    // initializer reads tmp.path().
    TempFolder tmp{"settings"};
    const std::string dir = tmp.path();
    std::string work, config, userFile;
};

TEST_F(SettingsFiles, UserFileLiesInTheTorvaneFolderOfTheConfigFolder)
{
    EXPECT_EQ(userFile, config + "/torvane/setup.ini");
}

TEST_F(SettingsFiles, WorkingDirectoryFileComesFirst)
{
    write(work, "[MAINSCREEN]\nlearn=1\n");
    write(userFile, "[MAINSCREEN]\nboard=1\n");
    // -2 is not a value these tests expect, so a result that was never written shows up as a
    // failure.
    int found = -2;
    std::string out = load(&found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(out, "Settings from \"" + work + "\"\n");
    EXPECT_EQ(cfg.learn, 1);
    EXPECT_EQ(cfg.board, 0) << "the user's file is not read as well";
}

TEST_F(SettingsFiles, UserFileWhenTheWorkingDirectoryHasNone)
{
    write(userFile, "[MAINSCREEN]\nboard=1\n");
    int found = -2;
    std::string out = load(&found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(out, "Settings from \"" + userFile + "\"\n");
    EXPECT_EQ(cfg.board, 1);
    EXPECT_EQ(cfg.discovery, 0) << "a file read gives no defaults";
}

TEST_F(SettingsFiles, EmptyWorkingDirectoryFileStillWins)
{
    // The empty file exists and is chosen, so the user's board=1 is never read and cfg stays all
    // zero.
    write(work, "");
    write(userFile, "[MAINSCREEN]\nboard=1\n");
    int found = -2;
    load(&found);
    EXPECT_EQ(found, 0);
    Settings zero{};
    EXPECT_EQ(memcmp(&cfg, &zero, sizeof zero), 0);
}

TEST_F(SettingsFiles, NeitherGivesTheDefaults)
{
    // A stale value set beforehand shows that the defaults overwrite cfg instead of leaving it as
    // it was.
    cfg.board = 7;
    int found = -2;
    std::string out = load(&found);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(out, "Can't load \"setup.ini\"\n");
    EXPECT_EQ(cfg.discovery, 1);
    EXPECT_EQ(cfg.board, 0);
}

TEST_F(SettingsFiles, RelativeNameIsLoggedInFull)
{
    write(work, "[MAINSCREEN]\nlearn=1\n");
    char *cwd = g_get_current_dir();
    ASSERT_EQ(g_chdir((dir + "/work").c_str()), 0);
    const char *files[] = {"setup.ini"};
    testing::internal::CaptureStdout();
    int found = settings_loadFirst(files, 1);
    std::string out = testing::internal::GetCapturedStdout();
    // The folder is restored before any expectation runs, so a failure cannot leave later tests in
    // the wrong folder.
    ASSERT_EQ(g_chdir(cwd), 0);
    g_free(cwd);
    EXPECT_EQ(found, 0);
    // The relative name is printed resolved against the current folder, so it equals work's
    // absolute path.
    EXPECT_EQ(out, "Settings from \"" + work + "\"\n");
}

} // namespace

// ---- A setup.ini someone else put there ------------------------------------------------------

struct DistrustCase {
    const char *name;
    // Must match word for word the reason given in the refusal line.
    const char *reason;
    // Makes the working directory's file what the case is about; false: cannot here.
    bool (*make)(const std::string &path);
};

// Lets gtest name a case by its name in messages instead of dumping its bytes.
void PrintTo(const DistrustCase &c, std::ostream *os) { *os << c.name; }

bool writeBrandFile(const std::string &path)
{
    // Sets learn and a brand word, so a refused file shows up as both staying off.
    return g_file_set_contents(path.c_str(), "[MAINSCREEN]\nlearn=1\n[PROPRIETARY]\nname=QRB\n",
                               -1, nullptr);
}

const DistrustCase DISTRUST_CASES[] = {
    {"group-writable", "others than its owner may write it",
     [](const std::string &p) { return writeBrandFile(p) && chmod(p.c_str(), 0664) == 0; }},
    {"world-writable", "others than its owner may write it",
     [](const std::string &p) { return writeBrandFile(p) && chmod(p.c_str(), 0606) == 0; }},
    {"another user's", "it is owned by another user",
     [](const std::string &p) {
         // Only root can give a file to another uid, so for other users the case is skipped.
         return getuid() == 0 && writeBrandFile(p) && chown(p.c_str(), 4242, 4242) == 0;
     }},
    {"FIFO", "it is not a regular file",
     [](const std::string &p) { return mkfifo(p.c_str(), 0600) == 0; }},
    {"folder", "it is not a regular file",
     [](const std::string &p) { return g_mkdir(p.c_str(), 0700) == 0; }},
};

class SettingsDistrust : public SettingsFiles, public testing::WithParamInterface<DistrustCase> {};

// Refused at once with one line saying why; the defaults apply, not the next file.
TEST_P(SettingsDistrust, RefusedWithItsReasonAndTheDefaultsApply)
{
    if (!GetParam().make(work))
        GTEST_SKIP() << "cannot make such a file here";
    write(userFile, "[MAINSCREEN]\nboard=1\n");
    int found = -2;
    const std::string out = load(&found);
    // -1 even though a usable user's file exists: a refusal ends the search.
    EXPECT_EQ(found, -1);
    EXPECT_EQ(out, "Settings file \"" + work + "\" refused: " + GetParam().reason +
                       "; the defaults apply.\n");
    EXPECT_EQ(cfg.discovery, 1);
    EXPECT_EQ(cfg.learn, 0);
    EXPECT_EQ(cfg.board, 0);
    EXPECT_EQ(cfg.proprietaryCount, 0) << "no brand for the automatic OEM naming";
}

// Runs the test once for each entry of DISTRUST_CASES.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsDistrust, testing::ValuesIn(DISTRUST_CASES));

TEST_F(SettingsFiles, OwnReadOnlyFileIsTrusted)
{
    ASSERT_TRUE(writeBrandFile(work));
    // No write bits for anyone, and the file is the user's own, so it passes the checks even
    // though its owner cannot write it.
    ASSERT_EQ(chmod(work.c_str(), 0400), 0);
    int found = -2;
    load(&found);
    EXPECT_EQ(found, 0);
    // One code from name=QRB shows the brand section was read.
    EXPECT_EQ(cfg.proprietaryCount, 1);
}
