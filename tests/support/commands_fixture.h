// A cable with a scripted network behind it for the command tests: every request written
// is recorded with the virtual time it went out, and a responder may answer it by queueing
// frames that the next reader pass receives.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/message.h"
#include "app/state_reset.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "commands/app_eboard.h"
#include "commands/app_genUid.h"
#include "commands/app_identify.h"
#include "commands/app_learn.h"
#include "commands/app_setup.h"
#include "commands/app_testRele.h"
#include "devices/devices.h"
#include "link/packet_parser.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "tests/support/fake_cable.h"
#include "tests/support/frames.h"
#include "tests/support/parsers_slots.h"

struct ScriptedNet {
    FakeCableState *fake = nullptr;
    std::vector<Bytes> requests;        // link packets written, in order
    std::vector<int64_t> requestTimes;  // virtual time of each write
    // Called with each request and its number (1 = first); may queue answers.
    std::function<void(const Bytes &request, int number)> respond;
    FT_STATUS (*fakeWrite)(FT_HANDLE, const void *, FT_DWORD, FT_DWORD *) = nullptr;
    CableBackend backend{};

    void queue(const Bytes &frame) { fake->incoming.insert(fake->incoming.end(), frame.begin(), frame.end()); }
};

inline ScriptedNet &scriptedNet()
{
    static ScriptedNet net;
    return net;
}

inline FT_STATUS scriptedWrite(FT_HANDLE h, const void *bytes, FT_DWORD count, FT_DWORD *written)
{
    ScriptedNet &net = scriptedNet();
    FT_STATUS st = net.fakeWrite(h, bytes, count, written);
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    // The break is a single zero byte; requests start with the sync bytes.
    if (count >= 19 && p[0] == 0x91) {
        net.requests.emplace_back(p, p + count);
        net.requestTimes.push_back(platform_nowNs());
        if (net.respond)
            net.respond(net.requests.back(), static_cast<int>(net.requests.size()));
    }
    return st;
}

// The payload of a link packet.
inline Bytes payloadOf(const Bytes &packet)
{
    return Bytes(packet.begin() + 19, packet.end());
}

// A status packet of `uid` with the given items after the class byte.
inline Bytes statusPacket(uint32_t uid, const Bytes &items)
{
    Bytes payload{1};
    payload.insert(payload.end(), items.begin(), items.end());
    return linkPacket(uid, 0xFFFFFFFFu, payload);
}

// Virtual time a request of `length` bytes takes to send: the break, 40 us a byte, one
// drain poll.
inline int64_t sendNs(size_t length)
{
    return (1041 + 40 * static_cast<int64_t>(length) + 44) * 1000;
}

// The lines of `text` that contain `word`, each with its newline.
inline std::string linesWith(const std::string &text, const std::string &word)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find(word) != std::string::npos)
            out += line + "\n";
    return out;
}

// The device the commands address.
constexpr uint32_t UID = 0x12345678;

class CommandTest : public testing::Test {
protected:

    void SetUp() override
    {
        platform_useVirtualClock(1700000000);
        state_resetAll();
        ScriptedNet &n = scriptedNet();
        n = ScriptedNet{};
        n.fake = &fakeCable_install();
        n.fake->cables = {{"SN1", "Cable one"}};
        n.backend = *platform_cableBackend();
        n.fakeWrite = n.backend.write;
        n.backend.write = scriptedWrite;
        platform_cableUse(&n.backend);
        testing::internal::CaptureStdout();
        openDevice(0);
        cableReader();
        testing::internal::GetCapturedStdout();
        net = &n;
    }
    void TearDown() override
    {
        scriptedNet().respond = nullptr;
        reader_reset();
        ftdi_reset();
        platform_useRealClock();
    }
    // Runs `command`, keeping its console output in `console` and its virtual duration in
    // `elapsedNs`; returns its result.
    int run(const std::function<int()> &command)
    {
        testing::internal::CaptureStdout();
        int64_t start = platform_nowNs();
        int result = command();
        elapsedNs = platform_nowNs() - start;
        console = testing::internal::GetCapturedStdout();
        return result;
    }
    // A record for `uid` as if its status had been decoded.
    static Device *record(uint32_t uid, uint8_t devID)
    {
        Device *d = dev_findOrAdd(uid);
        d->devID = devID;
        return d;
    }

    ScriptedNet *net = nullptr;
    std::string console;
    int64_t elapsedNs = 0;
};
