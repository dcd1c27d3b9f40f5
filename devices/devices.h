// The device table: one record per device heard on the network, kept in ascending UID
// order, and the setters through which status items reach the records.
//
// Every operation that takes a UID finds the record by UID and adds one for a UID the
// table does not hold yet (find-or-add). When all DEV_MAX records are taken the operation
// does nothing: setters return 0 and `dev_isLost` reports the device lost; the UID is
// named once on the console ("Device table full (256): 1A0000FF not shown").
#pragma once
#include <cstddef>
#include <cstdint>

// Records in the table: more than the 48 addresses a network has, with room for the UIDs
// a large show's rig keeps beside them. The index of a record still fits a byte.
constexpr int DEV_MAX = 256;
static_assert(DEV_MAX <= 256, "record indexes are bytes");
constexpr int DEV_REFUSED_MAX = DEV_MAX; // UIDs named as refused until the table is emptied
constexpr int DEV_FULL_TEXT_SIZE = 64;   // "Device table full (256): XXXXXXXX not shown"
constexpr int DEV_CHANN_MAX = 65;    // channel entries, channel 0 included
constexpr int DEV_GROUPS_MAX = 65;   // group entries
constexpr int DEV_LINKED_MAX = 16;   // locked-link UIDs
constexpr int DEV_EXT_BOARDS = 5;    // extension boards 0 to 4
constexpr int DEV_BOARD_CHANN = 6;   // base board and the five extension boards
constexpr int DEV_NAME_LEN = 9;      // name characters; NUL-terminated only when shorter
constexpr int DEV_MULTI_MAX = 64;    // ZEM multigroup enables, group 1 first
constexpr int DEV_PCM_LEN = 40;      // phase-control item copy, its length byte first
constexpr int DEV_VER_NUMBERS = 3;   // version numbers a DevVersion holds
// List refreshes without a status packet after which a device counts as lost.
constexpr uint32_t DEV_LOST_AFTER = 30;

// Presence flags, first byte (`flags`): set when the device has reported the value.
enum {
    DEV_F_AUTORESET = 0x01,
    DEV_F_GROUPS = 0x02,
    DEV_F_BOARDCHANNELS = 0x04,
    DEV_F_ADDRESS = 0x08,
    DEV_F_PICKLE = 0x10,
    DEV_F_INVERTLIMIT = 0x20,
    DEV_F_FPMUTETIME = 0x40,
    DEV_F_BACKLIGHT = 0x80,    // backlight and backlightOff
};

// Presence flags, second byte (`flags2`).
enum {
    DEV_F2_BYPASSTIME = 0x01,
    DEV_F2_NAME = 0x02,
    DEV_F2_CHANNELLIMIT = 0x04,
    DEV_F2_SETUP_EDIT = 0x08,  // not a presence bit: owned by the SETUP DEVICE action
    DEV_F2_TALDSTATUS = 0x10,  // taldStatus and taldStatusWord
};

// Brand codes (high nibble of devID); their names and setup words: devices/dev_brands.h.
enum {
    DEV_BRAND_NONE = 0x00,
    DEV_BRAND_VORNA = 0x10,
    DEV_BRAND_DURNFEL = 0x30,
    DEV_BRAND_TIMBERVALE = 0x40,
    DEV_BRAND_QRB = 0xF0,
};

// Device kinds (low nibble of devID).
enum {
    DEV_KIND_BASE = 1,
    DEV_KIND_TALD = 2,
    DEV_KIND_TALONE = 3,
    DEV_KIND_QMVERDA = 5,
    DEV_KIND_ZORFQ = 6,
    DEV_KIND_ZEM = 7,
    DEV_KIND_REZ = 8,
};

// Channel state codes.
enum {
    DEV_CHANN_UP = 0x5A,
    DEV_CHANN_DOWN = 0xA5,
    DEV_CHANN_M = 0xAF,
};

// Error word bit that marks the device's sync flag.
enum { DEV_ERR_SYNC = 0x40 };

// A firmware version: `count` numbers are known (1 to 3; 0 = not known).
struct DevVersion {
    uint8_t count;
    uint8_t num[DEV_VER_NUMBERS];
};

// The three firmware versions of one extension board.
struct DevExtVersion {
    DevVersion verEM128;
    DevVersion verEM8;
    DevVersion verEFP;
};

struct Device {
    int32_t autosetCount;      // ticks of the automatic OEM naming
    uint32_t uid;              // 0 = empty record
    uint16_t error;            // error word; bit 0x40 is the sync flag
    uint8_t devID;             // brand code (high nibble) and kind (low nibble)
    uint8_t channCount;        // entries of chann, channel 0 included
    uint8_t chann[DEV_CHANN_MAX];
    uint8_t mode;
    uint8_t subMode;           // 8 pickle, 9 pickle with control
    uint8_t linkedCount;
    uint32_t linkedUids[DEV_LINKED_MAX];
    DevVersion verM128;        // main firmware
    DevVersion verM8;
    DevVersion verFP;
    DevVersion verHand;
    DevExtVersion extVer[DEV_EXT_BOARDS];
    uint8_t batt;              // volts = batt * 0.01 * 65 / 18; 0 = not known
    char name[DEV_NAME_LEN];
    uint8_t boards;            // extension boards fitted
    uint8_t groups[DEV_GROUPS_MAX];
    uint8_t autoreset;
    uint8_t boardChannels[DEV_BOARD_CHANN];
    uint8_t address;           // 0 to 47
    uint8_t pickle;
    uint8_t invertLimit;
    uint8_t fpmutetime;        // index 0 to 3
    uint8_t backlight;         // TALD: percent
    uint8_t backlightOff;      // TALD: seconds, 0 = never
    uint16_t bypassTime;       // TALD: seconds
    uint8_t channelLimit;      // TALD
    uint8_t taldStatus;        // TALD
    uint16_t taldStatusWord;   // TALD
    uint8_t multi[DEV_MULTI_MAX];
    uint8_t pcm[DEV_PCM_LEN];  // byte 0 = 0: no phase-control module
    uint32_t lostCount;        // list refreshes since the last status packet
    uint8_t flags;             // DEV_F_*
    uint8_t flags2;            // DEV_F2_*
};

// Brand code and device kind of a type byte.
inline uint8_t dev_brandOf(uint8_t devID) { return devID & 0xF0; }
inline uint8_t dev_kindOf(uint8_t devID) { return devID & 0x0F; }

// ---- The table -------------------------------------------------------------------------

// Record 0 of the table; callers walk it up to the first empty record or DEV_MAX records.
Device *getDevicesArray();
// The record holding `uid`, or null. Never adds.
Device *getDevUID(uint32_t uid);
// Index of the record holding `uid`, adding one when absent; -1 when the table is full.
int findDevUID(uint32_t uid);
// The record of `uid` by find-or-add; null when the table is full.
Device *dev_findOrAdd(uint32_t uid);
// Adds a record for a UID the table does not hold; its index, or -1 when the table is full.
int addDevUID(uint32_t uid);
// Places a fresh record for `uid` at `index`, moving the later records up by one.
void device_insert(uint32_t uid, uint8_t index);
// Empties the table (clears every uid); 0.
int dev_removeAll();
// Marks the device heard (lostCount = 0); 0.
int dev_clrEvent(uint32_t uid);
// 1 when the device counts as lost, else 0 (and one more refresh counted against it).
int dev_isLost(uint32_t uid);
// Sets the type byte; 0.
int dev_setDevID(uint32_t uid, uint8_t devID);
// Clears every byte of the table (start-up and tests).
void dev_reset();
// Occupied records.
int dev_count();
// UIDs that found the table full since it was last emptied, each named once on the
// console, in the order they came (at most DEV_REFUSED_MAX are kept and named).
int dev_refusedCount();
uint32_t dev_refusedUid(int i);
// The console line that names a refused UID, without its line end.
void dev_fullText(uint32_t uid, char *out, size_t size);

// ---- Setters for status items ----------------------------------------------------------
// `item` points at the item's length byte unless stated otherwise; the length byte is
// followed by that many value bytes. All return 0.

int dev_setPCM(uint32_t uid, const uint8_t *item);
int dev_setStatus(uint32_t uid, const uint8_t *item);
int dev_setSetup(uint32_t uid, const uint8_t *item);
int dev_setMode(uint32_t uid, const uint8_t *item);
int dev_setLinkState(uint32_t uid, const uint8_t *item);
int dev_setBatt(uint32_t uid, const uint8_t *item);
// Given the first value byte: the number of extension boards.
int dev_setEBoard(uint32_t uid, uint8_t boards);
// `item` points at the tag byte (0x0C plain states, 0x0F three leading bytes first).
int dev_setChann(uint32_t uid, const uint8_t *item);
// `kind`: VER_KIND_M128 .. VER_KIND_EFP (link/protocol_tags.h): 0 verM128, 1 verFP, 2 verM8,
// 3 verHand, 4 verEM128, 5 verEM8, 6 verEFP.
int dev_setVer(uint32_t uid, const uint8_t *item, int kind);
int dev_setError(uint32_t uid, const uint8_t *item);
