// The loading half of UPDATE FW: the file chosen last goes to the loader. Kept apart so the
// window links it only where nothing else provides it.
#include "app/fw_state.h"
#include "firmware/fw_load.h"

void buttonSendAction()
{
    fw_load(file);
}
