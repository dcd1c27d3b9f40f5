// The real libftdi1 and libusb behind the ftdi backend's seam.
#include "platform/ftdi_seam.h"

#include <libusb.h>
#include <new>
#include <sys/time.h>
#include <unistd.h>

// The seam's read is a libusb transfer; the callback and its user ride along with it.
struct FtdiRead {
    // Filled by readAlloc; transferDone finds this struct again through the transfer's user_data.
    libusb_transfer *transfer;
    FtdiReadCallback done;
    void *user;
};

namespace {

// Returns -1 and leaves `out` untouched when the descriptor can't be read; bus and address come
// from the device itself, not the descriptor.
int usbIds(libusb_device *dev, FtdiUsbIds *out)
{
    libusb_device_descriptor desc;
    if (libusb_get_device_descriptor(dev, &desc) != 0)
        return -1;
    out->vendor = desc.idVendor;
    out->product = desc.idProduct;
    out->bus = libusb_get_bus_number(dev);
    out->address = libusb_get_device_address(dev);
    return 0;
}

// Only stores the mode; libftdi reads it from the context when it opens the device.
void setDetachMode(ftdi_context *ftdi, ftdi_module_detach_mode mode)
{
    ftdi->module_detach_mode = mode;
}

void setTimeouts(ftdi_context *ftdi, int readMs, int writeMs)
{
    ftdi->usb_read_timeout = readMs;
    ftdi->usb_write_timeout = writeMs;
}

// Every other libusb status, such as a stall, overflow or error, becomes FTDI_READ_FAILED.
FtdiReadEnd endOf(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return FTDI_READ_DONE;
    case LIBUSB_TRANSFER_CANCELLED: return FTDI_READ_CANCELLED;
    case LIBUSB_TRANSFER_NO_DEVICE: return FTDI_READ_GONE;
    default: return FTDI_READ_FAILED;
    }
}

// Runs inside libusb's event handling, during handleEvents; `buffer` is the caller's buf given to
// readAlloc, with actual_length bytes filled.
void LIBUSB_CALL transferDone(libusb_transfer *transfer)
{
    FtdiRead *read = static_cast<FtdiRead *>(transfer->user_data);
    read->done(read->user, endOf(transfer->status), transfer->buffer, transfer->actual_length);
}

FtdiRead *readAlloc(ftdi_context *ftdi, unsigned char *buf, int size, FtdiReadCallback done,
                    void *user)
{
    // Without an open device handle the transfer has nothing to address, so this fails before
    // anything is allocated.
    if (!ftdi->usb_dev)
        return nullptr;
    // nothrow new turns out-of-memory into the null the seam promises; zero isochronous packets
    // suits a bulk transfer.
    FtdiRead *read = new (std::nothrow) FtdiRead{libusb_alloc_transfer(0), done, user};
    if (!read)
        return nullptr;
    // The wrapper is freed alone here, since no transfer exists to free with it.
    if (!read->transfer) {
        delete read;
        return nullptr;
    }
    // No timeout: a read waits for the chip as long as the cable is open. libftdi names the
    // endpoint it reads from out_ep.
    libusb_fill_bulk_transfer(read->transfer, ftdi->usb_dev, static_cast<unsigned char>(ftdi->out_ep),
                              buf, size, transferDone, read, 0);
    return read;
}

int readSubmit(FtdiRead *read)
{
    return libusb_submit_transfer(read->transfer);
}

int readCancel(FtdiRead *read)
{
    return libusb_cancel_transfer(read->transfer);
}

void readFree(FtdiRead *read)
{
    libusb_free_transfer(read->transfer);
    delete read;
}

int handleEvents(ftdi_context *ftdi, int timeoutUs)
{
    // Splits microseconds into a timeval: 2500000 becomes {2, 500000}, and 0 makes the call return
    // without blocking.
    timeval tv = {timeoutUs / 1000000, timeoutUs % 1000000};
    return libusb_handle_events_timeout_completed(ftdi->usb_ctx, &tv, nullptr);
}

// udev's control socket exists while its daemon runs; libusb then hears of every hotplug.
bool listFollowsHotplug()
{
    // Both must hold: libusb built with hotplug support, and the udev daemon's control socket
    // present.
    return libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) && access("/run/udev/control", F_OK) == 0;
}

FtdiSeam makeSeam()
{
    FtdiSeam s{};
    s.libraryVersion = ftdi_get_library_version;
    s.newContext = ftdi_new;
    s.freeContext = ftdi_free;
    s.findAll = ftdi_usb_find_all;
    s.listFree = ftdi_list_free;
    s.usbIds = usbIds;
    s.getStrings = ftdi_usb_get_strings2;
    s.setInterface = ftdi_set_interface;
    s.setDetachMode = setDetachMode;
    s.setTimeouts = setTimeouts;
    s.openDesc = ftdi_usb_open_desc;
    s.close = ftdi_usb_close;
    s.reset = ftdi_usb_reset;
    s.tcioflush = ftdi_tcioflush;
    s.setBaudrate = ftdi_set_baudrate;
    s.setLineProperty = ftdi_set_line_property;
    s.setLatencyTimer = ftdi_set_latency_timer;
    s.writeData = ftdi_write_data;
    s.pollModemStatus = ftdi_poll_modem_status;
    s.readAlloc = readAlloc;
    s.readSubmit = readSubmit;
    s.readCancel = readCancel;
    s.readFree = readFree;
    s.handleEvents = handleEvents;
    s.listFollowsHotplug = listFollowsHotplug;
    return s;
}

// Built once at static initialization; every caller of ftdiusb_libftdiSeam shares this one table.
const FtdiSeam seam = makeSeam();

} // namespace

const FtdiSeam *ftdiusb_libftdiSeam()
{
    return &seam;
}
