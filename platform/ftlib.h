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

FT_STATUS FT_GetLibraryVersion(FT_DWORD *version);
FT_STATUS FT_CreateDeviceInfoList(FT_DWORD *count);
FT_STATUS FT_GetDeviceInfoDetail(FT_DWORD index, FT_DWORD *flags, FT_DWORD *type, FT_DWORD *id,
                                 FT_DWORD *locId, char *serial, char *description,
                                 FT_HANDLE *handle);
// With FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER: arg1 is a null-terminated array of buffers of
// 64 bytes that receive the serial numbers, arg2 points at an int32 count.
FT_STATUS FT_ListDevices(void *arg1, void *arg2, uint32_t flags);
FT_STATUS FT_OpenEx(const void *arg, uint32_t flags, FT_HANDLE *handle);
FT_STATUS FT_ResetDevice(FT_HANDLE handle);
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, FT_DWORD readMs, FT_DWORD writeMs);
FT_STATUS FT_SetBaudRate(FT_HANDLE handle, FT_DWORD baud);
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stopBits,
                                    uint8_t parity);
FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t ms);
FT_STATUS FT_Write(FT_HANDLE handle, const void *bytes, FT_DWORD count, FT_DWORD *written);
FT_STATUS FT_GetStatus(FT_HANDLE handle, FT_DWORD *rxQueue, FT_DWORD *txQueue, FT_DWORD *events);
FT_STATUS FT_Read(FT_HANDLE handle, void *bytes, FT_DWORD count, FT_DWORD *read);
FT_STATUS FT_Close(FT_HANDLE handle);
