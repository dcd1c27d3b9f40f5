// The frames the tool wrote to the fake cable, one per send (the break's single zero byte
// left out), and a small bootloader that answers them as the devices' does.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "firmware/fileSenderAutomat.h"
#include "tests/support/fake_cable.h"
#include "tests/support/frames.h"

// Collects the frames written since the last call.
class SentFrames {
public:
    std::vector<Bytes> take(const FakeCableState &cable)
    {
        std::vector<Bytes> frames;
        for (; call < cable.calls.size(); call++) {
            const std::string &c = cable.calls[call];
            if (c.rfind("write ", 0) != 0)
                continue;
            size_t n = std::stoul(c.substr(6));
            if (n > 1)
                frames.emplace_back(cable.written.begin() + byte, cable.written.begin() + byte + n);
            byte += n;
        }
        return frames;
    }

private:
    size_t call = 0;
    size_t byte = 0;
};

// A bootloader answer "OK" with the frame number.
inline Bytes okAnswer(uint16_t number)
{
    return bootAnswer("OK", {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
}
