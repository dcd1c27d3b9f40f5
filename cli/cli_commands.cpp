/*
 * Implements the command-line subcommands as a table of pairs: a check that validates arguments
 * and fills a CliRun, and an execute step that works on the open cable and returns CLI_DONE,
 * CLI_FAILED or CLI_USAGE. cli_findCommand picks a table entry from the command words, the check
 * stores UIDs, path, brand, new UID or parsed setup file in the run, and the execute step reads
 * them back. Execute steps listen through cli_listen, cli_waitHeard and cli_heardDevice until
 * devices are known, then send one request per device. Each step tests cli_stopRequested after a
 * failed request, so an interrupt is reported with what it may have left on the device rather than
 * as a missing answer.
 */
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
#include "cli/cli_uidlock.h"
#include "cli/cli_update.h"
#include "commands/app_genUid.h"
#include "commands/app_identify.h"
#include "commands/app_learn.h"
#include "commands/app_setup.h"
#include "commands/app_testRele.h"
#include "commands/setup_type.h"
#include "devices/dev_brands.h"
#include "devices/dev_texts.h"
#include "firmware/fileSenderAutomat.h"
#include "firmware/fsen_automat.h"
#include "firmware/fw_load.h"
#include "platform/counter.h"

namespace {

const int64_t SECOND_NS = CLI_SECOND_NS;
const int64_t HEAR_NS = CLI_HEAR_NS;
const double LIST_SECONDS = CLI_LIST_SECONDS;
// Upper bound for --seconds: 86400 s, one day.
const double LIST_SECONDS_MAX = 86400.0;
// Size of the static buffer runSetupSave formats into; devfile_format returns a negative length
// when the text does not fit.
enum { SETUP_TEXT_SIZE = 5000 };

double secondsSince(int64_t start)
{
    // Elapsed monotonic nanoseconds turned into seconds for messages, e.g. 1500000000 ns since
    // start gives 1.5.
    return static_cast<double>(platform_nowNs() - start) / SECOND_NS;
}

// ---- Argument checks -------------------------------------------------------------------

} // namespace

// The quoted argument goes through cli_argText into a CLI_ARG_SHOWN buffer, so a very long
// argument is shown shortened rather than in full.
int cli_badUid(CliRun *r, const char *text)
{
    char shown[CLI_ARG_SHOWN];
    fprintf(r->err, "torvane-cli: bad UID \"%s\": 1 to 8 hexadecimal digits, not 0 or FFFFFFFF\n",
            cli_argText(shown, sizeof shown, text));
    return CLI_USAGE;
}

namespace {

int badUid(CliRun *r, const char *text)
{
    return cli_badUid(r, text);
}

// Arguments from `first` on are UIDs.
int uidsFrom(CliRun *r, int first)
{
    // Appends after any UIDs the check already stored; checkSetupLoad starts at 1 because argument
    // 0 is the file. Repeated UIDs are kept as given.
    for (int i = first; i < r->argCount; i++) {
        // The limit is tested before parsing, so the argument after DEV_MAX UIDs is refused even
        // when it is a valid UID.
        if (r->uidCount == DEV_MAX) {
            fprintf(r->err, "torvane-cli: at most %d devices at once\n", DEV_MAX);
            return CLI_USAGE;
        }
        // The first malformed UID ends the check; uidCount then counts only the UIDs before it.
        if (!cli_parseUid(r->args[i], &r->uids[r->uidCount]))
            return badUid(r, r->args[i]);
        r->uidCount++;
    }
    return 0;
}

// Used by the single-UID commands, whose table entries allow exactly one argument.
int checkUid(CliRun *r)
{
    return uidsFrom(r, 0);
}

} // namespace

// The file is opened only to learn whether it can be read, then closed at once; the errno text
// gives the reason on failure.
int cli_readable(CliRun *r, const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(r->err, "torvane-cli: %s: %s\n", path, strerror(errno));
        return CLI_USAGE;
    }
    fclose(f);
    return 0;
}

Device *cli_heardDevice(CliRun *r, const char *command, uint32_t uid)
{
    // Waits up to HEAR_NS for the UID to be counted as heard; the count it returns is not used,
    // since the record and heard count are looked up again below.
    cli_waitHeard(&uid, 1, HEAR_NS);
    Device *d = getDevUID(uid);
    // A stop is tested before the heard test, so an interrupted wait is reported as a stop and not
    // as a device that was not heard.
    if (cli_stopRequested()) {
        fprintf(r->err, "torvane-cli: %s: stopped by %s: nothing was sent\n", command,
                cli_stopName());
        return nullptr;
    }
    // A record alone is not enough: at least one refresh must have found a status packet from this
    // UID.
    if (!d || cli_heardCount(uid) == 0) {
        fprintf(r->err, "torvane-cli: %s: %08X not heard on the network\n", command, uid);
        return nullptr;
    }
    return d;
}

namespace {

int readable(CliRun *r, const char *path)
{
    return cli_readable(r, path);
}

int checkList(CliRun *r)
{
    // Written as a negated range so a NaN value, which fails both comparisons, is refused as well;
    // without --seconds the value is not checked.
    if (r->opt->secondsGiven && !(r->opt->seconds > 0 && r->opt->seconds <= LIST_SECONDS_MAX)) {
        fprintf(r->err, "torvane-cli: --seconds must be above 0 and at most %.0f\n",
                LIST_SECONDS_MAX);
        return CLI_USAGE;
    }
    return 0;
}

// The table guarantees two arguments: a UID in args[0] and the brand name in args[1].
int checkBrandArgs(CliRun *r)
{
    // The UID only; the name follows it.
    if (!cli_parseUid(r->args[0], &r->uids[0]))
        return badUid(r, r->args[0]);
    r->uidCount = 1;
    const char *name = r->args[1];
    // The setup words, and the names the list shows too.
    r->brand = dev_brandByText(name);
    // A negative code means the name matched none of the known brands; the error lists every
    // accepted name.
    if (r->brand < 0) {
        char shown[CLI_ARG_SHOWN], all[128];
        fprintf(r->err, "torvane-cli: unknown brand \"%s\": one of %s\n",
                cli_argText(shown, sizeof shown, name), dev_brandList(all, sizeof all));
        return CLI_USAGE;
    }
    // --any-brand skips setup.ini entirely, so no settings file is read.
    if (r->opt->anyBrand)
        return 0;
    // A company's list of brands binds a script as it binds the window.
    int found = settings_loadStartup();
    // The brand passes only when its code appears in the loaded [PROPRIETARY] list.
    for (int i = 0; i < cfg.proprietaryCount; i++)
        if (cfg.proprietaryCodes[i] == r->brand)
            return 0;
    const char *shown = dev_getProprietaryName(static_cast<uint8_t>(r->brand));
    if (found < 0) {
        char *user = settings_userFile(g_get_user_config_dir());
        fprintf(r->err, "torvane-cli: brand %s is not allowed: no setup.ini (here or %s) "
                        "lists the brands that may be given; --any-brand gives it all the "
                        "same\n", shown, user);
        g_free(user);
        return CLI_USAGE;
    }
    // The message lists every allowed brand by name, "?" for a code without a name, and "(none)"
    // when the list is empty.
    fprintf(r->err, "torvane-cli: brand %s is not allowed by the [PROPRIETARY] list of %s "
                    "(", shown, found == 0 ? "./setup.ini" : "your setup.ini");
    for (int i = 0; i < cfg.proprietaryCount; i++)
        fprintf(r->err, "%s%s", i ? ", " : "",
                dev_getProprietaryName(cfg.proprietaryCodes[i]) ? dev_getProprietaryName(cfg.proprietaryCodes[i]) : "?");
    fprintf(r->err, "%s); --any-brand gives it all the same\n", cfg.proprietaryCount ? "" : "none");
    return CLI_USAGE;
}

// NEW-UID is optional; without it newUid keeps whatever the run already holds, and runNewUid
// treats 0 as a request to choose a free UID.
int checkNewUid(CliRun *r)
{
    if (!cli_parseUid(r->args[0], &r->uids[0]))
        return badUid(r, r->args[0]);
    r->uidCount = 1;
    if (r->argCount > 1) {
        if (!cli_parseUid(r->args[1], &r->newUid))
            return badUid(r, r->args[1]);
        // Giving a device its own UID would change nothing, so it is refused as a usage error.
        if (r->newUid == r->uids[0]) {
            fprintf(r->err, "torvane-cli: new-uid: %08X already has that UID\n", r->newUid);
            return CLI_USAGE;
        }
    }
    return 0;
}

// "-" saves to standard output.
bool toStandardOutput(const char *path)
{
    return strcmp(path, "-") == 0;
}

int checkSetupSave(CliRun *r)
{
    if (!cli_parseUid(r->args[0], &r->uids[0]))
        return badUid(r, r->args[0]);
    r->uidCount = 1;
    r->path = r->args[1];
    // A path that cannot take the file is refused before the device is asked.
    char why[DEVFILE_WHY_SIZE];
    // "-" skips the writability test, since standard output is already open.
    if (!toStandardOutput(r->path) && devfile_writable(r->path, why, sizeof why) != 0) {
        fprintf(r->err, "torvane-cli: %s: %s\n", r->path, why);
        return CLI_USAGE;
    }
    return 0;
}

// The one line that says why the file is refused: the usage status, nothing sent.
int refusedFile(CliRun *r, const DevfileProblem *problem)
{
    // The problem line is allocated by devfile_problemLine and released with g_free once printed.
    char *line = devfile_problemLine(r->path, problem);
    fprintf(r->err, "torvane-cli: %s\n", line);
    g_free(line);
    return CLI_USAGE;
}

int checkSetupLoad(CliRun *r)
{
    r->path = r->args[0];
    // The readability test comes first so a missing or unreadable file is reported with the
    // system's reason.
    if (int bad = readable(r, r->path))
        return bad;
    DevfileProblem problem;
    // devfile_read returns negative on a read failure with errno set, a positive line number for a
    // problem described in `problem`, and 0 when the file parsed.
    int line = devfile_read(r->path, &r->file, true, &problem);
    if (line < 0) {
        fprintf(r->err, "torvane-cli: %s: %s\n", r->path, strerror(errno));
        return CLI_USAGE;
    }
    if (line > 0)
        return refusedFile(r, &problem);
    const McSetupFile &f = r->file;
    // A file holding none of the four setup values would change nothing on any device, so it is
    // refused before the cable is used.
    if (!f.present[DEVFILE_AUTORESET] && !f.present[DEVFILE_ADDRESS] &&
        !f.present[DEVFILE_FPMUTETIME] && !f.present[DEVFILE_GROUPS]) {
        fprintf(r->err, "torvane-cli: %s: no setup values in [DEV_MC] (autoreset, address, "
                        "fpmutetime, groups)\n", r->path);
        return CLI_USAGE;
    }
    // The file took argument 0; minArgs of 2 ensures at least one UID follows.
    return uidsFrom(r, 1);
}

// ---- Helpers on the open cable ---------------------------------------------------------

int noAnswer(CliRun *r, const char *command, uint32_t uid, int64_t start)
{
    // On a stop it prints nothing, because the caller reports what the stop may have left.
    if (cli_stopRequested())
        return CLI_FAILED;   // the caller says what the stop left
    // The time shown covers every retry since `start`, not only the last request.
    fprintf(r->err, "torvane-cli: %s: %08X did not answer (%.1f s of repeated requests)\n",
            command, uid, secondsSince(start));
    return CLI_FAILED;
}

// A stop during a request: what it may have left behind.
int stopped(CliRun *r, const char *command, const char *state)
{
    fprintf(r->err, "torvane-cli: %s: stopped by %s: %s\n", command, cli_stopName(), state);
    return CLI_FAILED;
}

// ---- The subcommands -------------------------------------------------------------------

int runList(CliRun *r)
{
    // Without --seconds the listen lasts CLI_LIST_SECONDS, 2 s.
    double seconds = r->opt->secondsGiven ? r->opt->seconds : LIST_SECONDS;
    int64_t start = platform_nowNs();
    // cli_listen returns nonzero when a stop cut the listen short; the table is still printed with
    // whatever was heard before it.
    if (cli_listen(static_cast<int64_t>(seconds * SECOND_NS)))
        fprintf(r->err, "torvane-cli: list: stopped by %s after %.1f of %.1f s: devices with a "
                        "slower status may be missing\n", cli_stopName(), secondsSince(start),
                seconds);
    // cli_isLost is passed so that the printers can mark devices whose status has gone missing.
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
    // The inventory is printed in full even when devices were refused; only the exit status shows
    // the failure.
    return dev_refusedCount() > 0 ? CLI_FAILED : CLI_DONE;
}

// What a watch remembers of a device between refreshes.
struct Watched {
    uint32_t uid;
    // The cli_isLost value at the last refresh, so a change prints LOST or BACK only once per
    // transition.
    int lost;
    uint8_t mode, subMode;
    uint16_t error;
};

int runWatch(CliRun *r)
{
    // Static so the DEV_MAX * 2 entries stay off the stack; zeroed on each run, a UID of 0 marks a
    // free entry.
    static Watched known[DEV_MAX * 2];
    memset(known, 0, sizeof known);
    int64_t startNs = platform_nowNs();
    // Wall-clock milliseconds at the start; later stamps add monotonic elapsed time, e.g. a 1000 s
    // start plus 2.5e9 ns gives 1002500 ms.
    int64_t startMs = static_cast<int64_t>(platform_timeOfDay()) * 1000;
    // The cable was open when the watch began; the reader reports it pulled and back.
    int attached = 1;
    // Each cli_pass waits for its turn in the link's pacing, so this loop does not spin.
    while (!cli_stopRequested()) {
        int refreshed = cli_pass();
        int64_t nowMs = startMs + (platform_nowNs() - startNs) / 1000000;
        // A negative `cables` means no cable is attached; an event is printed only when this
        // differs from the last known state.
        if ((cables >= 0) != attached) {
            attached = cables >= 0;
            cli_printCableEvent(r->out, r->opt->json, nowMs, attached, cli_cableSerial());
        }
        // Device comparisons wait for a refreshing pass, since only those passes update lost and
        // heard state.
        if (!refreshed)
            continue;
        const Device *table = getDevicesArray();
        // The table ends at its first record with UID 0, or after DEV_MAX records.
        for (int i = 0; i < DEV_MAX && table[i].uid; i++) {
            const Device *d = &table[i];
            int lost = cli_isLost(d->uid);
            Watched *w = nullptr;
            // Entries are matched by UID rather than table position.
            for (Watched &k : known)
                if (k.uid == d->uid)
                    w = &k;
            // An unknown UID takes the first free entry, or overwrites entry 0 when all are taken;
            // it prints NEW and skips the change tests.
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
            // Mode and error changes are not reported while a device is lost, because its record
            // then holds the last status heard.
            if (!lost && (d->mode != w->mode || d->subMode != w->subMode))
                cli_printEvent(r->out, r->opt->json, nowMs, d, CLI_EVENT_MODE);
            if (!lost && d->error != w->error)
                cli_printEvent(r->out, r->opt->json, nowMs, d, CLI_EVENT_ERROR);
            *w = Watched{d->uid, lost, d->mode, d->subMode, d->error};
        }
        // A watch whose lines go nowhere has no reason to run on.
        if (!cli_outputOk(r->out, r->err))
            return CLI_FAILED;
    }
    return CLI_DONE;
}

int runIdentify(CliRun *r)
{
    int64_t start = platform_nowNs();
    // A false return covers both no answer and a stop, so the stop is tested first to pick the
    // message.
    if (!app_identify(r->uids[0])) {
        if (cli_stopRequested())
            return stopped(r, "identify", "the device may show itself for a while; nothing "
                                          "was changed");
        return noAnswer(r, "identify", r->uids[0], start);
    }
    fprintf(r->out, "%08X: identified\n", r->uids[0]);
    return CLI_DONE;
}

int runTestRelay(CliRun *r)
{
    int64_t start = platform_nowNs();
    if (!app_testRele(r->uids[0])) {
        if (cli_stopRequested())
            return stopped(r, "test-relay", "the device may have started its relay test; "
                                            "nothing was changed");
        return noAnswer(r, "test-relay", r->uids[0], start);
    }
    fprintf(r->out, "%08X: relay tested\n", r->uids[0]);
    return CLI_DONE;
}

int runLearn(CliRun *r)
{
    int64_t start = platform_nowNs();
    // app_learn returns 0 with no answer, a negative value on a learn error whose code is in
    // l_chann, or the channel count: 1 prints "1 channel", 3 prints "3 channels".
    int n = app_learn(r->uids[0]);
    if (n == 0 && cli_stopRequested())
        return stopped(r, "learn", "the device may be counting its channels; run learn again "
                                   "to know the count");
    if (n == 0)
        return noAnswer(r, "learn", r->uids[0], start);
    if (n < 0) {
        fprintf(r->err, "torvane-cli: learn: %08X reported learn error %d\n", r->uids[0], l_chann);
        return CLI_FAILED;
    }
    fprintf(r->out, "%08X: %d channel%s\n", r->uids[0], n, n == 1 ? "" : "s");
    return CLI_DONE;
}

int runNewUid(CliRun *r)
{
    uint32_t uid = r->uids[0];
    int64_t start = platform_nowNs();
    // Runs take turns, so each hears the UIDs the one before gave out.
    int locked = cli_uidLock(r->err);
    if (!cli_heardDevice(r, "new-uid", uid)) {
        cli_uidUnlock();
        return CLI_FAILED;
    }
    // The table must know the rig's UIDs before one is chosen: listen as long as `list`.
    cli_listen(static_cast<int64_t>(LIST_SECONDS * SECOND_NS) - (platform_nowNs() - start));
    if (cli_stopRequested()) {
        cli_uidUnlock();
        return stopped(r, "new-uid", "nothing was sent");
    }
    uint32_t fresh = r->newUid;
    // A hand-given UID is refused only when another device was both recorded and heard with it.
    if (fresh && getDevUID(fresh) && cli_heardCount(fresh) > 0) {
        fprintf(r->err, "torvane-cli: new-uid: %08X is the UID of another device on the "
                        "network; nothing was sent\n", fresh);
        cli_uidUnlock();
        return CLI_USAGE;
    }
    // With no NEW-UID, a free UID is chosen from the table just listened to; 0 means none was
    // found.
    if (!fresh)
        fresh = app_genFreeUID(nullptr, 0);
    if (!fresh) {
        fprintf(r->err, "torvane-cli: new-uid: no free UID found\n");
        cli_uidUnlock();
        return CLI_FAILED;
    }
    // The chosen UID is recorded before unlocking, so the next run that takes the lock knows it
    // was given out.
    if (locked)
        cli_uidRecord(fresh);
    cli_uidUnlock();
    if (!app_genUid(uid, fresh)) {
        if (cli_stopRequested())
            return stopped(r, "new-uid", "the device may or may not have taken the new UID; "
                                         "run list to see which UID it reports");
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
    if (!cli_heardDevice(r, "brand", uid))
        return CLI_FAILED;
    // The brand's name is looked up once, for both the success and failure lines.
    const char *name = dev_getProprietaryName(static_cast<uint8_t>(r->brand));
    if (!app_sendProprietary(uid, static_cast<uint8_t>(r->brand))) {
        if (cli_stopRequested())
            return stopped(r, "brand", "the device may or may not have taken the brand; run "
                                       "list to see which it reports");
        fprintf(r->err, "torvane-cli: brand: %08X did not confirm the brand %s\n", uid, name);
        return CLI_FAILED;
    }
    fprintf(r->out, "%08X: brand %s\n", uid, name);
    return CLI_DONE;
}

int runSetupSave(CliRun *r)
{
    uint32_t uid = r->uids[0];
    const Device *d = cli_heardDevice(r, "setup save", uid);
    if (!d)
        return CLI_FAILED;
    // Only motor-controller setups can be saved in this file format.
    if (getDevSetupType(d) != SETUP_TYPE_MC) {
        fprintf(r->err, "torvane-cli: setup save: %08X has no motor-controller setup\n", uid);
        return CLI_FAILED;
    }
    McSetupFile values;
    devfile_valuesFromDevice(d, &values);
    static char text[SETUP_TEXT_SIZE];
    int length = devfile_format(d, &values, text, sizeof text);
    if (length < 0) {
        fprintf(r->err, "torvane-cli: setup save: the setup of %08X does not fit the file text\n",
                uid);
        return CLI_FAILED;
    }
    // With "-" the file text is the whole output: no confirmation line follows, and a failed write
    // or flush fails the command.
    if (toStandardOutput(r->path)) {
        // The file text is the result: nothing else goes into it.
        if (fwrite(text, 1, static_cast<size_t>(length), r->out) != static_cast<size_t>(length) ||
            fflush(r->out) != 0) {
            fprintf(r->err, "torvane-cli: standard output: %s\n", strerror(errno));
            return CLI_FAILED;
        }
        return CLI_DONE;
    }
    char why[DEVFILE_WHY_SIZE];
    // devfile_write returns the bytes written; any shortfall is reported with its reason as a
    // usage status.
    if (devfile_write(r->path, text, length, why, sizeof why) != length) {
        fprintf(r->err, "torvane-cli: %s: %s\n", r->path, why);
        return CLI_USAGE;
    }
    fprintf(r->out, "%08X: setup saved to %s\n", uid, r->path);
    return CLI_DONE;
}

int runSetupLoad(CliRun *r)
{
    // All UIDs share one HEAR_NS wait instead of one wait each.
    cli_waitHeard(r->uids, r->uidCount, HEAR_NS);
    // Every device is checked against the file before the first one is sent anything.
    for (int i = 0; i < r->uidCount; i++) {
        const Device *d = getDevUID(r->uids[i]);
        DevfileProblem problem;
        // Devices not heard or not motor controllers skip this check and fail in the loop below;
        // any problem found here refuses the whole run before a device is written.
        if (d && getDevSetupType(d) == SETUP_TYPE_MC && devfile_checkDevice(&r->file, d, &problem))
            return refusedFile(r, &problem);
    }
    int failed = 0;
    for (int i = 0; i < r->uidCount; i++) {
        uint32_t uid = r->uids[i];
        // A stop between devices lists every UID from this one on as not written.
        if (cli_stopRequested()) {
            fprintf(r->err, "torvane-cli: setup load: stopped by %s: ", cli_stopName());
            for (int k = i; k < r->uidCount; k++)
                fprintf(r->err, "%s%08X", k > i ? ", " : "", r->uids[k]);
            fprintf(r->err, " not written\n");
            return CLI_FAILED;
        }
        const Device *d = getDevUID(uid);
        const char *why = nullptr;
        // The device's current setup is read first and the file's values are applied over it, so
        // settings missing from the file keep their present values.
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
                why = cli_stopRequested()
                          ? "stopped while it was written: it may hold part of the new setup"
                          : "not confirmed: no acknowledge, and its status does not show the values";
        }
        // A failure is counted and the loop goes on to the remaining devices.
        if (why) {
            fprintf(r->err, "torvane-cli: setup load: %08X %s\n", uid, why);
            failed++;
        } else {
            fprintf(r->out, "%08X: setup loaded from %s, confirmed\n", uid, r->path);
        }
    }
    // The total is printed only for several devices; for one, its own line already says it.
    if (failed && r->uidCount > 1)
        fprintf(r->err, "torvane-cli: setup load: %d of %d devices failed\n", failed, r->uidCount);
    return failed ? CLI_FAILED : CLI_DONE;
}

// Entries are searched in order; the two "setup" entries differ only by their second word, and
// maxArgs of -1 lets setup load take any number of UIDs.
const CliCommand COMMANDS[] = {
    {.name = "list", .sub = nullptr, .minArgs = 0, .maxArgs = 0,
     .usage = "list [--seconds N] [--json]",
     .help = "Listens for N seconds (default 2), then prints the devices heard.",
     .example = "torvane-cli list --seconds 3 --json > rig-inventory.json",
     .options = CLI_OPT_SECONDS | CLI_OPT_JSON, .check = checkList, .execute = runList},
    {.name = "watch", .sub = nullptr, .minArgs = 0, .maxArgs = 0, .usage = "watch [--json]",
     .help = "Prints every change on the network, and the cable's, until interrupted.",
     .example = "torvane-cli watch --json",
     .options = CLI_OPT_JSON, .check = nullptr, .execute = runWatch},
    {.name = "identify", .sub = nullptr, .minArgs = 1, .maxArgs = 1, .usage = "identify UID",
     .help = "The device shows itself.", .example = "torvane-cli identify 1A000001",
     .options = 0, .check = checkUid, .execute = runIdentify},
    {.name = "test-relay", .sub = nullptr, .minArgs = 1, .maxArgs = 1,
     .usage = "test-relay UID", .help = "The device tests its relay.",
     .example = "torvane-cli test-relay 1A000001", .options = 0, .check = checkUid,
     .execute = runTestRelay},
    {.name = "learn", .sub = nullptr, .minArgs = 1, .maxArgs = 1, .usage = "learn UID",
     .help = "The device counts its channels; set its direction switches to UP first.",
     .example = "torvane-cli learn 1A000001", .options = 0, .check = checkUid,
     .execute = runLearn},
    {.name = "new-uid", .sub = nullptr, .minArgs = 1, .maxArgs = 2,
     .usage = "new-uid UID [NEW-UID]",
     .help = "Gives the device a new UID, a free one unless NEW-UID is given.",
     .example = "torvane-cli new-uid 1A000001", .options = 0, .check = checkNewUid,
     .execute = runNewUid},
    {.name = "brand", .sub = nullptr, .minArgs = 2, .maxArgs = 2,
     .usage = "brand UID NAME [--any-brand]",
     .help = "Gives the device an OEM brand (QRB, TMV, VORNA, DURN-FEL) that setup.ini allows.",
     .example = "torvane-cli brand 1A000001 QRB", .options = CLI_OPT_ANY_BRAND,
     .check = checkBrandArgs, .execute = runBrand},
    {.name = "update-fw", .sub = nullptr, .minArgs = 1, .maxArgs = 1,
     .usage = "update-fw FILE.fwb [--uid UID] [--json]",
     .help = "Sends a firmware image through the bootloader (to every device of its target "
             "without --uid) and reports each device as it comes back.",
     .example = "torvane-cli update-fw demo-base.fwb --uid 1A000001",
     .options = CLI_OPT_UID | CLI_OPT_JSON, .check = cli_checkUpdate, .execute = cli_runUpdate},
    {.name = "setup", .sub = "save", .minArgs = 2, .maxArgs = 2,
     .usage = "setup save UID FILE.dev",
     .help = "Saves a motor controller's setup to FILE.dev (- for standard output).",
     .example = "torvane-cli setup save 1A000001 hoist.dev", .options = 0,
     .check = checkSetupSave, .execute = runSetupSave},
    {.name = "setup", .sub = "load", .minArgs = 2, .maxArgs = -1,
     .usage = "setup load FILE.dev UID [UID...]",
     .help = "Sends a saved setup to one or more motor controllers, each confirmed from its "
             "status.",
     .example = "torvane-cli setup load hoist.dev 1A000001", .options = 0,
     .check = checkSetupLoad, .execute = runSetupLoad},
};

} // namespace

void cli_printCommandHelp(const CliCommand *c, FILE *out)
{
    fprintf(out, "Usage: torvane-cli [OPTION...] %s\n%s\nOptions for every command: "
                 "torvane-cli --help.\nExample:\n  %s\n", c->usage, c->help, c->example);
}

// Stops filling `found` at `room` entries; a null name matches nothing.
int cli_commandsNamed(const char *name, const CliCommand **found, int room)
{
    int n = 0;
    for (const CliCommand &c : COMMANDS)
        if (name && strcmp(c.name, name) == 0 && n < room)
            found[n++] = &c;
    return n;
}

// A name with a second word matches only when that word follows: "setup load" sets used to 2,
// while "setup" alone returns null and leaves `used` unchanged.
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
