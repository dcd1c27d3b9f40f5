// The cable reader pass and the two periodic timers that drive the tool: a pass every
// 14 ms (cable presence, automatic re-open, received bytes into the packet receiver, one
// firmware update step) and the window refresh every 50 ms.
#pragma once
#include <cstdint>
#include <glib.h>

// Non-zero while a pass runs; a pass requested meanwhile is skipped.
extern int32_t reader;
// Non-zero: timer-driven passes are suspended (the discovery action changes the cable).
extern int32_t myThrPause;
// Passes left until the next automatic open attempt.
extern int32_t readerCnt;
// Last reported cable state: index of the open cable, -1 none, -2 not reported yet.
extern int32_t cables;
// Non-zero while a firmware update runs (THR_TRANS_RUNNING from the firmware loader,
// cleared here).
extern int32_t thrTrans;
enum : int32_t { THR_TRANS_RUNNING = 255 };

// What the pass needs from the main window; a null hook means there is no window.
struct ReaderWindowHooks {
    void (*progress)();          // the 50 ms refresh
    void (*updateWindowTitle)(); // a cable was opened or the cable state changed
    void (*componentEnable)(int enable); // gives the command buttons back after an update
};
// Installs the window's hooks (copied); null removes them.
void reader_setWindowHooks(const ReaderWindowHooks *hooks);

// One step of the running firmware update, given the target UID (0 when no device is
// selected): FSEN_RUNNING while it runs, FSEN_DONE when done, FSEN_MESSAGE_POSTED failed
// with its message posted, other negative values failed (firmware/fsen_automat.h).
typedef int (*ReaderUpdateStep)(uint32_t targetUid);
// Installs the update step and the firmware file path shown when it fails; null removes.
void reader_setUpdateStep(ReaderUpdateStep step, const char *(*filePath)());

// Installs what follows "Update done." in the operator's message (markup; "" or null for
// nothing); null removes.
void reader_setUpdateSummary(const char *(*summary)());

// Registers winTimer every 50 ms and cableTimerFunc every 14 ms, in that order.
void startReaderTimer();
// 50 ms tick: the window refresh. Never stops.
gboolean winTimer(gpointer data);
// 14 ms tick: one pass unless paused or already inside a pass. Never stops.
gboolean cableTimerFunc(gpointer data);
// A pass for the command exchanges (ignores myThrPause); 1.
int cableReader();

// Back to the start state: flags and counters cleared, hooks removed, timers removed.
void reader_reset();
