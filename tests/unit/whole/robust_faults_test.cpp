// Fault scenarios on the simulated network: the cable pulled at random moments during
// commands and during a firmware update, more devices than the table holds, and a storm
// of link packets from other devices while a setup command waits for its own.
#include "tests/support/temp_folder.h"
#include "tests/support/robust_fixture.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#include "commands/app_identify.h"
#include "commands/app_learn.h"
#include "commands/app_setup.h"
#include "commands/app_testRele.h"
#include "commands/setup_records.h"
#include "platform/cable_backend.h"

namespace {

using namespace robust;

constexpr uint32_t BASE = 0x1A000001, TALD = 0x1A000010, ZEM = 0x1A000030;

McSetup setupOf(const Device *r)
{
    McSetup s{};
    memcpy(s.groups, r->groups, sizeof s.groups);
    s.autoreset = r->autoreset;
    s.address = r->address;
    memcpy(s.name, r->name, sizeof s.name);
    s.name[DEV_NAME_LEN - 1] = 0;
    s.pickle = r->pickle;
    s.fpmutetime = r->fpmutetime;
    return s;
}

TaldSetup taldSetupOf(const Device *r)
{
    TaldSetup t{};
    t.backlight = r->backlight;
    t.backlightOff = r->backlightOff;
    t.bypassTime = r->bypassTime;
    t.channelLimit = r->channelLimit;
    memcpy(t.name, r->name, sizeof t.name);
    t.name[DEV_NAME_LEN - 1] = 0;
    return t;
}

// A command against the network: runs it (given a varying value) and tells whether the
// device really did what a result of 1 claims.
struct Command {
    const char *name;
    std::function<int(int value)> run;
    std::function<bool(int value)> done;
};

std::vector<Command> commands()
{
    return {
        {"identify",
         [](int) { return app_identify(BASE); },
         [](int) { return sim_device(BASE)->identified > 0; }},
        {"test relay",
         [](int) { return app_testRele(BASE); },
         [](int) { return sim_device(BASE)->relayTests > 0; }},
        {"learn",
         [](int) {
             // The count of the device's own answer, or nothing: any other count is wrong.
             const int n = app_learn(BASE);
             return n == sim_device(BASE)->channCount - 1 ? 1 : n == 0 ? 0 : 1000 + n;
         },
         [](int) { return sim_device(BASE)->answersSent > 0; }},
        {"setup",
         [](int v) {
             McSetup s = setupOf(getDevUID(BASE));
             s.address = static_cast<uint8_t>(v % 48);
             return app_setup(BASE, &s);
         },
         [](int v) { return sim_device(BASE)->address == v % 48; }},
        {"console setup",
         [](int v) {
             TaldSetup t = taldSetupOf(getDevUID(TALD));
             t.backlight = static_cast<uint8_t>(1 + v % 100);
             return app_setupTALD(TALD, &t);
         },
         [](int v) { return sim_device(TALD)->backlight == 1 + v % 100; }},
        {"locked link",
         [](int v) {
             const uint32_t list[] = {BASE, static_cast<uint32_t>(0x2B000000 + v), ZEM, 0};
             return app_setup_link(TALD, 1, list);
         },
         [](int v) {
             const SimDevice *t = sim_device(TALD);
             return t->linkedCount == 3 && t->linked[1] == static_cast<uint32_t>(0x2B000000 + v);
         }},
        {"multigroup",
         [](int v) {
             uint8_t enables[DEV_MULTI_MAX] = {0};
             for (int i = 0; i < DEV_MULTI_MAX; i++)
                 enables[i] = static_cast<uint8_t>((i + v) % 3 == 0);
             return app_setup_zemGroup(ZEM, enables, sizeof enables);
         },
         [](int v) {
             for (int i = 0; i < sim_device(ZEM)->channCount - 1; i++)
                 if (sim_device(ZEM)->multi[i] != ((i + v) % 3 == 0))
                     return false;
             return true;
         }},
    };
}

class Faults : public ToolOnSim {
protected:
    // A motor controller, a console and a group controller, all listed.
    void threeDevices()
    {
        add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
        add(TALD, SIM_BRAND_QRB | SIM_KIND_TALD);
        add(ZEM, SIM_BRAND_QRB | SIM_KIND_ZEM);
        startTool();
        QuietConsole quiet;
        run(1000 * MS);
    }
    // Reader passes until the cable, plugged back at `plugAtMs`, is open again (the reader
    // tries at most every 5000 passes).
    void untilReopened(int64_t plugAtMs)
    {
        QuietConsole quiet;
        for (int i = 0; i < 9000 && (simMs() <= plugAtMs || !ftdi_isOpen()); i++)
            passes(READER_NS);
    }
};

TEST_F(Faults, CommandsUnderRandomCablePullsFailCleanlyOrSucceedForReal)
{
    threeDevices();
    std::mt19937 rng(9);
    const std::vector<Command> all = commands();
    int failed = 0, succeeded = 0;
    for (int trial = 0; trial < 28; trial++) {
        const Command &c = all[trial % all.size()];
        SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << c.name);
        // Every call asks for a value the device does not hold yet.
        const int value = 2 * trial + 1;
        // Pulled somewhere in the first 300 ms of the command, back 50 ms to 3 s later.
        const int64_t pullAt = simMs() + static_cast<int64_t>(rng() % 300);
        const int64_t plugAt = pullAt + 50 + static_cast<int64_t>(rng() % 2950);
        sim_pullCable(pullAt, plugAt);
        int result;
        {
            QuietConsole quiet;
            sim_device(BASE)->identified = sim_device(BASE)->relayTests = 0;
            sim_device(BASE)->answersSent = 0;
            result = c.run(value);
        }
        ASSERT_TRUE(result == 0 || result == 1) << result;
        if (result == 1) {
            EXPECT_TRUE(c.done(value));
            succeeded++;
        } else {
            failed++;
        }
        EXPECT_EQ(fuzzsupport::tableFault(), nullptr);
        EXPECT_GE(packet_parserReceived(), 0);

        // Plugged back: the tool reopens the cable and the same command goes through.
        untilReopened(plugAt);
        ASSERT_TRUE(ftdi_isOpen());
        {
            QuietConsole quiet;
            run(600 * MS);
            result = c.run(value + 1);
        }
        EXPECT_EQ(result, 1) << "after the cable came back";
        EXPECT_TRUE(c.done(value + 1));
    }
    // The pulls really hit commands both ways.
    EXPECT_GT(failed, 0);
    EXPECT_GT(succeeded, 0);
}

class PulledUpdate : public Faults, public testing::WithParamInterface<unsigned> {
protected:
    void TearDown() override
    {
        fw_loadReset();
        Faults::TearDown();
    }
    TempFolder tmp{"robust"};
};

TEST_P(PulledUpdate, ResumesAfterEveryPullAndTheImageArrivesByteExact)
{
    const uint32_t size = 8192 + 37;
    std::vector<uint8_t> image(size);
    std::mt19937 rng(GetParam());
    for (uint8_t &b : image)
        b = static_cast<uint8_t>(rng());
    SimDevice *b = add(BASE, SIM_BRAND_QRB | SIM_KIND_BASE);
    b->fwSize = size;
    add(TALD, SIM_BRAND_QRB | SIM_KIND_TALD);
    startTool();
    {
        QuietConsole quiet;
        run(1000 * MS);
    }
    const std::string path = tmp.file("update.fwb");
    {
        std::ofstream out(path, std::ios::binary);
        out << "Firmware\nTarget:BASE\nDATA:\n";
        out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(size));
    }
    selected_dev = BASE;
    int pulls = 0, closes = 0;
    {
        QuietConsole quiet;
        ASSERT_EQ(fw_load(path.c_str()), 1);
        // Four pulls at random moments of the update (the first one may hit the reboot
        // phase), each plugged back 0.2 to 3 s later.
        int64_t nextPull = simMs() + static_cast<int64_t>(rng() % 400);
        for (int i = 0; i < 200000 && thrTrans; i++) {
            if (pulls < 4 && ftdi_isOpen() && !sim_cablePulled() && simMs() >= nextPull) {
                sim_pullCable(simMs(), simMs() + 200 + static_cast<int64_t>(rng() % 2800));
                pulls++;
                nextPull = simMs() + 3000 + static_cast<int64_t>(rng() % 1500);
            }
            const bool open = ftdi_isOpen();
            passes(READER_NS);
            closes += open && !ftdi_isOpen();
        }
    }
    EXPECT_EQ(pulls, 4);
    // The tool saw every pull: it closed the cable and opened it again.
    EXPECT_EQ(closes, 4);
    EXPECT_TRUE(ftdi_isOpen());
    EXPECT_EQ(thrTrans, 0);
    EXPECT_EQ(msgType, 1);
    EXPECT_STREQ(message, "\nUpdate done.\n\n");
    uint32_t length = 0;
    const uint8_t *got = sim_deviceImage(BASE, &length);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(length, size);
    EXPECT_EQ(memcmp(got, image.data(), size), 0);
    EXPECT_EQ(sim_device(BASE)->updates, 1u);
    EXPECT_EQ(fuzzsupport::tableFault(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PulledUpdate, testing::Values(1u, 2u, 3u));

TEST_F(Faults, MoreDevicesThanTheTableFullListedTheRestNamedOnceWithoutHarm)
{
    std::vector<uint32_t> uids;
    // The small kinds, at a period the wire carries for this many: about 56 % of it.
    const uint8_t kinds[] = {SIM_KIND_TALONE, SIM_KIND_QMVERDA, SIM_KIND_ZORFQ};
    sim_network()->periodMs = 1000;
    const int devices = DEV_MAX + 10;
    for (int i = 0; i < devices; i++) {
        const uint32_t uid = 0x1B000000u + static_cast<uint32_t>((i * 104729) % 3001) + 1;
        SimDevice *d = add(uid, static_cast<uint8_t>(SIM_BRAND_VORNA | kinds[i % 3]));
        d->mode = static_cast<uint8_t>(i);
        d->error = static_cast<uint16_t>(i & 0x0F);
        uids.push_back(uid);
    }
    startTool();
    std::string fault;
    auto check = [&] {
        if (fault.empty() && fuzzsupport::tableFault())
            fault = fuzzsupport::tableFault();
    };
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "from start-up" : "after the table was emptied");
        testing::internal::CaptureStdout();
        run(20000 * MS, check);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(fault, "");
        ASSERT_EQ(listed(), DEV_MAX);
        std::vector<uint32_t> ignored;
        for (uint32_t uid : uids) {
            const Device *r = getDevUID(uid);
            if (!r) {
                ignored.push_back(uid);
                continue;
            }
            // Each listed record holds its own device's values, whatever the others sent.
            const SimDevice *s = sim_device(uid);
            EXPECT_EQ(r->devID, s->devID);
            EXPECT_EQ(r->mode, s->mode);
            EXPECT_EQ(r->error, s->error);
            EXPECT_EQ(r->channCount, s->channCount);
            EXPECT_EQ(memcmp(r->chann, s->chann, s->channCount), 0);
            EXPECT_LT(r->lostCount, 30u) << std::hex << uid;
        }
        ASSERT_EQ(ignored.size(), 10u);
        // Each device left out is named once, however many packets it sent.
        ASSERT_EQ(dev_refusedCount(), 10);
        for (uint32_t uid : ignored) {
            char line[DEV_FULL_TEXT_SIZE];
            dev_fullText(uid, line, sizeof line);
            size_t at = console.find(line);
            EXPECT_NE(at, std::string::npos) << line;
            EXPECT_EQ(console.find(line, at + 1), std::string::npos) << line;
            EXPECT_EQ(dev_isLost(uid), 1);
        }
        EXPECT_EQ(listed(), DEV_MAX);
        {
            // The discovery action empties the table; it fills again.
            QuietConsole quiet;
            dev_removeAll();
        }
    }
}

// Link packets from other devices, injected into the receiver between two frames of the
// line whenever the tool asks the cable for its queue.
struct Storm {
    CableBackend backend{};
    const CableBackend *sim = nullptr;
    std::mt19937 rng{5};
    uint32_t target = 0;
    int perCall = 3;
    long frames = 0;
};
Storm storm;

std::vector<uint8_t> stormFrame()
{
    std::mt19937 &r = storm.rng;
    uint32_t src;
    do {
        src = r() % 4 == 0 ? 0x1A000000u + r() % 64 : static_cast<uint32_t>(r());
    } while (src == storm.target);
    static const uint8_t answerCodes[] = {0x11, 0x21, 0x31, 0x41, 0x45, 0x51, 0x52,
                                          0x61, 0x71, 0x72, 0x7F, 0x81};
    uint8_t payload[PACKET_MAX_DSIZE];
    int n = 0;
    const unsigned pick = r() % 10;
    payload[n++] = pick < 6 ? uint8_t{PACKET_CLASS_COMMAND}
                   : pick < 9 ? uint8_t{PACKET_CLASS_STATUS} : static_cast<uint8_t>(r());
    if (payload[0] == PACKET_CLASS_STATUS) {
        // A few random items, the device type among them.
        for (int items = static_cast<int>(r() % 4); items >= 0; items--) {
            const uint8_t tags[] = {0x0D, 0x0A, 0x0E, 0x0C, 0x08, 0x0B, 0xA0, 0xAF};
            const uint8_t len = static_cast<uint8_t>(r() % 12);
            payload[n++] = tags[r() % sizeof tags];
            payload[n++] = len;
            for (int k = 0; k < len; k++)
                payload[n++] = static_cast<uint8_t>(r());
        }
    } else {
        payload[n++] = r() % 4 ? answerCodes[r() % sizeof answerCodes] : static_cast<uint8_t>(r());
        // The answer forms the parsers accept, and others.
        const int data = static_cast<int>(r() % 3);
        payload[n++] = static_cast<uint8_t>(data);
        for (int k = 0; k < data; k++)
            payload[n++] = static_cast<uint8_t>(r() % 3);
    }
    std::vector<uint8_t> f(PACKET_MAX_SIZE);
    f.resize(static_cast<size_t>(fuzzsupport::linkFrame(f.data(), src, PACKET_TOOL_UID, payload, n)));
    return f;
}

FT_STATUS stormStatus(FT_HANDLE h, FT_DWORD *rx, FT_DWORD *tx, FT_DWORD *events)
{
    // Only between two frames: the receiver holds nothing of the line's current frame.
    if (packet_parserReceived() == 0) {
        for (int i = 0; i < storm.perCall; i++) {
            const std::vector<uint8_t> f = stormFrame();
            packet_receive(f.data(), static_cast<int>(f.size()));
            storm.frames++;
        }
    }
    return storm.sim->status(h, rx, tx, events);
}

struct StormCase {
    const char *command;
    bool targetHears;  // false: the target never hears the request
    int expected;
};

class SetupInStorm : public Faults, public testing::WithParamInterface<StormCase> {
protected:
    void SetUp() override
    {
        Faults::SetUp();
        storm = Storm{};
        storm.sim = sim_cable();
        storm.backend = *storm.sim;
        storm.backend.status = stormStatus;
    }
};

TEST_P(SetupInStorm, OutcomeIsDecidedByTheCommandsOwnDevice)
{
    const StormCase &p = GetParam();
    threeDevices();
    const std::vector<Command> all = commands();
    const Command *c = nullptr;
    for (const Command &k : all)
        if (strcmp(k.name, p.command) == 0)
            c = &k;
    ASSERT_NE(c, nullptr);
    const bool onBase = strcmp(p.command, "setup") == 0 || strcmp(p.command, "learn") == 0;
    storm.target = onBase ? BASE : strcmp(p.command, "multigroup") == 0 ? ZEM : TALD;
    if (!p.targetHears)
        sim_device(storm.target)->answerFrom = 1000000;
    platform_cableUse(&storm.backend);
    int result;
    {
        QuietConsole quiet;
        result = c->run(7);
    }
    platform_cableUse(sim_cable());
    EXPECT_GT(storm.frames, 100);
    EXPECT_EQ(result, p.expected);
    EXPECT_EQ(c->done(7), p.expected == 1);
    EXPECT_EQ(fuzzsupport::tableFault(), nullptr);
    // The command's device kept its record whatever the others sent.
    const Device *r = getDevUID(storm.target);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->devID, sim_device(storm.target)->devID);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SetupInStorm,
    testing::Values(StormCase{"learn", true, 1}, StormCase{"learn", false, 0},
                    StormCase{"setup", true, 1}, StormCase{"setup", false, 0},
                    StormCase{"console setup", true, 1}, StormCase{"console setup", false, 0},
                    StormCase{"locked link", true, 1}, StormCase{"locked link", false, 0},
                    StormCase{"multigroup", true, 1}, StormCase{"multigroup", false, 0}),
    [](const testing::TestParamInfo<StormCase> &i) {
        std::string n = std::string(i.param.command) + (i.param.targetHears ? "_heard" : "_unheard");
        for (char &ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

} // namespace
