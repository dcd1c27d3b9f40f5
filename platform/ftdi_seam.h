// The libftdi1 and libusb calls the ftdi cable backend makes, as a table of function
// pointers, so a fake can stand in for the library (and for the USB bus) in tests.
// Unless a member says otherwise, an int result is libftdi's: 0 (or a count) on success,
// negative on failure, with the context's error_str saying why.
#pragma once
#include <ftdi.h>

// What the backend needs to know about a USB device of a listing.
struct FtdiUsbIds {
    int vendor, product;
    int bus, address;
};

// One asynchronous read on the chip's bulk IN endpoint (the real seam's is a libusb
// transfer). It stays allocated from the cable's open to its close.
struct FtdiRead;

// How a read ended, as its completion reports it.
enum FtdiReadEnd {
    FTDI_READ_DONE = 0,      // bytes arrived (status bytes included, one pair per USB packet)
    FTDI_READ_CANCELLED = 1, // cancelled by the backend
    FTDI_READ_GONE = 2,      // the device has left the bus
    FTDI_READ_FAILED = 3,    // stall, overflow or another transfer error; may be retried
};

// Called from handleEvents (or from inside another call on the same context) when a read
// ends: `bytes` holds `length` bytes as the chip sent them.
typedef void (*FtdiReadCallback)(void *user, FtdiReadEnd end, const unsigned char *bytes,
                                 int length);

struct FtdiSeam {
    ftdi_version_info (*libraryVersion)();
    // A new context with its own libusb context (which scans the bus); null on failure.
    ftdi_context *(*newContext)();
    void (*freeContext)(ftdi_context *ftdi);
    // Count of devices found (the list to be freed with listFree), negative on failure.
    int (*findAll)(ftdi_context *ftdi, ftdi_device_list **list, int vendor, int product);
    void (*listFree)(ftdi_device_list **list);
    // Vendor and product ids, bus and address of a listed device; 0 on success.
    int (*usbIds)(libusb_device *dev, FtdiUsbIds *out);
    // Reads the string descriptors over the bus: 0; -4 the device can't be opened (no
    // permission); -8 or -9 its description or serial string can't be read.
    int (*getStrings)(ftdi_context *ftdi, libusb_device *dev, char *manufacturer, int mnfLen,
                      char *description, int descLen, char *serial, int serialLen);
    int (*setInterface)(ftdi_context *ftdi, ftdi_interface iface);
    void (*setDetachMode)(ftdi_context *ftdi, ftdi_module_detach_mode mode);
    // Writes the context's USB read and write timeout fields (milliseconds).
    void (*setTimeouts)(ftdi_context *ftdi, int readMs, int writeMs);
    // 0 on success; -3 no such device; others: see error_str.
    int (*openDesc)(ftdi_context *ftdi, int vendor, int product, const char *description,
                    const char *serial);
    int (*close)(ftdi_context *ftdi);
    int (*reset)(ftdi_context *ftdi);
    int (*tcioflush)(ftdi_context *ftdi);
    int (*setBaudrate)(ftdi_context *ftdi, int baud);
    int (*setLineProperty)(ftdi_context *ftdi, ftdi_bits_type bits, ftdi_stopbits_type stop,
                           ftdi_parity_type parity);
    int (*setLatencyTimer)(ftdi_context *ftdi, unsigned char ms);
    // Count written, or a negative libftdi/libusb error.
    int (*writeData)(ftdi_context *ftdi, const unsigned char *buf, int size);
    int (*pollModemStatus)(ftdi_context *ftdi, unsigned short *status);

    // Asynchronous reads. readAlloc: null when out of memory. readSubmit: 0, or a negative
    // libusb error (LIBUSB_ERROR_NO_DEVICE when the device is gone); the read then stays
    // idle. readCancel: 0, or a negative libusb error when the read was not pending; a
    // cancelled read still ends through the callback. readFree only on a read not pending.
    FtdiRead *(*readAlloc)(ftdi_context *ftdi, unsigned char *buf, int size,
                           FtdiReadCallback done, void *user);
    int (*readSubmit)(FtdiRead *read);
    int (*readCancel)(FtdiRead *read);
    void (*readFree)(FtdiRead *read);
    // Runs the callbacks of the reads that have ended, waiting at most `timeoutUs` for one
    // (0: never blocks). 0, or a negative libusb error.
    int (*handleEvents)(ftdi_context *ftdi, int timeoutUs);
    // True when the system's device manager tells libusb of every plug and unplug, so a
    // context's device list follows the bus; false (no udev daemon: a container, a minimal
    // system) when only a new context sees the bus as it is now.
    bool (*listFollowsHotplug)();
};

// The real libftdi1 and libusb.
const FtdiSeam *ftdiusb_libftdiSeam();
