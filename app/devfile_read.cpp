// Reading a device setup file: inih splits the text into sections, keys and values; every
// value is checked against its key's range here, before anything can use or send it.
#include "platform/regular_file.h"
#include "app/devfile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <glib.h>
#include <vector>

#include "app/inih.h"

namespace {

enum Kind { KIND_NUMBER, KIND_UID, KIND_NAME, KIND_GROUPS };

// Every key the format knows and what its value may be. `key` is the DEVFILE_* index of a
// [DEV_MC] key; -1 for the program version of [APP], which is checked but not kept.
struct KeyRule {
    const char *section;
    const char *name;
    int key;
    Kind kind;
    gint64 low, high;
};

const KeyRule RULES[] = {
    {"APP", "major", -1, KIND_NUMBER, 0, 255},
    {"APP", "minor", -1, KIND_NUMBER, 0, 255},
    {"DEV_MC", "uid", DEVFILE_UID, KIND_UID, 0, 0},
    {"DEV_MC", "major", DEVFILE_MAJOR, KIND_NUMBER, 0, 255},
    {"DEV_MC", "minor", DEVFILE_MINOR, KIND_NUMBER, 0, 255},
    {"DEV_MC", "channels", DEVFILE_CHANNELS, KIND_NUMBER, 0, DEVFILE_CHANNELS_MAX},
    {"DEV_MC", "autoreset", DEVFILE_AUTORESET, KIND_NUMBER, 0, 1},
    {"DEV_MC", "address", DEVFILE_ADDRESS, KIND_NUMBER, 0, DEVFILE_ADDRESSES - 1},
    {"DEV_MC", "fpmutetime", DEVFILE_FPMUTETIME, KIND_NUMBER, 0, DEVFILE_FPMUTES - 1},
    {"DEV_MC", "name", DEVFILE_NAME, KIND_NAME, 0, 0},
    {"DEV_MC", "groups", DEVFILE_GROUPS, KIND_GROUPS, 0, DEVFILE_GROUP_TOP},
};
constexpr int RULE_COUNT = sizeof RULES / sizeof RULES[0];

// A line is read whole up to LINE_LONGEST characters. inih takes fewer at a time (its line
// buffer), so a longer line, such as the groups of 64 channels, is handed over in pieces
// cut before a blank: inih gives each further piece to the handler as a continued value.
// A value in a message is cut to VALUE_SHOWN bytes.
enum { LINE_LONGEST = 2048, VALUE_SHOWN = 40, TOKEN_MAX = 24 };

const char BLANKS[] = " \t\r\f\v";
const char SEPARATORS[] = " \t\r\f\v,"; // between group entries

struct Parse {
    McSetupFile *rec;
    DevfileProblem *problem;
    FILE *file; // the text comes from the file, or else from `text` up to `end`
    const char *text;
    const char *end;
    char line[LINE_LONGEST + 1];
    size_t length;  // of the line, an inline comment of a long line cut off
    size_t at;      // where its next piece starts
    bool pending;   // pieces of the line are still to be handed over
    int lineNo;
    int piece;      // 0 for a line's first piece, then 1, 2, ...
    int room;       // characters inih takes in one piece
    bool blankStart; // the line begins with a blank: inih continues the value before
    std::vector<int> lineOfPiece; // the line of each piece, in the order inih counts them
    int ruleLine[RULE_COUNT];     // where each key was given
    int lastRule;   // the key of the pair handled last, and its line
    int lastLine;
    bool strict;    // keys this format does not know are refused
};

bool isBlank(char c)
{
    return c && strchr(BLANKS, c);
}

void refuse(Parse *p, int line, const char *format, ...) __attribute__((format(printf, 3, 4)));
void refuse(Parse *p, int line, const char *format, ...)
{
    // The first problem in the file is the one reported.
    if (p->problem->line && p->problem->line <= line)
        return;
    p->problem->line = line;
    va_list ap;
    va_start(ap, format);
    g_vsnprintf(p->problem->text, sizeof p->problem->text, format, ap);
    va_end(ap);
}

// `value` cut to VALUE_SHOWN bytes, not inside a UTF-8 sequence, into `out`.
const char *shown(const char *value, char *out, size_t size)
{
    size_t n = strlen(value);
    bool cut = n > VALUE_SHOWN;
    if (cut) {
        n = VALUE_SHOWN;
        while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80)
            n--;
    }
    g_snprintf(out, size, "%.*s%s", static_cast<int>(n), value, cut ? "..." : "");
    return out;
}

// A refused value: "key = \"value\": reason", or "key: reason" without a value to show.
void refuseValue(Parse *p, const KeyRule &rule, const char *value, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void refuseValue(Parse *p, const KeyRule &rule, const char *value, const char *format, ...)
{
    char reason[DEVFILE_PROBLEM_SIZE];
    va_list ap;
    va_start(ap, format);
    g_vsnprintf(reason, sizeof reason, format, ap);
    va_end(ap);
    char cut[VALUE_SHOWN + 8];
    if (value)
        refuse(p, p->lineNo, "%s = \"%s\": %s", rule.name, shown(value, cut, sizeof cut), reason);
    else
        refuse(p, p->lineNo, "%s: %s", rule.name, reason);
}

// ---- The reader: lines to inih, counted ------------------------------------------------

int nextChar(Parse *p)
{
    if (p->file)
        return getc(p->file);
    return p->text < p->end ? static_cast<unsigned char>(*p->text++) : EOF;
}

// Reads the next line into p->line; false at the end of the text.
bool nextLine(Parse *p)
{
    size_t n = 0;
    bool any = false, overlong = false;
    for (int c = nextChar(p); c != EOF; c = nextChar(p)) {
        any = true;
        if (c == '\n')
            break;
        if (n < LINE_LONGEST)
            p->line[n++] = static_cast<char>(c);
        else
            overlong = true;
    }
    if (!any)
        return false;
    p->line[n] = 0;
    p->lineNo++;
    p->length = strlen(p->line);
    // inih would see the line end at a NUL byte and take what comes before it.
    if (p->length != n)
        refuse(p, p->lineNo, "a NUL byte in the line");
    p->at = 0;
    p->pending = true;
    p->piece = 0;
    p->blankStart = isBlank(p->line[0]);
    if (overlong) {
        refuse(p, p->lineNo, "line longer than %d characters", LINE_LONGEST);
        p->length = 0;
    }
    return true;
}

// A line longer than one piece: a comment line is cut (the rest is comment too); in any
// other line an inline comment (";" after a blank, as inih takes it) is dropped, so that
// no piece after the first can carry comment text into a value.
void trimLongLine(Parse *p)
{
    size_t first = strspn(p->line, BLANKS);
    if (p->line[first] == ';' || p->line[first] == '#') {
        p->length = static_cast<size_t>(p->room);
        return;
    }
    for (size_t i = 1; i < p->length; i++) {
        if (p->line[i] == ';' && isBlank(p->line[i - 1])) {
            p->length = i;
            break;
        }
    }
    while (p->length > 0 && isBlank(p->line[p->length - 1]))
        p->length--;
}

// The end of the piece that starts at `from` into `end`: the rest of the line when it
// fits, else the last blank within reach that follows a non-blank and is not followed by
// what inih would take for a comment line. False when there is none.
bool pieceEnd(const Parse *p, size_t from, size_t *end)
{
    size_t room = static_cast<size_t>(p->room);
    *end = p->length;
    if (p->length - from <= room)
        return true;
    for (size_t e = from + room; e > from; e--) {
        if (!isBlank(p->line[e]) || isBlank(p->line[e - 1]))
            continue;
        size_t next = e + strspn(p->line + e, BLANKS);
        if (next < p->length && p->line[next] != '#' && p->line[next] != ';') {
            *end = e;
            return true;
        }
    }
    return false;
}

char *readPiece(char *str, int num, void *stream)
{
    Parse *p = static_cast<Parse *>(stream);
    if (num < 3)
        return nullptr;
    p->room = num - 2; // the piece, its line feed and the terminator
    if (p->pending && p->at > 0) {
        p->piece++;
    } else {
        if (!nextLine(p))
            return nullptr;
        if (p->length > static_cast<size_t>(p->room))
            trimLongLine(p);
    }
    size_t end = 0;
    if (!pieceEnd(p, p->at, &end)) {
        refuse(p, p->lineNo, "line longer than %d characters", p->room);
        end = p->at; // nothing more of this line goes to inih
        p->length = end;
    }
    size_t n = end - p->at;
    memcpy(str, p->line + p->at, n);
    str[n] = '\n';
    str[n + 1] = 0;
    p->at = end;
    p->pending = p->at < p->length;
    p->lineOfPiece.push_back(p->lineNo);
    return str;
}

// ---- The handler: each value checked against its key -----------------------------------

int findRule(const char *section, const char *name)
{
    for (int i = 0; i < RULE_COUNT; i++)
        if (strcmp(section, RULES[i].section) == 0 && strcmp(name, RULES[i].name) == 0)
            return i;
    return -1;
}

// The groups of `value` appended to the record: entries 0 to 24 separated by blanks or
// commas, at most one per channel. 1 when every entry was taken.
int addGroups(Parse *p, const KeyRule &rule, const char *value)
{
    McSetupFile *f = p->rec;
    const char *at = value;
    for (;;) {
        at += strspn(at, SEPARATORS);
        if (!*at)
            break;
        size_t n = strcspn(at, SEPARATORS);
        char token[TOKEN_MAX];
        g_snprintf(token, sizeof token, "%.*s", static_cast<int>(n), at);
        at += n;
        int entry = f->groupCount + 1;
        if (f->groupCount == DEVFILE_CHANNELS_MAX) {
            refuseValue(p, rule, nullptr, "more than %d entries", DEVFILE_CHANNELS_MAX);
            return 0;
        }
        gint64 v = 0;
        GError *error = nullptr;
        // On a further piece of a long line the value is only part of the list: not shown.
        const char *list = p->piece > 0 ? nullptr : value;
        // An entry too long for the token buffer is no number either.
        bool whole = n < sizeof token;
        if (!whole || !g_ascii_string_to_signed(token, 10, rule.low, rule.high, &v, &error)) {
            bool range = whole && error && error->code == G_NUMBER_PARSER_ERROR_OUT_OF_BOUNDS;
            g_clear_error(&error);
            if (range)
                refuseValue(p, rule, list, "entry %d, %s, is outside %d to %d", entry, token,
                            static_cast<int>(rule.low), static_cast<int>(rule.high));
            else
                refuseValue(p, rule, list, "entry %d, \"%s%s\", is not a number", entry, token,
                            whole ? "" : "...");
            return 0;
        }
        f->groups[f->groupCount++] = static_cast<uint8_t>(v);
    }
    // An empty list (as a device without channels saves it) sets nothing.
    if (f->groupCount > 0) {
        f->present[DEVFILE_GROUPS] = 1;
        f->line[DEVFILE_GROUPS] = p->lineNo;
    }
    return 1;
}

// Stores a checked value; 1 when taken.
int takeValue(Parse *p, const KeyRule &rule, const char *value)
{
    McSetupFile *f = p->rec;
    gint64 v = 0;
    switch (rule.kind) {
    case KIND_GROUPS:
        return addGroups(p, rule, value);
    case KIND_NAME:
        // The device keeps 8 characters; a longer name is cut.
        g_strlcpy(f->name, value, sizeof f->name);
        break;
    case KIND_UID: {
        size_t n = strlen(value);
        if (n < 1 || n > 8 || strspn(value, "0123456789abcdefABCDEF") != n) {
            refuseValue(p, rule, value, "not 1 to 8 hexadecimal digits");
            return 0;
        }
        f->uid = static_cast<uint32_t>(g_ascii_strtoull(value, nullptr, 16));
        break;
    }
    case KIND_NUMBER: {
        GError *error = nullptr;
        if (!g_ascii_string_to_signed(value, 10, rule.low, rule.high, &v, &error)) {
            bool range = error && error->code == G_NUMBER_PARSER_ERROR_OUT_OF_BOUNDS;
            g_clear_error(&error);
            if (range)
                refuseValue(p, rule, value, "outside %d to %d", static_cast<int>(rule.low),
                            static_cast<int>(rule.high));
            else
                refuseValue(p, rule, value, "not a number");
            return 0;
        }
        break;
    }
    }
    switch (rule.key) {
    case DEVFILE_MAJOR: f->major = static_cast<int32_t>(v); break;
    case DEVFILE_MINOR: f->minor = static_cast<int32_t>(v); break;
    case DEVFILE_CHANNELS: f->channels = static_cast<int32_t>(v); break;
    case DEVFILE_AUTORESET: f->autoreset = static_cast<uint8_t>(v); break;
    case DEVFILE_ADDRESS: f->address = static_cast<uint8_t>(v); break;
    case DEVFILE_FPMUTETIME: f->fpmutetime = static_cast<uint8_t>(v); break;
    default: break;
    }
    if (rule.key >= 0) {
        f->present[rule.key] = 1;
        f->line[rule.key] = p->lineNo;
    }
    return 1;
}

// The inih handler. 1 for a pair it took; 0 for a key this format does not know and for a
// value it refused (the reason is in the problem).
int setupMC_ini_handler(void *user, const char *section, const char *name, const char *value)
{
    Parse *p = static_cast<Parse *>(user);
    int r = findRule(section, name);
    if (p->piece > 0) {
        // Only a groups list goes on over the pieces of one long line.
        if (r >= 0 && RULES[r].kind == KIND_GROUPS && p->lastRule == r &&
            p->lastLine == p->lineNo)
            return addGroups(p, RULES[r], value);
        refuse(p, p->lineNo, "line longer than %d characters", p->room);
        return 0;
    }
    bool continued = p->blankStart && r >= 0 && p->lastRule == r;
    p->lastRule = r;
    p->lastLine = p->lineNo;
    if (r < 0) {
        // Said by name: a misspelt key must not read as a foreign line.
        if (p->strict && name && name[0]) {
            char key[VALUE_SHOWN + 8], part[VALUE_SHOWN + 8];
            refuse(p, p->lineNo, "%s: not a key of the [%s] section of a device setup file",
                   shown(name, key, sizeof key), shown(section, part, sizeof part));
        }
        return 0;
    }
    const KeyRule &rule = RULES[r];
    if (continued) {
        refuseValue(p, rule, value, "continues the line before (the line begins with a blank)");
        return 0;
    }
    if (p->ruleLine[r]) {
        refuseValue(p, rule, value, "given twice (first on line %d)", p->ruleLine[r]);
        return 0;
    }
    p->ruleLine[r] = p->lineNo;
    return takeValue(p, rule, value);
}

int readFrom(Parse *p, McSetupFile *rec, bool strict, DevfileProblem *problem)
{
    memset(rec, 0, sizeof *rec);
    memset(problem, 0, sizeof *problem);
    p->rec = rec;
    p->problem = problem;
    p->lastRule = -1;
    p->strict = strict;
    int failed = ini_parse_stream(readPiece, p, setupMC_ini_handler, p);

    // What only the whole file tells.
    if (rec->present[DEVFILE_GROUPS] && rec->present[DEVFILE_CHANNELS] &&
        rec->groupCount > rec->channels)
        refuse(p, rec->line[DEVFILE_GROUPS], "groups: %d entries, but the file has channels = %d",
               rec->groupCount, rec->channels);

    // inih reports the first piece it or the handler refused: a foreign line when no
    // problem of a value comes before it.
    if (strict && failed > 0 && static_cast<size_t>(failed) <= p->lineOfPiece.size()) {
        int line = p->lineOfPiece[static_cast<size_t>(failed) - 1];
        if (!problem->line || line < problem->line) {
            problem->line = line;
            g_strlcpy(problem->text, "not a line of a device setup file", sizeof problem->text);
        }
    }
    return problem->line;
}

} // namespace

int devfile_read(const char *path, McSetupFile *rec, bool strict, DevfileProblem *problem)
{
    // A regular file only: a FIFO would hang the caller (-1, as for a missing file).
    FILE *file = regularfile_open(path);
    if (!file) {
        memset(rec, 0, sizeof *rec);
        memset(problem, 0, sizeof *problem);
        return -1;
    }
    Parse p{};
    p.file = file;
    int result = readFrom(&p, rec, strict, problem);
    fclose(file);
    return result;
}

int devfile_readText(const char *text, size_t length, McSetupFile *rec, bool strict,
                     DevfileProblem *problem)
{
    Parse p{};
    p.text = text;
    p.end = text + length;
    return readFrom(&p, rec, strict, problem);
}

char *devfile_problemLine(const char *path, const DevfileProblem *problem)
{
    return g_strdup_printf("%s:%d: %s", path, problem->line, problem->text);
}
