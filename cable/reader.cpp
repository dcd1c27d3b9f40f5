#include "cable/reader.h"

#include <glib/gprintf.h>

#include "app/message.h"
#include "cable/ftdi.h"
#include "firmware/fsen_automat.h"
#include "platform/safe_text.h"

// Starting values are set by reader_reset alone (state_resetAll at start-up).
int32_t reader;
int32_t myThrPause;
int32_t readerCnt;
int32_t cables;
int32_t thrTrans;

namespace {

// Passes between two automatic open attempts (about 70 s of the 14 ms timer).
const int32_t REOPEN_PASSES = 5000;
const guint WINDOW_PERIOD_MS = 50;
const guint READER_PERIOD_MS = 14;
const char UPDATE_DONE[] = "\nUpdate done.\n\n";

ReaderWindowHooks window = {};
ReaderUpdateStep updateStep = nullptr;
const char *(*updateFilePath)() = nullptr;
const char *(*updateSummary)() = nullptr;
guint windowTimerId = 0;
guint readerTimerId = 0;
bool otherReported = false; // the pulled cable's absence beside another one was said

void refreshTitle()
{
    if (window.updateWindowTitle)
        window.updateWindowTitle();
}

// Turns the end of an update into the operator's message and gives the buttons back.
void finishUpdate(int result)
{
    thrTrans = 0;
    if (result == FSEN_DONE) {
        g_printf("%s", UPDATE_DONE);
        const char *summary = updateSummary ? updateSummary() : "";
        if (summary && summary[0])
            messageInfof("%s%s", UPDATE_DONE, summary);
        else
            messageInfo(UPDATE_DONE);
    } else if (result != FSEN_MESSAGE_POSTED) {
        // The path is outside text inside a markup message.
        char path[MESSAGE_SIZE];
        message_escape(updateFilePath ? updateFilePath() : "", path, sizeof path);
        messageErrorf("Update error:\n%s", path);
    }
    if (window.componentEnable)
        window.componentEnable(1);
}

void stepUpdate()
{
    if (!updateStep)
        return;
    int result = updateStep(selected_dev == NO_DEVICE ? 0 : selected_dev);
    if (result != FSEN_RUNNING)
        finishUpdate(result);
}

// The pulled cable is gone and another one is attached: said once, as an error message
// while an update waits for its own cable.
void reportOtherCable(const char *pulled)
{
    if (otherReported)
        return;
    otherReported = true;
    char safe[safetext_size(64)];
    safetext_str(safe, sizeof safe, pulled);
    g_printf("Cable %s was pulled; another cable is not opened by itself.\n", safe);
    if (!thrTrans)
        return;
    char escaped[MESSAGE_SIZE];
    message_escape(safe, escaped, sizeof escaped);
    messageErrorf("Update paused: plug cable %s in again.\nThe update goes on only on that cable.",
                  escaped);
}

// One attempt at most every REOPEN_PASSES passes, and only when the choice is unambiguous:
// after a pull the same cable (by serial number), else the only cable attached.
void reopenCable()
{
    const int count = readDevices();
    const char *pulled = ftdi_pulledSerial();
    int index = count == 1 ? 0 : -1;
    if (pulled[0]) {
        index = ftdi_listedIndex(pulled);
        if (index < 0 && count > 0)
            reportOtherCable(pulled);
    }
    if (index < 0)
        return;
    if (readerCnt > 0) {
        readerCnt--;
        return;
    }
    readerCnt = REOPEN_PASSES;
    if (openDevice(index) >= 0) {
        otherReported = false;
        refreshTitle();
    }
}

void readerPass()
{
    reader = 1;
    int32_t state = chceckOpenedDevice();
    if (state >= 0) {
        receiveData();
        if (thrTrans)
            stepUpdate();
    } else {
        reopenCable();
    }
    if (state != cables) {
        cables = state;
        g_printf("Cable event:%d\n", state);
        refreshTitle();
    }
    reader = 0;
}

} // namespace

void reader_setWindowHooks(const ReaderWindowHooks *hooks)
{
    window = hooks ? *hooks : ReaderWindowHooks{};
}

void reader_setUpdateStep(ReaderUpdateStep step, const char *(*filePath)())
{
    updateStep = step;
    updateFilePath = filePath;
}

void reader_setUpdateSummary(const char *(*summary)())
{
    updateSummary = summary;
}

void startReaderTimer()
{
    windowTimerId = g_timeout_add(WINDOW_PERIOD_MS, winTimer, nullptr);
    readerTimerId = g_timeout_add(READER_PERIOD_MS, cableTimerFunc, nullptr);
}

gboolean winTimer(gpointer)
{
    if (window.progress)
        window.progress();
    return TRUE;
}

gboolean cableTimerFunc(gpointer)
{
    if (myThrPause)
        return TRUE;
    cableReader();
    return TRUE;
}

int cableReader()
{
    if (reader) {
        g_printf("Reader skipped\n");
        return 1;
    }
    readerPass();
    return 1;
}

void reader_reset()
{
    if (windowTimerId)
        g_source_remove(windowTimerId);
    if (readerTimerId)
        g_source_remove(readerTimerId);
    windowTimerId = readerTimerId = 0;
    reader = 0;
    myThrPause = 0;
    readerCnt = 0;
    cables = -2;
    thrTrans = 0;
    window = ReaderWindowHooks{};
    updateStep = nullptr;
    updateFilePath = nullptr;
    updateSummary = nullptr;
    otherReported = false;
}
