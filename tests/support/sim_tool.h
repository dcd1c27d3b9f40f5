// The tool's side of the simulated line, written straight from the protocol for the sim
// tests: open the cable, send frames (tests/support/frames.h) behind a break, read the
// bytes, cut them into frames and walk status items. Independent of the tool's own
// receiver and decoder.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/timer.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "platform/ftlib.h"
#include "sim/sim.h"
#include "tests/support/frames.h"

namespace simtest {

struct Frame {
    Bytes bytes;
    bool link() const { return bytes[3] == 0xFD; }
    uint32_t src() const { return le32(&bytes[8]); }
    uint32_t dst() const { return le32(&bytes[4]); }
    int dsize() const { return bytes[18]; }
    const uint8_t *payload() const { return &bytes[19]; }
    Bytes payloadBytes() const { return Bytes(bytes.begin() + 19, bytes.end()); }
    bool checksumOk() const { return link() && le16(&bytes[16]) == linkSum(bytes); }
    bool crcOk() const { return !link() && le16(&bytes[74]) == dmxCrc(&bytes[1], 73); }
    bool status() const { return link() && dsize() >= 1 && payload()[0] == 1; }
    bool answer() const { return link() && dsize() >= 2 && payload()[0] == 3; }
    std::string text() const { return std::string(reinterpret_cast<const char *>(&bytes[10])).substr(0, 64); }
};

// Cuts a byte stream into frames by sync and length; `junk` counts bytes that belong to
// no frame.
inline std::vector<Frame> frames(const Bytes &stream, size_t *junk = nullptr)
{
    std::vector<Frame> out;
    size_t i = 0, skipped = 0;
    while (i + 4 <= stream.size()) {
        if (stream[i] != 0x91 || stream[i + 1] != 0x29 || stream[i + 2] != 0xA9) {
            i++;
            skipped++;
            continue;
        }
        size_t len = 0;
        const uint8_t kind = stream[i + 3];
        if (kind == 0xFD) {
            if (i + 19 > stream.size())
                break;
            len = 19 + stream[i + 18];
        } else if (kind == 0xFE || kind == 0xFF || kind == 0x03 || kind == 0x02) {
            len = 76;
        } else {
            i++;
            skipped++;
            continue;
        }
        if (i + len > stream.size())
            break;
        out.push_back(Frame{Bytes(stream.begin() + static_cast<long>(i), stream.begin() + static_cast<long>(i + len))});
        i += len;
    }
    if (junk)
        *junk = skipped;
    return out;
}

// Status items of a status packet: tag -> value (the last item of a tag wins).
inline std::map<uint8_t, Bytes> items(const Frame &f)
{
    std::map<uint8_t, Bytes> m;
    const int n = f.dsize();
    int i = 1;
    while (i + 2 <= n) {
        const uint8_t tag = f.payload()[i], len = f.payload()[i + 1];
        EXPECT_LE(i + 2 + len, n) << "item runs past the payload";
        if (i + 2 + len > n)
            break;
        m[tag] = Bytes(f.payload() + i + 2, f.payload() + i + 2 + len);
        i += 2 + len;
    }
    EXPECT_EQ(i, n) << "items do not fill the payload exactly";
    return m;
}

// Tags of a status packet in payload order.
inline Bytes tagOrder(const Frame &f)
{
    Bytes tags;
    for (int i = 1; i + 2 <= f.dsize(); i += 2 + f.payload()[i + 1])
        tags.push_back(f.payload()[i]);
    return tags;
}

// Sub-items (tag -> value) of a setup or status item value.
inline std::map<uint8_t, Bytes> subItems(const Bytes &v)
{
    std::map<uint8_t, Bytes> m;
    size_t i = 0;
    while (i + 2 <= v.size()) {
        const size_t n = v[i + 1];
        EXPECT_LE(i + 2 + n, v.size());
        if (i + 2 + n > v.size())
            break;
        m[v[i]] = Bytes(v.begin() + static_cast<long>(i + 2), v.begin() + static_cast<long>(i + 2 + n));
        i += 2 + n;
    }
    return m;
}

// The tool's end of the simulated cable, in virtual time.
class Line {
public:
    FT_HANDLE h = nullptr;

    void open(const char *serial = "SIM00001")
    {
        ASSERT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
        FT_SetBaudRate(h, 250000);
        FT_SetDataCharacteristics(h, 8, 2, 0);
    }
    void close()
    {
        if (h)
            FT_Close(h);
        h = nullptr;
    }
    // A frame behind a break (9600 baud, one zero byte, ten bit times, 250 000 again).
    void send(const Bytes &f, bool withBreak = true, int breakUs = 1041)
    {
        if (withBreak) {
            FT_SetBaudRate(h, 9600);
            const uint8_t zero = 0;
            FT_DWORD w = 0;
            FT_Write(h, &zero, 1, &w);
            wait_us(breakUs);
            FT_SetBaudRate(h, 250000);
        }
        FT_DWORD w = 0;
        ASSERT_EQ(FT_Write(h, f.data(), static_cast<FT_DWORD>(f.size()), &w), FT_OK);
        ASSERT_EQ(w, f.size());
        wait_us(44 * static_cast<int>(f.size()));
    }
    // Every byte queued now.
    Bytes read()
    {
        FT_DWORD rx = 0, tx = 0, ev = 0;
        EXPECT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
        Bytes b(rx);
        FT_DWORD got = 0;
        if (rx) {
            EXPECT_EQ(FT_Read(h, b.data(), rx, &got), FT_OK);
        }
        b.resize(got);
        return b;
    }
    // Lets `ms` of virtual time pass, reading as it goes; what arrived.
    Bytes run(int ms)
    {
        Bytes all;
        for (int i = 0; i < ms; i++) {
            wait_us(1000);
            Bytes b = read();
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
    // Frames that arrive within `ms`.
    std::vector<Frame> collect(int ms) { return frames(run(ms)); }
    // Answers (class 3) from `uid` within `ms`.
    std::vector<Frame> answersFrom(uint32_t uid, int ms)
    {
        std::vector<Frame> out;
        for (auto &f : collect(ms))
            if (f.answer() && f.src() == uid)
                out.push_back(f);
        return out;
    }
    // The first status packet of `uid` within `ms` (empty frame when none).
    Frame statusOf(uint32_t uid, int ms)
    {
        for (auto &f : collect(ms))
            if (f.status() && f.src() == uid)
                return f;
        return Frame{Bytes(19, 0)};
    }
};

// A clean network in virtual time with the sim installed as the cable.
class SimTest : public testing::Test {
protected:
    Line line;
    void SetUp() override
    {
        platform_useVirtualClock(1700000000);
        sim_reset();
        platform_cableUse(sim_cable());
    }
    void TearDown() override
    {
        line.close();
        sim_reset();
        platform_useRealClock();
    }
    // Adds a device with the defaults of its kind; the live device.
    SimDevice *add(uint32_t uid, uint8_t devID)
    {
        SimDevice d;
        sim_defaultDevice(&d, uid, devID);
        return sim_deviceAt(sim_addDevice(&d));
    }
    void start()
    {
        sim_start();
        line.open();
    }
};

} // namespace simtest
