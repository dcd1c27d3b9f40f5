// Arbitrary bytes through the receiver of link/ alone, with handlers of its own registered
// on every code range: every frame handed on must be whole and pass its checksum, the
// buffer stays within its size, and the frames and dropped bytes the receiver reports are
// the same whether the bytes come one at a time or in reads of 1 to 16 (byte 0 steers).
// Links only the link library: no device table, command or capture behind it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "link/packet_parser.h"
#include "link/packet_structures.h"

namespace {

// A running digest of what the receiver handed on and reported, in order.
uint64_t digest;

void mix(uint64_t value)
{
    digest = (digest ^ value) * 1099511628211ull;
}

void onLink(const uint8_t *frame)
{
    const int length = PACKET_HEADER_SIZE + packet_dsize(frame);
    if (!packet_isLink(frame) || packet_dsize(frame) < 1 || length > PACKET_MAX_SIZE)
        __builtin_trap();
    uint8_t copy[PACKET_MAX_SIZE];
    memcpy(copy, frame, static_cast<size_t>(length));
    packet_fillCrc(copy);
    if (memcmp(copy, frame, static_cast<size_t>(length)) != 0)
        __builtin_trap();
    for (int i = 0; i < length; i++)
        mix(frame[i]);
}

void onCommand(const uint8_t *frame)
{
    if (packet_dsize(frame) < 2 || frame[PACKET_OFS_PAYLOAD + CMD_OFS_CLASS] != PACKET_CLASS_COMMAND)
        __builtin_trap();
    onLink(frame);
}

int onBoot(const uint8_t *frame)
{
    for (int i = 0; i < DMX_PACKET_SIZE; i++)
        mix(frame[i]);
    // Every other frame is taken for a false start, so the search after it is reached.
    return frame[DMX_OFS_NUMBER] & 1 ? -1 : 0;
}

void onFrame(const uint8_t *bytes, uint32_t count)
{
    if (count == 0 || count > PACKET_RX_BUFFER_SIZE)
        __builtin_trap();
    mix(0x100 + count);
    for (uint32_t i = 0; i < count; i++)
        mix(bytes[i]);
}

void onUnframed(uint8_t byte)
{
    mix(0x200 + byte);
}

void start()
{
    packet_parserReset();
    digest = 14695981039346656037ull;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!freopen("/dev/null", "w", stdout))
        perror("freopen");
    packet_setStatusHandler(onLink);
    packet_setCommandHandler(0x00, 0xFF, onCommand);
    packet_setBootHandler(onBoot);
    const PacketObserver observer = {.frame = onFrame, .unframed = onUnframed};
    packet_setObserver(&observer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t *stream = data + 1;
    const size_t length = size - 1;

    start();
    for (size_t i = 0; i < length; i++)
        appendByte(stream[i]);
    const uint64_t byteByByte = digest;
    const int32_t held = packet_parserReceived(), packets = packet_parserPacketCount();

    start();
    const size_t piece = 1 + (data[0] & 0x0F);
    for (size_t at = 0; at < length; at += piece) {
        const size_t n = length - at < piece ? length - at : piece;
        packet_receive(stream + at, static_cast<int>(n));
        if (packet_parserReceived() < 0 || packet_parserReceived() > PACKET_RX_BUFFER_SIZE)
            __builtin_trap();
    }
    if (digest != byteByByte || packet_parserReceived() != held ||
        packet_parserPacketCount() != packets)
        __builtin_trap();
    return 0;
}
