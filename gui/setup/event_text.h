// Typed-input guards of the small dialogs: hexadecimal text and its value.
#pragma once
#include <cstdint>
#include <gtk/gtk.h>

// What a hexadecimal entry filter remembers of its entry.
struct EntryFilterState {
    char last[10]; // the last text the filter accepted
    int busy;      // set while the filter itself rewrites the entry
};

// Hexadecimal text to a number: other characters count as 0; only the last 8 digits count.
uint32_t atohex(const char *text);
// "changed" handler of an entry (user data: its EntryFilterState): a text with a character
// that is not a hexadecimal digit is replaced by the last accepted text.
void event_changed_number(GtkEditable *entry, gpointer state);
