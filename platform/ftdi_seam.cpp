// The real libftdi1 behind the ftdi backend's seam.
#include "platform/ftdi_seam.h"

#include <libusb.h>

namespace {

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

void setDetachMode(ftdi_context *ftdi, ftdi_module_detach_mode mode)
{
    ftdi->module_detach_mode = mode;
}

void setTimeouts(ftdi_context *ftdi, int readMs, int writeMs)
{
    ftdi->usb_read_timeout = readMs;
    ftdi->usb_write_timeout = writeMs;
}

const FtdiSeam seam = {
    ftdi_get_library_version,
    ftdi_new,
    ftdi_free,
    ftdi_usb_find_all,
    ftdi_list_free,
    usbIds,
    ftdi_usb_get_strings2,
    ftdi_set_interface,
    setDetachMode,
    setTimeouts,
    ftdi_usb_open_desc,
    ftdi_usb_close,
    ftdi_usb_reset,
    ftdi_tcioflush,
    ftdi_set_baudrate,
    ftdi_set_line_property,
    ftdi_set_latency_timer,
    ftdi_write_data,
    ftdi_read_data,
    ftdi_poll_modem_status,
};

} // namespace

const FtdiSeam *ftdiusb_libftdiSeam()
{
    return &seam;
}
