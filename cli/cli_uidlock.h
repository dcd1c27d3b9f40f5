// New UIDs across processes: runs of `torvane-cli new-uid` seconds apart (a loop over a
// row of devices, two technicians' scripts) take turns through a lock file and share the
// UIDs handed out lately, so two of them never generate the same UID before its device has
// been heard under it.
#pragma once
#include <cstdint>
#include <cstdio>

// Takes the lock (waiting for another run to finish) and counts the UIDs the file lists as
// handed out. 1 with the lock held; 0 when the file cannot be used (after one line on
// `err`): the run goes on with this process's own memory alone.
int cli_uidLock(FILE *err);
// Adds `uid` to the file's list (when the lock is held).
void cli_uidRecord(uint32_t uid);
// Releases the lock (when held).
void cli_uidUnlock();
// The lock file: $XDG_RUNTIME_DIR/torvane/new-uid (newly allocated, g_free).
char *cli_uidLockPath();
