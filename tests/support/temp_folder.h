// A folder of the test's own in the temp folder, removed with everything in it when the
// object goes: a test run leaves nothing behind, even when an assertion returns early.
// Header-only, so that every test binary (the integration tests link no support library)
// can use it.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempFolder {
public:
    // `tag` only names the folder, to tell whose it is while the test runs.
    explicit TempFolder(const std::string &tag = "torvane")
    {
        std::string pattern = testing::TempDir() + tag + "-XXXXXX";
        const char *made = mkdtemp(&pattern[0]);
        EXPECT_NE(made, nullptr) << pattern;
        if (made)
            dir = made;
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
        EXPECT_FALSE(ec) << dir << ": " << ec.message();
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return dir; }
    // `name` inside the folder (the file itself is not made).
    std::string file(const std::string &name) const { return dir + "/" + name; }
    // Writes `bytes` to `name` inside the folder, making the folders on the way; its path.
    std::string write(const std::string &name, const std::string &bytes) const
    {
        const std::string path = file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        out.close();
        EXPECT_TRUE(out.good()) << path;
        return path;
    }
    // What `name` inside the folder holds (empty when it cannot be read).
    std::string read(const std::string &name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string dir;
};
