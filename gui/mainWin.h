// The main window: the live device list, the column of command buttons and the progress
// bar, refreshed by the 50 ms tick.
#pragma once
#include <cstdint>
#include <gtk/gtk.h>

// Null until createGUI (or mainWin_build) has created it.
extern GtkWidget *window;
extern GtkWidget *scrolledDeviceList;
extern GtkWidget *deviceList;
extern GtkWidget *table;
extern GtkWidget *progressBar;
extern GtkWidget *bGroupService;
extern GtkWidget *buttonDiscovery;
extern GtkWidget *buttonIdentify;
extern GtkWidget *buttonSetup;
extern GtkWidget *buttonLearn;
extern GtkWidget *buttonTestRelay;
extern GtkWidget *buttonUpdateFW;
extern GtkWidget *buttonEBoard;
extern GtkWidget *buttonProprietary;
extern GtkWidget *buttonGenUID;
// 1 while the command widgets are sensitive, 0 while a firmware transfer holds them.
extern uint8_t compEnabled;

// Builds the window, starts the timers and runs the main loop until the window is closed.
void createGUI();
// The window as createGUI builds it, shown, its title set and its reader hooks installed,
// without timers or main loop. Builds once; later calls return the same window.
GtkWidget *mainWin_build();
// Shows or hides the nine widgets that the MAINSCREEN switches of cfg decide.
void mainWin_applySettings();
// Installs the window's hooks into the cable reader (the tick, title and enabling).
void mainWin_connectReader();

GtkWidget *getDevPanel();
GtkWidget *getButtonsPanel();
GtkWidget *getDeviceList();
void init_deviceList(GtkWidget *list);
GtkWidget *getProgressBar();
GtkWidget *getButtonDiscovery();
GtkWidget *getButtonIdentify();
GtkWidget *getButtonSetup();
GtkWidget *getButtonLearn();
GtkWidget *getButtonTestRelay();
GtkWidget *getButtonUpdateFw();
GtkWidget *getButtonEBoard();
GtkWidget *getButtonProprietary();
GtkWidget *getButtonGenUID();

// The 50 ms tick: bar, enabling and pending message, then the rows and PROPRIETARY.
gboolean progress();
// Sets the bar to count `v` of total `t` (with the frames and percent as its text while a
// transfer runs), follows the transfer with the enabling and shows a pending message.
void updateProgressBar(int32_t v, int32_t t);
// Empties the list.
void list_remove_all();
void selectionChanged_user_function(GtkTreeSelection *selection, gpointer data);
void listRowActivated_user_function(GtkTreeView *view, GtkTreePath *path,
                                    GtkTreeViewColumn *column, gpointer data);
// Makes the command widgets sensitive (1) or not (0) and records it in compEnabled.
void componentEnable(int flag);
void updateWindowTitle();
void destroy(GtkWidget *widget, gpointer data);
