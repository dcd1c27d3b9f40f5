/*
 * Keeps the one open cable in file-scope state (handle, last status, serial listing, opened serial
 * and description, pulled serial) and wraps the cable library's calls around it. readDevices fills
 * the serial listing that openDevice, ftdi_listedSerial and ftdi_listedIndex read, and openDevice
 * configures the line after opening by serial number. sendData puts a break before each write and
 * polls until the transmit queue is empty; receiveData passes queued bytes to packet_receive in
 * fixed chunks. A cable that vanishes is closed through closePulled, which keeps its serial in
 * pulledSerial so reopenCable in the reader can wait for that same cable.
 */
#include "cable/ftdi.h"

#include <cstdio>
#include <cstring>
#include <glib.h>
#include <glib/gprintf.h>

#include "platform/timer.h"
#include "link/packet_parser.h"
#include "link/packet_structures.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "platform/ftlib.h"
#include "platform/line_settings.h"
#include "platform/safe_text.h"

namespace {

// MAX_CABLES bounds the listing slots; SLOT_SIZE is the byte size of each slot and of the opened
// serial and description copies.
enum { MAX_CABLES = 50, SLOT_SIZE = 64 };
// receiveData reads at most this many bytes per FT_Read: a queue of 1300 bytes is read as 512, 512
// and 276.
constexpr FT_DWORD RX_CHUNK = 512;

// Null means no cable is open; sendData, ftdi_isOpen and chceckOpenedDevice test it.
FT_HANDLE ftHandle = nullptr;
// Holds the status of the last call that stores it; openDevice reads it right after readDevices.
FT_STATUS ftStatus = FT_OK;
int32_t iNumDevs = 0;
char cBufLD[MAX_CABLES][SLOT_SIZE];
// One pointer per slot of cBufLD plus a terminating null; FT_ListDevices is handed this array and
// writes the serials into the slots.
char *pcBufLD[MAX_CABLES + 1];
// Set by openDevice when the device details can be read, cleared by closeDevice and ftdi_reset;
// checkSerialHandle looks for this serial in the library's list.
char openedSerial[SLOT_SIZE];
char openedDescription[SLOT_SIZE];
// The serial number of the cable that was pulled while open: only that one is re-opened.
char pulledSerial[SLOT_SIZE];
// Room for a serial number and a description each made safe to show.
char devSerialText[2 * safetext_size(FT_DESCRIPTION_SIZE) + 32];

// Covers a whole 274-byte frame at 250 kbaud (about 12 ms) many times over.
const int64_t DRAIN_LIMIT_NS = 200000000;

} // namespace

uint32_t printLibVersion()
{
    FT_DWORD version = 0;
    // The status is kept in ftStatus as well.
    ftStatus = FT_GetLibraryVersion(&version);
    if (ftStatus != FT_OK)
        return 0;
    g_printf("Library version = 0x%x\n", version);
    return version;
}

void printDeviceList()
{
    g_printf("Device list:\n");
    FT_DWORD count = 0;
    if (FT_CreateDeviceInfoList(&count) != FT_OK) {
        g_printf("Reading error\n");
        return;
    }
    g_printf("Number of devices is %ld\n", static_cast<long>(count));
    for (FT_DWORD i = 0; i < count; i++) {
        FT_DWORD flags = 0, type = 0, id = 0, locId = 0;
        char serial[FT_SERIAL_SIZE] = {0};
        char description[FT_DESCRIPTION_SIZE] = {0};
        FT_HANDLE handle = nullptr;
        if (FT_GetDeviceInfoDetail(i, &flags, &type, &id, &locId, serial, description, &handle) !=
            FT_OK)
            continue;
        g_printf("Dev %d:\n", static_cast<int>(i));
        g_printf(" Flags=0x%lx\n", static_cast<unsigned long>(flags));
        g_printf(" Type=0x%lx\n", static_cast<unsigned long>(type));
        g_printf(" ID=0x%lx\n", static_cast<unsigned long>(id));
        g_printf(" LocId=0x%lx\n", static_cast<unsigned long>(locId));
        char safe[safetext_size(FT_DESCRIPTION_SIZE)];
        g_printf(" SerialNumber=%s\n", safetext_str(safe, sizeof safe, serial));
        g_printf(" Description=%s\n", safetext_str(safe, sizeof safe, description));
        g_printf(" ftHandle=%p\n", handle);
    }
}

int readDevices()
{
    // Every slot is cleared and the pointer array rebuilt before each listing, so a shorter list
    // leaves no serials from a longer earlier one; the info list is refreshed first, its result
    // ignored.
    memset(cBufLD, 0, sizeof cBufLD);
    for (int i = 0; i < MAX_CABLES; i++)
        pcBufLD[i] = cBufLD[i];
    pcBufLD[MAX_CABLES] = nullptr;
    FT_DWORD count = 0;
    FT_CreateDeviceInfoList(&count);
    ftStatus = FT_ListDevices(pcBufLD, &iNumDevs, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER);
    if (ftStatus != FT_OK) {
        // A failed listing counts as zero cables, so ftdi_listedSerial and ftdi_listedIndex then
        // see none.
        iNumDevs = 0;
        return 0;
    }
    return iNumDevs;
}

int openDevice(int index)
{
    if (index < 0)
        return -1;
    // Negative indices are refused and anything above 50 becomes 50; the open is then refused when
    // the listing fails or holds fewer cables than the index.
    if (index > MAX_CABLES)
        index = MAX_CABLES;
    int count = readDevices();
    if (ftStatus != FT_OK || count < index)
        return -1;
    // Slot 50 does not exist; it stands for an empty serial number.
    const char *serial = index < MAX_CABLES ? cBufLD[index] : "";
    ftStatus = FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &ftHandle);
    if (ftStatus != FT_OK) {
        ftHandle = nullptr;
        g_printf("Error FT_OpenEx(%d), device %d\n", static_cast<int>(ftStatus), index);
        // The hint about conflicting kernel modules is printed only when the backend reports no
        // kernel driver.
        if (!platform_cableBackend()->kernelDriver) {
            g_printf("Use lsmod to check if ftdi_sio (and usbserial) are present.\n");
            g_printf("If so, unload them using rmmod, as they conflict with ftd2xx.\n");
        }
        return -1;
    }
    FT_DWORD flags, type, id, locId;
    char sn[FT_SERIAL_SIZE] = {0};
    char desc[FT_DESCRIPTION_SIZE] = {0};
    FT_HANDLE dummy;
    // On failure the opened serial and description are left as they were.
    if (FT_GetDeviceInfoDetail(index, &flags, &type, &id, &locId, sn, desc, &dummy) == FT_OK) {
        snprintf(openedDescription, sizeof openedDescription, "%s", desc);
        snprintf(openedSerial, sizeof openedSerial, "%s", sn);
    }
    char safeSerial[safetext_size(SLOT_SIZE)], safeDescription[safetext_size(SLOT_SIZE)];
    // A successful open clears pulledSerial, so the reader stops waiting for a pulled cable.
    pulledSerial[0] = 0;
    g_printf("Opened device %s %s\n", safetext_str(safeSerial, sizeof safeSerial, openedSerial),
             safetext_str(safeDescription, sizeof safeDescription, openedDescription));
    // After a reset the line gets 1 ms read and write timeouts, the baud rate and frame format
    // from line_settings and a 2 ms latency timer.
    FT_ResetDevice(ftHandle);
    FT_SetTimeouts(ftHandle, 1, 1);
    FT_SetBaudRate(ftHandle, LINE_BAUD);
    FT_SetDataCharacteristics(ftHandle, LINE_DATA_BITS, LINE_STOP_BITS, LINE_PARITY);
    FT_SetLatencyTimer(ftHandle, 2);
    return index;
}

void closeDevice()
{
    char safe[safetext_size(SLOT_SIZE)];
    g_printf("Close device %s\n", safetext_str(safe, sizeof safe, openedSerial));
    // The reset comes before the close; all three remembered serials are cleared afterwards,
    // including pulledSerial.
    FT_ResetDevice(ftHandle);
    FT_Close(ftHandle);
    openedSerial[0] = 0;
    openedDescription[0] = 0;
    pulledSerial[0] = 0;
    ftHandle = nullptr;
}

namespace {

// Closes a cable that has gone from the bus and remembers which one it was.
void closePulled()
{
    char serial[SLOT_SIZE];
    // The serial is copied before closeDevice clears openedSerial and written back into
    // pulledSerial only after closeDevice has cleared it; in any other order it would be lost.
    g_strlcpy(serial, openedSerial, sizeof serial);
    closeDevice();
    g_strlcpy(pulledSerial, serial, sizeof pulledSerial);
}

} // namespace

int cable_openAtStart()
{
    const int count = readDevices();
    // -2 tells several attached cables apart from a failed open, which openDevice reports as -1.
    if (count > 1) {
        g_printf("%d cables are attached: none is opened by itself; choose one with DISCOVERY.\n",
                 count);
        return -2;
    }
    return openDevice(0);
}

void sendBreak()
{
    ftStatus = FT_SendBreak(ftHandle);
}

int sendData(const uint8_t *buffer, int length)
{
    if (!ftHandle || length < 0)
        return -1;
    // Order: break, write, a wait proportional to the length, then status polls until the transmit
    // queue is empty.
    sendBreak();
    FT_DWORD written = 0;
    FT_STATUS writeStatus = FT_Write(ftHandle, buffer, static_cast<FT_DWORD>(length), &written);
    ftStatus = writeStatus;
    wait_us(LINE_WRITE_WAIT_US * length);
    FT_DWORD rx = 0, tx = 0xFFFFFFFFu, events = 0;
    // Bounded by the clock, not by the number of polls: on USB a status query itself
    // takes milliseconds.
    const int64_t drainStart = platform_nowNs();
    do {
        wait_us(LINE_BYTE_US);
        if (FT_GetStatus(ftHandle, &rx, &tx, &events) != FT_OK ||
            platform_nowNs() - drainStart > DRAIN_LIMIT_NS)
            return -1;
    } while (tx != 0);
    // The write status is checked only after the drain, so the line is idle before a failed write
    // is reported.
    if (writeStatus != FT_OK)
        return -1;
    return static_cast<int>(written);
}

int receiveData()
{
    FT_DWORD rx = 0xFFFFFFFFu, tx = 0, events = 0;
    // A failed status query is taken as the cable leaving the bus: it is closed and remembered as
    // pulled.
    if (FT_GetStatus(ftHandle, &rx, &tx, &events) != FT_OK) {
        g_printf("reader thread io error.\n");
        closePulled();
        return static_cast<int>(rx);
    }
    if (rx == 0)
        return 0;
    // Read what is queued in fixed chunks: no allocation sized by the wire.
    uint8_t chunk[RX_CHUNK];
    // The count is taken once; bytes arriving while this loop runs wait for a later call.
    FT_DWORD left = rx;
    while (left > 0) {
        FT_DWORD want = left < RX_CHUNK ? left : RX_CHUNK;
        FT_DWORD got = 0;
        ftStatus = FT_Read(ftHandle, chunk, want, &got);
        if (ftStatus != FT_OK)
            break;
        if (got > want)
            got = want;
        packet_receive(chunk, static_cast<int>(got));
        // A short read ends the loop; anything left is read on a later call.
        if (got < want)
            break;
        left -= got;
    }
    return static_cast<int>(rx);
}

int checkSerialHandle()
{
    FT_DWORD count = 0;
    // The library's list is rebuilt on each call, so a cable unplugged since the last check no
    // longer appears in it.
    if (FT_CreateDeviceInfoList(&count) != FT_OK)
        return -1;
    for (FT_DWORD i = 0; i < count; i++) {
        char sn[FT_SERIAL_SIZE] = {0};
        char desc[FT_DESCRIPTION_SIZE] = {0};
        FT_DWORD flags, type, id, locId;
        FT_HANDLE h;
        if (FT_GetDeviceInfoDetail(i, &flags, &type, &id, &locId, sn, desc, &h) != FT_OK)
            continue;
        if (strcmp(sn, openedSerial) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int chceckOpenedDevice()
{
    if (!ftHandle)
        return -1;
    int index = checkSerialHandle();
    // Both an unlisted serial and an unreadable list give -1, so either one closes the cable as
    // pulled.
    if (index == -1)
        closePulled();
    return index;
}

const char *getOpenedSerial()
{
    return openedSerial;
}

const char *getOpenedDesciption()
{
    return openedDescription;
}

const char *getDevSerial(int index)
{
    // Bounds come from the last readDevices count, the details from the library's info list; the
    // text is numbered from 1, so index 0 gives "1) ...".
    if (index < 0 || index >= iNumDevs)
        return nullptr;
    FT_DWORD flags, type, id, locId;
    char sn[FT_SERIAL_SIZE] = {0};
    char desc[FT_DESCRIPTION_SIZE] = {0};
    FT_HANDLE h;
    if (FT_GetDeviceInfoDetail(index, &flags, &type, &id, &locId, sn, desc, &h) != FT_OK)
        return nullptr;
    char safeSerial[safetext_size(FT_SERIAL_SIZE)], safeDescription[safetext_size(FT_DESCRIPTION_SIZE)];
    snprintf(devSerialText, sizeof devSerialText, "%d) %s - sn:%s", index + 1,
             safetext_str(safeDescription, sizeof safeDescription, desc),
             safetext_str(safeSerial, sizeof safeSerial, sn));
    return devSerialText;
}

int cable_sendPacket(uint8_t *packet)
{
    packet_fillCrc(packet);
    return sendData(packet, PACKET_HEADER_SIZE + packet_dsize(packet));
}

const char *ftdi_listedSerial(int index)
{
    // The MAX_CABLES cap keeps the index inside cBufLD even when the library reports more than 50
    // cables.
    if (index < 0 || index >= iNumDevs || index >= MAX_CABLES)
        return nullptr;
    return cBufLD[index];
}

int ftdi_listedIndex(const char *serial)
{
    // A null or empty serial returns -1 without comparing, so an empty pulledSerial never matches
    // a cleared slot.
    for (int i = 0; serial && serial[0] && i < iNumDevs && i < MAX_CABLES; i++)
        if (strcmp(cBufLD[i], serial) == 0)
            return i;
    return -1;
}

const char *ftdi_pulledSerial()
{
    return pulledSerial;
}

bool ftdi_isOpen()
{
    return ftHandle != nullptr;
}

void ftdi_reset()
{
    // The handle is dropped without FT_Close or any other library call.
    ftHandle = nullptr;
    ftStatus = FT_OK;
    iNumDevs = 0;
    openedSerial[0] = 0;
    openedDescription[0] = 0;
    pulledSerial[0] = 0;
}
