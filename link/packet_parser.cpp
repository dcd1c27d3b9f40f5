#include "link/packet_parser.h"

void packet_receive(const uint8_t *, int)
{
}
