// What a firmware update did to each device, from the devices' own reports: which
// bootloaders answered, how many bytes each took before it answered "END", and whether the
// device came back with status afterwards. "Sent" is not "updated": only a device heard
// again after its transfer counts as updated.
//
// Bootloader answers carry a 16-bit source, the low half of the device's UID; that is how
// the answers of a broadcast update are told apart.
#pragma once
#include <cstddef>
#include <cstdint>

#include "devices/devices.h"

enum {
    // Steps (reader passes, 14 ms) the devices get to come back after the transfer: about
    // 10 s, room for a slow restart and several status periods.
    FWOUT_BACK_STEPS = 715,
    FWOUT_STEP_MS = 14,
    // Status packets heard after the transfer before a device counts as back: a status
    // split into two packets is then complete, its version included.
    FWOUT_BACK_PACKETS = 2,
    FWOUT_FRAME_BYTES = 64,
    FWOUT_MAX = DEV_MAX,
};

// A device's outcome.
enum FwOutResult {
    FWOUT_UPDATED,      // took the image up to "END" and came back with status
    FWOUT_NOT_BACK,     // no status after the transfer (left in its bootloader?)
    FWOUT_EARLY_END,    // answered "END" before the whole image was sent
    FWOUT_NOT_UPDATED,  // expected by its target, but its bootloader never answered
    FWOUT_FAILED,       // the transfer failed while the device was in its bootloader
};

struct FwOutDevice {
    uint32_t uid;           // 0: a bootloader the device table does not know
    uint16_t node;          // source of its bootloader answers
    uint8_t expected;       // addressed, or its kind is the target of a broadcast
    uint8_t answeredBoot;   // its bootloader answered "Boot"
    int32_t acked;          // data frames it acknowledged ("OK" n counts n + 1)
    int32_t endFrame;       // the frame it answered "END", -1 none
    int32_t statusAfter;    // status packets heard since the transfer ended
    DevVersion version;     // main version as it reports it now
    FwOutResult result;     // set by fwout_finish
};

// 1 when the target text names the kind of `devID` ("BASE" for a motor controller), blanks
// and a line end around it allowed, as a firmware file's header may carry them; else 0.
int fwout_targetNames(const char *target, uint8_t devID);
// Starts an update's record: `uid` addressed (0: broadcast), the target text and the
// image's size. A broadcast expects every live device of the table whose kind the target
// text names.
void fwout_begin(uint32_t uid, const char *target, int32_t imageBytes);
// A bootloader answer from `node`: "Boot" (`boot`), an acknowledgement of `acked` (-1
// none) or "END" (`endFrame` FWOUT_END_NOW: to the data frame sent last; -1 none).
enum { FWOUT_END_NOW = -2 };
void fwout_bootAnswer(uint16_t node, int boot, int32_t acked, int32_t endFrame);
// The data frame `number` was sent.
void fwout_frameSent(int32_t number);
// A status packet of `uid` was decoded.
void fwout_statusHeard(uint32_t uid);
// The transfer ended: `ended` 1 with "END" at frame `endFrame`, 0 failed. From now on the
// devices' status counts as coming back.
void fwout_transferEnded(int ended, int32_t endFrame);
// One step of the wait for the devices: 1 when every device that took part is back or the
// wait is over, 0 while it goes on.
int fwout_step();
// Decides every device's result and logs it, `transferred` 1 when the transfer ended with
// "END", 0 when it failed. Returns how many devices are not FWOUT_UPDATED.
int fwout_finish(int transferred);
// 1 between fwout_transferEnded and fwout_finish.
int fwout_waiting();

int fwout_count();
const FwOutDevice *fwout_device(int i);
int32_t fwout_imageBytes();
// Bytes the device took: the frames up to its "END" (or acknowledged), 64 bytes each.
int32_t fwout_takenBytes(const FwOutDevice *d);
// Zero-filled bytes past the image that the device asked for (the padding of the image's
// last frame not counted); 0 when none.
int32_t fwout_fillBytes(const FwOutDevice *d);
// The result as a word for scripts ("updated", "not_back", ...).
const char *fwout_resultName(FwOutResult r);
// One line for device `d`, without its UID: "updated, firmware 4.4, 65536 bytes", ...
void fwout_describe(const FwOutDevice *d, char *text, size_t size);
// The device's name in the lines: its UID, or "node XXXX" for an unknown bootloader.
void fwout_who(const FwOutDevice *d, char *text, size_t size);

void fwout_reset();
