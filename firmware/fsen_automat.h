// The firmware update automaton: asks the target device to restart into its bootloader,
// then sends the image in numbered 64-byte frames, each acknowledged by the bootloader,
// until it answers "END". One step per cable reader pass; all waiting is counted in steps.
#pragma once
#include <cstdint>

#include "link/packet_structures.h"

// Automaton states.
enum {
    STEP_INIT = 0,
    STEP_REBOOT = 1,
    STEP_DATA = 2,
    STEP_ERROR = 3,
    STEP_DONE = 4,
};

// Pacing and bounds, in steps (reader passes) and sends.
enum {
    FSEN_WAIT_STEPS = 8000,      // reboot phase budget
    FSEN_REBOOT_PAUSE = 15,      // steps between two reboot requests
    FSEN_REBOOT_REQUESTS = 11,   // reboot requests without any answer before giving up
    FSEN_DATA_PAUSE = 30,        // steps of pause after each data frame
    FSEN_DATA_SENDS = 101,       // sends of one frame before the device counts as gone
    // Sends of frame 0 while the bootloader still (or again) says "Boot" and acknowledges
    // nothing: a healthy one acknowledges frame 0 at its first good reception.
    FSEN_BOOT_SENDS = 101,
    // Steps waited in a row in the data phase on "PGMERR" or an unrecognized answer: as
    // long as a frame may go unanswered before the device counts as gone (101 sends, 31
    // steps apart, about 44 s); a healthy bootloader never reports either.
    FSEN_ANSWER_WAIT_STEPS = FSEN_DATA_SENDS * (FSEN_DATA_PAUSE + 1),
};

// Image bytes a data frame carries: the whole data area of a boot frame.
enum { FSEN_FRAME_DATA = DMX_DATA_SIZE };

// Results of program_step (and of the update step the cable reader runs): running, done,
// or a failure. -1 and -10 as usual; -2 to -4 end a data phase that would otherwise wait
// for ever and say why.
enum {
    FSEN_RUNNING = 0,
    FSEN_DONE = 1,
    FSEN_FAILED = -1,
    FSEN_BOOT_REPEATED = -2,   // FSEN_BOOT_SENDS sends of frame 0 without an acknowledgement
    FSEN_PGMERR = -3,          // "PGMERR" for FSEN_ANSWER_WAIT_STEPS steps
    FSEN_UNRECOGNIZED = -4,    // unrecognized answers for FSEN_ANSWER_WAIT_STEPS steps
    FSEN_MESSAGE_POSTED = -10, // failed, the message is already posted
};

// Module state (one update at a time).
extern int32_t status;       // STEP_INIT .. STEP_DONE
extern uint8_t dmx_packet[DMX_PACKET_SIZE];     // reboot frame without a UID, then data
extern int32_t pauseReboot;  // steps left before the next reboot request
extern int32_t pauseData;    // steps left before the data frame is sent again
extern int32_t repeat;       // sends of the current data frame
extern int32_t packets;      // total shown in the log: length / 64 - 1
extern int32_t bootSends;    // sends of frame 0 since the last "Boot" without an acknowledgement
extern int32_t answerWait;   // data steps waited in a row on PGMERR / unrecognized answers

// What the front ends ask of the running update; the state stays the automaton's to write.
// The reboot phase: the device is being asked to restart into its bootloader.
bool fsen_rebooting();
// The data phase: image frames are being sent.
bool fsen_sendingData();
// The target sits in its bootloader: the data phase, or a bootloader answered "Boot" or
// acknowledged a frame.
bool fsen_inBootloader();
// The number the boot frame carries: reboot requests sent so far in the reboot phase, the
// data frame being sent after it.
int fsen_frameNumber();
// Frame 0 went out FSEN_BOOT_SENDS times while the bootloader acknowledged nothing.
bool fsen_bootSendsUsedUp();

// One step: 0 while running, 1 when the update finished, negative when it failed (see
// above). `progress` receives the number of each data frame sent.
int program_step(const uint8_t *image, int32_t length, uint16_t dst, uint16_t src,
                 const char *target, int32_t *progress, uint32_t uid);
// Prepares the reboot request (to `uid` when non-zero) and the boot frame.
void fsen_init_packet(uint32_t uid, uint16_t dst, uint16_t src);
// Reboot phase: 1 the bootloader answered, 0 waiting, -1 failed, -10 failed with the
// message posted.
int fsen_reboot(uint32_t uid, const char *target);
// Data phase: 1 "END" received, 0 going on, negative failed.
int fsen_data(const uint8_t *image, int32_t length, int32_t *progress);
// Back to the start state.
void fsen_automatReset();
