// The fields in which device records differ, by name, for the failure message of a test
// that compares whole records: "mode, flags" says more than "records differ".
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "devices/devices.h"

// The differing fields of the records at `pa` and `pb`, comma-separated; "" when they are
// equal byte for byte. A differing byte outside the named fields (a field this list does
// not know yet) is named by its offset, so no difference goes unreported.
inline std::string deviceDiff(const uint8_t *pa, const uint8_t *pb)
{
    struct Field {
        const char *name;
        size_t at, size;
    };
#define DEVICE_FIELD(f) {#f, offsetof(Device, f), sizeof(Device::f)}
    static const Field fields[] = {
        DEVICE_FIELD(autosetCount), DEVICE_FIELD(uid), DEVICE_FIELD(error),
        DEVICE_FIELD(devID), DEVICE_FIELD(channCount), DEVICE_FIELD(chann),
        DEVICE_FIELD(mode), DEVICE_FIELD(subMode), DEVICE_FIELD(linkedCount),
        DEVICE_FIELD(linkedUids), DEVICE_FIELD(verM128), DEVICE_FIELD(verM8),
        DEVICE_FIELD(verFP), DEVICE_FIELD(verHand), DEVICE_FIELD(extVer),
        DEVICE_FIELD(batt), DEVICE_FIELD(name), DEVICE_FIELD(boards),
        DEVICE_FIELD(groups), DEVICE_FIELD(autoreset), DEVICE_FIELD(boardChannels),
        DEVICE_FIELD(address), DEVICE_FIELD(pickle), DEVICE_FIELD(invertLimit),
        DEVICE_FIELD(fpmutetime), DEVICE_FIELD(backlight), DEVICE_FIELD(backlightOff),
        DEVICE_FIELD(bypassTime), DEVICE_FIELD(channelLimit), DEVICE_FIELD(taldStatus),
        DEVICE_FIELD(taldStatusWord), DEVICE_FIELD(multi), DEVICE_FIELD(pcm),
        DEVICE_FIELD(lostCount), DEVICE_FIELD(flags), DEVICE_FIELD(flags2),
    };
#undef DEVICE_FIELD
    std::vector<bool> named(sizeof(Device), false);
    std::string out;
    auto add = [&out](const std::string &what) { out += (out.empty() ? "" : ", ") + what; };
    for (const Field &f : fields) {
        for (size_t i = f.at; i < f.at + f.size; i++)
            named[i] = true;
        if (memcmp(pa + f.at, pb + f.at, f.size) != 0)
            add(f.name);
    }
    for (size_t i = 0; i < sizeof(Device); i++)
        if (!named[i] && pa[i] != pb[i])
            add("byte " + std::to_string(i));
    return out;
}

inline std::string deviceDiff(const Device &a, const Device &b)
{
    return deviceDiff(reinterpret_cast<const uint8_t *>(&a), reinterpret_cast<const uint8_t *>(&b));
}

// The same for two tables of `count` records: "record 3 (uid, mode); record 5 (flags)".
inline std::string deviceTableDiff(const void *a, const void *b, size_t count)
{
    const uint8_t *pa = static_cast<const uint8_t *>(a);
    const uint8_t *pb = static_cast<const uint8_t *>(b);
    std::string out;
    for (size_t i = 0; i < count; i++) {
        const std::string d = deviceDiff(pa + i * sizeof(Device), pb + i * sizeof(Device));
        if (!d.empty())
            out += (out.empty() ? "record " : "; record ") + std::to_string(i) + " (" + d + ")";
    }
    return out;
}
