// The simulated device network: devices that send their status on their own, answer the
// tool's requests and take firmware through their bootloader, all on one shared line at
// the wire's pace. Time comes from the platform counter, so the network runs in real
// time for the demo and in virtual time for tests; nothing runs in the background, the
// network is brought up to "now" whenever someone asks (sim_run).
#pragma once
#include <cstdint>

enum {
    SIM_MAX_DEVICES = 512,   // more than the tool's table holds, so a test can overfill it
    SIM_MAX_CABLES = 4,
    SIM_MAX_CHANNELS = 65,   // channel entries, channel 0 included
    SIM_MAX_LINKS = 16,
    SIM_NAME_SIZE = 10,      // 9 characters and a terminator
    SIM_TARGET_SIZE = 65,    // bootloader target text, 64 characters and a terminator
    SIM_IMAGE_MAX = 128 * 1024,
    SIM_PCM_SIZE = 40,
};

// Device kinds (low nibble of the type byte) and brands (high nibble). The simulated peer
// includes nothing of devices/ (it must not agree with the tool by construction), so it
// keeps its own copy of these numbers under the tool's names with SIM_ for DEV_.
enum : uint8_t {
    SIM_KIND_BASE = 1, SIM_KIND_TALD = 2, SIM_KIND_TALONE = 3, SIM_KIND_QMVERDA = 5,
    SIM_KIND_ZORFQ = 6, SIM_KIND_ZEM = 7, SIM_KIND_REZ = 8,
};
enum : uint8_t {
    SIM_BRAND_NONE = 0x00, SIM_BRAND_VORNA = 0x10, SIM_BRAND_DURNFEL = 0x30,
    SIM_BRAND_TIMBERVALE = 0x40, SIM_BRAND_QRB = 0xF0,
};

// Channel states.
enum : uint8_t { SIM_UP = 0x5A, SIM_DOWN = 0xA5, SIM_MANUAL = 0xAF };

// A firmware version: count of numbers (0 = unknown), then up to three numbers.
struct SimVersion {
    uint8_t count;
    uint8_t n[3];
};

// Phase-control module as its status item carries it.
struct SimPcm {
    uint8_t present;          // 0: no module, no status item
    uint8_t version[2];
    uint8_t rotation;
    uint16_t volts[3];
    uint8_t modeBits;         // bit 0: 230 V mode, bit 1: DV
    uint16_t max230, min230;
    uint8_t time230;
    uint16_t max110, min110;
    uint8_t time110;
    uint32_t calibrations;    // live: calibration requests taken
};

// One simulated device: its configuration, its live state and its faults.
struct SimDevice {
    uint32_t uid;
    uint8_t devID;            // brand | kind
    uint8_t channCount;       // entries of chann, channel 0 included
    uint8_t chann[SIM_MAX_CHANNELS];
    uint8_t channItem;        // status item carrying the channels: 0x0C or 0x0F
    uint8_t mode, subMode;
    uint16_t error;
    SimVersion verM128, verM8, verFP, verHand;
    SimVersion extVer[5][3];  // per extension board: M128, M8, FP
    uint8_t batt;             // raw battery value, 0 = none reported
    char name[SIM_NAME_SIZE];
    uint8_t boards;           // extension boards fitted
    // Motor controller setup.
    uint8_t groups[64];
    uint8_t autoreset;
    uint8_t boardChannels[6];
    uint8_t address;
    uint8_t fpmutetime;
    uint8_t pickle;
    // Console setup.
    uint8_t backlight, backlightOff;
    uint16_t bypassTime;
    uint8_t hasChannelLimit;  // 0: the console does not report a channel limit
    uint8_t channelLimit;
    uint8_t taldStatus;
    uint16_t taldStatusWord;
    // Group controller multigroup enables, group 1 first.
    uint8_t multi[63];
    uint8_t linkedCount;
    uint32_t linked[SIM_MAX_LINKS];
    SimPcm pcm;
    uint8_t learnError;       // non-zero: a learn is answered with this error code
    // Answer codes and the new-UID answer's sender (see sim/README.md).
    uint8_t identifyCode;     // identify answer 0x21 .. 0x2F (0: 0x21)
    uint8_t serviceCode;      // service answer 0x80 .. 0x8F (0: 0x81)
    uint8_t newUidFromNew;    // 1: the new-UID answer comes from the new UID, 0: the old

    // Timing: 0 takes the network's value.
    uint32_t periodMs;
    uint32_t answerDelayUs;

    // Bootloader.
    char target[SIM_TARGET_SIZE]; // what a reboot request must carry
    uint8_t targetExact;      // 1: byte for byte; 0: without surrounding spaces and line ends
    char bootAnswer[SIM_TARGET_SIZE]; // answer to a matching reboot request ("": "Boot")
    char dataAnswer[SIM_TARGET_SIZE]; // answer to every data frame ("": "OK" n, "END")
    uint8_t dataSilent;       // 1: data frames are neither taken nor answered
    uint32_t fwSize;          // image bytes the bootloader expects (at most SIM_IMAGE_MAX)
    SimVersion newVer;        // main version after an update (count 0: unchanged)

    // Life: mean milliseconds between channel changes / ESTOP toggles (0: none).
    uint32_t lifeMs, estopMs;

    // Faults.
    uint32_t answerFrom;      // requests 1 .. answerFrom-1 are not heard (0, 1: all heard)
    uint8_t answers;          // 0: takes requests but never answers
    int32_t pgmerrFrame;      // data frame answered "PGMERR" (-1: none)
    double drop;              // probability a frame from or to this device is lost
    double corrupt;           // probability a byte from or to this device is damaged

    // Live counters (read by tests).
    uint32_t requests;        // requests addressed to the device and heard
    uint32_t answersSent;
    uint32_t identified;      // identify requests taken
    uint32_t relayTests;
    uint32_t statusSent;
    uint8_t inBootloader;
    uint32_t updates;         // complete images taken
};

// Network-wide settings and faults.
struct SimNetwork {
    uint64_t seed;
    uint32_t cables;          // cables listed, all on this network (1 .. SIM_MAX_CABLES)
    uint32_t periodMs;        // default status period
    uint32_t jitterMs;        // status period varies by up to this much either way
    uint32_t answerDelayUs;   // default delay from a request's last byte to the answer
    uint8_t breakByte;        // 1: each device break arrives as a 0x00 byte
    double drop;
    double corrupt;
    int64_t pullAtMs;         // cable pulled at (ms after start; -1: never)
    int64_t plugAtMs;         // and plugged back at (-1: never)
    int64_t noiseAtMs;        // burst of line noise at (-1: none)
    uint32_t noiseMs;         // its length
};

// Empties the network: no device, default settings, cables closed, time origin now.
void sim_reset();
SimNetwork *sim_network();
// The network settings of an empty network (see sim/README.md).
void sim_defaultNetwork(SimNetwork *n);
// Fills a device with the defaults of its kind (see sim/README.md).
void sim_defaultDevice(SimDevice *d, uint32_t uid, uint8_t devID);
// Adds a copy of the device; its index, or -1 when the network is full or the UID is taken.
int sim_addDevice(const SimDevice *d);
int sim_deviceCount();
SimDevice *sim_deviceAt(int index);
// The live device with that UID (after a new-UID request, the new one), or null.
SimDevice *sim_device(uint32_t uid);
// The image the device's bootloader has received so far, and its length.
const uint8_t *sim_deviceImage(uint32_t uid, uint32_t *length);

// Starts the network's clock: schedules the devices' first status packets and the timed
// faults from now. Call after building the network.
void sim_start();
// Brings the network up to the platform counter's now.
void sim_run();
// Virtual time: advances the clock by `ns` and brings the network up to it.
void sim_step(int64_t ns);

// Timed faults, in milliseconds after sim_start.
void sim_pullCable(int64_t atMs, int64_t plugAtMs);
void sim_noiseBurst(int64_t atMs, uint32_t lengthMs);
// True while the cable is pulled.
bool sim_cablePulled();

struct CableBackend;
// The cable backend over the network as it stands (loads nothing).
const CableBackend *sim_cable();

// Loads a scenario file into the network (replacing it) and starts it: 0, or -1 after one
// line on stderr naming the file, the line and the key. The network is unchanged then.
int sim_load(const char *path);
// Builds the default demo network and starts it.
void sim_loadDemo();
// The keys of a device section that the scenario reader looks up by name, one per index
// (without uid, which opens the section, and the ext<board>_* and pcm* families); null
// past the last.
const char *sim_scenarioDeviceKey(int index);
