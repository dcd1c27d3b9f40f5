// Puts every window module back to its starting values: the window's program start and
// the GUI tests begin from the same state.
#pragma once

void gui_resetAll();
