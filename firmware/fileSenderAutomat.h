// The bootloader-answer parser (the file keeps its old name: the automaton that sends the
// frames is firmware/fsen_automat): the answers of the bootloader and the state the
// update automaton reads from them.
#pragma once
#include <cstdint>

// Last bootloader answer: one of these, or the number (0 to 65 535) of the last
// acknowledged data frame.
enum : uint32_t {
    BOOT_STATUS_NONE = 0xFFFFFFFFu,
    BOOT_STATUS_BOOT = 0x10000u,
    BOOT_STATUS_END = 0x20000u,
    BOOT_STATUS_PGMERR = 0x40000u,
    BOOT_STATUS_UNKNOWN = 0xF0000u,
};

extern uint32_t bootStatus;
// bootStatus for the modules that only read it.
uint32_t fsen_bootAnswer();
// How often the same frame number was acknowledged again (log only).
extern int32_t resp_cnt;

// "file sender init", misspelt and kept as the module has always named it: forgets the
// last bootloader answer (bootStatus alone); fsen_reset clears the whole module.
void filesSnder_init();
// A 76-byte bootloader answer (kind 0xFE, 0xFF or 0x03): -1 when its CRC is wrong,
// 0 otherwise; updates bootStatus.
int fileSender_parseBootPacket(const uint8_t *frame);
// Clears the module state (tests).
void fsen_reset();
