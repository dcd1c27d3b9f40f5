/*
 * Exercises loading a setup file into the global cfg, both through settings_load on a real file
 * and through ini_handler one key at a time. A missing file prints a notice and keeps the
 * defaults, while a readable but empty file leaves every field zero. In the PROPRIETARY section,
 * each known word on a name line adds one brand code, and later name lines append to the codes
 * already read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/settings.h"

namespace {

// Writes `text` to a temporary setup file and loads it into cfg.
void loadText(const char *text)
{
    // mkstemp replaces the trailing XXXXXX in this writable array with a unique name and opens the
    // file, so parallel runs do not collide.
    char path[] = "/tmp/torvane_setupXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // A failing ASSERT here returns only from loadText, not from the calling test.
    ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
    close(fd);
    // The file is loaded before it is unlinked, and the unlink leaves no file behind in /tmp.
    settings_load(path);
    unlink(path);
}

TEST(Settings, MissingFileGivesDefaults)
{
    testing::internal::CaptureStdout();
    settings_load("/nonexistent/setup.ini");
    // The notice names setup.ini rather than the full path that was passed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't load \"setup.ini\"\n");
    EXPECT_EQ(cfg.discovery, 1);
    EXPECT_EQ(cfg.identify, 1);
    EXPECT_EQ(cfg.setup_device, 1);
    EXPECT_EQ(cfg.service, 1);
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
    // A value-initialised Settings is all zero. An empty but readable file matches it byte for
    // byte, unlike the defaults a missing file gives.
    Settings zero{};
    EXPECT_EQ(memcmp(&cfg, &zero, sizeof zero), 0);
}

TEST(Settings, ExampleFile)
{
    // identify is absent from this file and reads 0, not its default of 1. Spaces around '=' are
    // accepted, and the two words give two codes in word order.
    loadText("[MAINSCREEN]\ndiscovery=1\nupdate_fw=0\n[PROPRIETARY]\nname = VORNA QRB\n");
    EXPECT_EQ(cfg.discovery, 1);
    EXPECT_EQ(cfg.update_fw, 0);
    EXPECT_EQ(cfg.identify, 0);
    ASSERT_EQ(cfg.proprietaryCount, 2);
    EXPECT_EQ(cfg.proprietaryCodes[0], 0x10);
    EXPECT_EQ(cfg.proprietaryCodes[1], 0xF0);
}

struct BrandCase {
    const char *value;
    std::vector<uint8_t> codes;
};

TEST(Settings, BrandWords)
{
    // Only spaces separate words, and runs of spaces count as one separator. Matching is
    // case-sensitive, unknown words add nothing, and at most 15 codes are kept, so the sixteenth
    // word is dropped.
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
        // A known section and key is reported as handled (1) even when no word matched.
        EXPECT_EQ(ini_handler(&s, "PROPRIETARY", "name", c.value), 1) << c.value;
        EXPECT_EQ(std::vector<uint8_t>(s.proprietaryCodes, s.proprietaryCodes + s.proprietaryCount),
                  c.codes)
            << c.value;
    }
}

TEST(Settings, NameLinesAccumulate)
{
    loadText("[PROPRIETARY]\nname=QRB\nname=TMV\n");
    ASSERT_EQ(cfg.proprietaryCount, 2);
    EXPECT_EQ(cfg.proprietaryCodes[1], 0x40);
}

TEST(Settings, HandlerKeysAndValues)
{
    Settings s{};
    // A value that is not a number stores 0 but is still handled. Numbers other than 0 and 1 are
    // kept as they are.
    EXPECT_EQ(ini_handler(&s, "MAINSCREEN", "discovery", "yes"), 1);
    EXPECT_EQ(s.discovery, 0);
    EXPECT_EQ(ini_handler(&s, "MAINSCREEN", "discovery", "2"), 1);
    EXPECT_EQ(s.discovery, 2);
    // Section and key names are compared case-sensitively. Anything unknown returns 0 and changes
    // no field.
    EXPECT_EQ(ini_handler(&s, "MAINSCREEN", "Discovery", "1"), 0);
    EXPECT_EQ(ini_handler(&s, "mainscreen", "learn", "1"), 0);
    EXPECT_EQ(ini_handler(&s, "PROPRIETARY", "other", "QRB"), 0);
    EXPECT_EQ(ini_handler(&s, "OTHER", "name", "QRB"), 0);
    EXPECT_EQ(s.learn, 0);
    EXPECT_EQ(s.proprietaryCount, 0);
}

} // namespace
