// The default break operation of the cable backends.
#include "platform/cable_backend.h"
#include "platform/line_settings.h"

FT_STATUS cable_emulatedBreak(const CableBackend *backend, FT_HANDLE handle, bool on)
{
    if (!on)
        return backend->setBaudRate(handle, LINE_BAUD);
    // The zero byte goes out even when the switch failed, as it always has: the line then
    // sees a zero at its own speed rather than nothing.
    const FT_STATUS baud = backend->setBaudRate(handle, LINE_BREAK_BAUD);
    const uint8_t zero = 0;
    FT_DWORD written = 0;
    const FT_STATUS write = backend->write(handle, &zero, 1, &written);
    return baud != FT_OK ? baud : write;
}
