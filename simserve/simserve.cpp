#include "simserve/simserve.h"

#include <cstdio>
#include <cstring>
#include <glib.h>
#include <string>

#include "app/timer.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "sim/sim.h"

namespace {

enum : FT_DWORD { LINE_BAUD = 250000, BREAK_BAUD = 9600 };

// Waits until the sim cable has sent everything it holds, or gives up after the limit
// (the bytes then simply go out late). 0, or -1 when the cable failed.
int drain(SimserveBridge *b)
{
    const int64_t start = platform_nowNs();
    for (;;) {
        FT_DWORD rx = 0, tx = 0, events = 0;
        if (FT_GetStatus(b->cable, &rx, &tx, &events) != FT_OK)
            return -1;
        if (tx == 0 || platform_nowNs() - start > SIMSERVE_DRAIN_LIMIT_NS)
            return 0;
        wait_us(44);
    }
}

// The tool's break as the cable link sends it: one zero byte at 9600 baud, and back to
// the line's speed only once that byte has left (the devices need the line low that long).
// 0, or -1 when the cable failed.
int sendBreak(SimserveBridge *b)
{
    const uint8_t zero = 0;
    FT_DWORD written = 0;
    if (FT_SetBaudRate(b->cable, BREAK_BAUD) != FT_OK ||
        FT_Write(b->cable, &zero, 1, &written) != FT_OK)
        return -1;
    wait_us(1041);
    if (drain(b) != 0 || FT_SetBaudRate(b->cable, LINE_BAUD) != FT_OK)
        return -1;
    b->breaks++;
    return 0;
}

int writeRun(SimserveBridge *b, const uint8_t *bytes, int count)
{
    if (count <= 0)
        return 0;
    FT_DWORD written = 0;
    const FT_STATUS st = FT_Write(b->cable, bytes, static_cast<FT_DWORD>(count), &written);
    return st == FT_OK ? 0 : -1;
}

} // namespace

int simserve_load(const char *scenario)
{
    const std::string value = scenario ? std::string("sim:") + scenario : std::string("sim");
    if (scenario && !scenario[0]) {
        fprintf(stderr, "sim: the scenario file name is empty\n");
        return -1;
    }
    if (platform_cableSelect(value.c_str()) != 0)
        return -1;
    // A peer outside sees a break only as a zero byte.
    sim_network()->breakByte = 1;
    return 0;
}

int simserve_open(SimserveBridge *b)
{
    b->cable = nullptr;
    simserve_forgetFrame(b);
    FT_DWORD count = 0;
    if (FT_CreateDeviceInfoList(&count) != FT_OK || count == 0)
        return -1;
    FT_DWORD flags = 0, type = 0, id = 0, locId = 0;
    char serial[FT_SERIAL_SIZE] = {0}, description[FT_DESCRIPTION_SIZE] = {0};
    FT_HANDLE listed = nullptr;
    if (FT_GetDeviceInfoDetail(0, &flags, &type, &id, &locId, serial, description, &listed) !=
        FT_OK)
        return -1;
    FT_HANDLE h = nullptr;
    if (FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK)
        return -1;
    if (FT_ResetDevice(h) != FT_OK || FT_SetBaudRate(h, LINE_BAUD) != FT_OK ||
        FT_SetDataCharacteristics(h, 8, 2, 0) != FT_OK) {
        FT_Close(h);
        return -1;
    }
    b->cable = h;
    return 0;
}

void simserve_close(SimserveBridge *b)
{
    if (b->cable)
        FT_Close(b->cable);
    b->cable = nullptr;
    simserve_forgetFrame(b);
}

void simserve_forgetFrame(SimserveBridge *b)
{
    b->armed = false;
    b->length = 0;
}

int simserve_fromOutside(SimserveBridge *b, const uint8_t *bytes, int count)
{
    const int64_t now = platform_nowNs();
    if (b->armed && b->length > 0 && now - b->lastByteNs > SIMSERVE_FRAME_STALL_NS)
        simserve_forgetFrame(b);
    int run = 0; // first byte not yet written to the cable
    for (int i = 0; i < count; i++) {
        const uint8_t byte = bytes[i];
        const bool inFrame = b->armed && b->length > 0;
        bool isBreak = !inFrame && byte == 0;
        if (!isBreak && b->armed) {
            b->frame[b->length++] = byte;
            b->lastByteNs = now;
            const int expected = simwire_expected(b->frame, b->length);
            if (expected > 0 && b->length >= expected) {
                b->frames++;
                if (b->heard)
                    b->heard(b->frame, b->length);
                simserve_forgetFrame(b); // what follows a whole frame counts for nothing
            } else if (expected < 0 || b->length >= SIMWIRE_FRAME_MAX) {
                simserve_forgetFrame(b);
                isBreak = byte == 0; // the zero ended no frame: it is the next break
            }
        }
        if (!isBreak)
            continue;
        if (writeRun(b, bytes + run, i - run) != 0 || sendBreak(b) != 0)
            return -1;
        run = i + 1;
        b->armed = true;
        b->length = 0;
    }
    return writeRun(b, bytes + run, count - run);
}

int simserve_toOutside(SimserveBridge *b, uint8_t *out, int size)
{
    FT_DWORD rx = 0, tx = 0, events = 0;
    if (FT_GetStatus(b->cable, &rx, &tx, &events) != FT_OK)
        return -1;
    if (rx == 0 || size <= 0)
        return 0;
    const FT_DWORD want = rx < static_cast<FT_DWORD>(size) ? rx : static_cast<FT_DWORD>(size);
    FT_DWORD got = 0;
    if (FT_Read(b->cable, out, want, &got) != FT_OK)
        return -1;
    return static_cast<int>(got > want ? want : got);
}

int simserve_saveImages(SimserveBridge *b)
{
    if (!b->imageDir)
        return 0;
    int written = 0;
    for (int i = 0; i < sim_deviceCount() && i < SIM_MAX_DEVICES; i++) {
        const SimDevice *d = sim_deviceAt(i);
        if (!d || d->updates == b->updatesSeen[i])
            continue;
        b->updatesSeen[i] = d->updates;
        uint32_t length = 0;
        const uint8_t *image = sim_deviceImage(d->uid, &length);
        char name[16];
        snprintf(name, sizeof name, "%08X.bin", d->uid);
        gchar *path = g_build_filename(b->imageDir, name, nullptr);
        GError *error = nullptr;
        const bool ok = g_file_set_contents(path, reinterpret_cast<const gchar *>(image),
                                            static_cast<gssize>(length), &error);
        if (!ok) {
            fprintf(stderr, "torvane-sim: %s\n", error->message);
            g_error_free(error);
        }
        g_free(path);
        if (!ok)
            return -1;
        written++;
    }
    return written;
}
