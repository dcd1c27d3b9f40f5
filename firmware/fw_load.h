// Loading a firmware file (*.fwb) for the update and starting the transfer: the file is
// read whole into fw_file; the image follows the line "DATA:", the reboot request carries
// the text of the line "Target:". The cable reader then steps the automaton.
#pragma once
#include <cstdint>

enum {
    FW_FILE_SIZE = 1310720,     // largest firmware file accepted
    FW_TARGET_MAX = 64,         // longest target text (the data area of a boot frame)
    FW_LOADED_PATH_SIZE = 4096, // any path the system can open
};

// The whole firmware file as read; one byte more than the largest file, so a target
// text at the very end of the file is still terminated.
extern uint8_t fw_file[FW_FILE_SIZE + 1];
// Image bytes to send; -1 when reading the file failed.
extern int32_t fw_size;
// First image byte (after "DATA:\n") in fw_file, or null.
extern const uint8_t *fw_data;
// The target text, terminated in place in fw_file; "" when the file names none. Never null.
extern const char *fw_cmd;
// Path of the firmware file loaded last (shown when the update fails).
extern char fw_path[FW_LOADED_PATH_SIZE];

// Who runs the transfer once a file is loaded, installed at start-up by the program (the
// cable reader steps it): `busy`, true while a transfer runs; `start`, takes fw_updateStep,
// fw_loadedPath and fw_updateSummary and runs the transfer from the next pass on.
struct FwRunner {
    bool (*busy)();
    void (*start)();
};
// Installs the runner (copied); null removes it. A reset leaves it in place.
void fw_setRunner(const FwRunner *runner);

// Loads the firmware file at `path` and, when it holds an image, starts the transfer:
// progress pStatusSt 0 of pStatusTop (image length / 64), the update handed to the
// runner. 1 started, 0 not. Ignored without a message: an empty path,
// a transfer already running, a name not ending in ".fwb", a file that cannot be read.
// Refused with an error message: a file larger than FW_FILE_SIZE, one without "DATA:\n",
// a target text longer than FW_TARGET_MAX.
int fw_load(const char *path);
// Why the last fw_load did not start a transfer, for a front end that says it in its own
// words (the window's messages are posted by the load itself).
enum FwLoadProblem {
    FW_LOAD_STARTED,          // it started (an empty image too: its update fails later)
    FW_LOAD_IGNORED,          // no path, a transfer running, or a name not ending in ".fwb"
    FW_LOAD_UNREADABLE,       // the file could not be read
    FW_LOAD_TOO_LARGE,        // larger than FW_FILE_SIZE
    FW_LOAD_NO_DATA,          // no line "DATA:" ended by a line feed before a zero byte
    FW_LOAD_DATA_CRLF,        // the same, but there is "DATA:" ended by CR LF
    FW_LOAD_TARGET_TOO_LONG,  // the target text is longer than FW_TARGET_MAX
};
FwLoadProblem fw_loadProblem();
// One update step for the cable reader, given the target UID (0 when none is selected).
int fw_updateStep(uint32_t uid);
// What follows "Update done." in the message: the devices' lines when a zero fill was
// sent, else "".
const char *fw_updateSummary();
// The path of the file being sent, for the reader's error message.
const char *fw_loadedPath();
// Back to the start state (nothing loaded).
void fw_loadReset();
