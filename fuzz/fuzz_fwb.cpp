// A *.fwb firmware file through the loader, then the whole update against a bootloader
// that acknowledges every frame: the image must leave byte for byte as the file holds it
// after "DATA:\n", and the reboot request must carry the target text within its frame.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/state_reset.h"
#include "firmware/fw_state.h"
#include "app/message.h"
#include "cable/reader.h"
#include "firmware/fileSenderAutomat.h"
#include "firmware/fsen_automat.h"
#include "firmware/fw_load.h"
#include "firmware/fw_outcome.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string path;

// Where the file starts its image, as the loader must find it: the first "DATA:\n" in
// the text before the first zero byte.
long imageStart(const uint8_t *data, size_t size)
{
    size_t text = strnlen(reinterpret_cast<const char *>(data), size);
    const void *at = memmem(data, text, "DATA:\n", 6);
    return at ? static_cast<const uint8_t *>(at) - data + 6 : -1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzzsupport::inputAsFile(".fwb", data, size, &path))
        return 0;

    state_resetAll();
    const int started = fw_load(path.c_str());
    const long start = imageStart(data, size);
    if (started != (start >= 0 && strlen(fw_cmd) <= FW_TARGET_MAX))
        __builtin_trap();
    if (!started) {
        if (msgType != MSG_ERROR)
            __builtin_trap();
        return 0;
    }
    if (fw_data != fw_file + start || fw_size != static_cast<int32_t>(size - start) ||
        memcmp(fw_data, data + start, static_cast<size_t>(fw_size)) != 0)
        __builtin_trap();

    // The update, with a bootloader that answers at once.
    const uint32_t uid = (size & 1) ? 0x12345678u : 0;
    int result = 0;
    // Until the transfer ends: what follows is the wait for the device to report back.
    for (int steps = 0; result == 0 && !fwout_waiting() && steps < 20000; steps++) {
        const int32_t repeatBefore = repeat;
        result = fw_updateStep(uid);
        if (status == STEP_REBOOT && bootStatus == BOOT_STATUS_NONE && pauseReboot > 0) {
            // The reboot request went out: its text is the target, cut to the frame.
            if (strncmp(reinterpret_cast<const char *>(dmx_packet + DMX_OFS_DATA), fw_cmd,
                        DMX_DATA_SIZE) != 0)
                __builtin_trap();
            bootStatus = BOOT_STATUS_BOOT;
            continue;
        }
        if (status == STEP_DATA && repeat > repeatBefore) {
            // A data frame went out: frame k carries image bytes 64k to 64k + 63.
            const uint16_t k = packet_getU16(dmx_packet + DMX_OFS_NUMBER);
            const long offset = 64L * k;
            uint8_t expect[DMX_DATA_SIZE] = {0};
            if (offset < fw_size)
                memcpy(expect, fw_data + offset,
                       static_cast<size_t>(fw_size - offset < 64 ? fw_size - offset : 64));
            if (memcmp(expect, dmx_packet + DMX_OFS_DATA, sizeof expect) != 0)
                __builtin_trap();
            pauseData = 0;
            bootStatus = offset + 64 >= fw_size ? uint32_t{BOOT_STATUS_END} : k;
        }
    }
    // An empty image cannot be sent (its failure is posted); any other arrives whole.
    if (fw_size > 0 ? !fwout_waiting() : result != FSEN_MESSAGE_POSTED)
        __builtin_trap();
    return 0;
}
