// Forwards the cable library calls to the chosen backend.
#include <cstring>

#include "platform/cable_backend.h"
#include "platform/capture.h"
#include "platform/counter.h"
#include "platform/line_settings.h"

namespace {
// Looked up on every call, so each entry point uses whatever platform_cableBackend returns at that
// moment.
const CableBackend *backend()
{
    return platform_cableBackend();
}
} // namespace

FT_STATUS FT_GetLibraryVersion(FT_DWORD *version)
{
    return backend()->libraryVersion(version);
}

FT_STATUS FT_CreateDeviceInfoList(FT_DWORD *count)
{
    return backend()->list(count);
}

FT_STATUS FT_GetDeviceInfoDetail(FT_DWORD index, FT_DWORD *flags, FT_DWORD *type, FT_DWORD *id,
                                 FT_DWORD *locId, char *serial, char *description,
                                 FT_HANDLE *handle)
{
    // Zeroed first, so fields a backend leaves unset read as 0. Every out pointer is optional.
    CableInfo info{};
    FT_STATUS st = backend()->info(index, &info);
    if (st != FT_OK)
        return st;
    if (flags) *flags = info.flags;
    if (type) *type = info.type;
    if (id) *id = info.id;
    if (locId) *locId = info.locId;
    if (serial) {
        // Copies the full fixed size, so a caller's buffer must hold FT_SERIAL_SIZE bytes; the
        // last byte is forced to 0.
        memcpy(serial, info.serial, FT_SERIAL_SIZE);
        serial[FT_SERIAL_SIZE - 1] = 0;
    }
    if (description) {
        memcpy(description, info.description, FT_DESCRIPTION_SIZE);
        description[FT_DESCRIPTION_SIZE - 1] = 0;
    }
    // The listing never hands out an open handle, so a non-null pointer always receives null.
    if (handle) *handle = nullptr;
    return FT_OK;
}

FT_STATUS FT_ListDevices(void *arg1, void *arg2, uint32_t flags)
{
    // Only one form is handled: list every serial number, with arg1 an array of buffers ending in
    // a null slot and arg2 receiving the count.
    if (!(flags & FT_LIST_ALL) || !(flags & FT_OPEN_BY_SERIAL_NUMBER) || !arg1 || !arg2)
        return FT_INVALID_PARAMETER;
    FT_DWORD count = 0;
    FT_STATUS st = backend()->list(&count);
    if (st != FT_OK)
        return st;
    char **slots = static_cast<char **>(arg1);
    int32_t listed = 0;
    // The first null slot ends the copy, and a cable whose info fails takes no slot, so `listed`
    // can be smaller than count.
    for (FT_DWORD i = 0; i < count && slots[listed]; i++) {
        CableInfo info{};
        if (backend()->info(i, &info) != FT_OK)
            continue;
        // The slots are 64 bytes, as long as a serial number is kept.
        memcpy(slots[listed], info.serial, FT_SERIAL_SIZE);
        slots[listed][FT_SERIAL_SIZE - 1] = 0;
        listed++;
    }
    *static_cast<int32_t *>(arg2) = listed;
    return FT_OK;
}

FT_STATUS FT_OpenEx(const void *arg, uint32_t flags, FT_HANDLE *handle)
{
    if (flags != FT_OPEN_BY_SERIAL_NUMBER || !arg || !handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    const char *serial = static_cast<const char *>(arg);
    // Comes before the empty-serial test, so that refused case also passes null to
    // platform_cableSetRefusal.
    platform_cableSetRefusal(nullptr);
    if (!serial[0])
        return FT_DEVICE_NOT_FOUND;
    FT_STATUS st = backend()->open(serial, handle);
    // Only a successful open starts a capture session, so a failed open leaves no record.
    if (st == FT_OK)
        capture_cableOpened(serial);
    return st;
}

// Expands to a return statement, so it must be the last statement of the function that uses it.
#define FORWARD(call, ...)                        \
    if (!handle)                                  \
        return FT_INVALID_HANDLE;                 \
    return backend()->call(handle, __VA_ARGS__)

FT_STATUS FT_ResetDevice(FT_HANDLE handle)
{
    if (!handle)
        return FT_INVALID_HANDLE;
    return backend()->reset(handle);
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, FT_DWORD readMs, FT_DWORD writeMs)
{
    FORWARD(setTimeouts, readMs, writeMs);
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, FT_DWORD baud)
{
    if (!handle)
        return FT_INVALID_HANDLE;
    return backend()->setBaudRate(handle, baud);
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stopBits,
                                    uint8_t parity)
{
    FORWARD(setDataCharacteristics, bits, stopBits, parity);
}

FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t ms)
{
    FORWARD(setLatencyTimer, ms);
}

FT_STATUS FT_Write(FT_HANDLE handle, const void *bytes, FT_DWORD count, FT_DWORD *written)
{
    if (!handle)
        return FT_INVALID_HANDLE;
    FT_DWORD done = 0;
    FT_STATUS st = backend()->write(handle, bytes, count, &done);
    // Clamping to count keeps the capture from reading past the caller's buffer when a backend
    // reports more; bytes written are captured even when the status is a failure.
    if (done > count)
        done = count;
    capture_sent(static_cast<const uint8_t *>(bytes), done);
    if (written)
        *written = done;
    return st;
}

FT_STATUS FT_GetStatus(FT_HANDLE handle, FT_DWORD *rxQueue, FT_DWORD *txQueue, FT_DWORD *events)
{
    FORWARD(status, rxQueue, txQueue, events);
}

FT_STATUS FT_Read(FT_HANDLE handle, void *bytes, FT_DWORD count, FT_DWORD *read)
{
    if (!handle)
        return FT_INVALID_HANDLE;
    FT_DWORD got = 0;
    FT_STATUS st = backend()->read(handle, bytes, count, &got);
    // Same clamp as FT_Write: a backend claiming more than count bytes never makes the capture
    // read beyond `bytes`.
    if (got > count)
        got = count;
    capture_received(static_cast<const uint8_t *>(bytes), got);
    if (read)
        *read = got;
    return st;
}

FT_STATUS FT_SetBreak(FT_HANDLE handle, bool on)
{
    if (!handle)
        return FT_INVALID_HANDLE;
    const CableBackend *b = backend();
    // A backend without setBreak gets cable_emulatedBreak. Only a successfully raised break is
    // captured; lowering it records nothing.
    FT_STATUS st = b->setBreak ? b->setBreak(handle, on) : cable_emulatedBreak(b, handle, on);
    if (on && st == FT_OK)
        capture_break();
    return st;
}

FT_STATUS FT_SendBreak(FT_HANDLE handle)
{
    // The result is that of raising the break; the status of lowering it is ignored. Under the
    // virtual clock the hold returns at once and moves the clock by LINE_BREAK_HOLD_US.
    FT_STATUS st = FT_SetBreak(handle, true);
    platform_busyWaitUs(LINE_BREAK_HOLD_US);
    FT_SetBreak(handle, false);
    return st;
}

FT_STATUS FT_Close(FT_HANDLE handle)
{
    if (!handle)
        return FT_INVALID_HANDLE;
    FT_STATUS st = backend()->close(handle);
    // The capture records the close whatever the backend returns.
    capture_cableClosed();
    return st;
}
