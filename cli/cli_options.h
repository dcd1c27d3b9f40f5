// The command line of torvane-cli: global options, the subcommand and its arguments,
// parsed with GLib's option parser.
#pragma once
#include <cstdint>
#include <cstdio>

struct CliOptions {
    int verbose;          // -v: the console log on stderr
    int quiet;            // -q: nothing but errors
    int json;             // --json (list, watch)
    int help;             // -h / --help
    int version;          // --version
    double seconds;       // --seconds (list); 0 when not given
    int secondsGiven;     // 1 when --seconds was given
    int anyBrand;         // --any-brand (brand): not only the brands setup.ini allows
    char *cable;          // --cable VALUE, or null
    char *serial;         // --serial SN, or null
    char *uid;            // --uid UID (update-fw), or null
    char **words;         // the subcommand and its arguments (null-terminated), or null
};

// Parses `argc`/`argv` into `o` (zeroed first); arguments are taken as bytes, whatever the
// locale (file names are bytes). Returns -1 to go on (with `help` set: a command's help),
// CLI_DONE when the global help or the version was printed on `out`, CLI_USAGE after one line on `err` (an option given twice
// with different values among them). Free `o` with cli_optionsFree in every case.
int cli_parseOptions(int argc, char **argv, CliOptions *o, FILE *out, FILE *err);
void cli_optionsFree(CliOptions *o);
// The usage text (the subcommands and the options), for --help.
void cli_printHelp(FILE *out);

// A UID as the list prints it: 1 to 8 hexadecimal digits, "0x" allowed before them; 0 and
// FFFFFFFF (no device / the tool itself) are refused. 1 with `*uid` set, 0 malformed.
int cli_parseUid(const char *text, uint32_t *uid);
