// The libftdi1 calls the ftdi cable backend makes, as a table of function pointers, so a
// fake can stand in for the library (and for the USB bus) in tests.
#pragma once
#include <ftdi.h>

// What the backend needs to know about a USB device of a listing.
struct FtdiUsbIds {
    int vendor, product;
    int bus, address;
};

struct FtdiSeam {
    ftdi_version_info (*libraryVersion)();
    ftdi_context *(*newContext)();
    void (*freeContext)(ftdi_context *ftdi);
    int (*findAll)(ftdi_context *ftdi, ftdi_device_list **list, int vendor, int product);
    void (*listFree)(ftdi_device_list **list);
    // Vendor and product ids, bus and address of a listed device; 0 on success.
    int (*usbIds)(libusb_device *dev, FtdiUsbIds *out);
    int (*getStrings)(ftdi_context *ftdi, libusb_device *dev, char *manufacturer, int mnfLen,
                      char *description, int descLen, char *serial, int serialLen);
    int (*setInterface)(ftdi_context *ftdi, ftdi_interface iface);
    void (*setDetachMode)(ftdi_context *ftdi, ftdi_module_detach_mode mode);
    // Writes the context's USB read and write timeout fields (milliseconds).
    void (*setTimeouts)(ftdi_context *ftdi, int readMs, int writeMs);
    int (*openDesc)(ftdi_context *ftdi, int vendor, int product, const char *description,
                    const char *serial);
    int (*close)(ftdi_context *ftdi);
    int (*reset)(ftdi_context *ftdi);
    int (*tcioflush)(ftdi_context *ftdi);
    int (*setBaudrate)(ftdi_context *ftdi, int baud);
    int (*setLineProperty)(ftdi_context *ftdi, ftdi_bits_type bits, ftdi_stopbits_type stop,
                           ftdi_parity_type parity);
    int (*setLatencyTimer)(ftdi_context *ftdi, unsigned char ms);
    int (*writeData)(ftdi_context *ftdi, const unsigned char *buf, int size);
    int (*readData)(ftdi_context *ftdi, unsigned char *buf, int size);
    int (*pollModemStatus)(ftdi_context *ftdi, unsigned short *status);
};

// The real libftdi1.
const FtdiSeam *ftdiusb_libftdiSeam();
