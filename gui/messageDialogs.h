// The modal dialogs that show the message slot and ask the operator questions.
#pragma once
#include <gtk/gtk.h>

// Shows `message` as information / as an error over the main window, then clears the slot.
void messageInfo_show();
void messageError_show();
// Asks `text` (Pango markup) with Yes and No; `title` may be null. 1 for Yes, else 0.
int messageQuestion(const char *text, const char *title);
