#include "cli/cli.h"

#include <csignal>
#include <cstring>
#include <glib.h>

#include "cable/reader.h"
#include "cli/cli_commands.h"
#include "cli/cli_link.h"
#include "cli/cli_options.h"

namespace {

volatile sig_atomic_t stopAsked = 0;

// First Ctrl-C: stop at the next pass. Second: the default, which ends the process.
void onInterrupt(int)
{
    if (stopAsked)
        signal(SIGINT, SIG_DFL);
    stopAsked = 1;
}

struct OptionUse {
    int flag;          // CLI_OPT_*
    const char *name;
};
const OptionUse OPTION_USES[] = {
    {.flag = CLI_OPT_SECONDS, .name = "--seconds"},
    {.flag = CLI_OPT_JSON, .name = "--json"},
    {.flag = CLI_OPT_UID, .name = "--uid"},
};

int given(const CliOptions *o, int flag)
{
    switch (flag) {
    case CLI_OPT_SECONDS:
        return o->seconds != 0;
    case CLI_OPT_JSON:
        return o->json;
    case CLI_OPT_UID:
        return o->uid != nullptr;
    }
    return 0;
}

// The words and options fit the subcommand: 0, else CLI_USAGE after one line.
int checkShape(const CliCommand *c, const CliOptions *o, int argCount, FILE *err)
{
    if (argCount < c->minArgs || (c->maxArgs >= 0 && argCount > c->maxArgs)) {
        fprintf(err, "torvane-cli: usage: torvane-cli %s\n", c->usage);
        return CLI_USAGE;
    }
    for (const OptionUse &u : OPTION_USES) {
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
    if (c->check) {
        if (int bad = c->check(run)) {
            // A firmware file loaded before a later check failed is not sent.
            thrTrans = 0;
            return bad;
        }
    }
    struct sigaction previous, handler;
    memset(&handler, 0, sizeof handler);
    handler.sa_handler = onInterrupt;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGINT, &handler, &previous);

    int result = cli_cableOpen(run->opt->cable, io->cableEnv, io->useInstalledCable,
                               run->opt->serial, io->err);
    if (result == CLI_DONE) {
        cli_linkStart(io->onPass);
        result = c->execute(run);
        cli_cableClose();
    }
    thrTrans = 0;
    sigaction(SIGINT, &previous, nullptr);
    return result;
}

} // namespace

int cli_stopRequested()
{
    return stopAsked ? 1 : 0;
}

int cli_run(int argc, char **argv, const CliIo *io)
{
    stopAsked = 0;
    cli_linkReset();
    CliOptions opt;
    int parsed = cli_parseOptions(argc, argv, &opt, io->out, io->err);
    if (parsed >= 0) {
        cli_optionsFree(&opt);
        return parsed;
    }
    int result = CLI_USAGE;
    int used = 0;
    const CliCommand *c = cli_findCommand(opt.words, &used);
    if (!opt.words || !opt.words[0]) {
        fprintf(io->err, "torvane-cli: no command given (see torvane-cli --help)\n");
    } else if (!c) {
        fprintf(io->err, "torvane-cli: unknown command \"%s%s%s\" (see torvane-cli --help)\n",
                opt.words[0], strcmp(opt.words[0], "setup") == 0 && opt.words[1] ? " " : "",
                strcmp(opt.words[0], "setup") == 0 && opt.words[1] ? opt.words[1] : "");
    } else {
        int argCount = static_cast<int>(g_strv_length(opt.words)) - used;
        if (checkShape(c, &opt, argCount, io->err) == 0) {
            if (io->console)
                io->console(opt.verbose);
            static CliRun run;
            memset(&run, 0, sizeof run);
            run.opt = &opt;
            run.err = io->err;
            run.quiet = opt.quiet;
            run.args = opt.words + used;
            run.argCount = argCount;
            FILE *sink = opt.quiet ? fopen("/dev/null", "w") : nullptr;
            run.out = sink ? sink : io->out;
            result = runCommand(c, &run, io);
            fflush(run.out);
            if (sink)
                fclose(sink);
        }
    }
    cli_optionsFree(&opt);
    return result;
}
