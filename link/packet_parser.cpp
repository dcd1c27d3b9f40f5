#include "link/packet_parser.h"

#include <cstring>
#include <glib/gprintf.h>

#include "link/crc.h"
#include "link/hex_dump.h"
#include "link/packet_structures.h"
#include "link/protocol_tags.h"

namespace {

uint8_t rxBuffer[PACKET_RX_BUFFER_SIZE];
int32_t received = 0;
int32_t pac = 0;

// The registered handlers; a command code indexes its own.
PacketHandler statusHandler = nullptr;
PacketBootHandler bootHandler = nullptr;
PacketHandler commandHandlers[256] = {};
PacketObserver observer{};

void observeFrame(const uint8_t *bytes, uint32_t count)
{
    if (observer.frame)
        observer.frame(bytes, count);
}

// Console decode of a network frame (kind 0x02); nothing is kept but the scrambler state.
void decodeNetworkFrame(const uint8_t *frame)
{
    if (get_CRC(frame + DMX_CRC_FIRST, DMX_CRC_LENGTH) != packet_getU16(frame + DMX_OFS_CRC))
        return;
    uint8_t copy[DMX_PACKET_SIZE];
    memcpy(copy, frame, sizeof copy);
    int encrypted = packet_scramble(copy);
    uint16_t stored = packet_getU16(copy + DMX_OFS_INNER_CRC);
    uint16_t inner = get_CRC_init(packet_getU16(copy + DMX_OFS_SCRAMBLED), copy + DMX_OFS_SEED,
                                  DMX_OFS_INNER_CRC - DMX_OFS_SEED);
    g_printf("packetparser: dmx_packet (%d) - packe ID HAND %d ", DMX_PACKET_SIZE,
             packet_getU16(copy + DMX_OFS_NUMBER));
    g_printf(" dst %04X src %04X", packet_getU16(copy + DMX_OFS_DST), packet_getU16(copy + DMX_OFS_SRC));
    if (inner == stored)
        g_printf(" data encr %d CRC OK\n", encrypted);
    else
        g_printf(" data encr %d CRC ERROR %04X %04X\n", encrypted, inner, stored);
    dumpBuffer(copy + DMX_OFS_DATA, DMX_DATA_SIZE);
}

// A complete link packet: check, log, hand on. False when its checksum is wrong.
bool handleLinkPacket()
{
    int dsize = packet_dsize(rxBuffer);
    uint16_t sent = packet_getU16(rxBuffer + PACKET_OFS_CHECKSUM);
    packet_fillCrc(rxBuffer);
    uint16_t computed = packet_getU16(rxBuffer + PACKET_OFS_CHECKSUM);
    if (sent != computed) {
        g_printf("Dev %08X CRC ERROR\n %04X!=%04X\n%d\n", packet_src(rxBuffer), sent, computed,
                 received);
        dumpBuffer(rxBuffer, received);
        // The frame as it came goes on to the capture and the search for the next sync.
        packet_putU16(rxBuffer + PACKET_OFS_CHECKSUM, sent);
        return false;
    }
    // Without a payload there is no class byte.
    if (dsize < 1)
        return true;
    uint8_t packetClass = rxBuffer[PACKET_OFS_PAYLOAD + CMD_OFS_CLASS];
    if (packetClass == PACKET_CLASS_STATUS) {
        if (statusHandler)
            statusHandler(rxBuffer);
    } else if (packetClass == PACKET_CLASS_COMMAND) {
        // A one-byte payload has no code byte: it is logged as code 0.
        uint8_t code = dsize >= 2 ? rxBuffer[PACKET_OFS_PAYLOAD + CMD_OFS_CODE] : 0;
        g_printf("packetparser: DVAR packet CMD %d (0x%02x) dsize=%d src=%08X dst=%08X\n", pac,
                 code, dsize, packet_src(rxBuffer), packet_dst(rxBuffer));
        pac++;
        if (dsize >= 2 && commandHandlers[code])
            commandHandlers[code](rxBuffer);
    }
    return true;
}

// After a damaged frame: a frame cut short on the line (a collision, a pulled cable)
// takes its length from its header and so swallows the start of the next one. The bytes
// after the damaged frame's sync are searched again instead of being thrown away.
void resync()
{
    static const uint8_t SYNC[3] = {PACKET_SYNC0, PACKET_SYNC1, PACKET_SYNC2};
    int from = 1;
    for (; from < received; from++) {
        const int n = received - from < 3 ? received - from : 3; // a sync may be cut at the end
        if (memcmp(rxBuffer + from, SYNC, static_cast<size_t>(n)) == 0)
            break;
    }
    if (from >= received) {
        clearData();
        return;
    }
    observeFrame(rxBuffer, static_cast<uint32_t>(from));
    memmove(rxBuffer, rxBuffer + from, static_cast<size_t>(received - from));
    memset(rxBuffer + received - from, 0, static_cast<size_t>(from));
    received -= from;
}

} // namespace

void packet_setStatusHandler(PacketHandler handler)
{
    statusHandler = handler;
}

void packet_setCommandHandler(uint8_t first, uint8_t last, PacketHandler handler)
{
    for (int code = first; code <= last; code++)
        commandHandlers[code] = handler;
}

void packet_setBootHandler(PacketBootHandler handler)
{
    bootHandler = handler;
}

void packet_setObserver(const PacketObserver *o)
{
    observer = o ? *o : PacketObserver{};
}

void shiftData()
{
    if (received == 0)
        return;
    if (observer.unframed)
        observer.unframed(rxBuffer[0]);
    memmove(rxBuffer, rxBuffer + 1, PACKET_RX_BUFFER_SIZE - 1);
    rxBuffer[PACKET_RX_BUFFER_SIZE - 1] = 0;
    received--;
}

void clearData()
{
    if (received == 0)
        return;
    observeFrame(rxBuffer, static_cast<uint32_t>(received));
    memset(rxBuffer, 0, sizeof rxBuffer);
    received = 0;
}

void appendByte(uint8_t byte)
{
    if (received >= PACKET_RX_BUFFER_SIZE) {
        g_printf("Packet parser: rxbuffer overload.\n");
        shiftData();
    }
    rxBuffer[received++] = byte;
    if (received < 4)
        return;
    while (!packet_hasSync(rxBuffer)) {
        shiftData();
        if (received < 4)
            return;
    }
    if (received < PACKET_HEADER_SIZE)
        return;

    switch (rxBuffer[PACKET_OFS_KIND]) {
    case PACKET_KIND_LINK:
        if (received < PACKET_HEADER_SIZE + packet_dsize(rxBuffer))
            return;
        if (handleLinkPacket())
            clearData();
        else
            resync();
        break;
    case DMX_KIND_DATA:
    case DMX_KIND_REBOOT:
    case DMX_KIND_NETWORK:
    case DMX_KIND_BOOT:
        if (received < DMX_PACKET_SIZE)
            return;
        if (received > DMX_PACKET_SIZE) {
            g_printf("packetparser: dmx_packet < (%d)\n", received);
        } else if (rxBuffer[PACKET_OFS_KIND] == DMX_KIND_NETWORK) {
            decodeNetworkFrame(rxBuffer);
        } else if (bootHandler && bootHandler(rxBuffer) < 0) {
            resync();
            break;
        }
        clearData();
        break;
    default:
        shiftData();
        break;
    }
}

namespace {

// Length of the frame being assembled once its start is known (the header's 19 bytes
// until then), 0 while no frame is under way.
int frameLength()
{
    if (received < 4 || !packet_hasSync(rxBuffer))
        return 0;
    if (received < PACKET_HEADER_SIZE)
        return PACKET_HEADER_SIZE;
    switch (rxBuffer[PACKET_OFS_KIND]) {
    case PACKET_KIND_LINK:
        return PACKET_HEADER_SIZE + packet_dsize(rxBuffer);
    case DMX_KIND_DATA:
    case DMX_KIND_REBOOT:
    case DMX_KIND_NETWORK:
    case DMX_KIND_BOOT:
        return DMX_PACKET_SIZE;
    default:
        return 0;
    }
}

} // namespace

void packet_receive(const uint8_t *bytes, int count)
{
    int i = 0;
    while (i < count) {
        // Inside a frame, every byte before its last one is only stored: appendByte would
        // find the same sync and too few bytes each time. Those are copied in one go; the
        // byte that completes the header or the frame goes through appendByte.
        int plain = frameLength() - 1 - received;
        if (plain > 0) {
            int n = plain < count - i ? plain : count - i;
            memcpy(rxBuffer + received, bytes + i, static_cast<size_t>(n));
            received += n;
            i += n;
            continue;
        }
        appendByte(bytes[i++]);
    }
}

void packet_parserReset()
{
    memset(rxBuffer, 0, sizeof rxBuffer);
    received = 0;
    pac = 0;
    packet_scramblerReset();
}

int32_t packet_parserReceived()
{
    return received;
}

int32_t packet_parserPacketCount()
{
    return pac;
}
