// A device's bootloader: a reboot request with the device's target text makes it stop
// its status and answer "Boot"; numbered 64-byte data frames are stored and acknowledged
// with "OK" and the number; the first frame past the expected image is answered "END"
// and the device takes the new firmware. A scenario can make it compare the target text
// byte for byte, answer with other texts, or take no data frame at all.
#include <cstring>

#include "link/protocol_tags.h"
#include "sim/sim_device.h"

namespace {

constexpr uint32_t FRAME_DATA = 64;
constexpr uint32_t IMAGE_MAX = SIM_IMAGE_MAX;

// Target texts are compared without the spaces and line ends around them, which a
// firmware file's header may carry.
void trimmed(const char *text, int length, const char **start, int *size)
{
    int a = 0, b = length;
    while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\r' || text[a] == '\n'))
        a++;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r' ||
                     text[b - 1] == '\n'))
        b--;
    *start = text + a;
    *size = b - a;
}

// A strict bootloader takes the text only exactly as the firmware file gives it, leading
// space and carriage return included.
bool targetMatches(const SimDevice *d, const uint8_t *text, int length)
{
    const char *want = d->target, *got = reinterpret_cast<const char *>(text);
    int wantSize = static_cast<int>(strnlen(d->target, SIM_TARGET_SIZE - 1)), gotSize = length;
    if (!d->targetExact) {
        trimmed(want, wantSize, &want, &wantSize);
        trimmed(got, gotSize, &got, &gotSize);
    }
    return wantSize > 0 && wantSize == gotSize && memcmp(want, got, static_cast<size_t>(gotSize)) == 0;
}

// A boot frame with the text and its terminator (cut to the 64-byte data area).
int say(const SimDevice *d, uint8_t kind, uint16_t number, const char *text, uint8_t *answer)
{
    return simwire_dmx(answer, kind, 0, static_cast<uint16_t>(d->uid), number,
                       reinterpret_cast<const uint8_t *>(text),
                       static_cast<int>(strnlen(text, SIM_TARGET_SIZE - 1)) + 1);
}

// A scenario's text, or the usual one when it gives none.
const char *textOr(const char *given, const char *usual)
{
    return given[0] ? given : usual;
}

int reboot(SimDevice *d, SimBoot *boot, const uint8_t *text, int length, uint8_t kind,
           uint16_t number, uint8_t *answer)
{
    if (!targetMatches(d, text, length))
        return 0;
    if (!d->inBootloader && boot)
        boot->length = 0;
    d->inBootloader = 1;
    return say(d, kind, number, textOr(d->bootAnswer, BOOT_ANSWER_BOOT), answer);
}

int data(SimDevice *d, SimBoot *boot, const uint8_t *frame, uint8_t *answer)
{
    if (!d->inBootloader || !boot || d->dataSilent)
        return 0;
    const uint16_t number = simwire_get16(frame + SIMWIRE_DMX_OFS_NUMBER);
    if (d->dataAnswer[0])
        return say(d, 0xFE, number, d->dataAnswer, answer);
    if (d->pgmerrFrame >= 0 && number == d->pgmerrFrame)
        return say(d, 0xFE, number, BOOT_ANSWER_PGMERR, answer);
    const uint32_t size = d->fwSize < IMAGE_MAX ? d->fwSize : IMAGE_MAX;
    const uint32_t offset = static_cast<uint32_t>(number) * FRAME_DATA;
    if (offset >= size) {
        d->inBootloader = 0;
        d->updates++;
        if (d->newVer.count)
            d->verM128 = d->newVer;
        return say(d, 0xFE, number, BOOT_ANSWER_END, answer);
    }
    const uint32_t take = size - offset < FRAME_DATA ? size - offset : FRAME_DATA;
    memcpy(boot->image + offset, frame + SIMWIRE_DMX_OFS_DATA, take);
    if (offset + take > boot->length)
        boot->length = offset + take;
    uint8_t ok[4] = {'O', 'K', 0, 0};
    simwire_put16(ok + 2, number);
    return simwire_dmx(answer, 0xFE, 0, static_cast<uint16_t>(d->uid), number, ok, 4);
}

} // namespace

int simdev_boot(SimDevice *d, SimBoot *boot, const uint8_t *frame, int length, uint8_t *answer)
{
    if (frame[SIMWIRE_OFS_KIND] == 0xFD) {
        // Link reboot request: 03 F0 n text, addressed to the device.
        const int n = frame[SIMWIRE_HEADER + 2];
        if (length < SIMWIRE_HEADER + 3 + n)
            return 0;
        return reboot(d, boot, frame + SIMWIRE_HEADER + 3, n, 0x03, 0, answer);
    }
    const uint16_t dst = simwire_get16(frame + SIMWIRE_DMX_OFS_DST);
    if (dst != 0xFFFF && dst != static_cast<uint16_t>(d->uid))
        return 0;
    if (frame[SIMWIRE_OFS_KIND] == 0xFF) {
        const uint8_t *text = frame + SIMWIRE_DMX_OFS_DATA;
        return reboot(d, boot, text, static_cast<int>(strnlen(reinterpret_cast<const char *>(text), 64)),
                      0xFF, simwire_get16(frame + SIMWIRE_DMX_OFS_NUMBER), answer);
    }
    if (frame[SIMWIRE_OFS_KIND] == 0xFE)
        return data(d, boot, frame, answer);
    return 0;
}
