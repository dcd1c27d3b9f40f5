// The message slot: one pending text for the operator, shown by the window's tick.
#pragma once
#include <cstddef>
#include <cstdint>

enum { MESSAGE_SIZE = 512 };

extern char message[MESSAGE_SIZE];
// What msgType holds.
enum : int32_t { MSG_NONE = 0, MSG_INFO = 1, MSG_ERROR = -1 };
extern int32_t msgType; // MSG_INFO, MSG_ERROR or MSG_NONE (nothing pending)

// Posts a text (Pango markup) as information / error. A text longer than the slot is cut
// at a character boundary.
void messageInfo(const char *text);
void messageError(const char *text);
// printf-style posting; `args` formatted as they are, so escape outside text first.
void messageInfof(const char *format, ...) __attribute__((format(printf, 1, 2)));
void messageErrorf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Copies `text` with the characters that are special in Pango markup escaped, cut to fit
// `size` at a character boundary. Returns `out`.
char *message_escape(const char *text, char *out, size_t size);

void message_reset();

// The selected device's UID; NO_DEVICE when none is selected.
extern uint32_t selected_dev;
constexpr uint32_t NO_DEVICE = 0xFFFFFFFFu;
