/*
 * Installs the upward hooks the lower layers call: the receiver's status, bootloader and command
 * handlers, its capture observer, the link's sender and the firmware loader's runner. The static
 * initializer below runs wiring_install before main.
 */
#include "app/wiring.h"

#include "cable/ftdi.h"
#include "cable/reader.h"
#include "commands/app_eboard.h"
#include "commands/app_genUid.h"
#include "commands/app_identify.h"
#include "commands/app_learn.h"
#include "commands/app_setup.h"
#include "commands/app_testRele.h"
#include "devices/status_decoder.h"
#include "firmware/fileSenderAutomat.h"
#include "firmware/fw_load.h"
#include "link/link_send.h"
#include "link/packet_parser.h"
#include "link/protocol_tags.h"
#include "platform/capture.h"

namespace {

// The codes of one command family: the request and its answers.
void family(uint8_t request, PacketHandler handler)
{
    // One handler covers the range from the request code to its answer code, request |
    // CMD_ANSWER_MASK.
    packet_setCommandHandler(request, request | CMD_ANSWER_MASK, handler);
}

bool updateRunning()
{
    return thrTrans == THR_TRANS_RUNNING;
}

void runUpdate()
{
    reader_setUpdateStep(fw_updateStep, fw_loadedPath);
    reader_setUpdateSummary(fw_updateSummary);
    // Set last, once the step and summary the reader uses are installed.
    thrTrans = THR_TRANS_RUNNING;
}

// Before main, so that a program or test that never calls wiring_install still has it.
[[maybe_unused]] const bool installedAtStart = (wiring_install(), true);

} // namespace

void wiring_install()
{
    packet_setStatusHandler(app_info_parse);
    packet_setBootHandler(fileSender_parseBootPacket);
    family(CMD_NEW_UID, app_genUid_parse);
    family(CMD_IDENTIFY, app_identify_parse);
    family(CMD_TEST_RELAY, app_testRele_parse);
    family(CMD_LOCKED_LINK, app_setup_sync_parse);
    // The acknowledgement has a handler of its own, registered for its single code.
    packet_setCommandHandler(CMD_LOCKED_LINK_ACK, CMD_LOCKED_LINK_ACK, app_setup_link_parse);
    family(CMD_LEARN, app_learn_parse);
    family(CMD_EBOARD, app_eboard_parse);
    family(CMD_SETUP, app_setup_parse);
    family(CMD_SERVICE, app_service_parse);
    const PacketObserver capture = {.frame = capture_frame, .unframed = capture_unframed};
    packet_setObserver(&capture);
    link_setSender(sendData);
    // The loader asks updateRunning whether an update is under way, and starts one through
    // runUpdate.
    const FwRunner reader = {.busy = updateRunning, .start = runUpdate};
    fw_setRunner(&reader);
}
