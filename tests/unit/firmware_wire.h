// The frames the tool wrote to the fake cable, one per send (the break's single zero byte
// left out), and a small bootloader that answers them as the devices' does.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "firmware/fileSenderAutomat.h"
#include "tests/support/fake_cable.h"
#include "tests/unit/link_frames.h"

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

inline uint16_t le16(const Bytes &b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// True for a 76-byte frame of `kind` with a correct CRC.
inline bool isDmx(const Bytes &f, uint8_t kind)
{
    return f.size() == 76 && f[0] == 0x91 && f[1] == 0x29 && f[2] == 0xA9 && f[3] == kind &&
           get_CRC(f.data() + 1, 73) == le16(f, 74);
}

// A bootloader answer "OK" with the frame number.
inline Bytes okAnswer(uint16_t number)
{
    return bootAnswer("OK", {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
}
