// Small builders shared by the setup dialogs: the device dialog frame, text combo boxes
// that never select outside their list, and the device name field.
#pragma once
#include <cstdint>
#include <gtk/gtk.h>

#include "devices/devices.h"

// A modal dialog titled "Device %08X" over `parent`, destroyed with it, with the buttons
// given as (text, response) pairs ending in a null text.
GtkWidget *setupDialog_new(uint32_t uid, GtkWidget *parent, const char *firstButton, ...)
    __attribute__((sentinel));
// Adds `content` to the dialog's content area and shows it.
void setupDialog_add(GtkWidget *dialog, GtkWidget *content);
// Opens `dialog` at least `width` x `height` (-1: its content's own), growing to its
// content, so no control is cut off or drawn over another whatever the font.
void setupDialog_size(GtkWidget *dialog, int width, int height);
// Makes OK the dialog's default response: Enter in an entry that activates the default
// (setupEntry_confirms) or on a widget that takes no Enter of its own confirms the dialog.
void setupDialog_enterConfirms(GtkWidget *dialog);
// Lets Enter in `entry` press the dialog's default button.
void setupEntry_confirms(GtkWidget *entry);
// Keeps Enter on a focused combo box for the dialog's default button; the list still opens
// with Space or Alt+Down.
void setupCombo_enterConfirms(GtkWidget *combo);

// A frame labelled `label` (null: no label) with `shadow`, holding `child` (padding
// `padding` inside a box when non-zero, else added directly).
GtkWidget *setupFrame(const char *label, GtkShadowType shadow, GtkWidget *child, int padding);

// A text combo box holding `count` texts of `stride` bytes from `items`, preset to
// `active` when that is an item, else to nothing (-1).
GtkWidget *setupCombo_new(const char *items, int stride, int count, int active);
// Number of items of a text combo box.
int setupCombo_count(GtkWidget *combo);
// The selected item, or 0 when none is selected (a combo never reads outside its list).
int setupCombo_index(GtkWidget *combo);
// Selects item `value` when the list has it; 1 when it did, 0 (nothing changed) otherwise.
int setupCombo_select(GtkWidget *combo, int value);

// Copies a name for the device's 8-character field: at most 8 bytes, never cutting a
// character in two, zero-padded to DEV_NAME_LEN.
void setup_copyName(char *dst, const char *text);
// The device's name field as text (it is terminated only when shorter than 9 bytes),
// made valid UTF-8 for an entry; free with g_free.
char *setup_nameText(const char *field);

// Two text columns titled `title0` and `title1` over a new list store whose first column
// is of `type0` and second a string.
void setupList_columns(GtkWidget *view, const char *title0, GType type0, const char *title1);
// A scrolled window (scroll bars automatic, shadow etched-in, `width` x `height`) holding
// `view` with visible headers; the view's selection "changed" and "row-activated" go to
// the two handlers.
GtkWidget *setupList_scrolled(GtkWidget *view, int width, int height, GCallback changed,
                              GCallback activated);
