// Device defaults by kind, and the demo network: every kind and brand, the firmware
// versions behind each setup dialog, extension boards and phase control, a hand-held
// unit, locked links, and some life on the line.
#include <cstring>

#include "link/protocol_tags.h"
#include "sim/sim.h"

namespace {

// With the default count of 2, ver(4, 3) is the version 4.3 and the third number is stored but not
// counted; ver(1, 1, 'B', 3) counts all three numbers, the third being the character code of 'B'.
SimVersion ver(uint8_t a, uint8_t b, uint8_t c = 0, uint8_t count = 2)
{
    return SimVersion{count, {a, b, c}};
}

// Entry 0 is channel 0 and is left at 0, so `motors` motors take motors + 1 entries; for example,
// 8 motors give channCount 9 with entries 1 to 8 set to `state`. The memset also clears entries
// left over from an earlier call.
void channels(SimDevice *d, int motors, uint8_t state)
{
    d->channCount = static_cast<uint8_t>(motors + 1);
    memset(d->chann, 0, sizeof d->chann);
    for (int i = 1; i <= motors; i++)
        d->chann[i] = state;
}

// The text a reboot request must carry for each kind; any kind not listed gets "DEVICE".
const char *targetOf(uint8_t kind)
{
    switch (kind) {
    case SIM_KIND_BASE: return "BASE";
    case SIM_KIND_TALD: return "TALD";
    case SIM_KIND_TALONE: return "TALONE";
    case SIM_KIND_QMVERDA: return "VERDA";
    case SIM_KIND_ZORFQ: return "ZORFQ";
    case SIM_KIND_ZEM: return "ZEM";
    case SIM_KIND_REZ: return "REZ";
    }
    return "DEVICE";
}

// Builds a device from its kind's defaults, then replaces the name and the main version. strncpy
// pads with zeros up to 9 bytes, so an empty name also clears a default name such as "BASE". The
// pointer leads to the network's stored copy, so later assignments change the live device; it is
// null when sim_addDevice refuses the UID or the network is full.
SimDevice *add(uint32_t uid, uint8_t devID, const char *name, SimVersion main)
{
    SimDevice d;
    sim_defaultDevice(&d, uid, devID);
    strncpy(d.name, name, SIM_NAME_SIZE - 1);
    d.verM128 = main;
    return sim_deviceAt(sim_addDevice(&d));
}

} // namespace

// The struct is zeroed first, so every field not set here is 0. That means no faults, all requests
// heard, the network's period and answer delay, and no version change after an update.
void sim_defaultDevice(SimDevice *d, uint32_t uid, uint8_t devID)
{
    *d = SimDevice{};
    d->uid = uid;
    d->devID = devID;
    d->channItem = STATUS_TAG_CHANN;
    d->answers = 1;
    d->pgmerrFrame = -1;
    d->fwSize = 64 * 1024;
    d->identifyCode = 0x21;
    d->serviceCode = 0x81;
    strncpy(d->bootAnswer, BOOT_ANSWER_BOOT, SIM_TARGET_SIZE - 1);
    // Only the low nibble picks the defaults; the brand in the high nibble changes nothing here.
    const uint8_t kind = devID & 0x0F;
    strncpy(d->target, targetOf(kind), SIM_TARGET_SIZE - 1);
    switch (kind) {
    case SIM_KIND_BASE:
        channels(d, 8, SIM_MANUAL);
        // The first 8 channels start in group 1.
        memset(d->groups, 1, 8);
        d->boardChannels[0] = 8;
        d->address = 1;
        d->fpmutetime = 1;
        d->verM128 = ver(4, 3);
        d->verFP = ver(1, 2);
        d->verM8 = ver(1, 0);
        strncpy(d->name, "BASE", SIM_NAME_SIZE - 1);
        break;
    case SIM_KIND_TALD:
    case SIM_KIND_REZ:
        // Both console kinds share the console setup and differ only in channel count and name.
        channels(d, kind == SIM_KIND_TALD ? 16 : 8, SIM_MANUAL);
        d->mode = 1;
        d->backlight = 80;
        d->backlightOff = 60;
        d->bypassTime = 300;
        d->hasChannelLimit = 1;
        d->channelLimit = 16;
        d->verM128 = ver(4, 12);
        strncpy(d->name, kind == SIM_KIND_TALD ? "TALD" : "REZ", SIM_NAME_SIZE - 1);
        break;
    case SIM_KIND_TALONE:
        channels(d, 1, SIM_MANUAL);
        d->verM128 = ver(1, 0);
        d->verHand = ver(1, 2);
        d->batt = 144;
        break;
    case SIM_KIND_QMVERDA:
        channels(d, 4, SIM_MANUAL);
        d->verM128 = ver(2, 1);
        break;
    case SIM_KIND_ZORFQ:
        channels(d, 4, SIM_MANUAL);
        d->mode = 5;
        d->verM128 = ver(3, 0);
        break;
    case SIM_KIND_ZEM:
        channels(d, 24, SIM_MANUAL);
        d->mode = 7;
        // Multigroups 1 to 24 start enabled.
        memset(d->multi, 1, 24);
        d->verM128 = ver(4, 5);
        break;
    default:
        channels(d, 1, SIM_MANUAL);
        break;
    }
}

// Starts from an empty network with a fixed seed, so the demo's timing and life repeat from run to
// run.
void sim_loadDemo()
{
    sim_reset();
    sim_network()->seed = 2026;

    // Motor controller 4.3 with two extension boards and a phase-control module.
    SimDevice *base = add(0x1A000001, SIM_BRAND_QRB | SIM_KIND_BASE, "HOIST1", ver(4, 3));
    // The board channels 4 + 2 + 2 add up to the 8 motor channels that the kind's defaults gave
    // this device.
    base->boards = 2;
    base->boardChannels[0] = 4;
    base->boardChannels[1] = 2;
    base->boardChannels[2] = 2;
    base->extVer[0][0] = ver(2, 1);
    base->extVer[0][1] = ver(1, 0);
    base->extVer[1][0] = ver(2, 1);
    base->extVer[1][2] = ver(1, 1, 'B', 3);
    base->chann[0] = 0x01;
    memcpy(base->groups, "\x01\x01\x02\x02\x03\x03\x04\x04", 8);
    // Fields follow SimPcm's order: present 1, version 1.4, rotation 1, volts 231/229/230,
    // modeBits 0x01 (230 V mode), 230 V limits 253/207 with time 5, 110 V limits 127/99 with time
    // 5, and no calibrations.
    base->pcm = SimPcm{1, {1, 4}, 1, {231, 229, 230}, 0x01, 253, 207, 5, 127, 99, 5, 0};
    base->newVer = ver(4, 4); // what examples/demo-base.fwb brings
    base->lifeMs = 1500;
    base->estopMs = 9000;

    // Consoles: 4.11 with and without a channel limit, 4.12, locked-link only 4.6 and 4.8.
    SimDevice *tald = add(0x1A000010, SIM_BRAND_TIMBERVALE | SIM_KIND_TALD, "DESK", ver(4, 11));
    tald->linkedCount = 2;
    tald->linked[0] = 0x1A000001;
    tald->linked[1] = 0x1A000030;
    tald->lifeMs = 2500;
    SimDevice *taldNoLimit = add(0x1A000011, SIM_BRAND_QRB | SIM_KIND_TALD, "DESK2", ver(4, 11));
    taldNoLimit->hasChannelLimit = 0;
    add(0x1A000012, SIM_BRAND_TIMBERVALE | SIM_KIND_REZ, "WING", ver(4, 12))->estopMs = 14000;
    add(0x1A000013, SIM_BRAND_QRB | SIM_KIND_TALD, "OLDDESK", ver(4, 6));
    SimDevice *rez = add(0x1A000014, SIM_BRAND_QRB | SIM_KIND_REZ, "PIT", ver(4, 8));
    rez->linkedCount = 1;
    rez->linked[0] = 0x1A000001;

    // Group controllers 4.5 (multigroups) and 4.12 (display setup).
    add(0x1A000030, SIM_BRAND_TIMBERVALE | SIM_KIND_ZEM, "GROUPS", ver(4, 5))->lifeMs = 4000;
    add(0x1A000031, SIM_BRAND_QRB | SIM_KIND_ZEM, "GROUPS2", ver(4, 12));

    // Brands without settings, and a device without a brand.
    SimDevice *vorna = add(0x1A000002, SIM_BRAND_VORNA | SIM_KIND_BASE, "VBASE", ver(4, 3));
    vorna->mode = 3;
    vorna->lifeMs = 3000;
    // The empty name clears nothing here, since this kind has no default name; only the battery
    // value changes.
    add(0x1A000040, SIM_BRAND_DURNFEL | SIM_KIND_TALONE, "", ver(1, 0))->batt = 131;
    add(0x1A000050, SIM_BRAND_NONE | SIM_KIND_QMVERDA, "", ver(2, 1));
    SimDevice *zor = add(0x1A000060, SIM_BRAND_VORNA | SIM_KIND_ZORFQ, "", ver(3, 0));
    zor->mode = 6;
    // This device reports its channels in the other status item.
    zor->channItem = STATUS_TAG_CHANN_LEAD;

    // Devices added before the start are scheduled only here.
    sim_start();
}
