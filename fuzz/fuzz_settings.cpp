// setup.ini through inih with the real settings handler.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/inih.h"
#include "app/settings.h"

// The copy gives ini_parse_string a NUL-terminated text, since the fuzz bytes carry no terminator.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    Settings s;
    memset(&s, 0, sizeof s);
    ini_parse_string(text.c_str(), ini_handler, &s);
    // Whatever the text, the handler must leave proprietaryCount at 15 or below; anything higher
    // traps.
    if (s.proprietaryCount > 15)
        __builtin_trap();
    return 0;
}
