// Connects the layers at start-up: the lower ones call up only through what is installed
// here. The receiver's handlers by code range (status, commands, bootloader frames) and
// its observer (the wire capture), the link's sender (the cable link) and the firmware
// loader's runner (the cable reader steps the update).
#pragma once

// Installs all of it; calling it again changes nothing. Every program that links the
// tool's core has it installed before main (the module installs itself), and
// state_resetAll installs it again.
void wiring_install();
