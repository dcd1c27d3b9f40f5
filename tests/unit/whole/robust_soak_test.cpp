// Twenty devices for one virtual hour on a line that damages 1 % of the bytes and loses
// 1 % of the frames, read and listed as the running tool does.
#include "tests/support/robust_fixture.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

using namespace robust;

// The sanitizer build runs a shorter soak: the same checks, a tenth of the time.
#ifdef ROBUST_ASAN
constexpr int SOAK_MINUTES = 6;
#else
constexpr int SOAK_MINUTES = 60;
#endif
constexpr int DEVICES = 20;
// A device whose status gets through shows live at least once in every such window.
constexpr int64_t LIVE_WINDOW_NS = 30000 * MS;

class Soak : public ToolOnSim {};

TEST_F(Soak, TwentyDevicesOnADamagedLineStayListedWithoutHeapGrowth)
{
    const uint8_t kinds[] = {SIM_KIND_BASE, SIM_KIND_TALD, SIM_KIND_TALONE, SIM_KIND_QMVERDA,
                             SIM_KIND_ZORFQ, SIM_KIND_ZEM, SIM_KIND_REZ};
    std::set<uint32_t> uids;
    for (int i = 0; i < DEVICES; i++) {
        // Arrival order and table order differ.
        const uint32_t uid = 0x1A000000u + static_cast<uint32_t>((i * 7919) % 1000) + 1;
        SimDevice *d = add(uid, static_cast<uint8_t>(SIM_BRAND_QRB | kinds[i % 7]));
        d->lifeMs = 3000;
        d->estopMs = 20000;
        uids.insert(uid);
    }
    sim_network()->seed = 20261212;
    sim_network()->corrupt = 0.01;
    sim_network()->drop = 0.01;
    startTool();

    std::string fault;
    std::map<uint32_t, int64_t> lastLive;
    // Kept without allocating while the heap is watched.
    std::vector<uint32_t> phantoms;
    phantoms.reserve(DEV_MAX);
    int64_t now0 = platform_nowNs();
    auto check = [&] {
        if (!fault.empty())
            return;
        if (const char *f = fuzzsupport::tableFault()) {
            fault = f;
            return;
        }
        const int64_t now = platform_nowNs();
        for (uint32_t uid : uids) {
            const Device *d = getDevUID(uid);
            if (d && d->lostCount <= 1)
                lastLive[uid] = now;
        }
        if (now - now0 < 60000 * MS)
            return;
        // From the first minute on: every device of the network, each shown live in every
        // window. A frame damaged so that its checksum still holds can name a UID no device
        // has; the table has room for it, and it stays listed, lost, until a discovery.
        const Device *table = getDevicesArray();
        for (int i = 0; i < DEV_MAX && table[i].uid; i++)
            if (!uids.count(table[i].uid) &&
                std::find(phantoms.begin(), phantoms.end(), table[i].uid) == phantoms.end())
                phantoms.push_back(table[i].uid);
        if (listed() != DEVICES + static_cast<int>(phantoms.size())) {
            fault = "listed " + std::to_string(listed());
            return;
        }
        for (uint32_t uid : uids) {
            if (!getDevUID(uid)) {
                fault = "device not listed";
                return;
            }
            if (now - lastLive[uid] > LIVE_WINDOW_NS) {
                fault = "device not shown live for 30 s";
                return;
            }
        }
    };

    size_t heapAfterFirstMinute = 0;
    size_t heapMax = 0;
    for (int minute = 0; minute < SOAK_MINUTES && fault.empty(); minute++) {
        {
            QuietConsole quiet;
            run(60000 * MS, check);
        }
        const size_t heap = heapInUse();
        if (minute == 0)
            heapAfterFirstMinute = heap;
        heapMax = std::max(heapMax, heap);
    }
    EXPECT_EQ(fault, "") << "at " << (platform_nowNs() - now0) / MS << " ms";
    // Rare: four in the hour of this seed.
    EXPECT_LE(phantoms.size(), 10u);
    // The protocol path allocates nothing: not a byte more after the first minute.
    EXPECT_EQ(heapMax, heapAfterFirstMinute);
    uint32_t sent = 0;
    for (int i = 0; i < sim_deviceCount(); i++)
        sent += sim_deviceAt(i)->statusSent;
    // The line really carried the hour's traffic: 20 devices, 5 packets a second.
    EXPECT_GT(sent, static_cast<uint32_t>(DEVICES * 4 * 60 * SOAK_MINUTES));
}

} // namespace
