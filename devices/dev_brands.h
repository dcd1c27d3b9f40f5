// The brands, in one table as Wireshark's value_string: each code with the name the
// device list shows and the word setup.ini's [PROPRIETARY] list and the CLI take.
#pragma once
#include <cstddef>
#include <cstdint>

#include "devices/devices.h"

struct DevBrand {
    uint8_t code;        // DEV_BRAND_*, the high nibble of devID
    const char *name;    // as shown
    const char *word;    // in setup.ini and on the command line; null: by its name alone
};

// Every brand, in the order the CLI names them.
inline constexpr DevBrand DEV_BRANDS[] = {
    {.code = DEV_BRAND_QRB, .name = "QRB", .word = "QRB"},
    {.code = DEV_BRAND_TIMBERVALE, .name = "tiMBERvale", .word = "TMV"},
    {.code = DEV_BRAND_VORNA, .name = "VORNA", .word = "VORNA"},
    {.code = DEV_BRAND_DURNFEL, .name = "DURN-FEL", .word = nullptr},
};

// The brand's name, or null when the code has none.
const char *dev_brandName(uint8_t code);
// The code of the brand whose setup word is `word` (any case), or -1.
int dev_brandByWord(const char *word);
// The code of the brand whose name or setup word is `text` (any case), or -1.
int dev_brandByText(const char *text);
// "QRB, TMV (tiMBERvale), VORNA, DURN-FEL": every brand as the CLI takes it, in `out`.
const char *dev_brandList(char *out, size_t size);
