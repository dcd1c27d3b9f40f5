/*
 * Keeps one installed sender that link_send forwards to; link_sendPacket fills a packet's checksum
 * before sending it through it.
 */
#include "link/link_send.h"

#include "link/packet_structures.h"

namespace {
LinkSender sender = nullptr;
} // namespace

void link_setSender(LinkSender s)
{
    sender = s;
}

int link_send(const uint8_t *bytes, int length)
{
    return sender ? sender(bytes, length) : -1;
}

int link_sendPacket(uint8_t *packet)
{
    packet_fillCrc(packet);
    return link_send(packet, PACKET_HEADER_SIZE + packet_dsize(packet));
}
