// Status packets of the simulated devices, read with the protocol's own rules.
#include "tests/support/sim_tool.h"

namespace {

using namespace simtest;

// Adds nothing to SimTest; the helpers add, start and line come from there.
class SimStatus : public SimTest {};

struct KindCase {
    uint8_t devID;
    Bytes setupTags;     // sub-item tags of the setup item, in order; empty: no setup item
    bool taldStatus;     // status item 0x06
    bool boards;         // item 0x09
};

// Seven kind/brand pairs. Only the base sends boards item 0x09, only the timbervale console sends
// 0x06, and three kinds send no setup item 0x08.
const KindCase kindCases[] = {
    {SIM_BRAND_QRB | SIM_KIND_BASE, {1, 2, 3, 4, 5, 6, 10}, false, true},
    {SIM_BRAND_TIMBERVALE | SIM_KIND_TALD, {7, 8, 9, 10}, true, false},
    {SIM_BRAND_DURNFEL | SIM_KIND_TALONE, {}, false, false},
    {SIM_BRAND_NONE | SIM_KIND_QMVERDA, {}, false, false},
    {SIM_BRAND_VORNA | SIM_KIND_ZORFQ, {}, false, false},
    {SIM_BRAND_QRB | SIM_KIND_ZEM, {1}, false, false},
    {SIM_BRAND_QRB | SIM_KIND_REZ, {7, 8, 9, 10}, false, false},
};

TEST_F(SimStatus, EachKindSendsItsItemsWithAGoodChecksum)
{
    for (const KindCase &c : kindCases) {
        SCOPED_TRACE(testing::Message() << "devID " << std::hex << int(c.devID));
        // Each case gets a fresh network; the line is closed at the end of the iteration so the
        // next case opens its own.
        sim_reset();
        SimDevice *d = add(0x01020304, c.devID);
        d->chann[1] = SIM_UP;
        // The error word is sent low byte first: 0x0102 shows as item 0x0E = {0x02, 0x01}.
        d->error = 0x0102;
        start();
        Frame f = line.statusOf(0x01020304, 400);
        ASSERT_TRUE(f.status());
        EXPECT_TRUE(f.checksumOk());
        EXPECT_EQ(f.dst(), 0xFFFFFFFFu);
        const Bytes order = tagOrder(f);
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order[0], 0x0D) << "the type item comes before any setup item";
        auto m = items(f);
        EXPECT_EQ(m[0x0D], Bytes{c.devID});
        EXPECT_EQ(m[0x0A], (Bytes{d->mode, d->subMode}));
        EXPECT_EQ(m[0x0E], (Bytes{0x02, 0x01}));
        EXPECT_EQ(m[0x0C], Bytes(d->chann, d->chann + d->channCount));
        EXPECT_EQ(m[0xA0], Bytes(d->verM128.n, d->verM128.n + d->verM128.count));
        EXPECT_EQ(m.count(0x0B), 1u);
        EXPECT_EQ(m.count(0x06), c.taldStatus ? 1u : 0u);
        EXPECT_EQ(m.count(0x09), c.boards ? 1u : 0u);
        if (c.setupTags.empty()) {
            EXPECT_EQ(m.count(0x08), 0u);
        } else {
            ASSERT_EQ(m.count(0x08), 1u);
            Bytes tags;
            const Bytes &v = m[0x08];
            // Sub-items are tag, length, value. With v = {1, 9, …} the tag is 1 and the next
            // sub-item starts at 2 + 9 = 11. A trailing header of under two bytes is not read.
            for (size_t i = 0; i + 2 <= v.size(); i += 2 + v[i + 1])
                tags.push_back(v[i]);
            EXPECT_EQ(tags, c.setupTags);
        }
        line.close();
    }
}

// A name of nine characters goes out as exactly nine bytes, with no terminator.
TEST_F(SimStatus, SetupValuesOfAMotorController)
{
    SimDevice *d = add(0x11, SIM_BRAND_QRB | SIM_KIND_BASE);
    const uint8_t groups[9] = {0, 1, 2, 3, 4, 5, 6, 7, 24};
    memcpy(d->groups, groups, 9);
    d->autoreset = 1;
    d->address = 47;
    d->fpmutetime = 3;
    d->pickle = 1;
    strcpy(d->name, "LONGNAME9");
    start();
    auto sub = subItems(items(line.statusOf(0x11, 400))[0x08]);
    EXPECT_EQ(sub[1], Bytes(groups, groups + 9)) << "one group per channel entry";
    EXPECT_EQ(sub[2], Bytes{1});
    EXPECT_EQ(sub[3], (Bytes{8, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sub[4], Bytes{47});
    EXPECT_EQ(sub[5], Bytes{3});
    EXPECT_EQ(sub[6], Bytes{1});
    EXPECT_EQ(sub[10], Bytes(d->name, d->name + 9));
}

// With no channel limit, sub-item 8 is left out while 7 and 9 stay. bypassTime 0x1234 goes out low
// byte first as {0x34, 0x12}.
TEST_F(SimStatus, ConsoleWithoutChannelLimitLeavesItsSubItemOut)
{
    SimDevice *d = add(0x12, SIM_BRAND_QRB | SIM_KIND_TALD);
    d->hasChannelLimit = 0;
    d->bypassTime = 0x1234;
    d->taldStatus = 7;
    d->taldStatusWord = 0xBEEF;
    start();
    auto m = items(line.statusOf(0x12, 400));
    auto sub = subItems(m[0x08]);
    EXPECT_EQ(sub.count(8), 0u);
    EXPECT_EQ(sub[9], (Bytes{0x34, 0x12}));
    EXPECT_EQ(sub[7], (Bytes{80, 60}));
    // Sub-item 1 of the status item is the status byte followed by the status word low byte first:
    // 7, 0xEF, 0xBE.
    EXPECT_EQ(subItems(m[0x06])[1], (Bytes{7, 0xEF, 0xBE}));
}

// The battery value 0x90 is sent as a single raw byte, and its tag 0xAF must follow tag 0xA3.
TEST_F(SimStatus, HandHeldBatteryFollowsItsVersion)
{
    SimDevice *d = add(0x13, SIM_BRAND_DURNFEL | SIM_KIND_TALONE);
    d->batt = 0x90;
    start();
    Frame f = line.statusOf(0x13, 400);
    const Bytes order = tagOrder(f);
    auto hand = std::find(order.begin(), order.end(), 0xA3);
    auto batt = std::find(order.begin(), order.end(), 0xAF);
    ASSERT_NE(hand, order.end());
    ASSERT_NE(batt, order.end());
    EXPECT_LT(hand, batt) << "the battery item must come after the hand-held version";
    EXPECT_EQ(items(f)[0xAF], Bytes{0x90});
}

TEST_F(SimStatus, ExtensionBoardsAndPhaseControl)
{
    SimDevice *d = add(0x14, SIM_BRAND_QRB | SIM_KIND_BASE);
    d->boards = 2;
    d->extVer[1][2] = SimVersion{3, {2, 14, 'B'}};
    d->pcm = SimPcm{1, {1, 4}, 2, {231, 229, 230}, 0x03, 253, 207, 5, 127, 99, 6, 0};
    start();
    Frame f = line.statusOf(0x14, 400);
    bool sawBoard1Fp = false;
    // Walks items from payload byte 1 as tag, length, value. An 0xA6 item whose first value byte
    // is 1 belongs to board 1, and the version numbers follow.
    for (int i = 1; i + 2 <= f.dsize(); i += 2 + f.payload()[i + 1])
        if (f.payload()[i] == 0xA6 && f.payload()[i + 2] == 1) {
            sawBoard1Fp = true;
            EXPECT_EQ(Bytes(f.payload() + i + 2, f.payload() + i + 6), (Bytes{1, 2, 14, 'B'}));
        }
    EXPECT_TRUE(sawBoard1Fp);
    auto m = items(f);
    EXPECT_EQ(m[0x09], Bytes{2});
    // Value byte k-1 is byte k of the phase-control block.
    const Bytes &v = m[0x05];
    ASSERT_GE(v.size(), 33u);
    // block is 1-based: block(k) reads v[k-1].
    auto block = [&](int k) { return v[static_cast<size_t>(k - 1)]; };
    // Words are little-endian: 253 is block(23) = 253 and block(24) = 0.
    auto word = [&](int k) { return block(k) | block(k + 1) << 8; };
    EXPECT_NE(block(1), 0);
    EXPECT_EQ(block(2), 1);
    EXPECT_EQ(block(3), 4);
    EXPECT_EQ(block(5), 2);
    EXPECT_EQ(word(6), 231);
    EXPECT_EQ(word(8), 229);
    EXPECT_EQ(word(10), 230);
    EXPECT_EQ(block(12), 3);
    EXPECT_EQ(word(23), 253);
    EXPECT_EQ(word(25), 207);
    EXPECT_EQ(block(27), 5);
    EXPECT_EQ(word(28), 127);
    EXPECT_EQ(word(30), 99);
    EXPECT_EQ(block(32), 6);
    EXPECT_LE(v.size(), 39u) << "longer phase-control items are ignored by the tool";
}

// With channItem 0x0F the channel item 0x0C is replaced. Three extra bytes come before the states,
// so the length is 3 + channCount.
TEST_F(SimStatus, ChannelItem0FCarriesThreeLeadingBytes)
{
    SimDevice *d = add(0x15, SIM_BRAND_VORNA | SIM_KIND_ZORFQ);
    d->channItem = 0x0F;
    d->chann[2] = SIM_DOWN;
    start();
    auto m = items(line.statusOf(0x15, 400));
    EXPECT_EQ(m.count(0x0C), 0u);
    ASSERT_EQ(m[0x0F].size(), 3u + d->channCount);
    EXPECT_EQ(Bytes(m[0x0F].begin() + 3, m[0x0F].end()), Bytes(d->chann, d->chann + d->channCount));
}

// Each linked UID takes four bytes, low byte first: 0x11223344 goes out as 44 33 22 11.
TEST_F(SimStatus, LockedLinksAreListed)
{
    SimDevice *d = add(0x16, SIM_BRAND_QRB | SIM_KIND_TALD);
    d->linkedCount = 2;
    d->linked[0] = 0x11223344;
    d->linked[1] = 0xA0B0C0D0;
    start();
    EXPECT_EQ(items(line.statusOf(0x16, 400))[0x0B],
              (Bytes{0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0}));
}

// Too many items for one packet: 65 channels, five boards with three versions each, 16 links and
// phase control. Every packet must still start with item 0x0D, and every tag must appear within
// 250 ms.
TEST_F(SimStatus, BigDeviceSplitsItsItemsOverPacketsThatEachFit)
{
    SimDevice *d = add(0x17, SIM_BRAND_QRB | SIM_KIND_BASE);
    d->channCount = 65;
    d->boards = 5;
    for (int b = 0; b < 5; b++)
        for (int v = 0; v < 3; v++)
            d->extVer[b][v] = SimVersion{3, {1, 2, 3}};
    d->linkedCount = 16;
    d->pcm.present = 1;
    start();
    std::map<uint8_t, int> seen;
    for (auto &f : line.collect(250))
        if (f.status() && f.src() == 0x17) {
            EXPECT_TRUE(f.checksumOk());
            EXPECT_EQ(tagOrder(f)[0], 0x0D);
            for (auto &kv : items(f))
                seen[kv.first]++;
        }
    for (uint8_t tag : {0x0D, 0x0A, 0x0E, 0x0C, 0xA0, 0x09, 0xA4, 0xA5, 0xA6, 0x08, 0x0B, 0x05})
        EXPECT_GT(seen[tag], 0) << std::hex << int(tag);
}

TEST_F(SimStatus, PeriodIsKeptAndDevicesShareTheLineWithoutOverlap)
{
    // Twelve devices, alternating base and console by odd and even i.
    for (uint32_t i = 1; i <= 12; i++)
        add(0x100 + i, static_cast<uint8_t>(SIM_BRAND_QRB | (i % 2 ? SIM_KIND_BASE : SIM_KIND_TALD)));
    start();
    // `junk` starts at 99 so the check at 609 shows frames() set it.
    size_t junk = 99;
    Bytes stream = line.run(10000);
    auto all = frames(stream, &junk);
    EXPECT_EQ(junk, 0u) << "frames interleaved or damaged on the line";
    std::map<uint32_t, int> perDevice;
    size_t covered = 0;
    for (auto &f : all) {
        EXPECT_TRUE(f.checksumOk());
        perDevice[f.src()]++;
        covered += f.bytes.size();
    }
    // The summed frame lengths equal the stream length, so no byte on the line lies outside a
    // frame.
    EXPECT_EQ(covered, stream.size());
    ASSERT_EQ(perDevice.size(), 12u);
    for (auto &kv : perDevice) {
        // 10000 ms at a 200 ms period gives 50 packets; ±5 allows for jitter.
        EXPECT_GE(kv.second, 45) << std::hex << kv.first; // 10 s at 200 ms, jittered
        EXPECT_LE(kv.second, 55) << std::hex << kv.first;
    }
}

TEST_F(SimStatus, BytesArriveAtTheWiresPace)
{
    add(0x18, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    // Step 44 us at a time: once a frame has begun, exactly one byte arrives per step.
    int before = 0, during = 0;
    Bytes got;
    // Stops after 19 bytes or 20000 steps. `got` holds the first 19 bytes heard, and its first
    // four are compared with a fixed sequence.
    for (int i = 0; i < 20000 && got.size() < 19; i++) {
        sim_step(44000);
        Bytes b = line.read();
        if (got.empty() && b.empty())
            before++;
        else
            during++;
        EXPECT_LE(b.size(), 1u);
        got.insert(got.end(), b.begin(), b.end());
    }
    ASSERT_EQ(got.size(), 19u);
    // 19 steps for 19 bytes means no step after the first byte came back empty.
    EXPECT_EQ(during, 19);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0x91, 0x29, 0xA9, 0xFD}));
}

TEST_F(SimStatus, LifeChangesChannelsAndEstopComesAndGoes)
{
    SimDevice *d = add(0x19, SIM_BRAND_QRB | SIM_KIND_BASE);
    // Over 8000 ms, lifeMs 300 must yield more than five distinct channel states. The low bit of
    // item 0x0E's first byte must be seen both set and clear.
    d->lifeMs = 300;
    d->estopMs = 1000;
    start();
    std::set<Bytes> channelStates;
    std::set<int> estop;
    for (auto &f : line.collect(8000))
        if (f.status()) {
            auto m = items(f);
            channelStates.insert(m[0x0C]);
            estop.insert(m[0x0E][0] & 1);
        }
    EXPECT_GT(channelStates.size(), 5u);
    EXPECT_EQ(estop, (std::set<int>{0, 1}));
}

} // namespace
