/*
 * Rewrites wire text as single-line UTF-8 into a caller's buffer, piece by piece: a valid
 * character is copied, a control character becomes a four-byte escape, and an invalid byte becomes
 * U+FFFD.
 */
#include "platform/safe_text.h"

#include <cstring>
#include <glib.h>

namespace {

// U+FFFD REPLACEMENT CHARACTER.
const char REPLACEMENT[] = "\xEF\xBF\xBD";

bool isControl(gunichar c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

const char *safetext(char *out, size_t size, const char *in, size_t length)
{
    if (size == 0)
        return out;
    size_t at = 0;
    const size_t room = size - 1;
    const char *end = in ? in + strnlen(in, length) : nullptr;
    for (const char *p = in; p && p < end;) {
        char piece[8];
        size_t n;
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        // -1 is an invalid sequence and -2 one cut off at `end`; only one byte is skipped, so
        // decoding resumes at the next.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            memcpy(piece, REPLACEMENT, 3);
            n = 3;
            p++;
        } else if (isControl(c)) {
            n = static_cast<size_t>(g_snprintf(piece, sizeof piece, "\\x%02X", c));
            p = g_utf8_next_char(p);
        } else {
            n = static_cast<size_t>(g_utf8_next_char(p) - p);
            memcpy(piece, p, n);
            p += n;
        }
        // A piece that does not fit ends the output: with size 5, the input a, line feed, b gives
        // only "a", since the 4-byte escape would exceed room 4.
        if (at + n > room)
            break;
        memcpy(out + at, piece, n);
        at += n;
    }
    out[at] = 0;
    return out;
}

const char *safetext_str(char *out, size_t size, const char *in)
{
    return safetext(out, size, in ? in : "", in ? strlen(in) : 0);
}
