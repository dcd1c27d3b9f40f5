/*
 * Helpers for hexadecimal entries. event_changed_number keeps an entry's text to hex digits using
 * an EntryFilterState passed as its user data, and atohex turns that text into a number.
 */
#include "gui/setup/event_text.h"

#include <glib.h>

uint32_t atohex(const char *text)
{
    uint32_t value = 0;
    // A null text gives 0. Each digit shifts the value one hex place: "1A" gives 1, then 1*16+10 =
    // 26. Digits beyond eight push the oldest ones out of the 32 bits.
    for (const char *p = text; p && *p; p++) {
        int digit = g_ascii_xdigit_value(*p);
        value = value * 16 + static_cast<uint32_t>(digit < 0 ? 0 : digit);
    }
    return value;
}

void event_changed_number(GtkEditable *entry, gpointer data)
{
    EntryFilterState *state = static_cast<EntryFilterState *>(data);
    // Setting the text below fires "changed" again. The busy flag makes that nested call return at
    // once.
    if (state->busy)
        return;
    state->busy = 1;
    GtkEntryBuffer *buffer = gtk_entry_get_buffer(GTK_ENTRY(entry));
    for (const char *p = gtk_entry_buffer_get_text(buffer); *p; p++) {
        if (!g_ascii_isxdigit(*p)) {
            // The whole text is put back as a whole, so one bad character undoes that whole edit.
            gtk_entry_buffer_set_text(buffer, state->last, -1);
            break;
        }
    }
    // Runs for accepted and restored text alike. The copy is cut to fit last, which holds an
    // 8-character entry.
    g_strlcpy(state->last, gtk_entry_buffer_get_text(buffer), sizeof state->last);
    state->busy = 0;
}
