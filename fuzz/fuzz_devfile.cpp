// A *.dev file through the checked reading, then written back.
#include <cstdint>
#include <cstring>

#include "app/devfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    McSetupFile f;
    DevfileProblem problem;
    int line = devfile_readText(reinterpret_cast<const char *>(data), size, &f, true, &problem);
    if (f.name[sizeof f.name - 1] != 0 || line < 0 || (line > 0) != (problem.line > 0) ||
        memchr(problem.text, 0, sizeof problem.text) == nullptr)
        __builtin_trap();
    // A file taken holds only values within their ranges.
    if (line == 0 && (f.autoreset > 1 || f.address >= DEVFILE_ADDRESSES ||
                      f.fpmutetime >= DEVFILE_FPMUTES || f.groupCount > DEV_GROUPS_MAX))
        __builtin_trap();
    for (int i = 0; line == 0 && i < DEV_GROUPS_MAX; i++)
        if (f.groups[i] > DEVFILE_GROUP_TOP)
            __builtin_trap();

    // What was read, saved again for a device that has reported everything.
    Device d;
    memset(&d, 0, sizeof d);
    d.uid = f.uid;
    // Whatever number the file holds (up to INT_MAX) gives some channel count.
    d.channCount = static_cast<uint8_t>(static_cast<uint32_t>(f.channels) + 1u);
    d.verM128.count = static_cast<uint8_t>(f.major);
    d.flags = 0xFF;
    d.flags2 = 0xFF;
    char out[5000];
    int n = devfile_format(&d, &f, out, sizeof out);
    if (n < 0 || static_cast<size_t>(n) != strlen(out))
        __builtin_trap();
    return 0;
}
