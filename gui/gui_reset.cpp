/*
 * Resets the setup actions module, then the setup module, to their starting values.
 */
#include "gui/gui_reset.h"

#include "gui/setup/setup.h"
#include "gui/setupType.h"

void gui_resetAll()
{
    setupActions_reset();
    setup_reset();
}
