// Frames as the devices and the tool put them on the wire, built byte by byte for the unit
// and GUI tests. Written from the frame layout alone, apart from the tool's encoder and
// checksum code, so that a test holds the tool to the wire format and not to itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The tool's address on the link, as sender and as receiver.
constexpr uint32_t FRAME_TOOL_UID = 0xFFFFFFFFu;

inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint16_t le16(const Bytes &b, size_t at) { return le16(&b[at]); }
inline uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes the `n` low bytes of `v` at `at`, least significant first.
inline void putLe(Bytes &b, size_t at, uint32_t v, int n)
{
    for (int i = 0; i < n; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The link packet's checksum: the sum of every byte but the checksum's own two.
inline uint16_t linkSum(const Bytes &f)
{
    uint16_t s = 0;
    for (size_t i = 0; i < f.size(); i++)
        if (i != 16 && i != 17)
            s = static_cast<uint16_t>(s + f[i]);
    return s;
}

// CRC-16/KERMIT, the dmx frame's CRC.
inline uint16_t dmxCrc(const uint8_t *p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// A link packet from `src` to `dst` with a correct checksum, exactly 19 + payload bytes
// long (so that a read past it is caught by the sanitizers).
inline Bytes linkPacket(uint32_t src, uint32_t dst, const Bytes &payload)
{
    // Sized once: growing it with insert() trips a false -Warray-bounds in GCC 12.
    Bytes f(19 + payload.size(), 0);
    f[0] = 0x91;
    f[1] = 0x29;
    f[2] = 0xA9;
    f[3] = 0xFD;
    putLe(f, 4, dst, 4);
    putLe(f, 8, src, 4);
    f[18] = static_cast<uint8_t>(payload.size());
    for (size_t i = 0; i < payload.size(); i++)
        f[19 + i] = payload[i];
    putLe(f, 16, linkSum(f), 2);
    return f;
}

// A request from the tool to `dst`.
inline Bytes request(uint32_t dst, const Bytes &payload) { return linkPacket(FRAME_TOOL_UID, dst, payload); }

// A packet from device `src` to the tool.
inline Bytes devicePacket(uint32_t src, const Bytes &payload) { return linkPacket(src, FRAME_TOOL_UID, payload); }

// A command answer (class 3) from a device to the tool.
inline Bytes answer(uint32_t src, std::initializer_list<uint8_t> codeAndData)
{
    Bytes payload{3};
    payload.insert(payload.end(), codeAndData);
    return devicePacket(src, payload);
}

// A status packet (class 1) from a device, carrying the items one after another.
inline Bytes statusPacket(uint32_t src, std::initializer_list<Bytes> items)
{
    Bytes payload = {1};
    for (const Bytes &item : items)
        payload.insert(payload.end(), item.begin(), item.end());
    return devicePacket(src, payload);
}

// A 76-byte dmx frame with up to 64 bytes of `data` at byte 10 and a correct CRC over bytes
// 1 to 73.
inline Bytes dmxFrame(uint8_t kind, uint16_t dst, uint16_t src, uint16_t number, const Bytes &data)
{
    Bytes f(76, 0);
    f[0] = 0x91;
    f[1] = 0x29;
    f[2] = 0xA9;
    f[3] = kind;
    putLe(f, 4, dst, 2);
    putLe(f, 6, src, 2);
    putLe(f, 8, number, 2);
    for (size_t i = 0; i < data.size() && i < 64; i++)
        f[10 + i] = data[i];
    putLe(f, 74, dmxCrc(f.data() + 1, 73), 2);
    return f;
}

// A boot frame from the tool (dst FFFF, src 0) carrying `n` bytes of `data`.
inline Bytes bootFrame(uint8_t kind, uint16_t number, const uint8_t *data, int n)
{
    return dmxFrame(kind, 0xFFFF, 0, number, Bytes(data, data + n));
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

// True for a 76-byte frame of `kind` with a correct CRC.
inline bool isDmx(const Bytes &f, uint8_t kind)
{
    return f.size() == 76 && f[0] == 0x91 && f[1] == 0x29 && f[2] == 0xA9 && f[3] == kind &&
           dmxCrc(f.data() + 1, 73) == le16(f, 74);
}
