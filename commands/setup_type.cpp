/*
 * Maps a device record to the setup it takes. Only QRB and tiMBERvale devices get one. For those,
 * the kind (low nibble of devID) and the main M128 firmware version choose the type.
 * getDevSetupType adds a null check and a console line whenever the answer is none.
 */
#include "commands/setup_type.h"

#include <glib/gprintf.h>

namespace {

int typeOf(const Device *dev)
{
    uint8_t brand = dev_brandOf(dev->devID);
    if (brand != DEV_BRAND_QRB && brand != DEV_BRAND_TIMBERVALE)
        return SETUP_TYPE_NONE;
    const DevVersion &v = dev->verM128;
    // The version bytes are logged on every call, including calls that end in SETUP_TYPE_NONE.
    g_printf("d ver %02x %02x %02x %02x\n", v.count, v.num[0], v.num[1], v.num[2]);
    int major = v.num[0];
    int minor = v.num[1];
    // Consoles on version 4.11 depend on the channel-limit flag: 4.11 with DEV_F2_CHANNELLIMIT
    // gives TALD and without it LINK_EDIT. Version 4.7 to 4.10 gives LINK_EDIT, 4.6 gives
    // LINK_VIEW and 4.5 gives none.
    switch (dev_kindOf(dev->devID)) {
    case DEV_KIND_BASE:
        return major == 4 && minor >= 3 ? SETUP_TYPE_MC : SETUP_TYPE_NONE;
    case DEV_KIND_TALD:
    case DEV_KIND_REZ:
        if (major != 4)
            return SETUP_TYPE_NONE;
        if (minor >= 12)
            return SETUP_TYPE_TALD;
        if (minor == 11)
            return (dev->flags2 & DEV_F2_CHANNELLIMIT) ? SETUP_TYPE_TALD : SETUP_TYPE_LINK_EDIT;
        if (minor >= 7)
            return SETUP_TYPE_LINK_EDIT;
        if (minor == 6)
            return SETUP_TYPE_LINK_VIEW;
        return SETUP_TYPE_NONE;
    case DEV_KIND_ZEM:
        if (major != 4)
            return SETUP_TYPE_NONE;
        if (minor >= 12)
            return SETUP_TYPE_TALD;
        // A ZEM on 4.3 to 4.11 takes the multigroup setup, 4.2 takes none.
        return minor >= 3 ? SETUP_TYPE_ZEM : SETUP_TYPE_NONE;
    default:
        return SETUP_TYPE_NONE;
    }
}

} // namespace

int getDevSetupType(const Device *dev)
{
    int type = dev ? typeOf(dev) : SETUP_TYPE_NONE;
    if (type == SETUP_TYPE_NONE)
        g_printf("without setup\n");
    return type;
}
