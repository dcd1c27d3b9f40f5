/*
 * Runs one command line of the headless tool. cli_run parses the options, resolves the leading
 * words to a command and checks the argument count and options against it; runCommand then runs
 * the command's own check, installs stop-signal handlers, opens the cable, starts the link passes,
 * executes and closes, then restores the previous handlers. stopAsked and writeFailed are
 * file-scope and reset at the start of each run. The first stop signal only sets stopAsked, which
 * commands poll through cli_stopRequested; a second one ends the process.
 */
#include "cli/cli.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <glib.h>

#include "cable/reader.h"
#include "commands/app_exchange.h"
#include "cli/cli_commands.h"
#include "cli/cli_link.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"

namespace {

// The results could not be written (said once a run).
int writeFailed = 0;

// The signal that asked for a stop, 0 none.
volatile sig_atomic_t stopAsked = 0;

// The signals runCommand handles; STOP_SIGNAL_COUNT must stay equal to the number of entries.
const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
enum { STOP_SIGNAL_COUNT = 3 };

// First signal: stop between two sends. A second one: the default, which ends the process.
void onStopSignal(int signal)
{
    // On a second signal the default disposition is restored and the signal raised again, so the
    // process ends as that signal would end it instead of waiting for the command.
    if (stopAsked) {
        struct sigaction plain;
        memset(&plain, 0, sizeof plain);
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        sigaction(signal, &plain, nullptr);
        raise(signal);
        return;
    }
    stopAsked = signal;
}

struct OptionUse {
    int flag;          // CLI_OPT_*
    const char *name;
};
// Pairs each option flag with its spelling for the "does not apply" message; checkShape walks
// every entry and given reads the parsed value, 0 for an unknown flag.
const OptionUse OPTION_USES[] = {
    {.flag = CLI_OPT_SECONDS, .name = "--seconds"},
    {.flag = CLI_OPT_JSON, .name = "--json"},
    {.flag = CLI_OPT_UID, .name = "--uid"},
    {.flag = CLI_OPT_ANY_BRAND, .name = "--any-brand"},
};

int given(const CliOptions *o, int flag)
{
    switch (flag) {
    case CLI_OPT_SECONDS:
        return o->secondsGiven;
    case CLI_OPT_JSON:
        return o->json;
    case CLI_OPT_UID:
        return o->uid != nullptr;
    case CLI_OPT_ANY_BRAND:
        return o->anyBrand;
    }
    return 0;
}

// The words and options fit the subcommand: 0, else CLI_USAGE after one line.
int checkShape(const CliCommand *c, const CliOptions *o, int argCount, FILE *err)
{
    // A negative maxArgs means no upper limit: with minArgs 1 and maxArgs 2, three words give the
    // usage line.
    if (argCount < c->minArgs || (c->maxArgs >= 0 && argCount > c->maxArgs)) {
        fprintf(err, "torvane-cli: usage: torvane-cli %s\n", c->usage);
        return CLI_USAGE;
    }
    for (const OptionUse &u : OPTION_USES) {
        // The first option in table order that was given but is missing from the command's mask is
        // reported, e.g. --json for a command without CLI_OPT_JSON.
        if (given(o, u.flag) && !(c->options & u.flag)) {
            fprintf(err, "torvane-cli: %s does not apply to %s%s%s\n", u.name, c->name,
                    c->sub ? " " : "", c->sub ? c->sub : "");
            return CLI_USAGE;
        }
    }
    return 0;
}

int runCommand(const CliCommand *c, CliRun *run, const CliIo *io)
{
    // The check runs before any handler is installed or cable opened, and its failure is returned
    // as it is, never turned into 128 + signal.
    if (c->check) {
        if (int bad = c->check(run)) {
            // A firmware file loaded before a later check failed is not sent.
            thrTrans = 0;
            return bad;
        }
    }
    // The previous disposition of each signal is saved so it can be restored afterwards.
    struct sigaction previous[STOP_SIGNAL_COUNT], handler;
    memset(&handler, 0, sizeof handler);
    handler.sa_handler = onStopSignal;
    sigemptyset(&handler.sa_mask);
    for (int i = 0; i < STOP_SIGNAL_COUNT; i++)
        sigaction(STOP_SIGNALS[i], &handler, &previous[i]);
    app_exchangeSetStop(cli_stopRequested);

    // The command executes only when the cable opened; otherwise the open's result is returned and
    // no close is made.
    int result = cli_cableOpen(run->opt->cable, io->cableEnv, io->useInstalledCable,
                               run->opt->serial, io->err);
    if (result == CLI_DONE) {
        cli_linkStart(io->onPass);
        result = c->execute(run);
        cli_cableClose();
    }
    // thrTrans and the stop hook are cleared on every path past the check.
    thrTrans = 0;
    app_exchangeSetStop(nullptr);
    for (int i = 0; i < STOP_SIGNAL_COUNT; i++)
        sigaction(STOP_SIGNALS[i], &previous[i], nullptr);
    // Stopped by a signal: the shell's convention, 128 + its number.
    if (stopAsked)
        result = 128 + stopAsked;
    return result;
}

} // namespace

int cli_stopRequested()
{
    return stopAsked ? 1 : 0;
}

const char *cli_stopName()
{
    switch (stopAsked) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    }
    return "a signal";
}

int cli_outputOk(FILE *out, FILE *err)
{
    // Success needs both a good flush and no error flag on the stream; errno is shown only when
    // set.
    if (fflush(out) == 0 && !ferror(out))
        return 1;
    // Once a run: a watch asks after every refresh.
    if (!writeFailed) {
        writeFailed = 1;
        fprintf(err, "torvane-cli: cannot write the results: %s\n",
                errno ? strerror(errno) : "write error");
    }
    return 0;
}

int cli_run(int argc, char **argv, const CliIo *io)
{
    // Per-run state is reset so several runs in one process each start clean.
    stopAsked = 0;
    writeFailed = 0;
    cli_linkReset();
    CliOptions opt;
    int parsed = cli_parseOptions(argc, argv, &opt, io->out, io->err);
    // A non-negative result is the run's final status, given back at once; negative means go on to
    // the command.
    if (parsed >= 0) {
        cli_optionsFree(&opt);
        return parsed;
    }
    int result = CLI_USAGE;
    int used = 0;
    // c is the command matched by the leading words, with used set to how many words it took;
    // named collects up to four commands that share the first word.
    const CliCommand *c = cli_findCommand(opt.words, &used);
    const CliCommand *named[4];
    int namedCount = opt.words ? cli_commandsNamed(opt.words[0], named, 4) : 0;
    if (!opt.words || !opt.words[0]) {
        fprintf(io->err, "torvane-cli: no command given (see torvane-cli --help)\n");
    } else if (opt.help && (c || namedCount)) {
        // `setup --help`: both of its commands.
        for (int i = 0; i < (c ? 1 : namedCount); i++)
            cli_printCommandHelp(c ? c : named[i], io->out);
        result = cli_outputOk(io->out, io->err) ? CLI_DONE : CLI_FAILED;
    } else if (!c && namedCount) {
        // `setup` alone, or with a second word it does not know: its usage.
        char shown[CLI_ARG_SHOWN];
        fprintf(io->err, "torvane-cli: ");
        if (opt.words[1])
            fprintf(io->err, "unknown command \"%s %s\"; ", opt.words[0],
                    cli_argText(shown, sizeof shown, opt.words[1]));
        fprintf(io->err, "usage:");
        for (int i = 0; i < namedCount; i++)
            fprintf(io->err, "%s torvane-cli %s", i ? " |" : "", named[i]->usage);
        fprintf(io->err, "\n");
    } else if (!c) {
        char shown[CLI_ARG_SHOWN];
        fprintf(io->err, "torvane-cli: unknown command \"%s\" (see torvane-cli --help)\n",
                cli_argText(shown, sizeof shown, opt.words[0]));
    } else {
        // The arguments are the words after those the command name used.
        int argCount = static_cast<int>(g_strv_length(opt.words)) - used;
        if (checkShape(c, &opt, argCount, io->err) == 0) {
            if (io->console)
                io->console(opt.verbose);
            static CliRun run;
            // The static run is zeroed each time so nothing from an earlier run leaks into this
            // one.
            memset(&run, 0, sizeof run);
            run.opt = &opt;
            run.err = io->err;
            run.quiet = opt.quiet;
            run.args = opt.words + used;
            run.argCount = argCount;
            // -q quiets diagnostics and progress; the results are what the run is for.
            run.out = io->out;
            result = runCommand(c, &run, io);
            // A failed write of the results turns only a success into CLI_FAILED; other results
            // stay as they are.
            if (!cli_outputOk(run.out, io->err) && result == CLI_DONE)
                result = CLI_FAILED;
        }
    }
    cli_optionsFree(&opt);
    return result;
}
