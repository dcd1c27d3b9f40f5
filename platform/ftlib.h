// Our own small cable library: the calls the cable link makes on an FTDI-style USB
// serial cable, with the arguments and results it relies on. Every call returns
// FT_OK (0) on success. The calls are forwarded to the backend chosen at start-up.
#pragma once
#include <cstdint>

typedef void *FT_HANDLE;
typedef uint32_t FT_STATUS;
typedef uint32_t FT_DWORD;

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INVALID_PARAMETER = 6,
    FT_OTHER_ERROR = 18,
};

// FT_ListDevices flags as the cable link passes them.
enum : uint32_t {
    FT_LIST_NUMBER_ONLY = 0x80000000u,
    FT_LIST_BY_INDEX = 0x40000000u,
    FT_LIST_ALL = 0x20000000u,
    FT_OPEN_BY_SERIAL_NUMBER = 1u,
};

// Sizes of the two strings of FT_GetDeviceInfoDetail.
// A serial number is kept whole, as long as a list slot: a chip serial of 16 characters or
// more must still be found again when the cable is opened by it.
enum { FT_SERIAL_SIZE = 64, FT_DESCRIPTION_SIZE = 64 };

// The backend's library version in `version`; the backend's error otherwise.
FT_STATUS FT_GetLibraryVersion(FT_DWORD *version);
// The number of cables present in `count`; the backend's error when it cannot list.
FT_STATUS FT_CreateDeviceInfoList(FT_DWORD *count);
// Details of cable `index` of the current list (any out pointer may be null; the strings
// are cut to their sizes, `handle` always null); the backend's error, outputs untouched,
// when there is no such cable.
FT_STATUS FT_GetDeviceInfoDetail(FT_DWORD index, FT_DWORD *flags, FT_DWORD *type, FT_DWORD *id,
                                 FT_DWORD *locId, char *serial, char *description,
                                 FT_HANDLE *handle);
// With FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER: arg1 is a null-terminated array of buffers of
// 64 bytes that receive the serial numbers, arg2 points at an int32 count. Cables that
// cannot be described are left out. FT_INVALID_PARAMETER for other flags or null
// arguments; the backend's error when it cannot list (nothing written then).
FT_STATUS FT_ListDevices(void *arg1, void *arg2, uint32_t flags);
// Opens the cable whose serial number `arg` names (flags FT_OPEN_BY_SERIAL_NUMBER only)
// into `handle`. FT_INVALID_PARAMETER for other flags or null arguments,
// FT_DEVICE_NOT_FOUND for an empty serial number, else the backend's result; `handle` is
// null on every failure, and the backend may leave its reason (platform_cableRefusal).
FT_STATUS FT_OpenEx(const void *arg, uint32_t flags, FT_HANDLE *handle);

// The calls on an open cable return FT_INVALID_HANDLE for a null handle and otherwise the
// backend's result; none of them closes the cable on failure.

// Clears the cable's queues.
FT_STATUS FT_ResetDevice(FT_HANDLE handle);
// Read and write timeouts in milliseconds.
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, FT_DWORD readMs, FT_DWORD writeMs);
// Line speed in baud; a capture records it only when it was taken.
FT_STATUS FT_SetBaudRate(FT_HANDLE handle, FT_DWORD baud);
// Data bits, stop bits (2 means two) and parity (0 none).
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stopBits,
                                    uint8_t parity);
// The cable's receive latency in milliseconds.
FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t ms);
// Writes `count` bytes; `written` (may be null) gets the bytes taken, never more than
// `count`, also on failure.
FT_STATUS FT_Write(FT_HANDLE handle, const void *bytes, FT_DWORD count, FT_DWORD *written);
// Bytes waiting to be read, bytes not yet sent and the event flags.
FT_STATUS FT_GetStatus(FT_HANDLE handle, FT_DWORD *rxQueue, FT_DWORD *txQueue, FT_DWORD *events);
// Reads up to `count` bytes; `read` (may be null)
// gets the bytes read, never more than `count`, also on failure.
FT_STATUS FT_Read(FT_HANDLE handle, void *bytes, FT_DWORD count, FT_DWORD *read);
// The break in front of a frame: on, the line is held low; off, it is back at the line's
// speed. The backend's own break operation, or the 9600-baud emulation when it has none;
// a capture records the break when it is switched on.
FT_STATUS FT_SetBreak(FT_HANDLE handle, bool on);
// The break the cable link sends before each frame: on, held LINE_BREAK_HOLD_US, off. The
// result of switching it on (off is tried whatever it was).
FT_STATUS FT_SendBreak(FT_HANDLE handle);
// Closes the cable; a capture records the close whatever the result.
FT_STATUS FT_Close(FT_HANDLE handle);
