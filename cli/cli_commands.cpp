#include "cli/cli_commands.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <glib.h>
#include <unistd.h>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/settings.h"
#include "cable/reader.h"
#include "cli/cli_link.h"
#include "cli/cli_output.h"
#include "commands/app_genUid.h"
#include "commands/app_identify.h"
#include "commands/app_learn.h"
#include "commands/app_setup.h"
#include "commands/app_testRele.h"
#include "commands/setup_type.h"
#include "devices/dev_texts.h"
#include "firmware/fileSenderAutomat.h"
#include "firmware/fsen_automat.h"
#include "firmware/fw_load.h"
#include "platform/counter.h"

namespace {

const int64_t SECOND_NS = 1000000000;
// How long a command that needs the device's record listens for it.
const int64_t HEAR_NS = 3 * SECOND_NS;
const double LIST_SECONDS = 2.0;
const double LIST_SECONDS_MAX = 86400.0;
enum { SETUP_TEXT_SIZE = 5000, MESSAGE_LINE = 600 };

double secondsSince(int64_t start)
{
    return static_cast<double>(platform_nowNs() - start) / SECOND_NS;
}

// ---- Argument checks -------------------------------------------------------------------

int badUid(CliRun *r, const char *text)
{
    fprintf(r->err, "torvane-cli: bad UID \"%s\": 1 to 8 hexadecimal digits, not 0 or FFFFFFFF\n",
            text);
    return CLI_USAGE;
}

// Arguments from `first` on are UIDs.
int uidsFrom(CliRun *r, int first)
{
    for (int i = first; i < r->argCount; i++) {
        if (r->uidCount == DEV_MAX) {
            fprintf(r->err, "torvane-cli: at most %d devices at once\n", DEV_MAX);
            return CLI_USAGE;
        }
        if (!cli_parseUid(r->args[i], &r->uids[r->uidCount]))
            return badUid(r, r->args[i]);
        r->uidCount++;
    }
    return 0;
}

int checkUid(CliRun *r)
{
    return uidsFrom(r, 0);
}

// An input file that must exist and be readable: 0, or CLI_USAGE with the reason.
int readable(CliRun *r, const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(r->err, "torvane-cli: %s: %s\n", path, strerror(errno));
        return CLI_USAGE;
    }
    fclose(f);
    return 0;
}

int checkList(CliRun *r)
{
    if (r->opt->seconds != 0 && !(r->opt->seconds > 0 && r->opt->seconds <= LIST_SECONDS_MAX)) {
        fprintf(r->err, "torvane-cli: --seconds must be above 0 and at most %.0f\n",
                LIST_SECONDS_MAX);
        return CLI_USAGE;
    }
    return 0;
}

int checkBrandArgs(CliRun *r)
{
    // The UID only; the name follows it.
    if (!cli_parseUid(r->args[0], &r->uids[0]))
        return badUid(r, r->args[0]);
    r->uidCount = 1;
    const char *name = r->args[1];
    r->brand = settings_brandCode(name);
    // The names the list shows are taken too.
    const uint8_t codes[] = {DEV_BRAND_VORNA, DEV_BRAND_DURNFEL, DEV_BRAND_TIMBERVALE, DEV_BRAND_QRB};
    for (uint8_t code : codes)
        if (r->brand < 0 && g_ascii_strcasecmp(name, dev_getProprietaryName(code)) == 0)
            r->brand = code;
    if (r->brand < 0) {
        fprintf(r->err, "torvane-cli: unknown brand \"%s\": one of QRB, TMV (tiMBERvale), "
                        "VORNA, DURN-FEL\n", name);
        return CLI_USAGE;
    }
    return 0;
}

int checkUpdate(CliRun *r)
{
    r->path = r->args[0];
    if (r->opt->uid) {
        if (!cli_parseUid(r->opt->uid, &r->uids[0]))
            return badUid(r, r->opt->uid);
        r->uidCount = 1;
    }
    if (!g_str_has_suffix(r->path, ".fwb")) {
        fprintf(r->err, "torvane-cli: %s: not a firmware file (the name must end in .fwb)\n",
                r->path);
        return CLI_USAGE;
    }
    if (int bad = readable(r, r->path))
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

int checkSetupSave(CliRun *r)
{
    if (!cli_parseUid(r->args[0], &r->uids[0]))
        return badUid(r, r->args[0]);
    r->uidCount = 1;
    r->path = r->args[1];
    return 0;
}

int checkSetupLoad(CliRun *r)
{
    r->path = r->args[0];
    if (int bad = readable(r, r->path))
        return bad;
    int line = devfile_loadChecked(r->path, &r->file);
    if (line < 0) {
        fprintf(r->err, "torvane-cli: %s: cannot be read\n", r->path);
        return CLI_USAGE;
    }
    if (line > 0) {
        fprintf(r->err, "torvane-cli: %s:%d: not a line of a device setup file\n", r->path, line);
        return CLI_USAGE;
    }
    const McSetupFile &f = r->file;
    if (!f.present[DEVFILE_AUTORESET] && !f.present[DEVFILE_ADDRESS] &&
        !f.present[DEVFILE_FPMUTETIME] && !f.present[DEVFILE_GROUPS]) {
        fprintf(r->err, "torvane-cli: %s: no setup values in [DEV_MC] (autoreset, address, "
                        "fpmutetime, groups)\n", r->path);
        return CLI_USAGE;
    }
    if (f.present[DEVFILE_ADDRESS] && f.address >= DEVFILE_ADDRESSES) {
        fprintf(r->err, "torvane-cli: %s: address %d is outside 0 to %d\n", r->path, f.address,
                DEVFILE_ADDRESSES - 1);
        return CLI_USAGE;
    }
    if (f.present[DEVFILE_FPMUTETIME] && f.fpmutetime >= DEVFILE_FPMUTES) {
        fprintf(r->err, "torvane-cli: %s: fpmutetime %d is outside 0 to %d\n", r->path,
                f.fpmutetime, DEVFILE_FPMUTES - 1);
        return CLI_USAGE;
    }
    return uidsFrom(r, 1);
}

// ---- Helpers on the open cable ---------------------------------------------------------

// The record of a device heard within HEAR_NS, or null after one line on err.
Device *heardDevice(CliRun *r, const char *command, uint32_t uid)
{
    cli_waitHeard(&uid, 1, HEAR_NS);
    Device *d = getDevUID(uid);
    if (!d || cli_heardCount(uid) == 0) {
        fprintf(r->err, "torvane-cli: %s: %08X not heard on the network\n", command, uid);
        return nullptr;
    }
    return d;
}

int noAnswer(CliRun *r, const char *command, uint32_t uid, int64_t start)
{
    fprintf(r->err, "torvane-cli: %s: %08X did not answer (%.1f s of repeated requests)\n",
            command, uid, secondsSince(start));
    return CLI_FAILED;
}

// ---- The subcommands -------------------------------------------------------------------

int runList(CliRun *r)
{
    double seconds = r->opt->seconds > 0 ? r->opt->seconds : LIST_SECONDS;
    cli_listen(static_cast<int64_t>(seconds * SECOND_NS));
    if (r->opt->json)
        cli_printJson(r->out, cli_isLost);
    else
        cli_printTable(r->out, cli_isLost);
    // An inventory that leaves a device out is no success.
    for (int i = 0; i < dev_refusedCount(); i++) {
        char line[DEV_FULL_TEXT_SIZE];
        dev_fullText(dev_refusedUid(i), line, sizeof line);
        fprintf(r->err, "%s\n", line);
    }
    return dev_refusedCount() > 0 ? CLI_FAILED : CLI_DONE;
}

// What a watch remembers of a device between refreshes.
struct Watched {
    uint32_t uid;
    int lost;
    uint8_t mode, subMode;
    uint16_t error;
};

int runWatch(CliRun *r)
{
    static Watched known[DEV_MAX * 2];
    memset(known, 0, sizeof known);
    int64_t startNs = platform_nowNs();
    int64_t startMs = static_cast<int64_t>(platform_timeOfDay()) * 1000;
    while (!cli_stopRequested()) {
        if (!cli_pass())
            continue;
        int64_t nowMs = startMs + (platform_nowNs() - startNs) / 1000000;
        const Device *table = getDevicesArray();
        for (int i = 0; i < DEV_MAX && table[i].uid; i++) {
            const Device *d = &table[i];
            int lost = cli_isLost(d->uid);
            Watched *w = nullptr;
            for (Watched &k : known)
                if (k.uid == d->uid)
                    w = &k;
            if (!w) {
                for (Watched &k : known)
                    if (!w && k.uid == 0)
                        w = &k;
                if (!w)
                    w = &known[0];
                *w = Watched{d->uid, lost, d->mode, d->subMode, d->error};
                cli_printEvent(r->out, r->opt->json, nowMs, d, CLI_EVENT_NEW);
                continue;
            }
            if (lost != w->lost)
                cli_printEvent(r->out, r->opt->json, nowMs, d, lost ? CLI_EVENT_LOST : CLI_EVENT_BACK);
            if (!lost && (d->mode != w->mode || d->subMode != w->subMode))
                cli_printEvent(r->out, r->opt->json, nowMs, d, CLI_EVENT_MODE);
            if (!lost && d->error != w->error)
                cli_printEvent(r->out, r->opt->json, nowMs, d, CLI_EVENT_ERROR);
            *w = Watched{d->uid, lost, d->mode, d->subMode, d->error};
        }
        fflush(r->out);
    }
    return CLI_DONE;
}

int runIdentify(CliRun *r)
{
    int64_t start = platform_nowNs();
    if (!app_identify(r->uids[0]))
        return noAnswer(r, "identify", r->uids[0], start);
    fprintf(r->out, "%08X: identified\n", r->uids[0]);
    return CLI_DONE;
}

int runTestRelay(CliRun *r)
{
    int64_t start = platform_nowNs();
    if (!app_testRele(r->uids[0]))
        return noAnswer(r, "test-relay", r->uids[0], start);
    fprintf(r->out, "%08X: relay tested\n", r->uids[0]);
    return CLI_DONE;
}

int runLearn(CliRun *r)
{
    int64_t start = platform_nowNs();
    int n = app_learn(r->uids[0]);
    if (n == 0)
        return noAnswer(r, "learn", r->uids[0], start);
    if (n < 0) {
        fprintf(r->err, "torvane-cli: learn: %08X reported learn error %d\n", r->uids[0], l_chann);
        return CLI_FAILED;
    }
    fprintf(r->out, "%08X: %d channels\n", r->uids[0], n);
    return CLI_DONE;
}

int runNewUid(CliRun *r)
{
    uint32_t uid = r->uids[0];
    uint32_t fresh = app_genNewUID(nullptr, 0);
    if (!app_genUid(uid, fresh)) {
        fprintf(r->err, "torvane-cli: new-uid: %08X did not confirm the change to %08X\n", uid,
                fresh);
        return CLI_FAILED;
    }
    fprintf(r->out, "%08X -> %08X: UID changed\n", uid, fresh);
    return CLI_DONE;
}

int runBrand(CliRun *r)
{
    uint32_t uid = r->uids[0];
    if (!heardDevice(r, "brand", uid))
        return CLI_FAILED;
    const char *name = dev_getProprietaryName(static_cast<uint8_t>(r->brand));
    if (!app_sendProprietary(uid, static_cast<uint8_t>(r->brand))) {
        fprintf(r->err, "torvane-cli: brand: %08X did not confirm the brand %s\n", uid, name);
        return CLI_FAILED;
    }
    fprintf(r->out, "%08X: brand %s\n", uid, name);
    return CLI_DONE;
}

// Progress of an update on err: a bar on a terminal, a line per tenth otherwise.
struct Progress {
    bool terminal;
    int shownTenth;
    int shownFrame;
    int64_t dataStart;     // when the first data frame went out (-1: not yet)
    int64_t lastDraw;
};

void showProgress(CliRun *r, Progress *p)
{
    if (r->quiet || status != STEP_DATA || pStatusSt <= 0)
        return;
    int top = pStatusTop > 0 ? pStatusTop : 1;
    int frame = pStatusSt < top ? pStatusSt : top;
    int percent = frame * 100 / top;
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
    if (frame == p->shownFrame || now - p->lastDraw < SECOND_NS / 10)
        return;
    p->shownFrame = frame;
    p->lastDraw = now;
    double elapsed = static_cast<double>(now - p->dataStart) / SECOND_NS;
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

int runUpdate(CliRun *r)
{
    uint32_t uid = r->uidCount ? r->uids[0] : 0;
    char who[64];
    if (uid)
        g_snprintf(who, sizeof who, "device %08X", uid);
    else
        g_strlcpy(who, "every device that took the broadcast", sizeof who);
    selected_dev = uid ? uid : NO_DEVICE;
    msgType = 0;
    Progress p = {isatty(fileno(r->err)) != 0, 0, 0, -1, 0};
    if (!r->quiet && !p.terminal)
        fprintf(r->err, "update-fw: %s to %s, %d bytes in %d frames\n", r->path, who, fw_size,
                pStatusTop);
    while (thrTrans && !cli_stopRequested()) {
        cli_pass();
        showProgress(r, &p);
    }
    if (p.terminal && !r->quiet && p.dataStart >= 0)
        fprintf(r->err, "\n");
    if (thrTrans) {
        // Stopped: nothing more is sent; say where the device stands.
        thrTrans = 0;
        int frame = pStatusSt, top = pStatusTop;
        bool inBootloader = status == STEP_DATA ||
                            (bootStatus != BOOT_STATUS_NONE && bootStatus <= BOOT_STATUS_BOOT);
        if (inBootloader)
            fprintf(r->err, "torvane-cli: update-fw: interrupted at frame %d of %d: %s is left "
                            "in its bootloader without a complete image; run update-fw again to "
                            "finish\n", frame, top, who);
        else if (status == STEP_REBOOT)
            fprintf(r->err, "torvane-cli: update-fw: interrupted before a bootloader answered: "
                            "%s may be restarting into its bootloader or still runs its old "
                            "firmware\n", who);
        else
            fprintf(r->err, "torvane-cli: update-fw: interrupted before anything was sent: %s "
                            "runs its old firmware\n", who);
        fsen_automatReset();
        return CLI_FAILED;
    }
    if (msgType == 1) {
        char target[16];
        g_snprintf(target, sizeof target, uid ? "%08X" : "broadcast", uid);
        fprintf(r->out, "%s: %s sent, %d bytes\n", target, r->path, fw_size);
        return CLI_DONE;
    }
    char reason[MESSAGE_LINE];
    cli_messageLine(reason, sizeof reason);
    fprintf(r->err, "torvane-cli: update-fw: %s\n", reason[0] ? reason : "update failed");
    return CLI_FAILED;
}

int runSetupSave(CliRun *r)
{
    uint32_t uid = r->uids[0];
    const Device *d = heardDevice(r, "setup save", uid);
    if (!d)
        return CLI_FAILED;
    if (getDevSetupType(d) != SETUP_TYPE_MC) {
        fprintf(r->err, "torvane-cli: setup save: %08X has no motor-controller setup\n", uid);
        return CLI_FAILED;
    }
    McSetupFile values;
    devfile_valuesFromDevice(d, &values);
    static char text[SETUP_TEXT_SIZE];
    int length = devfile_format(d, &values, text, sizeof text);
    if (length < 0 || devfile_write(r->path, text, length) != length) {
        fprintf(r->err, "torvane-cli: %s: cannot be written\n", r->path);
        return CLI_USAGE;
    }
    fprintf(r->out, "%08X: setup saved to %s\n", uid, r->path);
    return CLI_DONE;
}

int runSetupLoad(CliRun *r)
{
    cli_waitHeard(r->uids, r->uidCount, HEAR_NS);
    int failed = 0;
    for (int i = 0; i < r->uidCount; i++) {
        uint32_t uid = r->uids[i];
        const Device *d = getDevUID(uid);
        const char *why = nullptr;
        McSetup s;
        if (!d || cli_heardCount(uid) == 0) {
            why = "not heard on the network";
        } else if (getDevSetupType(d) != SETUP_TYPE_MC) {
            why = "has no motor-controller setup";
        } else {
            app_setup_current(d, &s);
            if (!devfile_apply(&r->file, d, &s))
                why = "reports none of the file's settings";
            else if (!app_setup(uid, &s))
                why = "not confirmed: no acknowledge, and its status does not show the values";
        }
        if (why) {
            fprintf(r->err, "torvane-cli: setup load: %08X %s\n", uid, why);
            failed++;
        } else {
            fprintf(r->out, "%08X: setup loaded from %s, confirmed\n", uid, r->path);
        }
    }
    if (failed && r->uidCount > 1)
        fprintf(r->err, "torvane-cli: setup load: %d of %d devices failed\n", failed, r->uidCount);
    return failed ? CLI_FAILED : CLI_DONE;
}

const CliCommand COMMANDS[] = {
    {.name = "list", .sub = nullptr, .minArgs = 0, .maxArgs = 0,
     .usage = "list [--seconds N] [--json]", .options = CLI_OPT_SECONDS | CLI_OPT_JSON,
     .check = checkList, .execute = runList},
    {.name = "watch", .sub = nullptr, .minArgs = 0, .maxArgs = 0, .usage = "watch [--json]",
     .options = CLI_OPT_JSON, .check = nullptr, .execute = runWatch},
    {.name = "identify", .sub = nullptr, .minArgs = 1, .maxArgs = 1, .usage = "identify UID",
     .options = 0, .check = checkUid, .execute = runIdentify},
    {.name = "test-relay", .sub = nullptr, .minArgs = 1, .maxArgs = 1,
     .usage = "test-relay UID", .options = 0, .check = checkUid, .execute = runTestRelay},
    {.name = "learn", .sub = nullptr, .minArgs = 1, .maxArgs = 1, .usage = "learn UID",
     .options = 0, .check = checkUid, .execute = runLearn},
    {.name = "new-uid", .sub = nullptr, .minArgs = 1, .maxArgs = 1, .usage = "new-uid UID",
     .options = 0, .check = checkUid, .execute = runNewUid},
    {.name = "brand", .sub = nullptr, .minArgs = 2, .maxArgs = 2, .usage = "brand UID NAME",
     .options = 0, .check = checkBrandArgs, .execute = runBrand},
    {.name = "update-fw", .sub = nullptr, .minArgs = 1, .maxArgs = 1,
     .usage = "update-fw FILE.fwb [--uid UID]", .options = CLI_OPT_UID, .check = checkUpdate,
     .execute = runUpdate},
    {.name = "setup", .sub = "save", .minArgs = 2, .maxArgs = 2,
     .usage = "setup save UID FILE.dev", .options = 0, .check = checkSetupSave,
     .execute = runSetupSave},
    {.name = "setup", .sub = "load", .minArgs = 2, .maxArgs = -1,
     .usage = "setup load FILE.dev UID [UID...]", .options = 0, .check = checkSetupLoad,
     .execute = runSetupLoad},
};

} // namespace

const CliCommand *cli_findCommand(char **words, int *used)
{
    if (!words || !words[0])
        return nullptr;
    for (const CliCommand &c : COMMANDS) {
        if (strcmp(c.name, words[0]) != 0)
            continue;
        if (!c.sub) {
            *used = 1;
            return &c;
        }
        if (words[1] && strcmp(c.sub, words[1]) == 0) {
            *used = 2;
            return &c;
        }
    }
    return nullptr;
}
