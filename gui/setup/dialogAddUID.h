// The dialog that asks for the UID of a device to add to a locked-link list.
#pragma once
#include <cstdint>
#include <gtk/gtk.h>

#include "gui/setup/event_text.h"

extern GtkWidget *uidEntry;
extern EntryFilterState entry_data;

// The UID typed (0 for an empty entry), or 0xFFFFFFFF when cancelled or closed.
uint32_t dialogAddUID(GtkWidget *parent);
// The dialog's content: "UID:" and a hexadecimal entry of at most 8 characters.
GtkWidget *getAddUIDWin();
