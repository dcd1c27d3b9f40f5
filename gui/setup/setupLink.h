// The locked-link dialog: the UIDs a device is locked to, shown or edited as a sorted list
// of at most 16 with the list's CRC.
#pragma once
#include <cstdint>
#include <gtk/gtk.h>

#include "commands/setup_records.h"
#include "devices/devices.h"

extern GtkWidget *dialogSetupLinkWin;
extern GtkWidget *linkedDeviceList;
extern GtkWidget *linkedUIDDeviceList;
extern GtkWidget *labelLinkedCRC;
extern int32_t linkedSelRow;

// 1 for CREATE LOCKED LINK SETUP, 0 for CLEAR LOCKED LINK SETUP, -1 for cancel. `holder`
// (may be null: the viewing form) receives and keeps the edited list.
int dialogSetupLink(Device *dev, GtkWidget *parent, TaldSetup *holder);
GtkWidget *getDialogSetupLinkWindow(Device *dev, TaldSetup *holder);
GtkWidget *getLinkedBox(TaldSetup *holder);
GtkWidget *getLinkedDeviceList();
void init_linkedUIDDeviceList(GtkWidget *list);
GtkWidget *getLinkedBtnBox(uint32_t *list);
// Rewrites the 16 rows and the CRC label from `list`; 1.
int updateLinkedList(const uint32_t *list);
void linkedUID_selectionChanged_user_function(GtkTreeSelection *selection, gpointer data);
void linkedUID_RowActivated_user_function(GtkTreeView *view, GtkTreePath *path,
                                          GtkTreeViewColumn *column, gpointer data);
void buttonAddAction(GtkWidget *widget, gpointer list);
void buttonRemAction(GtkWidget *widget, gpointer list);

// Inserts `uid` into the sorted 16-entry `list`: the index of the free slot it met or of
// the equal entry (nothing changes then), -1 when the list is full.
int linkdevice_add(uint32_t uid, uint32_t *list);
// Removes entry `row` (0 to 15), moving the later ones down; 0, or -1 for no such row.
int linkdevice_remove(int row, uint32_t *list);
// CRC-16 (polynomial 0xA001, start 0xFFFF) of the UIDs before the first empty entry,
// each least significant byte first.
uint16_t linkdevice_crc(const uint32_t *list);
