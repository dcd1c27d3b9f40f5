// Driving the real widgets: answering modal dialogs from a timeout, finding widgets by
// label, and a clean window state for each test.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace guitest {

// Decides whether a toplevel window is the dialog awaited.
using Match = std::function<bool(GtkWidget *)>;
// Acts on the dialog found; returns true once the dialog has been given its response
// (false: try again on the next poll, e.g. while a file chooser loads its folder).
using Act = std::function<bool(GtkWidget *)>;

// Answers the next dialog that `match` finds among the toplevels, polling every few
// milliseconds from within the dialog's own main loop. A dialog that is still unanswered
// after two seconds is cancelled and the test fails.
void onDialog(Match match, Act act);
// True when every dialog registered with onDialog has been answered.
bool allAnswered();

Match titled(const std::string &title);
Match messageOfType(GtkMessageType type);
Match fileChooser();
// Gives `dialog` the response and returns true.
bool respond(GtkWidget *dialog, int response);
Act respondWith(int response);
// Picks `path` in a file chooser and accepts once the chooser reports it as its choice.
Act chooseFile(const std::string &path);

// Presses and releases the key `keyval` with the modifiers `state` in `toplevel` as the
// keyboard would: the key goes to the window's focus widget.
void pressKey(GtkWidget *toplevel, guint keyval, guint state);
// Types `text` into `toplevel`, one key a character.
void typeText(GtkWidget *toplevel, const std::string &text);
// The window gets the keyboard focus, as the desktop gives it to the window clicked.
void giveFocus(GtkWidget *toplevel);
// Presses Enter in `dialog` as the keyboard would: the key goes to its focus widget, and
// from there to the dialog's default. True when that gave the dialog a response.
bool pressEnter(GtkWidget *dialog);
// An act that presses Enter with the focus on `focus(dialog)` (null: where the dialog put
// it); a dialog that Enter does not answer fails the test and is cancelled.
Act enterIn(std::function<GtkWidget *(GtkWidget *)> focus = nullptr);
// Whether `w` is allocated entirely inside its toplevel's allocation, and its rectangle
// there (x, y, width, height).
bool insideToplevel(GtkWidget *w, GdkRectangle *where = nullptr);

// The label text of a message dialog (markup removed).
std::string messageText(GtkWidget *dialog);
// The widgets below `root` of type `type`, depth first in packing order.
std::vector<GtkWidget *> findAll(GtkWidget *root, GType type);
// The button below `root` whose label is `label`, or null.
GtkWidget *buttonLabelled(GtkWidget *root, const std::string &label);

// The strings of column `column` of a tree model, first row first.
std::vector<std::string> modelTexts(GtkTreeModel *model, int column);
// The message shown by the next dialog of `type` that the window's tick opens (answered OK).
std::string shownByTick(GtkMessageType type);
// The rows of the device list: column 1 texts, row 1 first.
std::vector<std::string> rowTexts();
std::vector<int> rowNumbers();
// Selects row number n (1-based) through the tree selection.
void selectRow(int n);

// Runs pending toolkit events without blocking.
void drain();

} // namespace guitest
