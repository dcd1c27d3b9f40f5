// The one open cable to the device network: list, open, configure, send with a
// leading break, receive into the packet receiver, presence check, close.
#pragma once
#include <cstdint>

uint32_t printLibVersion();
void printDeviceList();
int readDevices();
int openDevice(int index);
void closeDevice();
int sendData(const uint8_t *buffer, int length);
void sendBreak();
int receiveData();
int checkSerialHandle();
int chceckOpenedDevice();
const char *getOpenedSerial();
const char *getOpenedDesciption();
const char *getDevSerial(int index);
void dumpBuffer(const uint8_t *bytes, int count);

// Number of cables found by the last listing.
int ftdi_listedCount();
// Serial number of cable `index` of the last listing (readDevices), as openDevice opens
// it; null when the listing has no such cable.
const char *ftdi_listedSerial(int index);
// True while a cable is open.
bool ftdi_isOpen();
// Forgets the open cable without touching the library (test set-up).
void ftdi_reset();
