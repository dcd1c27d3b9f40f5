// The user's folders from the XDG variables (relative values ignored) and the desktop
// start's log file: the user's own (0600), never written through a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/logfile.h"
#include "app/xdg_dirs.h"
#include "tests/support/temp_folder.h"

namespace {

struct XdgCase {
    const char *value; // null: unset
    bool used;
};

TEST(Xdg, OnlyAnAbsoluteValueIsUsed)
{
    const XdgCase cases[] = {{"/srv/state", true}, {"state", false}, {"./state", false},
                             {"", false}, {nullptr, false}};
    const char *before = g_getenv("XDG_STATE_HOME");
    const std::string saved = before ? before : "";
    const std::string fallback = std::string(g_get_home_dir()) + "/.local/state";
    for (const XdgCase &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            g_setenv("XDG_STATE_HOME", c.value, TRUE);
        else
            g_unsetenv("XDG_STATE_HOME");
        char *dir = xdg_stateHome();
        EXPECT_EQ(dir, c.used ? std::string(c.value) : fallback);
        g_free(dir);
    }
    g_setenv("XDG_CONFIG_HOME", "config", TRUE);
    char *config = xdg_configHome();
    EXPECT_EQ(config, std::string(g_get_home_dir()) + "/.config");
    g_free(config);
    g_unsetenv("XDG_CONFIG_HOME");
    if (before)
        g_setenv("XDG_STATE_HOME", saved.c_str(), TRUE);
    else
        g_unsetenv("XDG_STATE_HOME");
}

// Runs logfile_redirect with the test's own streams put back afterwards.
int redirect(const std::string &stateDir, std::string *err)
{
    fflush(stdout);
    fflush(stderr);
    const int out = dup(STDOUT_FILENO), errFd = dup(STDERR_FILENO);
    testing::internal::CaptureStderr();
    const int rc = logfile_redirect(stateDir.c_str());
    if (rc == 1)
        printf("logged\n");
    fflush(stdout);
    fflush(stderr);
    // Only the captured stream is to be read back: the redirection replaced it.
    dup2(out, STDOUT_FILENO);
    *err = testing::internal::GetCapturedStderr();
    dup2(errFd, STDERR_FILENO);
    close(out);
    close(errFd);
    return rc;
}

TEST(DesktopLog, CreatedForTheUserAlone)
{
    if (isatty(STDOUT_FILENO))
        GTEST_SKIP() << "a terminal keeps the log";
    const TempFolder tmp("log");
    std::string err;
    ASSERT_EQ(redirect(tmp.path(), &err), 1) << err;
    const std::string log = tmp.file("torvane/torvane.log");
    struct stat st;
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(DesktopLog, LinkInItsPlaceIsNotFollowed)
{
    if (isatty(STDOUT_FILENO))
        GTEST_SKIP() << "a terminal keeps the log";
    const TempFolder tmp("log");
    const std::string victim = tmp.write("victim.txt", "keep me\n");
    ASSERT_EQ(g_mkdir_with_parents(tmp.file("torvane/torvane.log.old/x").c_str(), 0700), 0);
    // The previous log cannot be moved aside (a folder holds its name), so the link stays.
    ASSERT_EQ(symlink(victim.c_str(), tmp.file("torvane/torvane.log").c_str()), 0);
    std::string err;
    EXPECT_EQ(redirect(tmp.path(), &err), -1);
    EXPECT_NE(err.find("cannot write the log"), std::string::npos) << err;
    gchar *text = nullptr;
    ASSERT_TRUE(g_file_get_contents(victim.c_str(), &text, nullptr, nullptr));
    EXPECT_STREQ(text, "keep me\n");
    g_free(text);
}

} // namespace
