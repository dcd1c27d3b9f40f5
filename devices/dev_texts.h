// Texts that describe a device record: the pieces of its row in the device list and of
// the decoder's console log.
//
// The functions taking a UID find the record by find-or-add and write nothing when the
// table is full. Every text is written from the start of `buf`, cut to `size` − 1
// characters and NUL-terminated (nothing at all is written when `size` is 0); the counts
// returned are the characters actually written.
#pragma once
#include <cstddef>
#include <cstdint>

#include "devices/devices.h"

// Brand name of a brand code (high nibble of devID), or null when the code has none.
const char *dev_getProprietaryName(uint8_t brand);
// Short name of a device kind (low nibble of devID): "base", "tald", ...; null when unknown.
// The firmware files name their target kind with it ("Target: BASE").
const char *dev_kindName(uint8_t devID);
// Letter of a channel state: 'M', 'U', 'D' or 'E'.
char getChannDir(uint8_t state);
// Channel letters, channel 0 first, a space after it and after every fourth further letter.
void dev_getChannStr(uint32_t uid, char *buf, size_t size);
// Brand, name, model and mode.
void dev_getModeStr(uint32_t uid, char *buf, size_t size);
// One version number list ("2.14.B.; "); characters written.
int getVerStr(char *buf, size_t size, const DevVersion *ver);
// The version alone, as scripts and outcome lines show it ("4.3", "1.1.B"): "" and 0 when
// not known (a count of 0 or above 3), else 1.
int dev_getVersionNumber(const DevVersion *v, char *text, size_t size);
// Every known version with its label (and the battery with the hand-held version).
int dev_getVerStr(uint32_t uid, char *buf, size_t size);
// "Link:" and the locked-link UIDs; nothing when the device reports none.
void dev_getLinkStateStr(uint32_t uid, char *buf, size_t size);
// "Err=%02X" and the names of the set error bits; nothing (0) when the word is 0.
int dev_getErrorStr(uint32_t uid, char *buf, size_t size);
// Phase-control version and voltages of `block` (laid out like Device::pcm), or of the
// device's own pcm when `block` is null (nothing, 0, when it has no module).
int dev_getPCMStr(uint32_t uid, const uint8_t *block, char *buf, size_t size);
