// Frames as devices put them on the wire, built byte by byte for the receiver and parser
// tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "link/crc.h"

using Bytes = std::vector<uint8_t>;

inline void putLe(Bytes &b, size_t at, uint32_t v, int n)
{
    for (int i = 0; i < n; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A link packet from `src` to `dst` with the given payload and a correct checksum.
inline Bytes linkPacket(uint32_t src, uint32_t dst, const Bytes &payload)
{
    Bytes b(19 + payload.size(), 0);
    b[0] = 0x91;
    b[1] = 0x29;
    b[2] = 0xA9;
    b[3] = 0xFD;
    putLe(b, 4, dst, 4);
    putLe(b, 8, src, 4);
    b[18] = static_cast<uint8_t>(payload.size());
    for (size_t i = 0; i < payload.size(); i++)
        b[19 + i] = payload[i];
    uint16_t sum = 0;
    for (uint8_t x : b)
        sum = static_cast<uint16_t>(sum + x);
    putLe(b, 16, sum, 2);
    return b;
}

// A command answer (class 3) from a device to the tool.
inline Bytes answer(uint32_t src, std::initializer_list<uint8_t> codeAndData)
{
    Bytes payload{3};
    payload.insert(payload.end(), codeAndData);
    return linkPacket(src, 0xFFFFFFFFu, payload);
}

// A 76-byte dmx frame with `data` at byte 10 and a correct CRC over bytes 1 to 73.
inline Bytes dmxFrame(uint8_t kind, uint16_t dst, uint16_t src, uint16_t number, const Bytes &data)
{
    Bytes b(76, 0);
    b[0] = 0x91;
    b[1] = 0x29;
    b[2] = 0xA9;
    b[3] = kind;
    putLe(b, 4, dst, 2);
    putLe(b, 6, src, 2);
    putLe(b, 8, number, 2);
    for (size_t i = 0; i < data.size() && i < 64; i++)
        b[10 + i] = data[i];
    putLe(b, 74, get_CRC(b.data() + 1, 73), 2);
    return b;
}

// A bootloader answer carrying `text` (without its zero) and then `extra` bytes.
inline Bytes bootAnswer(const char *text, const Bytes &extra = {})
{
    Bytes data;
    for (const char *p = text; *p; p++)
        data.push_back(static_cast<uint8_t>(*p));
    data.insert(data.end(), extra.begin(), extra.end());
    return dmxFrame(0xFE, 0, 0x0001, 0, data);
}
