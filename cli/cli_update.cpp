#include "cli/cli_update.h"

#include <cstring>
#include <glib.h>
#include <json-glib/json-glib.h>
#include <unistd.h>

#include "app/message.h"
#include "cable/reader.h"
#include "cli/cli_link.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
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
};

// Frames past the image: the bootloader asked for more, and gets zeros until "END".
void showFill(CliRun *r, Progress *p, int frame, int top)
{
    if (!p->fillShown) {
        p->fillShown = true;
        fprintf(r->err, "%supdate-fw: the image's %d bytes are sent; the device asks for more: "
                        "zero-filled frames until it answers END\n", p->terminal ? "\n" : "",
                fw_size);
    }
    int fill = (frame + 1) * FSEN_FRAME_DATA - fw_size;
    if (frame == p->shownFrame)
        return;
    p->shownFrame = frame;
    if (p->terminal) {
        fprintf(r->err, "\rframe %d: zero fill, %d bytes past the image ", frame, fill);
        fflush(r->err);
    } else if ((frame - top - 1) % FILL_LINE_FRAMES == 0) {
        fprintf(r->err, "update-fw: frame %d: zero fill, %d bytes past the image\n", frame, fill);
    }
}

void showProgress(CliRun *r, Progress *p)
{
    if (r->quiet || status != STEP_DATA || pStatusSt <= 0)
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
    enum { WIDTH = 30 };
    char bar[WIDTH + 1];
    for (int i = 0; i < WIDTH; i++)
        bar[i] = i < percent * WIDTH / 100 ? '#' : '-';
    bar[WIDTH] = 0;
    fprintf(r->err, "\r[%s] %d/%d frames %3d%% %d:%02d left ", bar, frame, top, percent,
            left / 60, left % 60);
    fflush(r->err);
}

void versionText(const DevVersion *v, char *text, size_t size)
{
    text[0] = 0;
    size_t n = 0;
    for (int i = 0; v->count <= DEV_VER_NUMBERS && i < v->count && n < size; i++)
        n += static_cast<size_t>(g_snprintf(text + n, size - n, i ? ".%d" : "%d", v->num[i]));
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
        versionText(&d->version, text, sizeof text);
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

// Every device's outcome on out, each failure once more on err. The count of failures.
int report(CliRun *r)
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
    bool inBootloader = status == STEP_DATA ||
                        (bootStatus != BOOT_STATUS_NONE && bootStatus <= BOOT_STATUS_BOOT);
    if (fwout_waiting())
        fprintf(r->err, "torvane-cli: update-fw: stopped by %s while waiting for the devices to "
                        "report back: the transfer had ended; run list to see which firmware "
                        "%s reports\n", by, who);
    else if (inBootloader)
        fprintf(r->err, "torvane-cli: update-fw: stopped by %s at frame %d of %d: %s is left "
                        "in its bootloader without a complete image; run update-fw again to "
                        "finish\n", by, frame, top, who);
    else if (status == STEP_REBOOT)
        fprintf(r->err, "torvane-cli: update-fw: stopped by %s before a bootloader answered: "
                        "%s may be restarting into its bootloader or still runs its old "
                        "firmware\n", by, who);
    else
        fprintf(r->err, "torvane-cli: update-fw: stopped by %s before anything was sent: %s "
                        "runs its old firmware\n", by, who);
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
    if (int bad = cli_readable(r, r->path))
        return bad;
    msgType = 0;
    if (!fw_load(r->path)) {
        char reason[MESSAGE_LINE];
        cli_messageLine(reason, sizeof reason);
        msgType = 0;
        fprintf(r->err, "torvane-cli: %s\n", reason[0] ? reason : "cannot load the firmware file");
        return CLI_USAGE;
    }
    if (fw_size <= 0) {
        thrTrans = 0;
        fprintf(r->err, "torvane-cli: %s: no image after the line \"DATA:\"\n", r->path);
        return CLI_USAGE;
    }
    return 0;
}

int cli_runUpdate(CliRun *r)
{
    uint32_t uid = r->uidCount ? r->uids[0] : 0;
    char who[64];
    if (uid)
        g_snprintf(who, sizeof who, "device %08X", uid);
    else
        g_strlcpy(who, "every device that took the broadcast", sizeof who);
    selected_dev = uid ? uid : NO_DEVICE;
    msgType = 0;
    // The outcome compares with the rig as it was: hear it before the first send.
    thrTrans = 0;
    if (uid)
        cli_waitHeard(&uid, 1, CLI_HEAR_NS);
    else
        cli_listen(static_cast<int64_t>(CLI_LIST_SECONDS * CLI_SECOND_NS));
    thrTrans = THR_TRANS_RUNNING;
    Progress p = {isatty(fileno(r->err)) != 0, 0, 0, false, -1, 0};
    if (!r->quiet && !p.terminal && !cli_stopRequested())
        fprintf(r->err, "update-fw: %s to %s, %d bytes in %d frames\n", r->path, who, fw_size,
                pStatusTop);
    while (thrTrans && !cli_stopRequested()) {
        cli_pass();
        showProgress(r, &p);
    }
    if (p.terminal && !r->quiet && (p.dataStart >= 0 || p.fillShown))
        fprintf(r->err, "\n");
    if (thrTrans) {
        thrTrans = 0;
        reportStop(r, who);
        fsen_automatReset();
        fwout_reset();
        return CLI_FAILED;
    }
    int bad = report(r);
    if (msgType == 1 && bad == 0)
        return CLI_DONE;
    if (bad == 0) {
        // A failure no device line explains: the automaton's reason.
        char reason[MESSAGE_LINE];
        cli_messageLine(reason, sizeof reason);
        fprintf(r->err, "torvane-cli: update-fw: %s\n", reason[0] ? reason : "update failed");
    }
    return CLI_FAILED;
}
