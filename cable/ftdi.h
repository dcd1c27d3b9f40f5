// The one open cable to the device network: list, open, configure, send with a
// leading break, receive into the packet receiver, presence check, close.
#pragma once
#include <cstdint>

// Prints and returns the library version; 0 when the library cannot say.
uint32_t printLibVersion();
// Prints every cable the library lists with its details; "Reading error" when it cannot.
void printDeviceList();
// Lists the cables by serial number: their count, 0 when the listing fails.
int readDevices();
// Lists the cables again and opens cable `index` (at most 50; 50 opens by an empty serial)
// at 250 kbaud, 8 bits, 2 stop bits: `index`, or -1 when it is negative, beyond the
// listing or the open fails (the failure is printed; no cable is open then).
int openDevice(int index);
// Start-up: opens the cable when no more than one is attached (openDevice(0)); with
// several, says so on the console and opens none (-2): the operator chooses.
int cable_openAtStart();
// Resets and closes the open cable and forgets its serial number.
void closeDevice();
// Sends a break then `length` bytes and waits until they have left: the bytes written,
// or -1 when no cable is open, `length` is negative, the write fails, or the queue does
// not drain within 200 ms. The cable stays open on failure.
int sendData(const uint8_t *buffer, int length);
// The break in front of a frame (FT_SendBreak, about 1 ms); results ignored.
void sendBreak();
// Hands the queued bytes to the packet receiver: the count queued (0 when none); when
// the queue cannot be read it prints "reader thread io error." and closes the cable.
int receiveData();
// Index in the library's current list of the cable with the open cable's serial number,
// -1 when it is not listed or the list cannot be read.
int checkSerialHandle();
// The open cable's index as checkSerialHandle finds it; -1 when no cable is open, and -1
// after closing the cable when it is no longer listed (unplugged).
int chceckOpenedDevice();
// Serial number and description of the open cable; "" when none is open. Never null.
const char *getOpenedSerial();
const char *getOpenedDesciption();
// "n) description - sn:serial" of listed cable `index`, or null when there is no such
// cable or the library cannot describe it. The text lives until the next call.
const char *getDevSerial(int index);
// Fills a link packet's checksum and sends its 19 + dsize bytes after a break: the result
// of sendData (-1 without an open cable or when the write failed).
int cable_sendPacket(uint8_t *packet);

// Index in the last listing of the cable with serial number `serial`; -1 when none.
int ftdi_listedIndex(const char *serial);
// Serial number of the open cable that left the bus (closed by the presence check or a
// failed status query); "" once a cable is opened or closed on purpose. Never null.
const char *ftdi_pulledSerial();
// Serial number of cable `index` of the last listing (readDevices), as openDevice opens
// it; null when the listing has no such cable.
const char *ftdi_listedSerial(int index);
// True while a cable is open.
bool ftdi_isOpen();
// Forgets the open cable without touching the library (test set-up).
void ftdi_reset();
