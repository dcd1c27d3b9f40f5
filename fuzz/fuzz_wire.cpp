// Arbitrary bytes from the cable through the packet receiver, with the device table's
// invariants checked after every read and the list rows rendered from what was decoded.
//
// Byte 0 steers the run: bits 0-3 give the read size (1 to 16 bytes, as the cable hands
// them over in pieces), bit 4 repairs the checksum of every link packet and the CRC of
// every dmx frame found in the stream, so that the handlers behind the checks are reached.
// The stream fed in reads must leave exactly what it leaves fed one byte at a time.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "link/packet_structures.h"

namespace {

// Gives every complete frame in the stream a correct checksum or CRC.
void repairFrames(std::vector<uint8_t> &s)
{
    size_t i = 0;
    while (i + PACKET_HEADER_SIZE <= s.size()) {
        if (!packet_hasSync(&s[i])) {
            i++;
            continue;
        }
        uint8_t kind = s[i + PACKET_OFS_KIND];
        if (kind == PACKET_KIND_LINK) {
            size_t len = PACKET_HEADER_SIZE + s[i + PACKET_OFS_DSIZE];
            if (i + len > s.size())
                return;
            packet_fillCrc(&s[i]);
            i += len;
        } else if (kind == DMX_KIND_DATA || kind == DMX_KIND_REBOOT || kind == DMX_KIND_BOOT ||
                   kind == DMX_KIND_NETWORK) {
            if (i + DMX_PACKET_SIZE > s.size())
                return;
            packet_putU16(&s[i + DMX_OFS_CRC], get_CRC(&s[i + DMX_CRC_FIRST], DMX_CRC_LENGTH));
            i += DMX_PACKET_SIZE;
        } else {
            i++;
        }
    }
}

// What the receiver and its handlers leave behind, for comparing two ways of feeding.
struct Outcome {
    Device table[DEV_MAX];
    uint32_t slots[6];
    uint8_t learnErr, learnChann;
    uint32_t boot;
    int32_t bootRepeats, held, packets;
    uint16_t scrambler;
};

FUZZ_NO_COVERAGE void capture(Outcome *o)
{
    memset(o, 0, sizeof *o);
    memcpy(o->table, getDevicesArray(), sizeof o->table);
    const uint32_t slots[] = {uidAnswIdentify, uidAnswRele, uidAnswLearn,
                              uidAnswEBoard,   uidAnswSetup, uidAnswUID};
    memcpy(o->slots, slots, sizeof slots);
    o->learnErr = l_err;
    o->learnChann = l_chann;
    o->boot = bootStatus;
    o->bootRepeats = resp_cnt;
    o->held = packet_parserReceived();
    o->packets = packet_parserPacketCount();
    o->scrambler = rngValue;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t steer = data[0];
    std::vector<uint8_t> stream(data + 1, data + size);
    if (steer & 0x10)
        repairFrames(stream);

    // One byte at a time, the receiver's own step.
    fuzzsupport::resetReceivingSide();
    for (uint8_t b : stream)
        appendByte(b);
    static Outcome byteByByte, inReads;
    capture(&byteByByte);

    // In reads of 1 to 16 bytes, as the cable hands them over: the same outcome.
    fuzzsupport::resetReceivingSide();
    const size_t piece = 1 + (steer & 0x0F);
    for (size_t at = 0; at < stream.size(); at += piece) {
        size_t n = stream.size() - at < piece ? stream.size() - at : piece;
        packet_receive(stream.data() + at, static_cast<int>(n));
        if (packet_parserReceived() < 0 || packet_parserReceived() > PACKET_RX_BUFFER_SIZE)
            __builtin_trap();
        // The table changes only when a frame was handled, and that empties the buffer.
        if (packet_parserReceived() == 0)
            fuzzsupport::checkTable();
    }
    capture(&inReads);
    if (memcmp(&byteByByte, &inReads, sizeof inReads) != 0)
        __builtin_trap();

    fuzzsupport::renderRows();
    fuzzsupport::checkTable();
    return 0;
}
