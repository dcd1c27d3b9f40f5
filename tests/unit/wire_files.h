// Capture files of the capture and replay tests, and the cable state those tests leave.
#pragma once
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include "cable/ftdi.h"
#include "platform/backend_replay.h"
#include "platform/cable_backend.h"
#include "platform/capture.h"
#include "platform/counter.h"

namespace wiretest {

// `name` in a new empty folder (the file itself is not created).
inline std::string tempPath(const char *name)
{
    char dir[] = "/tmp/torvane_wireXXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    return std::string(dir) + "/" + name;
}

// Removes the file and its folder made by tempPath.
inline void removeTemp(const std::string &path)
{
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

inline void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// No capture, no replay, the default backend, no open cable, real time.
inline void resetCableState()
{
    unsetenv("TORVANE_CAPTURE");
    capture_reset();
    replay_reset();
    platform_cableUse(nullptr);
    ftdi_reset();
    platform_useRealClock();
}

} // namespace wiretest
