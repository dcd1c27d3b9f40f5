// Scenario files: INI text with a [network] section and one section per device, read
// with inih into a staging copy; the network is replaced only when the whole file is
// good. The keys are listed in sim/README.md.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/inih.h"
#include "platform/regular_file.h"
#include "sim/sim.h"

namespace {

// Loads a scenario of INI text into the simulated network. inih calls handler once per key.
// [network] keys fill a staged network, and each [device NAME] section, opened by its uid key,
// stages a device reset to base defaults and then filled through a table of keys with per-key
// ranges. Every check that fails keeps only the first refusal with its line, key and message, and
// returns false so inih also counts an error. sim_load replaces the running network through
// sim_reset, sim_addDevice and sim_start only when inih reports no error and nothing was refused.
// Otherwise it prints the first fault and changes nothing.
enum { SECTION_SIZE = 64, MESSAGE_SIZE = 160 };

// The single static staging copy, shared by every handler through the global st; two loads must
// not overlap.
struct Staging {
    SimNetwork net;
    SimDevice dev[SIM_MAX_DEVICES];
    // section[i] is the section name of dev[i], kept to detect a section that appears twice.
    char section[SIM_MAX_DEVICES][SECTION_SIZE];
    int count;
    int keysInDevice;     // keys read in the current device section
    FILE *file;
    int line;             // line the reader handed inih last
    int errorLine;        // first line the handler refused, 0: none
    char errorKey[SECTION_SIZE];
    char message[MESSAGE_SIZE];
};

Staging st;

// inih's line reader, counting lines so that a refused key can be named with its line.
char *readLine(char *str, int num, void *stream)
{
    // The count goes up on each successful read, so st.line is the line inih is processing when it
    // calls the handler.
    char *got = fgets(str, num, static_cast<FILE *>(stream));
    if (got)
        st.line++;
    return got;
}

// Keeps the first refusal only: its line, its key and what was wrong.
bool failText(const char *key, const char *text)
{
    // Later refusals still return false but keep the first message, so the report names the first
    // fault.
    if (st.errorLine == 0) {
        st.errorLine = st.line;
        snprintf(st.errorKey, sizeof st.errorKey, "%s", key);
        snprintf(st.message, sizeof st.message, "%s", text);
    }
    return false;
}

bool fail(const char *key, const char *fmt, long a = 0, long b = 0)
{
    char text[MESSAGE_SIZE];
    // The format takes up to two long arguments; formats that use fewer simply ignore the rest.
    snprintf(text, sizeof text, fmt, a, b);
    return failText(key, text);
}

bool number(const char *text, long long *out, int base = 0)
{
    // errno is cleared so that an overflow in strtoll shows. Base 0 accepts 0x hexadecimal and
    // reads a leading 0 as octal, so "010" gives 8.
    errno = 0;
    char *end = nullptr;
    const long long v = strtoll(text, &end, base);
    if (errno || end == text)
        return false;
    // Trailing white space is allowed and any other tail fails: "12 " passes, "12x" does not.
    while (isspace(static_cast<unsigned char>(*end)))
        end++;
    *out = v;
    return *end == 0;
}

template <typename T> bool ranged(const char *key, const char *value, long lo, long hi, T *out)
{
    long long v;
    // The check is done on the 64-bit value before narrowing, so each table's bounds must fit the
    // field's type T.
    if (!number(value, &v) || v < lo || v > hi)
        return fail(key, "value out of range (%ld to %ld)", lo, hi);
    *out = static_cast<T>(v);
    return true;
}

// A code of one answer family, `lo` to `hi`.
bool code(const char *key, const char *value, long lo, long hi, uint8_t *out)
{
    long long v;
    if (!number(value, &v) || v < lo || v > hi)
        return fail(key, "expected a code from 0x%lX to 0x%lX", lo, hi);
    *out = static_cast<uint8_t>(v);
    return true;
}

// One of two words: 0 for the first, 1 for the second.
bool choice(const char *key, const char *value, const char *first, const char *second, uint8_t *out)
{
    if (strcasecmp(value, first) != 0 && strcasecmp(value, second) != 0) {
        char message[MESSAGE_SIZE];
        snprintf(message, sizeof message, "expected %s or %s", first, second);
        return failText(key, message);
    }
    *out = strcasecmp(value, second) == 0 ? 1 : 0;
    return true;
}

// A text of 1 to SIM_TARGET_SIZE - 1 characters into `out` (SIM_TARGET_SIZE bytes). In
// double quotes it keeps the spaces around it and takes the escapes \r, \n, \t, \" and
// a doubled backslash, so that a target text can carry its leading space and carriage
// return.
bool text(const char *key, const char *value, char *out)
{
    enum { MAX = SIM_TARGET_SIZE - 1 };
    char buf[SIM_TARGET_SIZE] = {0};
    size_t n = 0;
    const size_t length = strlen(value);
    // An unquoted value is taken as it is, 1 to MAX characters.
    if (value[0] != '"') {
        if (length == 0 || length > MAX)
            return fail(key, "expected 1 to %ld characters", MAX);
        memcpy(buf, value, length);
        n = length;
    } else {
        if (length < 2 || value[length - 1] != '"')
            return failText(key, "a quoted text must end with a quote");
        // The loop walks between the quotes, and an escape counts as one character toward MAX. "
        // a\r" in quotes gives three bytes: space, a and carriage return.
        for (size_t i = 1; i + 1 < length; i++) {
            char c = value[i];
            if (c == '"')
                return failText(key, "a quote inside quotes is written \\\"");
            if (c == '\\') {
                // A backslash right before the closing quote would escape it, so the text is
                // refused as unclosed.
                if (i + 2 >= length)
                    return failText(key, "a quoted text must end with a quote");
                static const char from[] = "rnt\\\"", to[] = "\r\n\t\\\"";
                const char *at = strchr(from, value[++i]);
                if (!at)
                    return failText(key, "unknown escape (\\r, \\n, \\t, \\\\ or \\\")");
                c = to[at - from];
            }
            if (n == MAX)
                return fail(key, "expected 1 to %ld characters", MAX);
            buf[n++] = c;
        }
        // An empty quoted text is refused like an empty value.
        if (n == 0)
            return fail(key, "expected 1 to %ld characters", MAX);
    }
    // The whole zero-padded buffer is copied, so the stored text always ends in a zero and no old
    // tail remains.
    memcpy(out, buf, SIM_TARGET_SIZE);
    return true;
}

bool probability(const char *key, const char *value, double *out)
{
    char *end = nullptr;
    const double v = strtod(value, &end);
    // Any tail after the number is refused, and the negated range test also refuses NaN.
    if (end == value || *end || !(v >= 0.0 && v <= 1.0))
        return fail(key, "value out of range (0 to 1)");
    *out = v;
    return true;
}

// Splits a list at spaces and commas; calls take(token) for each, stops on false.
template <typename F> int tokens(const char *value, F take)
{
    // strtok works on a 256-byte copy, so a value is read only up to 255 characters. strtok keeps
    // static state, so take must not tokenise anything itself.
    char buf[256];
    snprintf(buf, sizeof buf, "%s", value);
    int count = 0;
    for (char *tok = strtok(buf, " \t,"); tok; tok = strtok(nullptr, " \t,")) {
        // -1 reports that take refused a token; an empty list gives 0.
        if (!take(tok, count))
            return -1;
        count++;
    }
    return count;
}

bool byteList(const char *key, const char *value, uint8_t *out, int max, long hi, int *count)
{
    int n = tokens(value, [&](const char *tok, int i) {
        long long v;
        // A token past `max` is refused too, so a list that is too long fails as a whole.
        if (i >= max || !number(tok, &v) || v < 0 || v > hi)
            return false;
        out[i] = static_cast<uint8_t>(v);
        return true;
    });
    if (n < 0)
        return fail(key, "expected at most %ld numbers from 0 to %ld", max, hi);
    *count = n;
    return true;
}

bool uidText(const char *text, uint32_t *out)
{
    long long v;
    // Read in base 16, with or without 0x; 0, FFFFFFFF and anything outside that range are
    // refused.
    if (!number(text, &v, 16) || v <= 0 || v >= 0xFFFFFFFFLL)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// "4.11", "2.14.B": up to three numbers, the third may be a letter.
bool version(const char *key, const char *value, SimVersion *out)
{
    SimVersion v{};
    char buf[64];
    snprintf(buf, sizeof buf, "%s", value);
    char *save = nullptr;
    for (char *tok = strtok_r(buf, ".", &save); tok; tok = strtok_r(nullptr, ".", &save)) {
        long long x;
        // A fourth part is refused.
        if (v.count == 3)
            return fail(key, "expected a version such as 4.11 or 2.14.B");
        // Only the third part may be a single letter, stored as its character code; "2.14.B" gives
        // 2, 14 and the code of 'B'.
        if (v.count == 2 && isalpha(static_cast<unsigned char>(tok[0])) && tok[1] == 0)
            x = static_cast<unsigned char>(tok[0]);
        else if (!number(tok, &x, 10) || x < 0 || x > 255)
            return fail(key, "expected a version such as 4.11 or 2.14.B");
        v.n[v.count++] = static_cast<uint8_t>(x);
    }
    // An empty value or one made only of dots has no parts and is refused.
    if (v.count == 0)
        return fail(key, "expected a version such as 4.11 or 2.14.B");
    *out = v;
    return true;
}

bool kindValue(const char *value, uint8_t *out)
{
    static const struct { const char *name; uint8_t kind; } kinds[] = {
        {"base", SIM_KIND_BASE}, {"tald", SIM_KIND_TALD}, {"talone", SIM_KIND_TALONE},
        {"verda", SIM_KIND_QMVERDA}, {"zorfq", SIM_KIND_ZORFQ}, {"zem", SIM_KIND_ZEM},
        {"rez", SIM_KIND_REZ}};
    long long v;
    // A kind matches by name, ignoring case, or by its number.
    for (const auto &k : kinds)
        if (strcasecmp(value, k.name) == 0 || (number(value, &v) && v == k.kind)) {
            *out = k.kind;
            return true;
        }
    return false;
}

bool brandValue(const char *value, uint8_t *out)
{
    static const struct { const char *name; uint8_t brand; } brands[] = {
        {"none", 0x00}, {"vorna", 0x10}, {"durn-fel", 0x30}, {"timbervale", 0x40}, {"qrb", 0xF0}};
    for (const auto &b : brands)
        if (strcasecmp(value, b.name) == 0) {
            *out = b.brand;
            return true;
        }
    long long v;
    // Besides the named brands, any multiple of 0x10 up to 0xF0 is taken, since the brand lives in
    // devID's high nibble.
    if (number(value, &v) && v >= 0 && v <= 0xF0 && (v & 0x0F) == 0) {
        *out = static_cast<uint8_t>(v);
        return true;
    }
    return false;
}

bool stateList(SimDevice *d, const char *key, const char *value)
{
    uint8_t states[SIM_MAX_CHANNELS];
    int n = tokens(value, [&](const char *tok, int i) {
        if (i >= SIM_MAX_CHANNELS)
            return false;
        long long v;
        // U, D and M map to the simulator's states, P to 0, and a number from 0 to 255 is stored
        // as it is.
        if (strcmp(tok, "U") == 0) states[i] = SIM_UP;
        else if (strcmp(tok, "D") == 0) states[i] = SIM_DOWN;
        else if (strcmp(tok, "M") == 0) states[i] = SIM_MANUAL;
        else if (strcmp(tok, "P") == 0) states[i] = 0;
        else if (number(tok, &v) && v >= 0 && v <= 255) states[i] = static_cast<uint8_t>(v);
        else return false;
        return true;
    });
    // n is -1 for a bad or surplus token and 0 for an empty list; both leave the device as it was.
    if (n < 1)
        return fail(key, "expected 1 to %ld states (U, D, M, P or a number)", SIM_MAX_CHANNELS);
    // All channels are cleared first, so states from an earlier channels or states key don't
    // linger past n.
    memset(d->chann, 0, sizeof d->chann);
    memcpy(d->chann, states, static_cast<size_t>(n));
    d->channCount = static_cast<uint8_t>(n);
    return true;
}

bool networkKey(const char *key, const char *value)
{
    SimNetwork &n = st.net;
    if (strcmp(key, "seed") == 0) {
        long long v;
        if (!number(value, &v) || v < 0)
            return fail(key, "expected a number from 0");
        n.seed = static_cast<uint64_t>(v);
        return true;
    }
    if (strcmp(key, "cables") == 0) return ranged(key, value, 1, SIM_MAX_CABLES, &n.cables);
    if (strcmp(key, "period_ms") == 0) return ranged(key, value, 1, 60000, &n.periodMs);
    if (strcmp(key, "jitter_ms") == 0) return ranged(key, value, 0, 60000, &n.jitterMs);
    if (strcmp(key, "answer_delay_us") == 0) return ranged(key, value, 0, 1000000, &n.answerDelayUs);
    if (strcmp(key, "break_byte") == 0) return ranged(key, value, 0, 1, &n.breakByte);
    if (strcmp(key, "drop") == 0) return probability(key, value, &n.drop);
    if (strcmp(key, "corrupt") == 0) return probability(key, value, &n.corrupt);
    if (strcmp(key, "pull_at_ms") == 0) return ranged(key, value, 0, 86400000, &n.pullAtMs);
    if (strcmp(key, "plug_at_ms") == 0) return ranged(key, value, 0, 86400000, &n.plugAtMs);
    if (strcmp(key, "noise_at_ms") == 0) return ranged(key, value, 0, 86400000, &n.noiseAtMs);
    if (strcmp(key, "noise_ms") == 0) return ranged(key, value, 1, 10000, &n.noiseMs);
    return fail(key, "unknown key in [network]");
}

// ext<board>_m128 / _m8 / _fp
bool extVersion(SimDevice *d, const char *key, const char *value, bool *known)
{
    *known = false;
    // The board digit 0 to 4 indexes extVer and the suffix picks column 0, 1 or 2; ext3_fp sets
    // extVer[3][2].
    if (strncmp(key, "ext", 3) != 0 || key[3] < '0' || key[3] > '4' || key[4] != '_')
        return false;
    const char *which = key + 5;
    const int v = strcmp(which, "m128") == 0 ? 0 : strcmp(which, "m8") == 0 ? 1
                                             : strcmp(which, "fp") == 0 ? 2 : -1;
    // An unmatched name reports unknown, so deviceKey goes on to the pcm keys and then refuses it.
    if (v < 0)
        return false;
    *known = true;
    return version(key, value, &d->extVer[key[3] - '0'][v]);
}

bool pcmKey(SimPcm &p, const char *key, const char *value, bool *known)
{
    *known = true;
    if (strcmp(key, "pcm") == 0) return ranged(key, value, 0, 1, &p.present);
    if (strcmp(key, "pcm_version") == 0) {
        SimVersion v;
        if (!version(key, value, &v))
            return false;
        p.version[0] = v.n[0];
        // Only two parts are kept: a missing second becomes 0 and a third is dropped.
        p.version[1] = v.count > 1 ? v.n[1] : 0;
        return true;
    }
    if (strcmp(key, "pcm_rotation") == 0) return ranged(key, value, 0, 255, &p.rotation);
    if (strcmp(key, "pcm_volts") == 0) {
        // Exactly three numbers are needed; more or fewer is refused.
        int n = tokens(value, [&](const char *tok, int i) {
            long long v;
            if (i >= 3 || !number(tok, &v) || v < 0 || v > 65535)
                return false;
            p.volts[i] = static_cast<uint16_t>(v);
            return true;
        });
        return n == 3 ? true : fail(key, "expected three numbers from 0 to %ld", 65535);
    }
    if (strcmp(key, "pcm_mode") == 0) return ranged(key, value, 0, 3, &p.modeBits);
    if (strcmp(key, "pcm_max230") == 0) return ranged(key, value, 0, 65535, &p.max230);
    if (strcmp(key, "pcm_min230") == 0) return ranged(key, value, 0, 65535, &p.min230);
    if (strcmp(key, "pcm_time230") == 0) return ranged(key, value, 0, 255, &p.time230);
    if (strcmp(key, "pcm_max110") == 0) return ranged(key, value, 0, 65535, &p.max110);
    if (strcmp(key, "pcm_min110") == 0) return ranged(key, value, 0, 65535, &p.min110);
    if (strcmp(key, "pcm_time110") == 0) return ranged(key, value, 0, 255, &p.time110);
    *known = false;
    return false;
}

// The device keys, each with its range and how it fills its field. sim/README.md lists
// the same keys (a test holds the two together); ext<board>_* and pcm* follow below.
using DeviceSetter = bool (*)(SimDevice *d, const char *key, const char *value, long lo, long hi);
// One row per key with its name, the bounds passed to its setter, and the setter itself; setters
// that ignore bounds have 0, 0.
struct DeviceKey {
    const char *key;
    long min, max;  // for numbers, codes and lists (each number's upper bound)
    DeviceSetter set;
};

// M is a pointer to a SimDevice member, so each field gets its own instance, and ranged narrows to
// that field's type.
template <auto M> bool setNumber(SimDevice *d, const char *key, const char *value, long lo, long hi)
{
    return ranged(key, value, lo, hi, &(d->*M));
}

template <auto M> bool setVersion(SimDevice *d, const char *key, const char *value, long, long)
{
    return version(key, value, &(d->*M));
}

template <auto M> bool setProbability(SimDevice *d, const char *key, const char *value, long, long)
{
    return probability(key, value, &(d->*M));
}

template <auto M> bool setText(SimDevice *d, const char *key, const char *value, long, long)
{
    return text(key, value, d->*M);
}

template <auto M> bool setCode(SimDevice *d, const char *key, const char *value, long lo, long hi)
{
    return code(key, value, lo, hi, &(d->*M));
}

// At most `count` numbers from 0 to hi.
template <auto M, int count>
bool setList(SimDevice *d, const char *key, const char *value, long, long hi)
{
    // The count read is dropped, so a shorter list overwrites only the first entries.
    int n = 0;
    return byteList(key, value, d->*M, count, hi, &n);
}

bool setKind(SimDevice *d, const char *key, const char *value, long, long)
{
    uint8_t kind;
    // keysInDevice is 1 after uid and 2 on the next key, so kind must be the second key. It resets
    // the device to the kind's defaults, keeping uid and brand nibble, which would wipe any key
    // set before it.
    if (st.keysInDevice != 2)
        return fail(key, "kind must come right after uid");
    if (!kindValue(value, &kind))
        return fail(key, "unknown kind (base, tald, talone, verda, zorfq, zem, rez)");
    const uint32_t uid = d->uid;
    sim_defaultDevice(d, uid, static_cast<uint8_t>((d->devID & 0xF0) | kind));
    return true;
}

bool setBrand(SimDevice *d, const char *key, const char *value, long, long)
{
    uint8_t brand;
    if (!brandValue(value, &brand))
        return fail(key, "unknown brand (none, vorna, durn-fel, timbervale, qrb or 0x10..0xF0)");
    // The kind nibble is kept, so brand may come in any order after kind.
    d->devID = static_cast<uint8_t>(brand | (d->devID & 0x0F));
    return true;
}

bool setName(SimDevice *d, const char *key, const char *value, long, long)
{
    if (strlen(value) > SIM_NAME_SIZE - 1)
        return fail(key, "name longer than %ld characters", SIM_NAME_SIZE - 1);
    memset(d->name, 0, sizeof d->name);
    memcpy(d->name, value, strlen(value));
    return true;
}

bool setChannels(SimDevice *d, const char *key, const char *value, long lo, long hi)
{
    uint8_t motors = 0;
    if (!ranged(key, value, lo, hi, &motors))
        return false;
    // Channel 0 stays 0 and each motor starts manual; channels = 3 gives channCount 4 and states
    // 0, M, M, M.
    d->channCount = static_cast<uint8_t>(motors + 1);
    memset(d->chann, 0, sizeof d->chann);
    memset(d->chann + 1, SIM_MANUAL, motors);
    return true;
}

bool setStates(SimDevice *d, const char *key, const char *value, long, long)
{
    return stateList(d, key, value);
}

bool setChannelItem(SimDevice *d, const char *key, const char *value, long, long)
{
    long long v;
    // Only these two values are accepted, in any base number accepts.
    if (!number(value, &v) || (v != 0x0C && v != 0x0F))
        return fail(key, "expected 0x0C or 0x0F");
    d->channItem = static_cast<uint8_t>(v);
    return true;
}

bool setChannelLimit(SimDevice *d, const char *key, const char *value, long lo, long hi)
{
    // none clears the flag and keeps the old limit value.
    if (strcasecmp(value, "none") == 0) {
        d->hasChannelLimit = 0;
        return true;
    }
    d->hasChannelLimit = 1;
    return ranged(key, value, lo, hi, &d->channelLimit);
}

bool setLinks(SimDevice *d, const char *key, const char *value, long, long)
{
    uint32_t list[SIM_MAX_LINKS];
    int n = tokens(value, [&](const char *tok, int i) {
        // tokens stops at the first bad UID or at the first one past SIM_MAX_LINKS.
        return i < SIM_MAX_LINKS && uidText(tok, &list[i]);
    });
    if (n < 0)
        return fail(key, "expected at most %ld UIDs in hexadecimal", SIM_MAX_LINKS);
    memset(d->linked, 0, sizeof d->linked);
    // Only n UIDs are copied into the cleared array, so the rest stay 0.
    memcpy(d->linked, list, sizeof(uint32_t) * static_cast<size_t>(n));
    d->linkedCount = static_cast<uint8_t>(n);
    return true;
}

bool setTargetMatch(SimDevice *d, const char *key, const char *value, long, long)
{
    return choice(key, value, "trim", "exact", &d->targetExact);
}

bool setNewUidFrom(SimDevice *d, const char *key, const char *value, long, long)
{
    return choice(key, value, "old", "new", &d->newUidFromNew);
}

using D = SimDevice;
// Searched in order by deviceKey and listed by index through sim_scenarioDeviceKey. The
// identify_code and service_code bounds keep each code in the family codeOr in the request
// handling checks for.
const DeviceKey DEVICE_KEYS[] = {
    {"kind", 0, 0, setKind},
    {"brand", 0, 0, setBrand},
    {"name", 0, 0, setName},
    {"channels", 0, SIM_MAX_CHANNELS - 1, setChannels},
    {"states", 0, 0, setStates},
    {"channel_item", 0, 0, setChannelItem},
    {"mode", 0, 255, setNumber<&D::mode>},
    {"submode", 0, 255, setNumber<&D::subMode>},
    {"error", 0, 65535, setNumber<&D::error>},
    {"ver_m128", 0, 0, setVersion<&D::verM128>},
    {"ver_m8", 0, 0, setVersion<&D::verM8>},
    {"ver_fp", 0, 0, setVersion<&D::verFP>},
    {"ver_hand", 0, 0, setVersion<&D::verHand>},
    {"new_version", 0, 0, setVersion<&D::newVer>},
    {"battery", 0, 255, setNumber<&D::batt>},
    {"boards", 0, 5, setNumber<&D::boards>},
    {"board_channels", 0, 64, setList<&D::boardChannels, 6>},
    {"groups", 0, 24, setList<&D::groups, 64>},
    {"autoreset", 0, 1, setNumber<&D::autoreset>},
    {"address", 0, 47, setNumber<&D::address>},
    {"fpmutetime", 0, 3, setNumber<&D::fpmutetime>},
    {"pickle", 0, 1, setNumber<&D::pickle>},
    {"backlight", 0, 100, setNumber<&D::backlight>},
    {"backlight_off", 0, 255, setNumber<&D::backlightOff>},
    {"bypass_time", 0, 65535, setNumber<&D::bypassTime>},
    {"channel_limit", 0, 64, setChannelLimit},
    {"tald_status", 0, 255, setNumber<&D::taldStatus>},
    {"tald_status_word", 0, 65535, setNumber<&D::taldStatusWord>},
    {"multi", 0, 1, setList<&D::multi, 63>},
    {"links", 0, 0, setLinks},
    {"learn_error", 0, 255, setNumber<&D::learnError>},
    {"period_ms", 1, 60000, setNumber<&D::periodMs>},
    {"answer_delay_us", 1, 1000000, setNumber<&D::answerDelayUs>},
    {"target", 0, 0, setText<&D::target>},
    {"target_match", 0, 0, setTargetMatch},
    {"boot_answer", 0, 0, setText<&D::bootAnswer>},
    {"data_answer", 0, 0, setText<&D::dataAnswer>},
    {"data_silent", 0, 1, setNumber<&D::dataSilent>},
    {"identify_code", 0x21, 0x2F, setCode<&D::identifyCode>},
    {"service_code", 0x80, 0x8F, setCode<&D::serviceCode>},
    {"new_uid_from", 0, 0, setNewUidFrom},
    {"fw_size", 1, SIM_IMAGE_MAX, setNumber<&D::fwSize>},
    {"life_ms", 0, 3600000, setNumber<&D::lifeMs>},
    {"estop_ms", 0, 3600000, setNumber<&D::estopMs>},
    {"answer_from", 0, 1000000, setNumber<&D::answerFrom>},
    {"answers", 0, 1, setNumber<&D::answers>},
    {"pgmerr_frame", -1, 65535, setNumber<&D::pgmerrFrame>},
    {"drop", 0, 0, setProbability<&D::drop>},
    {"corrupt", 0, 0, setProbability<&D::corrupt>},
};

} // namespace

const char *sim_scenarioDeviceKey(int index)
{
    // Indexes outside the table give nullptr, so a caller can walk the names from 0 until it sees
    // one.
    const int count = static_cast<int>(sizeof DEVICE_KEYS / sizeof DEVICE_KEYS[0]);
    return index >= 0 && index < count ? DEVICE_KEYS[index].key : nullptr;
}

namespace {

bool deviceKey(SimDevice *d, const char *key, const char *value)
{
    // Table keys come first, then ext..., then pcm...; a key none of them knows is refused.
    for (const DeviceKey &k : DEVICE_KEYS)
        if (strcmp(key, k.key) == 0)
            return k.set(d, key, value, k.min, k.max);
    bool known;
    bool ok = extVersion(d, key, value, &known);
    if (known)
        return ok;
    ok = pcmKey(d->pcm, key, value, &known);
    if (known)
        return ok;
    return fail(key, "unknown key in a device section");
}

// Each device has its own section, [device NAME]; its first key is its uid.
bool deviceSection(const char *section, const char *key, const char *value)
{
    // A section is current when it names the device opened last; the same name appearing again
    // after another section counts as a repeat.
    const bool current = st.count > 0 && strcmp(st.section[st.count - 1], section) == 0;
    if (!current) {
        for (int i = 0; i < st.count; i++)
            if (strcmp(st.section[i], section) == 0)
                return fail(key, "device section appears twice");
        // The uid must open a section, since every later key is applied to the device it creates.
        if (strcmp(key, "uid") != 0)
            return fail(key, "the first key of a device section must be uid");
        if (st.count == SIM_MAX_DEVICES)
            return fail(key, "more than %ld devices", SIM_MAX_DEVICES);
        uint32_t uid;
        if (!uidText(value, &uid))
            return fail(key, "expected a UID in hexadecimal, not 0 or FFFFFFFF");
        for (int i = 0; i < st.count; i++)
            if (st.dev[i].uid == uid)
                return fail(key, "UID already used by another device");
        snprintf(st.section[st.count], SECTION_SIZE, "%s", section);
        // The device starts from base defaults with its uid; a kind key right after resets it
        // again.
        sim_defaultDevice(&st.dev[st.count], uid, SIM_KIND_BASE);
        st.count++;
        st.keysInDevice = 1;
        return true;
    }
    // Counted before any check, so setKind sees 2 only when kind is the second key of the section.
    st.keysInDevice++;
    if (strcmp(key, "uid") == 0)
        return fail(key, "uid given twice in one device section");
    return deviceKey(&st.dev[st.count - 1], key, value);
}

int handler(void *, const char *section, const char *key, const char *value)
{
    bool ok;
    if (strcmp(section, "network") == 0)
        ok = networkKey(key, value);
    // [device NAME] by its full word: [devices x] is a typing error, not a device.
    else if (strncmp(section, "device", 6) == 0 && (section[6] == 0 || section[6] == ' '))
        ok = deviceSection(section, key, value);
    else
        ok = fail(key, "unknown section (network or device ...)");
    // inih takes a nonzero return as success and 0 as an error on that line.
    return ok ? 1 : 0;
}

} // namespace

int sim_load(const char *path)
{
    // Field by field: the device records are filled as their sections come, and clearing
    // all 512 would make every page of them resident for a small scenario.
    st.count = 0;
    st.keysInDevice = 0;
    st.line = 0;
    st.errorLine = 0;
    st.errorKey[0] = 0;
    st.message[0] = 0;
    // Unset network keys keep these defaults.
    sim_defaultNetwork(&st.net);
    st.file = regularfile_open(path);
    if (!st.file) {
        // The message shows that regularfile_open sets errno to EINVAL for a path that is not a
        // regular file.
        fprintf(stderr, "sim: cannot read scenario %s: %s\n", path,
                errno == EINVAL ? "not a regular file" : strerror(errno));
        return -1;
    }
    // inih returns 0 on success, the line of the first error (a line it cannot read or a handler
    // refusal), or a negative value for its own failures.
    const int result = ini_parse_stream(readLine, st.file, handler, nullptr);
    fclose(st.file);
    // Either sign alone rejects the file, since a refusal also makes inih report an error line.
    if (result != 0 || st.errorLine != 0) {
        // The first fault in the file: a refused key or a line inih could not read.
        if (st.errorLine != 0 && (result <= 0 || st.errorLine <= result))
            fprintf(stderr, "sim: %s:%d: %s: %s\n", path, st.errorLine, st.errorKey, st.message);
        else
            fprintf(stderr, "sim: %s:%d: not a key = value line\n", path, result);
        return -1;
    }
    // The running network is reset and replaced only here, after the whole file is good; every
    // failure above returns before touching it.
    sim_reset();
    *sim_network() = st.net;
    // Devices are added in the order their sections appeared.
    for (int i = 0; i < st.count; i++)
        sim_addDevice(&st.dev[i]);
    sim_start();
    return 0;
}
