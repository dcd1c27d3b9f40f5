/*
 * Looks up brands in DEV_BRANDS by code, by setup word or by name, and renders the table as a list
 * for the CLI. Text comparisons ignore ASCII case, and each lookup returns the first entry in
 * table order that matches.
 */
#include "devices/dev_brands.h"

#include <glib.h>

const char *dev_brandName(uint8_t code)
{
    for (const DevBrand &b : DEV_BRANDS)
        if (b.code == code)
            return b.name;
    return nullptr;
}

int dev_brandByWord(const char *word)
{
    for (const DevBrand &b : DEV_BRANDS)
        if (word && b.word && g_ascii_strcasecmp(word, b.word) == 0)
            return b.code;
    return -1;
}

// Setup words are tried across every brand before any name is tried, so a word match wins over a
// name match on another brand.
int dev_brandByText(const char *text)
{
    const int code = dev_brandByWord(text);
    if (code >= 0)
        return code;
    for (const DevBrand &b : DEV_BRANDS)
        if (text && g_ascii_strcasecmp(text, b.name) == 0)
            return b.code;
    return -1;
}

// `out` must hold at least one byte. g_strlcat cuts the text at `size` and keeps it
// NUL-terminated. A brand whose word differs from its name adds "TMV (tiMBERvale)", and one with a
// null word adds its name alone.
const char *dev_brandList(char *out, size_t size)
{
    out[0] = 0;
    for (const DevBrand &b : DEV_BRANDS) {
        if (out[0])
            g_strlcat(out, ", ", size);
        g_strlcat(out, b.word ? b.word : b.name, size);
        if (b.word && g_strcmp0(b.word, b.name) != 0) {
            g_strlcat(out, " (", size);
            g_strlcat(out, b.name, size);
            g_strlcat(out, ")", size);
        }
    }
    return out;
}
