#include "firmware/fsen_automat.h"

#include <cstring>
#include <glib/gprintf.h>

#include "app/message.h"
#include "platform/timer.h"
#include "firmware/fileSenderAutomat.h"
#include "firmware/fw_outcome.h"
#include "link/crc.h"
#include "link/link_send.h"
#include "link/protocol_tags.h"

// Starting values are set by fsen_automatReset alone (state_resetAll at start-up).
int32_t status;
uint8_t dmx_packet[DMX_PACKET_SIZE];
int32_t pauseReboot;
int32_t pauseData;
int32_t repeat;
int32_t packets;
int32_t bootSends;
int32_t answerWait;

namespace {

// Only the automaton reads these.
uint8_t rebootPacket[PACKET_MAX_SIZE]; // reboot request to a device UID
int32_t fsenWaitCnt;                   // reboot phase budget left
int32_t fw_ptr;                        // image offset of the frame being prepared (log only)

enum {
    TARGET_MAX = DMX_DATA_SIZE,  // target text characters a reboot request carries
    LAST_REBOOT_NUMBER = FSEN_REBOOT_REQUESTS - 1,
    GIVE_UP_SLEEP_MS = 100,
};

const char CANNOT_START[] = "Cannot start BOOTLOADER in device.\n%s";

// Result of the failed data phase, handed out by STEP_ERROR.
int32_t dataError;
// The start of the zero fill past the image was logged.
bool fillLogged;

uint16_t frameNumber()
{
    return packet_getU16(dmx_packet + DMX_OFS_NUMBER);
}

void setFrameNumber(int32_t number)
{
    packet_putU16(dmx_packet + DMX_OFS_NUMBER, static_cast<uint16_t>(number));
}

// The target text as the frames carry it: at most TARGET_MAX characters, never null.
int targetLength(const char *target)
{
    return target ? static_cast<int>(strnlen(target, TARGET_MAX)) : 0;
}

// The target text comes from the firmware file: escaped inside the markup message.
void postCannotStart(const char *target)
{
    char escaped[MESSAGE_SIZE];
    message_escape(target ? target : "", escaped, sizeof escaped);
    messageErrorf(CANNOT_START, escaped);
}

void sendDmx()
{
    packet_putU16(dmx_packet + DMX_OFS_CRC, get_CRC(dmx_packet + DMX_CRC_FIRST, DMX_CRC_LENGTH));
    link_send(dmx_packet, DMX_PACKET_SIZE);
}

void sendRebootRequest(uint32_t uid, const char *target, int n, uint16_t number)
{
    // The printed text is the one the request carries.
    const char *text = reinterpret_cast<const char *>(dmx_packet + DMX_OFS_DATA);
    if (uid) {
        uint8_t *payload = rebootPacket + PACKET_OFS_PAYLOAD;
        payload[CMD_OFS_CLASS] = PACKET_CLASS_COMMAND;
        payload[CMD_OFS_CODE] = CMD_REBOOT;
        payload[CMD_OFS_N] = static_cast<uint8_t>(n);
        memcpy(payload + CMD_OFS_DATA, target, static_cast<size_t>(n));
        rebootPacket[PACKET_OFS_DSIZE] = static_cast<uint8_t>(n + CMD_OFS_DATA);
        if (number == 0)
            g_printf("Sending reboot packet UID=%08X  msg=%.*s\n", uid, n, text);
        link_sendPacket(rebootPacket);
    } else {
        if (number == 0)
            g_printf("Sending reboot packet src=%04X dst=%04X msg=%.*s\n",
                     packet_getU16(dmx_packet + DMX_OFS_SRC), packet_getU16(dmx_packet + DMX_OFS_DST),
                     n, text);
        sendDmx();
    }
}

// The data phase waits on "PGMERR" or an unrecognized answer, but not for ever.
int waitOnAnswer()
{
    if (++answerWait <= FSEN_ANSWER_WAIT_STEPS)
        return 0;
    if (bootStatus == BOOT_STATUS_PGMERR) {
        g_printf("Bootloader reports PGMERR for %d steps.\n", FSEN_ANSWER_WAIT_STEPS);
        return FSEN_PGMERR;
    }
    g_printf("Bootloader answers not recognized for %d steps.\n", FSEN_ANSWER_WAIT_STEPS);
    return FSEN_UNRECOGNIZED;
}

} // namespace

void fsen_init_packet(uint32_t uid, uint16_t dst, uint16_t src)
{
    if (uid)
        packet_fillHeader(rebootPacket, uid);
    memset(dmx_packet + DMX_OFS_NUMBER, 0, DMX_PACKET_SIZE - DMX_OFS_NUMBER);
    bootStatus = BOOT_STATUS_NONE;
    fillLogged = false;
    dmx_packet[0] = PACKET_SYNC0;
    dmx_packet[1] = PACKET_SYNC1;
    dmx_packet[2] = PACKET_SYNC2;
    dmx_packet[DMX_OFS_KIND] = DMX_KIND_REBOOT;
    packet_putU16(dmx_packet + DMX_OFS_DST, dst);
    packet_putU16(dmx_packet + DMX_OFS_SRC, src);
}

int fsen_reboot(uint32_t uid, const char *target)
{
    if (pauseReboot > 0) {
        pauseReboot--;
    } else {
        if (fsenWaitCnt == 0) {
            postCannotStart(target);
            return -1;
        }
        fsenWaitCnt--;
    }
    if (bootStatus == BOOT_STATUS_END)
        return -1;
    if (bootStatus <= BOOT_STATUS_BOOT)
        return 1;
    if (bootStatus != BOOT_STATUS_NONE || pauseReboot != 0)
        return 0;

    pauseReboot = FSEN_REBOOT_PAUSE;
    int n = targetLength(target);
    memset(dmx_packet + DMX_OFS_DATA, 0, DMX_DATA_SIZE);
    if (n)
        memcpy(dmx_packet + DMX_OFS_DATA, target, static_cast<size_t>(n));
    uint16_t number = frameNumber();
    sendRebootRequest(uid, target, n, number);
    setFrameNumber(number + 1);
    if (number == LAST_REBOOT_NUMBER) {
        g_printf("Cannot reboot\n");
        postCannotStart(target);
        mySleep(GIVE_UP_SLEEP_MS);
        return FSEN_MESSAGE_POSTED;
    }
    return 0;
}

int fsen_data(const uint8_t *image, int32_t length, int32_t *progress)
{
    if (bootStatus == BOOT_STATUS_END)
        return 1;
    if (bootStatus == BOOT_STATUS_BOOT || dmx_packet[DMX_OFS_KIND] != DMX_KIND_DATA) {
        if (dmx_packet[DMX_OFS_KIND] != DMX_KIND_DATA)
            bootSends = 0;
        repeat = 0;
        dmx_packet[DMX_OFS_KIND] = DMX_KIND_DATA;
        packets = length / FSEN_FRAME_DATA - 1;
        setFrameNumber(0);
    }
    if (length <= 0 || !image)
        return -1;
    if (bootStatus > BOOT_STATUS_BOOT)
        return waitOnAnswer();
    answerWait = 0;

    int32_t next, offset;
    if (bootStatus == BOOT_STATUS_BOOT) {
        next = 1;
        offset = 0;
    } else {
        // An acknowledgement ends the run of unacknowledged sends of frame 0.
        bootSends = 0;
        next = static_cast<int32_t>(bootStatus) + 1;
        offset = next * FSEN_FRAME_DATA;
    }
    fw_ptr = offset;
    uint8_t *data = dmx_packet + DMX_OFS_DATA;
    memset(data, 0, DMX_DATA_SIZE);
    if (offset < length) {
        int32_t take = length - offset < FSEN_FRAME_DATA ? length - offset : FSEN_FRAME_DATA;
        memcpy(data, image + offset, static_cast<size_t>(take));
    }

    // The frame number field holds 16 bits: compare in 16 bits, so an acknowledgement of
    // frame 65535 cannot keep the automaton from sending.
    if (frameNumber() == static_cast<uint16_t>(next) || bootStatus == BOOT_STATUS_BOOT) {
        if (pauseData > 0) {
            pauseData--;
            return 0;
        }
        if (bootStatus == BOOT_STATUS_BOOT && bootSends >= FSEN_BOOT_SENDS) {
            g_printf("Bootloader acknowledged none of %d sends of frame 0.\n", bootSends);
            return FSEN_BOOT_REPEATED;
        }
        if (repeat > FSEN_DATA_SENDS - 1) {
            g_printf("Device not responding.\n");
            g_printf(" =%d s=%04Xh\n", frameNumber(), ++repeat);
            return -1;
        }
        repeat++;
        if (bootStatus == BOOT_STATUS_BOOT)
            bootSends++;
        // The first frame past the image asks the bootloader for its "END"; one past that
        // means it took zeros as image. It decides its image size; the operator is told
        // once.
        if (fw_ptr >= (length + FSEN_FRAME_DATA - 1) / FSEN_FRAME_DATA * FSEN_FRAME_DATA +
                         FSEN_FRAME_DATA && !fillLogged) {
            fillLogged = true;
            g_printf("Zero fill: the image's %d bytes are sent; the bootloader asks for more, "
                     "zero-filled frames follow until it answers END\n", length);
        }
        sendDmx();
        fwout_frameSent(frameNumber());
        g_printf("packet %d/%d filesize %d (%d)\n", frameNumber(), packets, length - fw_ptr, repeat);
        if (progress)
            *progress = frameNumber();
        pauseData = FSEN_DATA_PAUSE;
        return 0;
    }
    setFrameNumber(next);
    repeat = 0;
    pauseData = 0;
    return 0;
}

int program_step(const uint8_t *image, int32_t length, uint16_t dst, uint16_t src,
                 const char *target, int32_t *progress, uint32_t uid)
{
    int r;
    switch (status) {
    case STEP_INIT:
        fsen_init_packet(uid, dst, src);
        fsenWaitCnt = FSEN_WAIT_STEPS;
        pauseReboot = 0;
        pauseData = 0;
        status = STEP_REBOOT;
        return FSEN_RUNNING;
    case STEP_REBOOT:
        r = fsen_reboot(uid, target);
        if (r > 0)
            status = STEP_DATA;
        else if (r < 0)
            status = STEP_INIT;
        return r < 0 ? r : FSEN_RUNNING;
    case STEP_DATA:
        r = fsen_data(image, length, progress);
        if (r > 0) {
            status = STEP_DONE;
        } else if (r < 0) {
            dataError = r;
            status = STEP_ERROR;
        }
        return FSEN_RUNNING;
    case STEP_ERROR:
        status = STEP_INIT;
        return dataError;
    case STEP_DONE:
        status = STEP_INIT;
        return FSEN_DONE;
    default:
        status = STEP_INIT;
        return FSEN_RUNNING;
    }
}

bool fsen_rebooting()
{
    return status == STEP_REBOOT;
}

bool fsen_sendingData()
{
    return status == STEP_DATA;
}

bool fsen_inBootloader()
{
    return status == STEP_DATA || (bootStatus != BOOT_STATUS_NONE && bootStatus <= BOOT_STATUS_BOOT);
}

int fsen_frameNumber()
{
    return frameNumber();
}

bool fsen_bootSendsUsedUp()
{
    return bootSends >= FSEN_BOOT_SENDS;
}

void fsen_automatReset()
{
    status = STEP_INIT;
    memset(dmx_packet, 0, sizeof dmx_packet);
    memset(rebootPacket, 0, sizeof rebootPacket);
    fsenWaitCnt = pauseReboot = pauseData = repeat = packets = fw_ptr = 0;
    bootSends = answerWait = 0;
    dataError = FSEN_FAILED;
    fillLogged = false;
}
