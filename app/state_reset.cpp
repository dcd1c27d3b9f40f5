/*
 * Calls each module's reset in turn: cable and reader, message slot, window, devices, receiver,
 * commands and firmware loader. It ends by installing the wiring again.
 */
#include "app/state_reset.h"

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/window_logic.h"
#include "app/wiring.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "commands/app_eboard.h"
#include "commands/app_genUid.h"
#include "commands/app_identify.h"
#include "commands/app_learn.h"
#include "commands/app_setup.h"
#include "commands/app_testRele.h"
#include "devices/devices.h"
#include "firmware/fileSenderAutomat.h"
#include "firmware/fsen_automat.h"
#include "firmware/fw_load.h"
#include "link/packet_parser.h"

void state_resetAll()
{
    ftdi_reset();
    reader_reset();
    message_reset();
    window_reset();
    fwstate_reset();
    dev_reset();
    packet_parserReset();
    app_identify_reset();
    app_testRele_reset();
    app_learn_reset();
    app_eboard_reset();
    app_setup_reset();
    app_genUid_reset();
    fsen_reset();
    fsen_automatReset();
    fw_loadReset();
    // Runs last, after every module reset, so the receiver, link and loader hooks are in place
    // once this returns.
    wiring_install();
}
