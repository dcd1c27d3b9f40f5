#include "cli/cli_update.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <json-glib/json-glib.h>
#include <unistd.h>

#include "app/message.h"
#include "cable/reader.h"
#include "cli/cli_link.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "devices/dev_texts.h"
#include "firmware/fileSenderAutomat.h"
#include "firmware/fsen_automat.h"
#include "firmware/fw_load.h"
#include "firmware/fw_outcome.h"
#include "firmware/fw_state.h"
#include "platform/counter.h"

namespace {

enum { MESSAGE_LINE = 600, FILL_LINE_FRAMES = 100 };

// Progress of an update on err: a bar on a terminal, a line per tenth otherwise.
struct Progress {
    bool terminal;
    int shownTenth;
    int shownFrame;
    bool fillShown;
    int64_t dataStart;     // when the first data frame went out (-1: not yet)
    int64_t lastDraw;
    int drawn;             // columns of the line on screen (0: none)
};

// The terminal's width in columns: its own, else COLUMNS, else 80.
int terminalWidth(FILE *f)
{
    struct winsize size;
    if (ioctl(fileno(f), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    const char *columns = getenv("COLUMNS");
    int n = columns ? atoi(columns) : 0;
    return n > 0 ? n : 80;
}

// One status line in place of the last, never as wide as the terminal (a full line wraps
// on some terminals): `text` after a bar of what is left, the bar dropped when there is no
// room for ten of its columns.
void drawLine(CliRun *r, Progress *p, int percent, const char *text)
{
    int room = terminalWidth(r->err) - 1;
    int textWidth = static_cast<int>(strlen(text));
    int barWidth = room - textWidth - 3;
    char line[512];
    int n = 0;
    if (barWidth >= 10) {
        barWidth = barWidth > 50 ? 50 : barWidth;
        line[n++] = '[';
        for (int i = 0; i < barWidth; i++)
            line[n++] = i < percent * barWidth / 100 ? '#' : '-';
        line[n++] = ']';
        line[n++] = ' ';
    }
    n += g_snprintf(line + n, sizeof line - static_cast<size_t>(n), "%.*s",
                    room - n > 0 ? room - n : 0, text);
    // Blanks over what the longer line before left.
    int width = n;
    while (n < p->drawn && n < static_cast<int>(sizeof line) - 1)
        line[n++] = ' ';
    line[n] = 0;
    fprintf(r->err, "\r%s", line);
    fflush(r->err);
    p->drawn = width;
}

// Frames past the image: the bootloader asked for more, and gets zeros until "END".
void showFill(CliRun *r, Progress *p, int frame, int top)
{
    if (!p->fillShown) {
        p->fillShown = true;
        if (p->terminal && p->drawn)
            fprintf(r->err, "\n");
        p->drawn = 0;
        fprintf(r->err, "update-fw: the image's %d bytes are sent; the device asks for more: "
                        "zero-filled frames until it answers END\n", fw_size);
    }
    int fill = (frame + 1) * FSEN_FRAME_DATA - fw_size;
    if (frame == p->shownFrame)
        return;
    p->shownFrame = frame;
    if (p->terminal) {
        char text[128];
        g_snprintf(text, sizeof text, "frame %d: zero fill, %d bytes past the image", frame, fill);
        drawLine(r, p, 100, text);
    } else if ((frame - top - 1) % FILL_LINE_FRAMES == 0) {
        fprintf(r->err, "update-fw: frame %d: zero fill, %d bytes past the image\n", frame, fill);
    }
}

void showProgress(CliRun *r, Progress *p)
{
    if (r->quiet || !fsen_sendingData() || pStatusSt <= 0)
        return;
    int top = pStatusTop > 0 ? pStatusTop : 1;
    int frame = pStatusSt;
    // Frame `top` is the first past the image, which the bootloader normally ends with
    // "END"; frames after it are zero fill it asked for.
    if (frame > top) {
        showFill(r, p, frame, top);
        return;
    }
    // The last image frame is not the end: 100 % is for "END" alone.
    int percent = frame < top ? frame * 100 / top : 99;
    int64_t now = platform_nowNs();
    if (p->dataStart < 0)
        p->dataStart = now;
    if (!p->terminal) {
        if (percent / 10 > p->shownTenth) {
            p->shownTenth = percent / 10;
            fprintf(r->err, "update-fw: %d/%d frames (%d%%)\n", frame, top, percent);
        }
        return;
    }
    if (frame == p->shownFrame || now - p->lastDraw < CLI_SECOND_NS / 10)
        return;
    p->shownFrame = frame;
    p->lastDraw = now;
    double elapsed = static_cast<double>(now - p->dataStart) / CLI_SECOND_NS;
    int left = frame > 1 ? static_cast<int>(elapsed / (frame - 1) * (top - frame) + 0.5) : 0;
    char text[128];
    g_snprintf(text, sizeof text, "%d/%d frames %3d%% %d:%02d left", frame, top, percent,
               left / 60, left % 60);
    drawLine(r, p, percent, text);
}

// The bar left on screen shows how the transfer ended: "END" from a bootloader (100 %),
// or where it failed or was stopped.
void showEnd(CliRun *r, Progress *p, const char *how)
{
    if (r->quiet || !p->terminal || (p->dataStart < 0 && !p->fillShown))
        return;
    int top = pStatusTop > 0 ? pStatusTop : 1;
    bool ended = false;
    for (int i = 0; i < fwout_count(); i++)
        ended = ended || fwout_device(i)->endFrame >= 0;
    char text[128];
    if (ended) {
        g_snprintf(text, sizeof text, "%d/%d frames 100%% END", top, top);
        drawLine(r, p, 100, text);
    } else {
        int frame = pStatusSt < top ? pStatusSt : top;
        int percent = frame * 100 / top;
        g_snprintf(text, sizeof text, "%d/%d frames %3d%% %s", frame, top,
                   percent > 99 ? 99 : percent, how);
        drawLine(r, p, percent > 99 ? 99 : percent, text);
    }
    fprintf(r->err, "\n");
    p->drawn = 0;
}

void printJson(CliRun *r)
{
    JsonBuilder *b = json_builder_new();
    json_builder_begin_array(b);
    for (int i = 0; i < fwout_count(); i++) {
        const FwOutDevice *d = fwout_device(i);
        json_builder_begin_object(b);
        json_builder_set_member_name(b, "uid");
        char text[32];
        if (d->uid) {
            g_snprintf(text, sizeof text, "%08X", d->uid);
            json_builder_add_string_value(b, text);
        } else {
            json_builder_add_null_value(b);
            json_builder_set_member_name(b, "node");
            g_snprintf(text, sizeof text, "%04X", d->node);
            json_builder_add_string_value(b, text);
        }
        json_builder_set_member_name(b, "result");
        json_builder_add_string_value(b, fwout_resultName(d->result));
        json_builder_set_member_name(b, "version");
        dev_getVersionNumber(&d->version, text, sizeof text);
        if (text[0])
            json_builder_add_string_value(b, text);
        else
            json_builder_add_null_value(b);
        json_builder_set_member_name(b, "image_bytes");
        json_builder_add_int_value(b, fwout_imageBytes());
        json_builder_set_member_name(b, "taken_bytes");
        json_builder_add_int_value(b, fwout_takenBytes(d));
        json_builder_end_object(b);
    }
    json_builder_end_array(b);
    JsonGenerator *g = json_generator_new();
    json_generator_set_pretty(g, TRUE);
    JsonNode *root = json_builder_get_root(b);
    json_generator_set_root(g, root);
    gchar *data = json_generator_to_data(g, nullptr);
    fprintf(r->out, "%s\n", data);
    g_free(data);
    json_node_unref(root);
    g_object_unref(g);
    g_object_unref(b);
}

// Every device's outcome on out, each failure once more on err (`allSilent`: not those
// whose bootloader never answered). The count of failures.
int report(CliRun *r, bool allSilent)
{
    if (r->opt->json)
        printJson(r);
    int bad = 0;
    for (int i = 0; i < fwout_count(); i++) {
        const FwOutDevice *d = fwout_device(i);
        char who[32], line[200];
        fwout_who(d, who, sizeof who);
        fwout_describe(d, line, sizeof line);
        if (!r->opt->json)
            fprintf(r->out, "%s: %s\n", who, line);
        if (d->result == FWOUT_UPDATED)
            continue;
        bad++;
        if (allSilent && d->result == FWOUT_NOT_UPDATED)
            continue;
        if (d->result == FWOUT_EARLY_END)
            fprintf(r->err, "torvane-cli: update-fw: device %s ended the transfer after %d of "
                            "%d bytes\n", who, fwout_takenBytes(d), fwout_imageBytes());
        else
            fprintf(r->err, "torvane-cli: update-fw: %s: %s\n", who, line);
    }
    return bad;
}

// Stopped by a signal: nothing more is sent; say where the devices stand.
void reportStop(CliRun *r, const char *who)
{
    int frame = pStatusSt, top = pStatusTop;
    const char *by = cli_stopName();
    if (fwout_waiting())
        fprintf(r->err, "torvane-cli: update-fw: stopped by %s while waiting for the devices to "
                        "report back: the transfer had ended; run list to see which firmware "
                        "%s reports\n", by, who);
    else if (fsen_inBootloader())
        fprintf(r->err, "torvane-cli: update-fw: stopped by %s at frame %d of %d: %s is left "
                        "in its bootloader without a complete image; run update-fw again to "
                        "finish\n", by, frame, top, who);
    else if (fsen_rebooting())
        fprintf(r->err, "torvane-cli: update-fw: stopped by %s before a bootloader answered: "
                        "%s may be restarting into its bootloader or still runs its old "
                        "firmware\n", by, who);
    else
        fprintf(r->err, "torvane-cli: update-fw: stopped by %s before anything was sent: %s "
                        "runs its old firmware\n", by, who);
}

} // namespace

namespace {

// What stat says is wrong with the firmware file at `path`, in the command line's words:
// 0, or CLI_USAGE after one line on err. What is wrong inside it the loader says.
int fileProblem(CliRun *r, const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        fprintf(r->err, "torvane-cli: %s: %s\n", path, strerror(errno));
        return CLI_USAGE;
    }
    if (S_ISDIR(st.st_mode)) {
        fprintf(r->err, "torvane-cli: %s: is a directory\n", path);
        return CLI_USAGE;
    }
    if (!S_ISREG(st.st_mode)) {
        fprintf(r->err, "torvane-cli: %s: not a regular file\n", path);
        return CLI_USAGE;
    }
    if (st.st_size > FW_FILE_SIZE) {
        fprintf(r->err, "torvane-cli: %s: %lld bytes; a firmware file has at most %d\n", path,
                static_cast<long long>(st.st_size), FW_FILE_SIZE);
        return CLI_USAGE;
    }
    return cli_readable(r, path);
}

// Why the loader refused the file (or found no image in it): one line on err.
void loadProblem(CliRun *r, const char *path)
{
    switch (fw_loadProblem()) {
    case FW_LOAD_DATA_CRLF:
        fprintf(r->err, "torvane-cli: %s: the line \"DATA:\" ends with CR LF; save the file "
                        "with LF line ends\n", path);
        return;
    case FW_LOAD_NO_DATA:
        fprintf(r->err, "torvane-cli: %s: no line \"DATA:\" before an image; not a firmware "
                        "file\n", path);
        return;
    case FW_LOAD_TARGET_TOO_LONG:
        fprintf(r->err, "torvane-cli: %s: the target text after \"Target:\" has %d "
                        "characters, at most %d\n", path, static_cast<int>(strlen(fw_cmd)),
                FW_TARGET_MAX);
        return;
    case FW_LOAD_STARTED:
        fprintf(r->err, "torvane-cli: %s: no image after the line \"DATA:\"\n", path);
        return;
    default:
        break;
    }
    // Changed between the check and the load: the loader's own reason.
    char reason[MESSAGE_LINE];
    cli_messageLine(reason, sizeof reason);
    fprintf(r->err, "torvane-cli: %s: %s\n", path, reason[0] ? reason : "cannot be loaded");
}

} // namespace

int cli_checkUpdate(CliRun *r)
{
    r->path = r->args[0];
    if (r->opt->uid) {
        if (!cli_parseUid(r->opt->uid, &r->uids[0]))
            return cli_badUid(r, r->opt->uid);
        r->uidCount = 1;
    }
    if (!g_str_has_suffix(r->path, ".fwb")) {
        fprintf(r->err, "torvane-cli: %s: not a firmware file (the name must end in .fwb)\n",
                r->path);
        return CLI_USAGE;
    }
    if (int bad = fileProblem(r, r->path))
        return bad;
    msgType = MSG_NONE;
    if (!fw_load(r->path) || fw_size <= 0) {
        thrTrans = 0;
        loadProblem(r, r->path);
        msgType = MSG_NONE;
        return CLI_USAGE;
    }
    return 0;
}

namespace {

// What the run saw of the automaton, for the reason of a failure.
struct Seen {
    int64_t start;           // the first reboot request
    int rebootRequests;      // reboot requests sent
    bool bootAnswered;       // a bootloader answered "Boot" (or more)
    int64_t nonsenseSince;   // answers to the reboot request that no bootloader gives (-1 none)
    uint32_t lastBoot;       // bootStatus at the end of the data phase
};

void watchAutomaton(Seen *w)
{
    const uint32_t answer = fsen_bootAnswer();
    if (fsen_rebooting() && fsen_frameNumber() > w->rebootRequests)
        w->rebootRequests = fsen_frameNumber();
    if (answer != BOOT_STATUS_NONE && answer != BOOT_STATUS_UNKNOWN)
        w->bootAnswered = true;
    if (fsen_rebooting() && answer == BOOT_STATUS_UNKNOWN && !w->bootAnswered) {
        if (w->nonsenseSince < 0)
            w->nonsenseSince = platform_nowNs();
    } else {
        w->nonsenseSince = -1;
    }
    if (fsen_sendingData())
        w->lastBoot = answer;
}

// The target text as the file gives it, blanks and line ends trimmed, made safe to print.
void targetText(char *out, size_t size)
{
    gchar *t = g_strstrip(g_strdup(fw_cmd));
    char shown[CLI_ARG_SHOWN];
    g_snprintf(out, size, "%s", t[0] ? cli_argText(shown, sizeof shown, t) : "(none)");
    g_free(t);
}

// Why the transfer failed, when the devices' lines do not say it: one line on err.
void sayWhy(CliRun *r, const Seen *w, uint32_t uid, bool heard)
{
    char target[CLI_ARG_SHOWN];
    targetText(target, sizeof target);
    double took = static_cast<double>(platform_nowNs() - w->start) / CLI_SECOND_NS;
    if (!w->bootAnswered) {
        // The number of the last request stays in the frame after the automaton gave up.
        int sent = fsen_frameNumber();
        sent = sent > w->rebootRequests ? sent : w->rebootRequests;
        fprintf(r->err, "torvane-cli: update-fw: ");
        if (!heard) {
            fprintf(r->err, "%08X not heard on the network, and no bootloader answered the "
                            "reboot request for target %s after %d requests (%.1f s)\n",
                    uid, target, sent, took);
            return;
        }
        fprintf(r->err, "no bootloader answered the reboot request for target %s", target);
        if (uid)
            fprintf(r->err, " to %08X", uid);
        fprintf(r->err, " after %d requests (%.1f s)", sent, took);
        const Device *d = uid ? getDevUID(uid) : nullptr;
        const char *kind = d ? dev_kindName(d->devID) : nullptr;
        if (kind && !fwout_targetNames(fw_cmd, d->devID)) {
            fprintf(r->err, "; %08X is a %s, the file is for %s\n", uid, kind, target);
        } else if (!uid) {
            bool any = false;
            const Device *table = getDevicesArray();
            for (int i = 0; i < DEV_MAX && table[i].uid; i++)
                any = any || fwout_targetNames(fw_cmd, table[i].devID);
            fprintf(r->err, "%s\n", any ? "; the devices run their old firmware"
                                         : "; no device of that kind was heard on the network");
        } else {
            fprintf(r->err, "; it runs its old firmware\n");
        }
        return;
    }
    int top = pStatusTop > 0 ? pStatusTop : 1;
    if (fsen_bootSendsUsedUp())
        fprintf(r->err, "torvane-cli: update-fw: the bootloader acknowledged none of %d sends of "
                        "the first data frame\n", FSEN_BOOT_SENDS);
    else if (w->lastBoot == BOOT_STATUS_PGMERR)
        fprintf(r->err, "torvane-cli: update-fw: the bootloader reported a programming error "
                        "(PGMERR) at frame %d of %d\n", pStatusSt, top);
    else if (w->lastBoot == BOOT_STATUS_UNKNOWN)
        fprintf(r->err, "torvane-cli: update-fw: the bootloader's answers were not recognized "
                        "at frame %d of %d\n", pStatusSt, top);
    else
        fprintf(r->err, "torvane-cli: update-fw: the bootloader stopped answering at frame %d "
                        "of %d (%.1f s)\n", pStatusSt, top, took);
}

// How long answers that are no bootloader's are borne in the reboot phase: as long as the
// reboot requests to a silent device take.
constexpr int64_t NONSENSE_NS =
    static_cast<int64_t>(FSEN_REBOOT_REQUESTS) * (FSEN_REBOOT_PAUSE + 1) * CLI_PASS_NS;

// Hears the rig before the first send, so the outcome compares with it as it was: the
// named device, else everyone. False when the named device was not heard.
bool hearFirst(uint32_t uid)
{
    thrTrans = 0;
    // A device not heard may be one an update left in its bootloader (it sends no status):
    // its bootloader is asked all the same, and the reason names both.
    if (uid) {
        cli_waitHeard(&uid, 1, CLI_HEAR_NS);
        return cli_heardCount(uid) > 0;
    }
    cli_listen(static_cast<int64_t>(CLI_LIST_SECONDS * CLI_SECOND_NS));
    return true;
}

// The answers to the reboot request were no bootloader's for NONSENSE_NS: nothing was sent
// past the reboot request, the device runs what it ran.
int giveUpOnNonsense(CliRun *r, uint32_t uid, const char *who)
{
    thrTrans = 0;
    fsen_automatReset();
    fwout_reset();
    char target[CLI_ARG_SHOWN];
    targetText(target, sizeof target);
    fprintf(r->err, "torvane-cli: update-fw: %s answered the reboot request for target %s "
                    "with something no bootloader says, for %.1f s; no image was sent\n",
            uid ? who : "a device", target, static_cast<double>(NONSENSE_NS) / CLI_SECOND_NS);
    return CLI_FAILED;
}

// A signal stopped the run: nothing more is sent.
int giveUpOnStop(CliRun *r, Progress *p, const char *who)
{
    thrTrans = 0;
    showEnd(r, p, "stopped");
    reportStop(r, who);
    fsen_automatReset();
    fwout_reset();
    return CLI_FAILED;
}

} // namespace

int cli_runUpdate(CliRun *r)
{
    uint32_t uid = r->uidCount ? r->uids[0] : 0;
    char who[64];
    if (uid)
        g_snprintf(who, sizeof who, "device %08X", uid);
    else
        g_strlcpy(who, "every device that took the broadcast", sizeof who);
    selected_dev = uid ? uid : NO_DEVICE;
    msgType = MSG_NONE;
    const bool heard = hearFirst(uid);
    thrTrans = THR_TRANS_RUNNING;
    Progress p = {isatty(fileno(r->err)) != 0, 0, 0, false, -1, 0, 0};
    Seen w = {platform_nowNs(), 0, false, -1, BOOT_STATUS_NONE};
    if (!r->quiet && !p.terminal && !cli_stopRequested())
        fprintf(r->err, "update-fw: %s to %s, %d bytes in %d frames\n", r->path, who, fw_size,
                pStatusTop);
    bool nonsense = false;
    while (thrTrans && !cli_stopRequested()) {
        cli_pass();
        watchAutomaton(&w);
        showProgress(r, &p);
        if (w.nonsenseSince >= 0 && platform_nowNs() - w.nonsenseSince > NONSENSE_NS) {
            nonsense = true;
            break;
        }
    }
    if (nonsense)
        return giveUpOnNonsense(r, uid, who);
    if (thrTrans)
        return giveUpOnStop(r, &p, who);
    showEnd(r, &p, "failed");
    // Without any bootloader's answer the reason below says it for every device.
    int bad = report(r, !w.bootAnswered);
    if (msgType == MSG_INFO && bad == 0)
        return CLI_DONE;
    // Every failure gets its reason; the devices' lines said theirs.
    bool explained = false;
    for (int i = 0; i < fwout_count(); i++)
        explained = explained || fwout_device(i)->result == FWOUT_EARLY_END ||
                    fwout_device(i)->result == FWOUT_NOT_BACK;
    if (!explained)
        sayWhy(r, &w, uid, heard);
    return CLI_FAILED;
}
