// A *.dev file through inih with the real setup file handler, then written back.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/devfile.h"
#include "app/inih.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    McSetupFile f;
    memset(&f, 0, sizeof f);
    ini_parse_string(text.c_str(), setupMC_ini_handler, &f);
    if (f.name[sizeof f.name - 1] != 0)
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
