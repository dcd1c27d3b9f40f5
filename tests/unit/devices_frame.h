// Status packets for the device registry tests, built as a device would send them.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "devices/app_info.h"

namespace devtest {

using Bytes = std::vector<uint8_t>;

// A link packet from `src` to the tool with the given payload and a correct checksum,
// exactly 19 + payload bytes long (so that a read past it is caught by the sanitizers).
inline Bytes linkPacket(uint32_t src, const Bytes &payload)
{
    Bytes f = {0x91, 0x29, 0xA9, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 4; i++)
        f.push_back(static_cast<uint8_t>(src >> (8 * i)));
    f.insert(f.end(), {0, 0, 0, 0, 0, 0, static_cast<uint8_t>(payload.size())});
    f.insert(f.end(), payload.begin(), payload.end());
    uint16_t sum = 0;
    for (size_t i = 0; i < f.size(); i++)
        if (i != 16 && i != 17)
            sum = static_cast<uint16_t>(sum + f[i]);
    f[16] = static_cast<uint8_t>(sum);
    f[17] = static_cast<uint8_t>(sum >> 8);
    return f;
}

// A status packet (class 1) carrying the items one after another.
inline Bytes statusPacket(uint32_t src, std::initializer_list<Bytes> items)
{
    Bytes payload = {1};
    for (const Bytes &item : items)
        payload.insert(payload.end(), item.begin(), item.end());
    return linkPacket(src, payload);
}

inline void receive(uint32_t src, std::initializer_list<Bytes> items)
{
    Bytes f = statusPacket(src, items);
    app_info_parse(f.data());
}

} // namespace devtest
