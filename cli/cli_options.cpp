/*
 * Turns torvane-cli's command line into a CliOptions record with GLib's option parser, prints the
 * global help, and checks UIDs typed as arguments. newContext builds a fresh option table and
 * context around one record each time, and the callbacks reach that record through the option
 * group. cli_printHelp and cli_parseOptions therefore share the same table. Parsing fills the
 * record, then the help, version and -v/-q checks run in that order. The record's strings and
 * words belong to it until cli_optionsFree.
 */
#include "cli/cli_options.h"

#include <cstring>
#include <glib.h>

#include "cli/cli.h"
#include "torvane_version.h"

namespace {

// Set as the context's description, so --help shows the commands and exit statuses after the
// option list.
const char SUMMARY[] =
    "Commands:\n"
    "  list [--seconds N] [--json]     listen, then print the device table\n"
    "  watch [--json]                  print changes until interrupted\n"
    "  identify UID                    the device shows itself\n"
    "  test-relay UID                  the device tests its relay\n"
    "  learn UID                       the device counts its channels\n"
    "  new-uid UID [NEW-UID]           give the device a new UID\n"
    "  brand UID NAME [--any-brand]    give the device an OEM brand (QRB, TMV, VORNA, ...)\n"
    "  update-fw FILE.fwb [--uid UID] [--json]\n"
    "                                  send a firmware image through the bootloader and\n"
    "                                  report each device as it comes back\n"
    "  setup save UID FILE.dev         save a motor controller's setup\n"
    "  setup load FILE.dev UID...      send a saved setup to one or more devices\n"
    "\n"
    "torvane-cli COMMAND --help: the command's usage and an example.\n"
    "Exit status: 0 done, 1 a device did not answer or refused, 2 usage or bad input,\n"
    "128 + N stopped by signal N (130: SIGINT, 143: SIGTERM, 129: SIGHUP).\n"
    "The cable is chosen by TORVANE_CABLE or --cable: ftdi, tty:PATH, sim, sim:FILE,\n"
    "replay:FILE.\n";

// A string option's value; a second, different value for the same option is refused.
gboolean takeString(const char *option, const char *value, char **slot, GError **error)
{
    // The same value twice is accepted: `--cable sim --cable sim` stores the second copy, while
    // `--cable sim --cable ftdi` is refused.
    if (*slot && strcmp(*slot, value) != 0) {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                    "%s given twice, with \"%s\" and \"%s\"", option, *slot, value);
        return FALSE;
    }
    // g_free does nothing with null, so the first value needs no separate case.
    g_free(*slot);
    *slot = g_strdup(value);
    return TRUE;
}

gboolean onString(const gchar *option, const gchar *value, gpointer data, GError **error)
{
    // GLib hands every callback the group's user data, which newContext set to the record being
    // filled.
    CliOptions *o = static_cast<CliOptions *>(data);
    // Options reach the callback under their long name with the dashes. These three have no short
    // name, so any other name here can only be --uid, the remaining entry that uses this callback.
    if (strcmp(option, "--cable") == 0)
        return takeString(option, value, &o->cable, error);
    if (strcmp(option, "--serial") == 0)
        return takeString(option, value, &o->serial, error);
    return takeString(option, value, &o->uid, error);
}

gboolean onSeconds(const gchar *option, const gchar *value, gpointer data, GError **error)
{
    CliOptions *o = static_cast<CliOptions *>(data);
    char *end = nullptr;
    // g_ascii_strtod reads a dot as the decimal point whatever the locale; `end` marks where the
    // number stops.
    double seconds = g_ascii_strtod(value, &end);
    // An empty value or trailing text is refused: "2s" leaves `end` on the 's', while "2.5" leaves
    // it on the terminator.
    if (!value[0] || !end || *end) {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                    "%s \"%s\": not a number of seconds", option, value);
        return FALSE;
    }
    // A repeat is detected by secondsGiven, not by seconds being nonzero, so `--seconds 0
    // --seconds 3` is refused too; an equal repeat passes.
    if (o->secondsGiven && seconds != o->seconds) {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                    "%s given twice, with %g and %g", option, o->seconds, seconds);
        return FALSE;
    }
    o->seconds = seconds;
    o->secondsGiven = 1;
    return TRUE;
}

// Fills the option table of `o`; the entries name their members.
void entries(CliOptions *o, GOptionEntry *e)
{
    // Callback entries carry G_OPTION_FLAG_FILENAME, so their values arrive as the bytes given
    // rather than converted to UTF-8. G_OPTION_REMAINING collects every non-option word into
    // `words`, and the all-null entry ends the table.
    GOptionEntry table[] = {
        {.long_name = "verbose", .short_name = 'v', .flags = 0, .arg = G_OPTION_ARG_NONE,
         .arg_data = &o->verbose, .description = "Show the protocol console log on stderr",
         .arg_description = nullptr},
        {.long_name = "quiet", .short_name = 'q', .flags = 0, .arg = G_OPTION_ARG_NONE,
         .arg_data = &o->quiet, .description = "Print nothing but errors",
         .arg_description = nullptr},
        {.long_name = "cable", .short_name = 0, .flags = G_OPTION_FLAG_FILENAME, .arg = G_OPTION_ARG_CALLBACK,
         .arg_data = reinterpret_cast<gpointer>(onString), .description = "Cable backend, as TORVANE_CABLE",
         .arg_description = "VALUE"},
        {.long_name = "serial", .short_name = 0, .flags = G_OPTION_FLAG_FILENAME, .arg = G_OPTION_ARG_CALLBACK,
         .arg_data = reinterpret_cast<gpointer>(onString), .description = "Use the cable with this serial number",
         .arg_description = "SN"},
        {.long_name = "seconds", .short_name = 0, .flags = G_OPTION_FLAG_FILENAME, .arg = G_OPTION_ARG_CALLBACK,
         .arg_data = reinterpret_cast<gpointer>(onSeconds), .description = "list: listen this long (default 2)",
         .arg_description = "N"},
        {.long_name = "json", .short_name = 0, .flags = 0, .arg = G_OPTION_ARG_NONE,
         .arg_data = &o->json, .description = "list, watch, update-fw: JSON output",
         .arg_description = nullptr},
        {.long_name = "any-brand", .short_name = 0, .flags = 0, .arg = G_OPTION_ARG_NONE,
         .arg_data = &o->anyBrand, .description = "brand: any brand, not only those setup.ini "
                                                  "allows",
         .arg_description = nullptr},
        {.long_name = "uid", .short_name = 0, .flags = G_OPTION_FLAG_FILENAME, .arg = G_OPTION_ARG_CALLBACK,
         .arg_data = reinterpret_cast<gpointer>(onString), .description = "update-fw: the device to update (default: all "
                                             "that answer the broadcast)",
         .arg_description = "UID"},
        {.long_name = "help", .short_name = 'h', .flags = 0, .arg = G_OPTION_ARG_NONE,
         .arg_data = &o->help, .description = "Show this help", .arg_description = nullptr},
        {.long_name = "version", .short_name = 0, .flags = 0, .arg = G_OPTION_ARG_NONE,
         .arg_data = &o->version, .description = "Show the version",
         .arg_description = nullptr},
        {.long_name = G_OPTION_REMAINING, .short_name = 0, .flags = 0,
         .arg = G_OPTION_ARG_FILENAME_ARRAY, .arg_data = &o->words, .description = nullptr,
         .arg_description = nullptr},
        {.long_name = nullptr, .short_name = 0, .flags = 0, .arg = G_OPTION_ARG_NONE,
         .arg_data = nullptr, .description = nullptr, .arg_description = nullptr},
    };
    // The whole table is copied, eleven options and the terminator, so the caller's array must
    // hold ENTRIES entries.
    memcpy(e, table, sizeof table);
}

// Must equal the entry count of the table in `entries`, terminator included.
enum { ENTRIES = 12 };

GOptionContext *newContext(CliOptions *o, GOptionEntry *e)
{
    entries(o, e);
    GOptionContext *context = g_option_context_new("COMMAND [ARGUMENTS]");
    // Help goes to our own stream and must not end the process.
    g_option_context_set_help_enabled(context, FALSE);
    g_option_context_set_summary(context, "Headless companion of Torvane: inventory, service "
                                          "commands, firmware and setup files.");
    g_option_context_set_description(context, SUMMARY);
    // The options' callbacks get the record through the group.
    GOptionGroup *group = g_option_group_new("torvane-cli", "", "", o, nullptr);
    g_option_group_add_entries(group, e);
    // The context takes the group over, so freeing the context frees the group too.
    g_option_context_set_main_group(context, group);
    return context;
}

} // namespace

void cli_printHelp(FILE *out)
{
    // Only the texts are needed, so the entries point into a zeroed record that is dropped
    // afterwards.
    CliOptions o;
    memset(&o, 0, sizeof o);
    GOptionEntry e[ENTRIES];
    GOptionContext *context = newContext(&o, e);
    // TRUE asks for the main group's help, the group that holds every option.
    gchar *text = g_option_context_get_help(context, TRUE, nullptr);
    fputs(text, out);
    g_free(text);
    g_option_context_free(context);
}

int cli_parseOptions(int argc, char **argv, CliOptions *o, FILE *out, FILE *err)
{
    // Zeroed before parsing so that flags not given read 0 and string members start null;
    // takeString relies on this to tell a first value from a repeat.
    memset(o, 0, sizeof *o);
    GOptionEntry e[ENTRIES];
    GOptionContext *context = newContext(o, e);
    // The parser rearranges what it is given: a copy, so the caller's argv stays intact.
    gchar **args = g_new0(gchar *, argc + 1);
    for (int i = 0; i < argc; i++)
        args[i] = g_strdup(argv[i]);
    GError *error = nullptr;
    // On success the non-option words, subcommand first, are left in o->words as their own array.
    // That array is owned by `o` until cli_optionsFree, so the `args` copy can go now.
    gboolean ok = g_option_context_parse_strv(context, &args, &error);
    g_strfreev(args);
    g_option_context_free(context);
    // A parse error can come after earlier values were stored; the record still holds them, and
    // cli_optionsFree releases them.
    if (!ok) {
        fprintf(err, "torvane-cli: %s (see torvane-cli --help)\n", error->message);
        g_error_free(error);
        return CLI_USAGE;
    }
    // `COMMAND --help` is the command's own help, printed once the command is known.
    if (o->help && (!o->words || !o->words[0])) {
        cli_printHelp(out);
        return CLI_DONE;
    }
    // Help wins when both flags are given, because it is checked first; the version is printed
    // even with a command word.
    if (o->version) {
        fprintf(out, "torvane-cli %s\n", TORVANE_VERSION);
        return CLI_DONE;
    }
    // Checked after help and version, so `-v -q --version` still prints the version.
    if (o->verbose && o->quiet) {
        fprintf(err, "torvane-cli: -v and -q exclude each other\n");
        return CLI_USAGE;
    }
    // -1 means nothing was printed; the caller goes on with the subcommand in `words`, and `help`
    // may be set for `COMMAND --help`.
    return -1;
}

void cli_optionsFree(CliOptions *o)
{
    g_free(o->cable);
    g_free(o->serial);
    g_free(o->uid);
    g_strfreev(o->words);
    // Zeroed after the frees, so a second call finds only null pointers and frees nothing twice.
    memset(o, 0, sizeof *o);
}

int cli_parseUid(const char *text, uint32_t *uid)
{
    if (!text)
        return 0;
    // The prefix is dropped before counting, so "0x" alone leaves zero digits and is refused.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    size_t n = strlen(text);
    // At most eight digits, so the shifts below never push a digit past 32 bits.
    if (n == 0 || n > 8)
        return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < n; i++) {
        int digit = g_ascii_xdigit_value(text[i]);
        if (digit < 0)
            return 0;
        // Each digit shifts the value one nibble left: "1A2B" gives 0x1, 0x1A, 0x1A2, then 0x1A2B.
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    // `*uid` is written only when the whole text is accepted; on refusal it keeps its old value.
    if (value == 0 || value == 0xFFFFFFFFu)
        return 0;
    *uid = value;
    return 1;
}
