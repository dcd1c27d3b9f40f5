// Text that came from a device or a USB cable, made safe to print: on a terminal, in the
// console log, in the window and in any file that is not JSON. Such text is data: a name
// may hold escape sequences that retitle or clear the terminal, or line feeds that forge
// log lines. Allocates nothing, so the receive path may use it.
#pragma once
#include <cstddef>

// The room `length` bytes of wire text may need once made safe, its NUL included.
constexpr size_t safetext_size(size_t length)
{
    return length * 4 + 1;
}

// Writes the `length` bytes of `in` (ending earlier at a zero byte) to `out` as valid
// UTF-8 on one line: control characters (C0, DEL and C1) become "\xNN", a byte that is not
// part of valid UTF-8 becomes U+FFFD. Cut to `size` - 1 bytes without splitting an escape
// or a character; NUL-terminated unless `size` is 0. Returns `out`, so a call can stand
// in a print.
const char *safetext(char *out, size_t size, const char *in, size_t length);
// safetext of a NUL-terminated string (null reads as "").
const char *safetext_str(char *out, size_t size, const char *in);
