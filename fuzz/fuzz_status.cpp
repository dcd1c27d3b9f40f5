// Status reports, command answers and bootloader answers with correct checksums, built
// from the fuzz input, so that the decoder and every answer parser are reached deeply.
//
// The input is a list of frames: a control byte, a length byte and that many payload
// bytes (fewer at the end of the input). Control bits 0-1: 0 status (class 1 before the
// payload), 1 command answer (class 3 before the payload), 2 bootloader answer (kind from
// bits 5-6: 0xFE, 0xFF, 0x03), 3 network frame, or, with bit 7, the discovery action's
// emptying of the table. Bits 2-6 pick the sender among 32 UIDs, more than the table holds.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"

namespace {

uint32_t senderUid(int k)
{
    switch (k) {
    case 0:
        return 0;
    case 1:
        return 0xFFFFFFFFu;
    case 2:
        return 0x80000000u;
    case 3:
        return 0x7FFFFFFFu;
    default:
        // Scattered, so arrival order and table order differ.
        return static_cast<uint32_t>(k) * 2654435761u;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::resetReceivingSide();
    size_t at = 0;
    uint16_t number = 0;
    while (at + 2 <= size) {
        const uint8_t control = data[at];
        size_t len = data[at + 1];
        at += 2;
        if (len > size - at)
            len = size - at;
        const uint8_t *body = data + at;
        at += len;

        const uint32_t src = senderUid((control >> 2) & 0x1F);
        uint8_t payload[PACKET_MAX_DSIZE];
        uint8_t frame[PACKET_MAX_SIZE];
        int frameLength = 0;
        switch (control & 0x03) {
        case 0:
        case 1: {
            payload[0] = (control & 0x03) == 0 ? PACKET_CLASS_STATUS : PACKET_CLASS_COMMAND;
            const int n = len < PACKET_MAX_DSIZE - 1 ? static_cast<int>(len) : PACKET_MAX_DSIZE - 1;
            memcpy(payload + 1, body, static_cast<size_t>(n));
            frameLength = fuzzsupport::linkFrame(frame, src, PACKET_TOOL_UID, payload, n + 1);
            break;
        }
        case 2: {
            static const uint8_t kinds[] = {DMX_KIND_DATA, DMX_KIND_REBOOT, DMX_KIND_BOOT,
                                            DMX_KIND_DATA};
            fuzzsupport::dmxFrame(frame, kinds[(control >> 5) & 0x03], number++, body,
                                  static_cast<int>(len));
            frameLength = DMX_PACKET_SIZE;
            break;
        }
        default:
            if (control & 0x80) {
                dev_removeAll();
            } else {
                fuzzsupport::dmxFrame(frame, DMX_KIND_NETWORK, number++, body,
                                      static_cast<int>(len));
                frameLength = DMX_PACKET_SIZE;
            }
            break;
        }
        packet_receive(frame, frameLength);
        // Every frame was complete: nothing may be left waiting in the receiver.
        if (packet_parserReceived() != 0)
            __builtin_trap();
        fuzzsupport::checkTable();
    }
    fuzzsupport::renderRows();
    fuzzsupport::checkTable();
    return 0;
}
