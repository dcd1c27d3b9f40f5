// Status packets handed to the device registry as the reader hands them over.
#pragma once
#include <initializer_list>

#include "devices/status_decoder.h"
#include "tests/support/frames.h"

namespace devtest {

inline void receive(uint32_t src, std::initializer_list<Bytes> items)
{
    Bytes f = statusPacket(src, items);
    app_info_parse(f.data());
}

} // namespace devtest
