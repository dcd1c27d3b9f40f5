// The extension-board dialog: board build-up of a motor controller and, when it has one,
// the live state, calibration and limit settings of its phase-control module.
#pragma once
#include <cstdint>
#include <gtk/gtk.h>

#include "commands/setup_records.h"
#include "devices/devices.h"

enum {
    EBOARD_COUNTS = 6,     // "0" to "5" extension boards
    EBOARD_CHANNELS = 13,  // "FP", "1" to "12"
    EBOARD_TEXT = 4,
    EBOARD_OK = 9,         // dialogEBoard's result on OK
};

extern GtkWidget *dialog;
extern GtkWidget *comboDevEBoard;
extern GtkWidget *comboDevChannels[DEV_BOARD_CHANN];
extern GtkWidget *btnPickle;
extern GtkWidget *btnInvLimit;
extern GtkWidget *value230Max;
extern GtkWidget *value230Min;
extern GtkWidget *value230Tim;
extern GtkWidget *value110Max;
extern GtkWidget *value110Min;
extern GtkWidget *value110Tim;
extern GtkWidget *labelPCM;
extern const char devEBoar[EBOARD_COUNTS][EBOARD_TEXT];
extern const char devChannels[EBOARD_CHANNELS][EBOARD_TEXT];

// 9 when the operator pressed OK and `setup` was given (records filled), 0 otherwise.
int dialogEBoard(Device *dev, McSetup *setup, PcmSetup *pcm, GtkWidget *parent);
GtkWidget *getSetupDeviceEBoard(const Device *dev);
GtkWidget *getButtonPickle(const Device *dev);
GtkWidget *getButtonInvLimit(const Device *dev);
GtkWidget *getEntryDevEboard(const Device *dev);
GtkWidget *getSetupDeviceChannels(const Device *dev);
GtkWidget *getEntryDevChannel(int value, int board);
GtkWidget *getSetupDevicePCM(const Device *dev);
GtkWidget *getSetupDeviceParamPCM(const Device *dev);
GtkWidget *getValueEntry(int value);
// The 100 ms refresh (data: the device's UID); TRUE to keep the timer.
gboolean updateGui(gpointer uid);
void updatePMCdata(const Device *dev);
void buttonCalAction(GtkWidget *widget, gpointer uid);
// The status label text of a phase-control copy (Device::pcm layout).
void eboard_pcmText(const uint8_t *pcm, char *text, size_t size);
// A time entry's value for its byte field: numbers above 255 are held at 255, negative
// ones and text without a number give 0.
uint8_t eboard_timeValue(const char *text);
// A voltage entry's value: negative numbers and text without a number give 0.
uint16_t eboard_voltValue(const char *text);
