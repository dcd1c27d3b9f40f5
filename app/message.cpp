/*
 * Keeps one pending operator text in `message` and its kind in `msgType`, and each post overwrites
 * both. Every copy, posted or escaped, goes through copyCut. The printf forms format into a GLib
 * string first.
 */
#include "app/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <glib.h>

char message[MESSAGE_SIZE];
// Starting values are set by message_reset alone (state_resetAll at start-up).
int32_t msgType;
uint32_t selected_dev;

namespace {

// Copies at most size-1 bytes of `text`, never splitting a UTF-8 sequence.
void copyCut(char *out, size_t size, const char *text)
{
    size_t len = strlen(text);
    if (len >= size) {
        len = size - 1;
        // Backs over continuation bytes to the lead byte, which is dropped too. With size 3 and
        // "aéb" (61 C3 A9 62), len starts at 2, A9 moves it to 1, so only "a" is copied.
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
            len--;
    }
    memcpy(out, text, len);
    out[len] = 0;
}

void post(int32_t type, const char *text)
{
    copyCut(message, sizeof message, text ? text : "");
    msgType = type;
}

void postv(int32_t type, const char *format, va_list ap)
{
    char *text = g_strdup_vprintf(format, ap);
    post(type, text);
    g_free(text);
}

} // namespace

void messageInfo(const char *text)
{
    post(MSG_INFO, text);
}

void messageError(const char *text)
{
    post(MSG_ERROR, text);
}

void messageInfof(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    postv(MSG_INFO, format, ap);
    va_end(ap);
}

void messageErrorf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    postv(MSG_ERROR, format, ap);
    va_end(ap);
}

char *message_escape(const char *text, char *out, size_t size)
{
    char *escaped = g_markup_escape_text(text ? text : "", -1);
    // Never cut inside an entity such as "&amp;".
    copyCut(out, size, escaped);
    // A cut such as "x &am" leaves an & with no ; after it, so the text ends before that &.
    char *amp = strrchr(out, '&');
    if (amp && !strchr(amp, ';'))
        *amp = 0;
    g_free(escaped);
    return out;
}

void message_reset()
{
    message[0] = 0;
    msgType = MSG_NONE;
    selected_dev = NO_DEVICE;
}
