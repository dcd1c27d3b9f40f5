#include "firmware/fw_load.h"

#include <cstring>
#include <glib/gprintf.h>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "firmware/fileio.h"
#include "firmware/fsen_automat.h"
#include "firmware/fw_outcome.h"
#include "devices/status_decoder.h"

uint8_t fw_file[FW_FILE_SIZE + 1];
// Starting values are set by fw_loadReset alone (state_resetAll at start-up).
int32_t fw_size;
const uint8_t *fw_data;
const char *fw_cmd;
char fw_path[FW_LOADED_PATH_SIZE];

namespace {

FwRunner runner{};
FwLoadProblem problem = FW_LOAD_STARTED;

const char DATA_MARK[] = "DATA:\n";
const char DATA_MARK_CRLF[] = "DATA:\r\n";
const char TARGET_MARK[] = "Target:";
const char FW_EXTENSION[] = ".fwb";

// First occurrence of `mark` in the first `length` bytes of fw_file, or -1.
int32_t find(int32_t length, const char *mark)
{
    const void *at = memmem(fw_file, static_cast<size_t>(length), mark, strlen(mark));
    return at ? static_cast<int32_t>(static_cast<const uint8_t *>(at) - fw_file) : -1;
}

bool endsWithFwb(const char *path)
{
    size_t n = strlen(path), e = strlen(FW_EXTENSION);
    return n >= e && memcmp(path + n - e, FW_EXTENSION, e) == 0;
}

// The target text after "Target:" up to its line feed, terminated in place, or null. The
// search covers only `header` bytes, so the terminator never lands in the image.
const char *findTarget(int32_t header)
{
    int32_t at = find(header, TARGET_MARK);
    if (at < 0)
        return nullptr;
    char *text = reinterpret_cast<char *>(fw_file + at + strlen(TARGET_MARK));
    // The text search ended at the first zero byte; fw_file holds one past the file.
    char *end = strchr(text, '\n');
    if (end)
        *end = 0;
    return text;
}

} // namespace

void fw_setRunner(const FwRunner *r)
{
    runner = r ? *r : FwRunner{};
}

FwLoadProblem fw_loadProblem()
{
    return problem;
}

int fw_load(const char *path)
{
    problem = FW_LOAD_IGNORED;
    if (!path || !*path || (runner.busy && runner.busy()) || !endsWithFwb(path))
        return 0;
    // Paths come from outside: escaped inside the markup messages.
    char shown[MESSAGE_SIZE];
    int32_t n = read_file(path, fw_file, FW_FILE_SIZE);
    g_printf("\n");
    if (n < 0) {
        fw_size = -1;
        fw_data = nullptr;
        fw_cmd = "";
        problem = n == FILEIO_TOO_LARGE ? FW_LOAD_TOO_LARGE : FW_LOAD_UNREADABLE;
        if (n == FILEIO_TOO_LARGE)
            messageErrorf("Firmware file too large:\n%s\nThe limit is %d bytes.",
                          message_escape(path, shown, sizeof shown), FW_FILE_SIZE);
        return 0;
    }
    fw_size = n;
    fw_file[n] = 0;
    // Both markers are text: the search ends at the first zero byte.
    int32_t text = static_cast<int32_t>(strnlen(reinterpret_cast<const char *>(fw_file), static_cast<size_t>(n)));

    int32_t mark = find(text, DATA_MARK);
    if (mark >= 0) {
        int32_t start = mark + static_cast<int32_t>(strlen(DATA_MARK));
        fw_data = fw_file + start;
        fw_size = n - start;
        g_printf("Data size: %d\n", fw_size);
        pStatusSt = 0;
        // Every frame that carries image bytes counts, the last partial one too: the bar
        // must not reach its end while image still goes out.
        pStatusTop = (fw_size + FSEN_FRAME_DATA - 1) / FSEN_FRAME_DATA;
    } else {
        fw_data = nullptr;
    }
    // Without "Target:" the reboot requests carry an empty text.
    const char *target = findTarget(mark >= 0 ? mark : text);
    fw_cmd = target ? target : "";
    if (target)
        g_printf("Target dev: %s\n", fw_cmd);

    if (!fw_data) {
        problem = find(text, DATA_MARK_CRLF) >= 0 ? FW_LOAD_DATA_CRLF : FW_LOAD_NO_DATA;
        messageErrorf("No firmware data in file:\n%s\nThe line \"DATA:\" is missing.",
                      message_escape(path, shown, sizeof shown));
        return 0;
    }
    size_t targetLength = strlen(fw_cmd);
    if (targetLength > FW_TARGET_MAX) {
        problem = FW_LOAD_TARGET_TOO_LONG;
        messageErrorf("Target text too long in file:\n%s\n%d characters, at most %d.",
                      message_escape(path, shown, sizeof shown), static_cast<int>(targetLength),
                      FW_TARGET_MAX);
        return 0;
    }
    g_strlcpy(fw_path, path, sizeof fw_path);
    problem = FW_LOAD_STARTED;
    fsen_automatReset();
    app_info_setHeardHook(fwout_statusHeard);
    fwout_reset();
    if (runner.start)
        runner.start();
    return 1;
}

namespace {

char summary[MESSAGE_SIZE];

// The devices' outcome as lines "UID: what", cut to `size`.
void outcomeLines(char *text, size_t size)
{
    text[0] = 0;
    size_t n = 0;
    for (int i = 0; i < fwout_count() && n + 1 < size; i++) {
        const FwOutDevice *d = fwout_device(i);
        char who[32], line[200];
        fwout_who(d, who, sizeof who);
        fwout_describe(d, line, sizeof line);
        int w = g_snprintf(text + n, size - n, "%s: %s\n", who, line);
        n += w > 0 ? static_cast<size_t>(w) : 0;
    }
    if (n >= size && size > 4)
        g_strlcpy(text + size - 5, "...\n", 5);
}

// The transfer is over (`transferred` 1 with "END"; 0 failed, its message posted): the
// message says what each device reports. FSEN_DONE when every device is updated (the reader
// says "Update done."), else FSEN_MESSAGE_POSTED.
int finishOutcome(int transferred)
{
    summary[0] = 0;
    int bad = fwout_finish(transferred);
    char lines[MESSAGE_SIZE];
    outcomeLines(lines, sizeof lines);
    if (transferred && bad == 0) {
        // Zero fill is worth a line; a plain update keeps the plain message.
        for (int i = 0; i < fwout_count(); i++)
            if (fwout_fillBytes(fwout_device(i)) > 0) {
                message_escape(lines, summary, sizeof summary);
                break;
            }
        return FSEN_DONE;
    }
    if (!transferred && bad == 0)
        return FSEN_MESSAGE_POSTED;
    char escaped[MESSAGE_SIZE];
    message_escape(lines, escaped, sizeof escaped);
    if (transferred) {
        char shown[MESSAGE_SIZE];
        messageErrorf("Update error:\n%s\n%s", message_escape(fw_path, shown, sizeof shown),
                      escaped);
    } else {
        // The failure's own reason stands; the devices follow it.
        char reason[MESSAGE_SIZE];
        g_strlcpy(reason, message, sizeof reason);
        messageErrorf("%s\n%s", reason, escaped);
    }
    return FSEN_MESSAGE_POSTED;
}

// The automaton gave up a wait that would have lasted for ever: say which.
void explainGiveUp(int r)
{
    char shown[MESSAGE_SIZE];
    message_escape(fw_path, shown, sizeof shown);
    if (r == FSEN_BOOT_REPEATED)
        messageErrorf("Update error:\n%s\nThe bootloader acknowledged none of %d sends of the "
                      "first data frame.", shown, FSEN_BOOT_SENDS);
    else if (r == FSEN_PGMERR)
        messageErrorf("Update error:\n%s\nThe bootloader reported a programming error "
                      "(PGMERR) for %d steps.", shown, FSEN_ANSWER_WAIT_STEPS);
    else
        messageErrorf("Update error:\n%s\nThe bootloader's answers were not recognized for "
                      "%d steps.", shown, FSEN_ANSWER_WAIT_STEPS);
}

} // namespace

int fw_updateStep(uint32_t uid)
{
    // After "END": the devices must be heard again before the update counts as done.
    if (fwout_waiting())
        return fwout_step() ? finishOutcome(1) : FSEN_RUNNING;
    if (status == STEP_INIT)
        fwout_begin(uid, fw_cmd, fw_size);
    int r = program_step(fw_data, fw_size, 0xFFFF, 0, fw_cmd, &pStatusSt, uid);
    if (r == FSEN_DONE) {
        fwout_transferEnded(1, fsen_frameNumber());
        return FSEN_RUNNING;
    }
    if (r == FSEN_RUNNING)
        return FSEN_RUNNING;
    if (r == FSEN_BOOT_REPEATED || r == FSEN_PGMERR || r == FSEN_UNRECOGNIZED) {
        explainGiveUp(r);
    } else if (r != FSEN_MESSAGE_POSTED) {
        // The reader's usual "Update error:" with the path; said here to add the devices.
        char shown[MESSAGE_SIZE];
        message_escape(fw_path, shown, sizeof shown);
        messageErrorf("Update error:\n%s", shown);
    }
    fwout_transferEnded(0, -1);
    return finishOutcome(0);
}

const char *fw_updateSummary()
{
    return summary;
}

const char *fw_loadedPath()
{
    return fw_path;
}

void fw_loadReset()
{
    // The loader terminates what it reads: clearing the first byte is enough, and cheap
    // enough for every fuzz input.
    fw_file[0] = 0;
    fw_size = 0;
    fw_data = nullptr;
    fw_cmd = "";
    fw_path[0] = 0;
    problem = FW_LOAD_STARTED;
    summary[0] = 0;
    fwout_reset();
}
