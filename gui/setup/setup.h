// The setup module: the device setup dialog of a motor controller with its setup file
// (Save... / Load...), and the console display setup dialog.
#pragma once
#include <cstdint>
#include <gtk/gtk.h>

#include "app/devfile.h"
#include "commands/setup_records.h"
#include "devices/devices.h"
#include "gui/fileDialog.h"

enum {
    SETUP_ADDRESSES = DEVFILE_ADDRESSES,  // device addresses "0" to "47"
    SETUP_FPMUTES = DEVFILE_FPMUTES,      // "OFF", "10 sec", "30 sec", "60 sec"
    SETUP_TEXT = 10,       // bytes of one item text
    TALD_ITEMS = 100,      // room of the console's item tables
    TALD_BYPASSES = 5,
};

// ---- Device setup dialog ----------------------------------------------------------------

extern GtkWidget *dialogSetupWin;
extern GtkWidget *channelList;
extern GtkWidget *scrolledChannelList;
extern GtkWidget *btnSetupGroup;
extern GtkWidget *btnAutoreset;
extern GtkWidget *btnPickleMode;
extern GtkWidget *comboDevAddress;
extern GtkWidget *comboDevFPMute;
extern GtkWidget *nameEntry;   // shared with the console dialog; null when not built
extern GtkWidget *btnDefault;
extern GtkWidget *btnMCSave;
extern GtkWidget *btnMCLoad;
extern uint8_t setupGroup[DEV_GROUPS_MAX];
extern uint8_t channels;
extern int32_t selected_chann;
extern char devAddress[SETUP_ADDRESSES][SETUP_TEXT];
extern const char devFPMute[SETUP_FPMUTES][SETUP_TEXT];

// Context of the "Load..." button.
struct SetupLoadContext {
    Device *dev;
    McSetup *setup;
    GtkWidget *window;
};
extern SetupLoadContext uData;

// What dialogSetup returns.
enum { SETUP_DIALOG_OK = 1, SETUP_DIALOG_CANCELLED = 0 };
// Runs the dialog for `dev`; on OK fills `setup` and returns SETUP_DIALOG_OK, otherwise
// SETUP_DIALOG_CANCELLED.
int dialogSetup(Device *dev, McSetup *setup, GtkWidget *parent);
GtkWidget *getDialogSetupWindow(Device *dev, McSetup *setup);
GtkWidget *getChannelList();
void init_channelList(GtkWidget *list);
GtkWidget *getChannelButtonsPanel(Device *dev, McSetup *setup);
GtkWidget *getButtonSetupGroup();
GtkWidget *getButtonAutoreset(const Device *dev);
GtkWidget *getButtonPickleMode(const Device *dev);
GtkWidget *getEntryDevAddress(const Device *dev);
GtkWidget *getEntryDevFPMute(const Device *dev);
// The "NAME" frame with an entry of at most 8 characters preset with `name` (a 9-byte
// name field).
GtkWidget *getNameEntry(const char *name);
GtkWidget *getButtonDefault();
GtkWidget *getButtonMCSave(Device *dev);
GtkWidget *getButtonMCLoad(Device *dev, McSetup *setup);
// Rewrites the channel list from setupGroup, channels and the address combo; 1.
int updateChannels();
gboolean dialogSetupTimer(gpointer data);
void channelList_selectionChanged_user_function(GtkTreeSelection *selection, gpointer data);
void channelList_RowActivated_user_function(GtkTreeView *view, GtkTreePath *path,
                                            GtkTreeViewColumn *column, gpointer data);
void btnSetupGroupAction(GtkWidget *widget, gpointer data);
void btndefaultAction(GtkWidget *widget, gpointer data);

// ---- Device setup file ------------------------------------------------------------------

extern char fileSetup[FILE_PATH_SIZE];
extern char lastFileSetup[FILE_PATH_SIZE];

// The file name the save offers for `dev`, newly allocated (g_free): the name of the NAME
// entry (the device's own when the dialog has none), else its UID, with ".dev"; characters
// a file name cannot hold become '_'.
char *setupMC_suggestedName(const Device *dev);
// "Save...": asks for a file (offering setupMC_suggestedName), then setupMC_save.
void btnMCSaveAction(GtkWidget *widget, gpointer dev);
// "Load...": asks for a file, then setupMC_load (context: SetupLoadContext).
void btnMCLoadAction(GtkWidget *widget, gpointer context);
// The file text of the open dialog's values into `buffer`; its length, -1 when too small.
int getMCSetupFileData(const Device *dev, char *buffer, int size);
// Saves the open dialog's values to `path`; 1, or 0 with an error posted.
int setupMC_save(const Device *dev, const char *path);
// Loads `path` into the open dialog; 1, or 0 with an error posted.
int setupMC_load(const SetupLoadContext *context, const char *path);

// ---- Console display setup dialog -------------------------------------------------------

extern GtkWidget *comboDispBacklight;
extern GtkWidget *comboDispBacklightOff;
extern GtkWidget *comboTALDMaxChann;
extern GtkWidget *comboTALDDefBypass;
extern char dispBacklight[TALD_ITEMS][SETUP_TEXT];
extern char dispBacklightOff[TALD_ITEMS][SETUP_TEXT];
extern char TALDMaxChann[TALD_ITEMS][SETUP_TEXT];
extern const char TALDDefBypass[TALD_BYPASSES][SETUP_TEXT];

// Context of "SETUP LINKED DEVICES...".
struct TaldLinkContext {
    Device *dev;
    TaldSetup *setup;
    GtkWidget *window;
};
extern TaldLinkContext btnLink_ud;

// What dialogSetupTALD returns.
enum { TALD_DIALOG_OK = 1, TALD_DIALOG_CANCELLED = -1 };
// Runs the dialog; on OK fills `setup` and returns TALD_DIALOG_OK, otherwise
// TALD_DIALOG_CANCELLED.
int dialogSetupTALD(Device *dev, TaldSetup *setup, GtkWidget *parent);
GtkWidget *getDialogSetupTALDWindow(Device *dev, TaldSetup *setup, GtkWidget *parent);
GtkWidget *getComboDispBacklight(const Device *dev);
int getComboDispBacklightValue();
GtkWidget *getComboDispBacklightOff(const Device *dev);
int getComboDispBacklightOffValue();
GtkWidget *getComboTALDMaxChann(const Device *dev);
int getComboTALDMaxChannValue();
GtkWidget *getComboTALDDefBypass(const Device *dev);
int getComboTALDDefBypassValue();
void buttonLinkAction(GtkWidget *widget, gpointer context);

// Forgets the file names and every widget pointer (tests).
void setup_reset();
