/*
 * Implements the scriptable cable backend as a table of functions over one file-level
 * FakeCableState. fakeCable_install wipes that state and makes the table the platform's cable
 * backend. After that, every call except version, list, info, status and read is appended to
 * `calls`, and results come from the flags and vectors a test has set. Writes accumulate in
 * `written`, reads drain `incoming` from the front, and status charges `statusCostNs` of virtual
 * time before it answers.
 */
#include "tests/support/fake_cable.h"

#include <cstring>

#include "platform/counter.h"

namespace {
FakeCableState state;
// Its address is the handle open returns; the other functions ignore the handle, so every opened
// cable gets the same one.
int token; // the handle handed out

FT_STATUS version(FT_DWORD *v)
{
    *v = 0x00030218;
    return FT_OK;
}

FT_STATUS list(FT_DWORD *count)
{
    if (state.listFails)
        return FT_IO_ERROR;
    *count = static_cast<FT_DWORD>(state.cables.size());
    return FT_OK;
}

FT_STATUS info(FT_DWORD index, CableInfo *out)
{
    if (index >= state.cables.size())
        return FT_DEVICE_NOT_FOUND;
    memset(out, 0, sizeof *out);
    // strncpy stops one byte short of each field and the memset above leaves that byte zero, so a
    // long serial or description is cut off but stays terminated.
    strncpy(out->serial, state.cables[index].serial.c_str(), sizeof out->serial - 1);
    strncpy(out->description, state.cables[index].description.c_str(),
            sizeof out->description - 1);
    out->type = 5;
    // locId is the index plus 0x11, so the first cable reports 0x11 and the second 0x12.
    out->locId = index + 0x11;
    return FT_OK;
}

FT_STATUS open(const char *serial, FT_HANDLE *handle)
{
    state.calls.push_back(std::string("open ") + serial);
    // The call is logged before the failure check, so a failed open still shows in `calls`.
    if (state.openFails)
        return FT_DEVICE_NOT_OPENED;
    for (size_t i = 0; i < state.cables.size(); i++) {
        if (state.cables[i].serial == serial) {
            state.openIndex = static_cast<int>(i);
            *handle = &token;
            return FT_OK;
        }
    }
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS reset(FT_HANDLE)
{
    state.calls.push_back("reset");
    return FT_OK;
}

FT_STATUS timeouts(FT_HANDLE, FT_DWORD r, FT_DWORD w)
{
    state.calls.push_back("timeouts " + std::to_string(r) + " " + std::to_string(w));
    return FT_OK;
}

FT_STATUS baud(FT_HANDLE, FT_DWORD rate)
{
    state.calls.push_back("baud " + std::to_string(rate));
    return FT_OK;
}

FT_STATUS chars(FT_HANDLE, uint8_t bits, uint8_t stop, uint8_t parity)
{
    state.calls.push_back("chars " + std::to_string(bits) + " " + std::to_string(stop) + " " +
                          std::to_string(parity));
    return FT_OK;
}

FT_STATUS latency(FT_HANDLE, uint8_t ms)
{
    state.calls.push_back("latency " + std::to_string(ms));
    return FT_OK;
}

FT_STATUS write(FT_HANDLE, const void *bytes, FT_DWORD count, FT_DWORD *written)
{
    state.calls.push_back("write " + std::to_string(count));
    if (state.writeFails) {
        *written = 0;
        return FT_IO_ERROR;
    }
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    state.written.insert(state.written.end(), p, p + count);
    *written = count;
    return FT_OK;
}

FT_STATUS status(FT_HANDLE, FT_DWORD *rx, FT_DWORD *tx, FT_DWORD *events)
{
    // Time advances before the failure check, so even a failing status query costs statusCostNs.
    platform_advanceNs(state.statusCostNs);
    if (state.statusFails)
        return FT_IO_ERROR;
    *rx = static_cast<FT_DWORD>(state.incoming.size());
    *tx = 0;
    // Each status call made while txQueueReports is above zero reports one byte pending in the
    // transmitter and uses up one report. For example, with 2 set the first two calls report tx 1
    // and the third reports 0.
    if (state.txQueueReports > 0) {
        state.txQueueReports--;
        *tx = 1;
    }
    *events = 0;
    return FT_OK;
}

FT_STATUS read(FT_HANDLE, void *bytes, FT_DWORD count, FT_DWORD *got)
{
    // Hands out at most `count` bytes, fewer when less is waiting, and removes them from the
    // front, so a read on an empty queue succeeds with zero bytes.
    FT_DWORD n = count < state.incoming.size() ? count : static_cast<FT_DWORD>(state.incoming.size());
    memcpy(bytes, state.incoming.data(), n);
    state.incoming.erase(state.incoming.begin(), state.incoming.begin() + n);
    *got = n;
    return FT_OK;
}

FT_STATUS close(FT_HANDLE)
{
    state.calls.push_back("close");
    // Close only clears the open index; the attached cables and the queued bytes stay for the next
    // open.
    state.openIndex = -1;
    return FT_OK;
}

const CableBackend backend = {
    .name = "fake",
    .libraryVersion = version,
    .list = list,
    .info = info,
    .open = open,
    .reset = reset,
    .setTimeouts = timeouts,
    .setBaudRate = baud,
    .setDataCharacteristics = chars,
    .setLatencyTimer = latency,
    .write = write,
    .status = status,
    .read = read,
    .close = close,
};
} // namespace

FakeCableState &fakeCable_install()
{
    // Replacing the whole state clears the call log, the written and incoming bytes and every
    // failure flag an earlier test left set.
    state = FakeCableState{};
    platform_cableUse(&backend);
    return state;
}
