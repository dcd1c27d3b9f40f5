// The libftdi backend's listing of the cables on the bus, with the hot-plug that changes it:
// the half of platform/backend_ftdi.cpp that never touches an open cable, as libsigrok
// keeps a driver's scan in api.c apart from its protocol.c.
#pragma once
#include "platform/cable_backend.h"
#include "platform/ftdi_seam.h"

enum { FTDILIST_STRING_SIZE = 128 }; // USB string descriptors as read

// One cable of the last listing: one interface of a USB device.
struct FtdiCable {
    FtdiUsbIds ids;
    int iface; // 0 on a single-channel chip, else INTERFACE_A..INTERFACE_D
    char usbSerial[FTDILIST_STRING_SIZE];
    char serial[FT_SERIAL_SIZE];
    char description[FT_DESCRIPTION_SIZE];
};

// The seam both halves call through (platform/backend_ftdi.cpp keeps it).
const FtdiSeam *ftdiusb_lib();

// Lists the FTDI cables on the bus now; `count` receives how many.
FT_STATUS ftdilist_list(FT_DWORD *count);
// The cable at `index` of the last listing; `openSerial` names the cable open here (null:
// none).
FT_STATUS ftdilist_info(FT_DWORD index, CableInfo *out, const char *openSerial);
// The cable of the last listing with that serial number, or null.
const FtdiCable *ftdilist_find(const char *serial);
// The open cable left the bus: it is not listed while the kernel still shows it, and the
// bus is listed afresh next time.
void ftdilist_cableLeft(const FtdiUsbIds &ids);
// String descriptor readings since the last ftdilist_reset.
unsigned long ftdilist_stringReads();
// Forgets every device seen and frees the listing context.
void ftdilist_reset();
