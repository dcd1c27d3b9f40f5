// Files that name settings, a device setup or a network are read only when they are
// regular files: a FIFO is refused at once instead of hanging the start.
#include <gtest/gtest.h>

#include <cerrno>
#include <glib/gstdio.h>
#include <string>
#include <sys/stat.h>

#include "app/devfile.h"
#include "platform/regular_file.h"
#include "sim/sim.h"
#include "tests/support/temp_folder.h"

namespace {

struct NotRegular {
    const char *name;
    bool (*make)(const std::string &path);
};

const NotRegular NOT_REGULAR[] = {
    {"FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0600) == 0; }},
    {"folder", [](const std::string &p) { return g_mkdir(p.c_str(), 0700) == 0; }},
    {"device", [](const std::string &p) { return symlink("/dev/null", p.c_str()) == 0; }},
};

TEST(RegularFile, OnlyARegularFileIsOpened)
{
    const TempFolder tmp("regular");
    const std::string file = tmp.write("setup.ini", "[MAINSCREEN]\n");
    FILE *f = regularfile_open(file.c_str());
    ASSERT_NE(f, nullptr);
    fclose(f);
    errno = 0;
    EXPECT_EQ(regularfile_open(tmp.file("missing").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    for (const NotRegular &n : NOT_REGULAR) {
        SCOPED_TRACE(n.name);
        const std::string path = tmp.file(n.name);
        ASSERT_TRUE(n.make(path));
        errno = 0;
        EXPECT_EQ(regularfile_open(path.c_str()), nullptr);
        EXPECT_EQ(errno, EINVAL);
        // The readers built on it refuse the same at once.
        McSetupFile rec;
        DevfileProblem problem;
        EXPECT_EQ(devfile_read(path.c_str(), &rec, true, &problem), -1);
        EXPECT_EQ(devfile_read(path.c_str(), &rec, false, &problem), -1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(sim_load(path.c_str()), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "sim: cannot read scenario " + path + ": not a regular file\n");
    }
}

} // namespace
