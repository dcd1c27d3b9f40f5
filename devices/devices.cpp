#include "devices/devices.h"

#include <cstring>
#include <glib/gprintf.h>

namespace {

Device dev[DEV_MAX];

} // namespace

Device *getDevicesArray()
{
    return dev;
}

Device *getDevUID(uint32_t uid)
{
    for (Device &d : dev)
        if (d.uid == uid)
            return &d;
    return nullptr;
}

int addDevUID(uint32_t uid)
{
    int index = 0;
    int i = 0;
    for (; i < DEV_MAX && dev[i].uid != 0; i++)
        if (dev[i].uid < uid)
            index = i + 1;
    if (i == DEV_MAX)
        return -1;
    device_insert(uid, static_cast<uint8_t>(index));
    return index;
}

void device_insert(uint32_t uid, uint8_t index)
{
    if (index >= DEV_MAX)
        return;
    // Record 19 is always empty here, so moving up drops nothing.
    memmove(&dev[index + 1], &dev[index], (DEV_MAX - 1 - index) * sizeof(Device));
    memset(&dev[index], 0, sizeof(Device));
    dev[index].uid = uid;
    g_printf("New dev %d: %08X\n", index, uid);
}

int findDevUID(uint32_t uid)
{
    for (int i = 0; i < DEV_MAX; i++)
        if (dev[i].uid == uid)
            return i;
    return addDevUID(uid);
}

Device *dev_findOrAdd(uint32_t uid)
{
    int i = findDevUID(uid);
    return i < 0 ? nullptr : &dev[i];
}

int dev_removeAll()
{
    for (Device &d : dev)
        d.uid = 0;
    g_printf("All dev removed.\n");
    return 0;
}

void dev_reset()
{
    memset(dev, 0, sizeof dev);
}

int dev_clrEvent(uint32_t uid)
{
    if (Device *d = dev_findOrAdd(uid))
        d->lostCount = 0;
    return 0;
}

int dev_isLost(uint32_t uid)
{
    Device *d = dev_findOrAdd(uid);
    if (!d || d->lostCount >= DEV_LOST_AFTER)
        return 1;
    d->lostCount++;
    return 0;
}

int dev_setDevID(uint32_t uid, uint8_t devID)
{
    if (Device *d = dev_findOrAdd(uid))
        d->devID = devID;
    return 0;
}
