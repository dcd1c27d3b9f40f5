#include "devices/devices.h"

#include <cstring>
#include <glib/gprintf.h>

namespace {

Device dev[DEV_MAX];
// Occupied records: dev[0 .. devCount-1] hold UIDs in ascending order, the rest are empty.
int devCount = 0;
// Records that may hold anything but zeros: the occupied ones and the empty one after them
// (a packet without a sender writes there). A reset clears only these, so the pages of a
// large table that a small rig never uses stay untouched.
int devTouched = 0;

void touch(int records)
{
    if (records > DEV_MAX)
        records = DEV_MAX;
    if (devTouched < records)
        devTouched = records;
}

// UIDs that found the table full and have been named on the console since it was last
// emptied, in the order they came.
uint32_t refused[DEV_REFUSED_MAX];
int refusedCount = 0;

// The index of the first occupied record whose UID is not below `uid` (devCount when
// none): where `uid` stands or would be inserted. The records are sorted, so a binary
// search keeps every find-or-add at about log2(records) comparisons.
int lowerBound(uint32_t uid)
{
    int lo = 0, hi = devCount;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (dev[mid].uid < uid)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The record found last: a status packet asks for its sender once for every item.
int lastFound = 0;

// The index of the record holding `uid`, or -1. UID 0 matches the first empty record,
// as a walk over the records would.
int indexOf(uint32_t uid)
{
    if (uid == 0) {
        touch(devCount + 1);
        return devCount < DEV_MAX ? devCount : -1;
    }
    // UIDs are unique, so a record that holds it is the one, wherever it has moved.
    if (lastFound < devCount && dev[lastFound].uid == uid)
        return lastFound;
    const int i = lowerBound(uid);
    if (i < devCount && dev[i].uid == uid)
        return lastFound = i;
    return -1;
}

// Names a UID that found no room, once until the table is emptied.
void refuse(uint32_t uid)
{
    if (uid == 0)
        return; // not a device: a packet without a sender
    for (int i = 0; i < refusedCount; i++)
        if (refused[i] == uid)
            return;
    if (refusedCount == DEV_REFUSED_MAX)
        return;
    refused[refusedCount++] = uid;
    char line[DEV_FULL_TEXT_SIZE];
    dev_fullText(uid, line, sizeof line);
    g_printf("%s\n", line);
}

} // namespace

Device *getDevicesArray()
{
    return dev;
}

Device *getDevUID(uint32_t uid)
{
    const int i = indexOf(uid);
    return i < 0 ? nullptr : &dev[i];
}

int addDevUID(uint32_t uid)
{
    if (devCount == DEV_MAX) {
        refuse(uid);
        return -1;
    }
    if (uid == 0)
        return devCount; // never a record of its own: the first empty one answers for it
    const int index = lowerBound(uid);
    device_insert(uid, static_cast<uint8_t>(index));
    return index;
}

void device_insert(uint32_t uid, uint8_t index)
{
    if (index > devCount || devCount == DEV_MAX)
        return;
    // Only the occupied records behind the index move; the last record is empty here.
    memmove(&dev[index + 1], &dev[index], static_cast<size_t>(devCount - index) * sizeof(Device));
    memset(&dev[index], 0, sizeof(Device));
    dev[index].uid = uid;
    if (uid != 0)
        devCount++;
    touch(devCount + 1);
    g_printf("New dev %d: %08X\n", index, uid);
}

int findDevUID(uint32_t uid)
{
    const int i = indexOf(uid);
    return i >= 0 ? i : addDevUID(uid);
}

Device *dev_findOrAdd(uint32_t uid)
{
    int i = findDevUID(uid);
    return i < 0 ? nullptr : &dev[i];
}

int dev_removeAll()
{
    for (int i = 0; i < devCount; i++)
        dev[i].uid = 0;
    devCount = 0;
    refusedCount = 0;
    g_printf("All dev removed.\n");
    return 0;
}

void dev_reset()
{
    memset(dev, 0, static_cast<size_t>(devTouched) * sizeof(Device));
    devTouched = 0;
    devCount = 0;
    refusedCount = 0;
}

int dev_count()
{
    return devCount;
}

int dev_refusedCount()
{
    return refusedCount;
}

uint32_t dev_refusedUid(int i)
{
    return i >= 0 && i < refusedCount ? refused[i] : 0;
}

void dev_fullText(uint32_t uid, char *out, size_t size)
{
    g_snprintf(out, size, "Device table full (%d): %08X not shown", DEV_MAX, uid);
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
