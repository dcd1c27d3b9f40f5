// What the DISCOVERY, IDENTIFY, LEARN, TEST RELAY, PROPRIETARY and GENERATE UID buttons do
// with the selected device.
#pragma once
#include <gtk/gtk.h>

// "clicked" handlers of the main window's buttons.
void buttonDiscoveryAction(GtkWidget *widget, gpointer data);
void buttonIdentifyAction(GtkWidget *widget, gpointer data);
void buttonLearnAction(GtkWidget *widget, gpointer data);
void buttonTestRelayAction(GtkWidget *widget, gpointer data);
void buttonProprietaryAction(GtkWidget *widget, gpointer data);
void buttonGenUIDAction(GtkWidget *widget, gpointer data);

// Forgets the selection and empties the list and the device table.
void makeDiscovery();
