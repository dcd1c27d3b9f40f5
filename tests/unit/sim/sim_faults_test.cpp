// Faults of the simulated network: reproducible randomness, lost and damaged frames,
// devices that answer late or never, a pulled cable, line noise.
#include "tests/support/sim_tool.h"

namespace {

using namespace simtest;

class SimFaults : public SimTest {
protected:
    // Resets the simulation and builds a six-device network from one seed with a small corruption
    // rate. i % 3 makes devices 3 and 6 ZEM and the rest BASE.
    void network(uint64_t seed)
    {
        sim_reset();
        sim_network()->seed = seed;
        sim_network()->corrupt = 0.001;
        for (uint32_t i = 1; i <= 6; i++) {
            SimDevice *d = add(0x200 + i, static_cast<uint8_t>(SIM_BRAND_QRB | (i % 3 ? SIM_KIND_BASE : SIM_KIND_ZEM)));
            d->lifeMs = 400;
            d->estopMs = 900;
        }
        start();
    }
    Bytes streamOf(uint64_t seed)
    {
        // A fixed virtual clock start, together with the seed, makes two runs produce the same
        // bytes.
        platform_useVirtualClock(1700000000);
        network(seed);
        Bytes b = line.run(5000);
        line.close();
        return b;
    }
};

TEST_F(SimFaults, SameSeedSameByteStream)
{
    // Seed 7 twice must give identical streams, and seed 8 a different one. The size check makes
    // sure the comparison covers real traffic.
    const Bytes a = streamOf(7), b = streamOf(7), c = streamOf(8);
    ASSERT_GT(a.size(), 10000u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(SimFaults, CorruptedBytesBreakChecksums)
{
    sim_network()->corrupt = 0.01;
    add(0x11, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    int good = 0, bad = 0;
    for (auto &f : line.collect(5000))
        (f.link() && f.checksumOk() ? good : bad)++;
    EXPECT_GT(good, 0);
    EXPECT_GT(bad, 0);
}

TEST_F(SimFaults, DroppedFramesNeverArrive)
{
    // Drop probability 1.0 loses every frame of 0x11. At 0.5 the count for 0x12 is only bounded
    // loosely, since it varies with the random draws.
    add(0x11, SIM_BRAND_QRB | SIM_KIND_BASE)->drop = 1.0;
    add(0x12, SIM_BRAND_QRB | SIM_KIND_BASE)->drop = 0.5;
    start();
    int lost = 0, half = 0;
    for (auto &f : line.collect(10000)) {
        lost += f.src() == 0x11;
        half += f.src() == 0x12;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_GT(half, 10);
    EXPECT_LT(half, 40);
}

TEST_F(SimFaults, AnswersOnlyFromTheThirdRequest)
{
    SimDevice *d = add(0x11, SIM_BRAND_QRB | SIM_KIND_BASE);
    // The first two requests go unanswered. identified ends at 2, so it counts only the answered
    // requests 3 and 4.
    d->answerFrom = 3;
    start();
    for (int i = 1; i <= 4; i++) {
        line.send(request(0x11, {3, 0x20, 0}));
        EXPECT_EQ(line.answersFrom(0x11, 30).size(), i >= 3 ? 1u : 0u) << "request " << i;
    }
    EXPECT_EQ(d->identified, 2u);
}

TEST_F(SimFaults, SilentDeviceStillTakesItsSettings)
{
    SimDevice *d = add(0x11, SIM_BRAND_QRB | SIM_KIND_BASE);
    // With answers off, the setup request gets no reply, yet the next status shows sub-item 4 set
    // to 7.
    d->answers = 0;
    start();
    line.send(request(0x11, {3, 0x70, 3, 0x04, 1, 7}));
    EXPECT_TRUE(line.answersFrom(0x11, 30).empty());
    EXPECT_EQ(subItems(items(line.statusOf(0x11, 500))[0x08])[4], Bytes{7});
}

TEST_F(SimFaults, PulledCableFailsUntilPluggedBack)
{
    add(0x11, SIM_BRAND_QRB | SIM_KIND_BASE);
    // wait_us(2000) below moves past the pull at 1000 ms, and the later 2.1 s wait passes the
    // point where the cable is plugged back.
    sim_pullCable(1000, 3000);
    start();
    EXPECT_FALSE(line.run(999).empty());
    wait_us(2000);
    // count starts at 9 so the check proves the list call sets it to 0.
    FT_DWORD count = 9, rx, tx, ev;
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(FT_GetStatus(line.h, &rx, &tx, &ev), FT_IO_ERROR);
    FT_DWORD w;
    const uint8_t b = 0;
    EXPECT_NE(FT_Write(line.h, &b, 1, &w), FT_OK);
    line.close();
    FT_HANDLE h;
    // Opening by serial number must fail while the cable is pulled.
    EXPECT_NE(FT_OpenEx("SIM00001", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    wait_us(2100000);
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(count, 1u);
    line.open();
    EXPECT_TRUE(line.statusOf(0x11, 500).status());
}

TEST_F(SimFaults, NoiseBurstPutsJunkOnTheLine)
{
    // A 60 s status period keeps status frames off the line, so almost every byte read comes from
    // the noise burst.
    sim_network()->periodMs = 60000;
    sim_noiseBurst(100, 20);
    start();
    size_t junk = 0;
    Bytes b = line.run(200);
    frames(b, &junk);
    // 20 ms of noise at 44 µs per byte (11 bits at 250000 baud) is 20000 / 44 = 454 bytes, less
    // one for a cut edge.
    EXPECT_GE(b.size(), 20000u / 44 - 1);
    EXPECT_GT(junk, 300u);
}

TEST_F(SimFaults, BreakByteArrivesInFrontOfEachFrame)
{
    // With breakByte set, a 0x00 precedes every frame. frames() counts each of them as junk, so
    // junk equals the number of frames.
    sim_network()->breakByte = 1;
    add(0x11, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    Bytes b = line.run(1000);
    ASSERT_GT(b.size(), 20u);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x91);
    size_t junk = 0;
    auto f = frames(b, &junk);
    EXPECT_EQ(junk, f.size());
}

TEST_F(SimFaults, SeveralCablesAreListedAndEachCanBeOpened)
{
    // Two cables are listed; index 1 carries serial SIM00002, and a line opened on it still hears
    // the device.
    sim_network()->cables = 2;
    add(0x11, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    FT_DWORD count = 0, flags, type, id, loc;
    char serial[FT_SERIAL_SIZE], desc[FT_DESCRIPTION_SIZE];
    FT_HANDLE unused;
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(FT_GetDeviceInfoDetail(1, &flags, &type, &id, &loc, serial, desc, &unused), FT_OK);
    EXPECT_STREQ(serial, "SIM00002");
    EXPECT_STREQ(desc, "Simulated network");
    Line second;
    second.open("SIM00002");
    EXPECT_TRUE(second.statusOf(0x11, 500).status());
    second.close();
}

TEST_F(SimFaults, BytesAreLostWhileTheCableIsAtAnotherSpeed)
{
    add(0x11, SIM_BRAND_QRB | SIM_KIND_BASE);
    start();
    // At 9600 baud every byte is lost; switching back to 250000 brings traffic again.
    FT_SetBaudRate(line.h, 9600);
    line.run(1000);
    EXPECT_TRUE(line.read().empty());
    FT_SetBaudRate(line.h, 250000);
    EXPECT_FALSE(line.run(500).empty());
}

} // namespace
