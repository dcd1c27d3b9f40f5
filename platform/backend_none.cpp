/*
 * A cable backend with nothing behind it: listing finds no cable, info and open report not found,
 * and every call on a handle reports an invalid handle.
 */
#include "platform/backend_none.h"

namespace {
FT_STATUS version(FT_DWORD *v) { *v = 0; return FT_OK; }
FT_STATUS list(FT_DWORD *count) { *count = 0; return FT_OK; }
FT_STATUS info(FT_DWORD, CableInfo *) { return FT_DEVICE_NOT_FOUND; }
FT_STATUS open(const char *, FT_HANDLE *) { return FT_DEVICE_NOT_FOUND; }
// Serves as both reset and close, which take only the handle.
FT_STATUS onHandle(FT_HANDLE) { return FT_INVALID_HANDLE; }
FT_STATUS timeouts(FT_HANDLE, FT_DWORD, FT_DWORD) { return FT_INVALID_HANDLE; }
FT_STATUS baud(FT_HANDLE, FT_DWORD) { return FT_INVALID_HANDLE; }
FT_STATUS chars(FT_HANDLE, uint8_t, uint8_t, uint8_t) { return FT_INVALID_HANDLE; }
FT_STATUS latency(FT_HANDLE, uint8_t) { return FT_INVALID_HANDLE; }
FT_STATUS write(FT_HANDLE, const void *, FT_DWORD, FT_DWORD *) { return FT_INVALID_HANDLE; }
FT_STATUS status(FT_HANDLE, FT_DWORD *, FT_DWORD *, FT_DWORD *) { return FT_INVALID_HANDLE; }
FT_STATUS read(FT_HANDLE, void *, FT_DWORD, FT_DWORD *) { return FT_INVALID_HANDLE; }
} // namespace

const CableBackend *platform_noCableBackend(const char *name)
{
    // Every call rewrites this one static record, so all returned pointers share it and carry the
    // name given by the latest call.
    static CableBackend b;
    b = CableBackend{
        .name = name,
        .libraryVersion = version,
        .list = list,
        .info = info,
        .open = open,
        .reset = onHandle,
        .setTimeouts = timeouts,
        .setBaudRate = baud,
        .setDataCharacteristics = chars,
        .setLatencyTimer = latency,
        .write = write,
        .status = status,
        .read = read,
        .close = onHandle,
    };
    return &b;
}
