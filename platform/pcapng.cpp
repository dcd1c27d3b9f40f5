/*
 * Writes and reads pcapng captures byte by byte. The writer's helpers store little-endian fields,
 * padded options and a block's two length fields in a caller's buffer. pcapng_fileHeader and then
 * one pcapng_packet call per record produce a section header, one interface and its packet blocks.
 * The reader walks a file held in memory block by block and keeps, per section, the byte order and
 * each interface's link type and time-stamp resolution in a Section. It hands every packet of a
 * USER0 interface to the caller's callback with its time converted to nanoseconds; interfaces must
 * be declared before the packets that name them.
 */
#include "platform/pcapng.h"

#include <cstring>

namespace {

// Option codes are defined per block type, so the interface's name and the packet's flags both use
// code 2 without clashing.
enum : uint16_t {
    OPT_END = 0,
    OPT_COMMENT = 1,
    OPT_SHB_USERAPPL = 4,
    OPT_IF_NAME = 2,
    OPT_IF_TSRESOL = 9,
    OPT_EPB_FLAGS = 2,
};

// Interfaces a section may declare before the reader gives up on it.
constexpr uint32_t MAX_INTERFACES = 64;

// Rounds up to a multiple of four, the alignment of every field after a variable-length value: 5
// gives 8, 8 stays 8.
size_t padded(size_t n)
{
    return (n + 3) & ~static_cast<size_t>(3);
}

// The writer's side: little-endian, whatever the host (pcapng readers take either order).
void put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    // Low half first, so 0x1A2B3C4D is stored as the bytes 4D 3C 2B 1A.
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// An option with its value and the zero padding after it: the bytes taken.
size_t putOption(uint8_t *p, uint16_t code, const void *value, size_t length)
{
    // The length field holds the unpadded length; the name "cable" (5 bytes) takes 4 + 8 = 12
    // bytes.
    put16(p, code);
    put16(p + 2, static_cast<uint16_t>(length));
    memcpy(p + 4, value, length);
    memset(p + 4 + length, 0, padded(length) - length);
    return 4 + padded(length);
}

// Closes a block begun at `block` whose body ends at `end`: both length fields.
size_t finishBlock(uint8_t *block, uint32_t type, size_t end)
{
    // `end` counts from the block's start, including the 8-byte type and length the caller left
    // room for; the trailing copy of the length adds 4 more.
    size_t total = end + 4;
    put32(block, type);
    put32(block + 4, static_cast<uint32_t>(total));
    put32(block + end, static_cast<uint32_t>(total));
    return total;
}

size_t endOfOptions(uint8_t *p)
{
    // An end-of-options option is code 0 and length 0, one zero word.
    put32(p, 0);
    return 4;
}

// The reader's side: one section's byte order.
struct Section {
    // Reset by each section header, so interface indexes restart per section; torvane marks USER0
    // interfaces whose packets are handed on, unitsPerSecond their time-stamp resolution.
    bool bigEndian = false;
    uint32_t interfaces = 0;
    bool torvane[MAX_INTERFACES] = {};
    uint64_t unitsPerSecond[MAX_INTERFACES] = {};
};

uint16_t get16(const Section &s, const uint8_t *p)
{
    // Assembled from single bytes, so it works at any alignment and on any host order.
    return s.bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1])
                       : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t get32(const Section &s, const uint8_t *p)
{
    uint32_t a = get16(s, p), b = get16(s, p + 2);
    return s.bigEndian ? a << 16 | b : b << 16 | a;
}

// Walks the options from `p` to `end`; calls `seen` for each. Null, or the fault.
template <typename F> const char *walkOptions(const Section &s, const uint8_t *p,
                                              const uint8_t *end, F seen)
{
    // Fewer than four bytes left, or an end-of-options option, ends the walk without a fault; each
    // option's padded value must fit before `end`.
    while (end - p >= 4) {
        uint16_t code = get16(s, p);
        uint16_t length = get16(s, p + 2);
        if (code == OPT_END)
            return nullptr;
        if (static_cast<size_t>(end - p - 4) < padded(length))
            return "an option runs past its block";
        if (const char *fault = seen(code, p + 4, length))
            return fault;
        p += 4 + padded(length);
    }
    return nullptr;
}

const char *readInterface(Section *s, const uint8_t *block, uint32_t length)
{
    // 20 bytes: the 8-byte block header, link type, reserved field and snap length, and the 4-byte
    // trailing length.
    if (length < 20)
        return "interface block too short";
    if (s->interfaces == MAX_INTERFACES)
        return "too many interfaces";
    // The index is the interface's order of declaration in the section, which packets refer to.
    const uint32_t index = s->interfaces++;
    s->torvane[index] = get16(*s, block + 8) == PCAPNG_LINKTYPE_USER0;
    // Without an if_tsresol option pcapng's default resolution is microseconds.
    s->unitsPerSecond[index] = 1000000;
    return walkOptions(*s, block + 16, block + length - 4,
                       [s, index](uint16_t code, const uint8_t *v, uint16_t n) -> const char * {
        if (code != OPT_IF_TSRESOL)
            return nullptr;
        if (n != 1)
            return "time stamp resolution not one byte";
        // High bit set means a power of two, clear a power of ten; the exponent limits keep units
        // within uint64. Example: 6 gives 1 000 000 units a second, 0x89 gives 512.
        const bool binary = v[0] & 0x80;
        const unsigned exponent = v[0] & 0x7F;
        if (exponent > (binary ? 63u : 19u))
            return "time stamp resolution out of range";
        uint64_t units = 1;
        for (unsigned i = 0; i < exponent; i++)
            units *= binary ? 2 : 10;
        s->unitsPerSecond[index] = units;
        return nullptr;
    });
}

const char *readPacket(const Section &s, const uint8_t *block, uint32_t length,
                       bool (*take)(const PcapngPacket &, void *), void *user)
{
    // 32 bytes: the 8-byte header, 20 bytes of interface, two time-stamp words and two lengths,
    // and the 4-byte trailer.
    if (length < 32)
        return "packet block too short";
    const uint32_t interface = get32(s, block + 8);
    if (interface >= s.interfaces)
        return "packet of an interface not declared";
    const uint32_t captured = get32(s, block + 20);
    // The captured bytes and their padding must both fit between the fixed fields and the trailing
    // length.
    if (captured > length - 32 || padded(captured) > length - 32)
        return "packet runs past its block";
    // Packets of other interfaces are bounds-checked, then skipped without a fault.
    if (!s.torvane[interface])
        return nullptr;
    if (captured == 0)
        return "packet without its record byte";
    // The time stamp is stored as a high and a low 32-bit word.
    const uint64_t stamp = static_cast<uint64_t>(get32(s, block + 12)) << 32 | get32(s, block + 16);
    const uint64_t units = s.unitsPerSecond[interface];
    // A 128-bit product, since a present-day microsecond stamp (about 1.7e15) times 10^9 exceeds
    // 2^64. Example: stamp 2 500 000 at 1 000 000 units a second gives 2 500 000 000 ns.
    const unsigned __int128 ns =
        static_cast<unsigned __int128>(stamp) * 1000000000u / units;
    if (ns > static_cast<unsigned __int128>(INT64_MAX))
        return "time stamp out of range";
    uint32_t flags = 0;
    const uint8_t *data = block + 28;
    // Options begin after the packet data and its padding.
    const char *fault = walkOptions(s, data + padded(captured), block + length - 4,
                                    [&s, &flags](uint16_t code, const uint8_t *v, uint16_t n) -> const char * {
        if (code == OPT_EPB_FLAGS) {
            if (n != 4)
                return "packet flags not four bytes";
            flags = get32(s, v);
        }
        return nullptr;
    });
    if (fault)
        return fault;
    // Only flag bits 0 and 1, the direction, are kept; the first captured byte is the record byte
    // and the rest is the payload.
    PcapngPacket packet{static_cast<int64_t>(ns), flags & 3u, data[0], data + 1, captured - 1};
    return take(packet, user) ? nullptr : "packet refused";
}

} // namespace

size_t pcapng_fileHeader(uint8_t *out, const char *application)
{
    // Section header: byte order, version 1.0, section length not given.
    size_t at = 8;
    // Body offsets start at 8, after the type and length that finishBlock writes last.
    put32(out + at, PCAPNG_BYTE_ORDER);
    put16(out + at + 4, 1);
    put16(out + at + 6, 0);
    memset(out + at + 8, 0xFF, 8);
    at += 16;
    // The application name is cut to PCAPNG_MAX_COMMENT bytes and stored without its NUL.
    size_t appLength = strnlen(application, PCAPNG_MAX_COMMENT);
    at += putOption(out + at, OPT_SHB_USERAPPL, application, appLength);
    at += endOfOptions(out + at);
    size_t section = finishBlock(out, PCAPNG_BLOCK_SECTION, at);

    // The one interface: the cable, whichever one is open.
    uint8_t *idb = out + section;
    // The interface block is built directly after the section header in the same buffer.
    at = 8;
    put16(idb + at, PCAPNG_LINKTYPE_USER0);
    put16(idb + at + 2, 0);
    put32(idb + at + 4, 0); // no snap length
    at += 8;
    static const char NAME[] = "cable";
    at += putOption(idb + at, OPT_IF_NAME, NAME, sizeof NAME - 1);
    // Resolution 10^-6, microseconds, the unit of pcapng_packet's time stamps.
    const uint8_t micro = 6;
    at += putOption(idb + at, OPT_IF_TSRESOL, &micro, 1);
    at += endOfOptions(idb + at);
    // The length of both blocks together.
    return section + finishBlock(idb, PCAPNG_BLOCK_INTERFACE, at);
}

size_t pcapng_packet(uint8_t *out, int64_t timeUs, uint32_t direction, uint8_t record,
                     const uint8_t *bytes, uint32_t count, const char *comment)
{
    // Data beyond PCAPNG_MAX_DATA is dropped from this block, which keeps it within
    // PCAPNG_MAX_BLOCK.
    if (count > PCAPNG_MAX_DATA)
        count = PCAPNG_MAX_DATA;
    // A negative time is written as 0.
    const uint64_t stamp = timeUs < 0 ? 0 : static_cast<uint64_t>(timeUs);
    put32(out + 8, 0); // interface 0
    put32(out + 12, static_cast<uint32_t>(stamp >> 32));
    put32(out + 16, static_cast<uint32_t>(stamp));
    // Captured and original length both count the record byte.
    put32(out + 20, count + 1);
    put32(out + 24, count + 1);
    size_t at = 28;
    out[at] = record;
    if (count)
        memcpy(out + at + 1, bytes, count);
    // Zero padding after the record byte and data, up to a multiple of four.
    memset(out + at + 1 + count, 0, padded(count + 1) - (count + 1));
    at += padded(count + 1);
    uint8_t flags[4];
    put32(flags, direction);
    at += putOption(out + at, OPT_EPB_FLAGS, flags, 4);
    if (comment && comment[0])
        at += putOption(out + at, OPT_COMMENT, comment, strnlen(comment, PCAPNG_MAX_COMMENT));
    at += endOfOptions(out + at);
    // With 3 data bytes and no comment: 28 + 4 data + 8 flags + 4 end = 44, and finishBlock adds 4
    // for 48.
    return finishBlock(out, PCAPNG_BLOCK_PACKET, at);
}

bool pcapng_isPcapng(const uint8_t *data, size_t size)
{
    // The section header's type reads the same in either byte order, so it can be tested before
    // the order is known.
    return size >= 4 && data[0] == 0x0A && data[1] == 0x0D && data[2] == 0x0D && data[3] == 0x0A;
}

const char *pcapng_read(const uint8_t *data, size_t size,
                        bool (*take)(const PcapngPacket &packet, void *user), void *user,
                        size_t *faultAt)
{
    Section s;
    bool inSection = false, anyTorvane = false;
    size_t at = 0;
    const char *fault = nullptr;
    // *faultAt is set to each block's offset before the block is checked, so a fault leaves it
    // there; a full read resets it to 0.
    while (!fault && at < size) {
        *faultAt = at;
        const uint8_t *block = data + at;
        // 12 bytes is the smallest block and enough to reach a section header's byte-order mark.
        if (size - at < 12)
            return "block cut short";
        if (pcapng_isPcapng(block, size - at)) {
            // The mark is read little-endian: the constant itself means a little-endian section,
            // its byte-swapped form a big-endian one.
            const uint32_t order = static_cast<uint32_t>(block[8]) | block[9] << 8 |
                                   block[10] << 16 | static_cast<uint32_t>(block[11]) << 24;
            if (order != PCAPNG_BYTE_ORDER && order != 0x4D3C2B1A)
                return "no byte-order mark in the section header";
            // A new section forgets the earlier interfaces and their indexes.
            s = Section{};
            s.bigEndian = order != PCAPNG_BYTE_ORDER;
            inSection = true;
        } else if (!inSection) {
            return "not a pcapng file (no section header first)";
        }
        const uint32_t type = get32(s, block);
        const uint32_t length = get32(s, block + 4);
        // A length under 12, not a multiple of four, or past the data's end stops the walk; the
        // trailing copy must match the leading one.
        if (length < 12 || length % 4 != 0 || length > size - at)
            return length > size - at ? "block cut short" : "block length invalid";
        if (get32(s, block + length - 4) != length)
            return "block lengths differ";
        // Block types other than these three are skipped by their length.
        if (type == PCAPNG_BLOCK_SECTION) {
            // 28 bytes: header, byte-order mark, two version fields, the 8-byte section length and
            // the trailer.
            if (length < 28)
                fault = "section header too short";
            else if (get16(s, block + 12) != 1)
                fault = "pcapng major version is not 1";
        } else if (type == PCAPNG_BLOCK_INTERFACE) {
            fault = readInterface(&s, block, length);
            // Remembers whether any USER0 interface was declared anywhere in the file.
            anyTorvane = anyTorvane || (!fault && s.torvane[s.interfaces - 1]);
        } else if (type == PCAPNG_BLOCK_PACKET) {
            fault = readPacket(s, block, length, take, user);
        }
        at += length;
    }
    if (fault)
        return fault;
    *faultAt = 0;
    // Zero bytes of data leave no section.
    if (!inSection)
        return "empty file";
    return anyTorvane ? nullptr : "no interface of link type USER0 (147)";
}
