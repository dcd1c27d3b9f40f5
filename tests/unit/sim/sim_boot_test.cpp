// The bootloader exchange with a simulated device: reboot request, numbered data frames,
// "OK", "END", the image kept byte for byte, the new firmware afterwards.
#include "tests/support/sim_tool.h"

namespace {

using namespace simtest;

// The one device every test here addresses with linkReboot and data().
constexpr uint32_t UID = 0x1A000001;

// The fixture adds a base device whose bootloader target is HOIST-M128 and whose next version is
// 4.4. Tests adjust device fields before calling start().
class SimBoot : public SimTest {
protected:
    SimDevice *dev = nullptr;
    void SetUp() override
    {
        SimTest::SetUp();
        dev = add(UID, SIM_BRAND_QRB | SIM_KIND_BASE);
        strcpy(dev->target, "HOIST-M128");
        dev->newVer = SimVersion{2, {4, 4, 0}};
    }
    // Boot frames (not link packets) that arrive within `ms`.
    std::vector<Frame> bootAnswers(int ms)
    {
        // Only frames that are not link packets count as bootloader answers, and each one must
        // carry a good CRC.
        std::vector<Frame> out;
        for (auto &f : line.collect(ms))
            if (!f.link()) {
                EXPECT_TRUE(f.crcOk());
                out.push_back(f);
            }
        return out;
    }
    Bytes linkReboot(const std::string &target)
    {
        // A link request payload: class 3, command 0xF0, the target's length, then the target text
        // without a terminator.
        Bytes p = {3, 0xF0, static_cast<uint8_t>(target.size())};
        p.insert(p.end(), target.begin(), target.end());
        return request(UID, p);
    }
    // Sends data frame `n` of `image` and returns the single answer.
    Frame data(const Bytes &image, uint16_t n)
    {
        // The chunk is zero-filled, so a partial last frame or a frame past the image's end is
        // padded. For a 100-byte image, frame 1 copies bytes 64 to 99 and 28 zeros.
        uint8_t chunk[64] = {0};
        const size_t off = static_cast<size_t>(n) * 64;
        if (off < image.size())
            memcpy(chunk, image.data() + off, std::min<size_t>(64, image.size() - off));
        line.send(bootFrame(0xFE, n, chunk, 64));
        auto a = bootAnswers(10);
        EXPECT_EQ(a.size(), 1u) << "frame " << n;
        // When no answer arrives, a 76-byte zero frame is returned, so callers that read bytes 8
        // to 13 stay in range.
        return a.empty() ? Frame{Bytes(76, 0)} : a[0];
    }
};

TEST_F(SimBoot, SixtyFourKibImageGoesThroughByteExact)
{
    start();
    Bytes image(64 * 1024);
    // A fixed-seed linear congruential sequence makes the image the same on every run. Each byte
    // is the top 8 bits of one step.
    uint64_t x = 12345;
    for (auto &b : image) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        b = static_cast<uint8_t>(x >> 56);
    }
    dev->fwSize = static_cast<uint32_t>(image.size());
    line.send(linkReboot("HOIST-M128"));
    auto boot = bootAnswers(10);
    ASSERT_EQ(boot.size(), 1u);
    EXPECT_EQ(boot[0].text(), "Boot");
    // Byte 3 is 0x03 when the reboot came as a link request; the broadcast boot frame test expects
    // 0xFF there.
    EXPECT_EQ(boot[0].bytes[3], 0x03);
    EXPECT_TRUE(dev->inBootloader);

    // 65536 / 64 = 1024 data frames, numbered 0 to 1023.
    const uint16_t frameCount = static_cast<uint16_t>(image.size() / 64);
    for (uint16_t n = 0; n < frameCount; n++) {
        Frame ok = data(image, n);
        // An OK answer carries its text at offset 10 and the frame number little-endian at both
        // offsets 8 and 12.
        ASSERT_EQ(std::string(reinterpret_cast<const char *>(&ok.bytes[10]), 2), "OK");
        ASSERT_EQ(le16(&ok.bytes[12]), n);
        ASSERT_EQ(le16(&ok.bytes[8]), n);
    }
    EXPECT_EQ(dev->verM128.n[1], 3) << "the old firmware runs until the image is complete";
    // With fwSize 65536, frames 0 to 1023 fill the image, so the next number, 1024, is answered
    // END instead of OK.
    Frame end = data(image, frameCount);
    EXPECT_EQ(end.text(), "END");
    uint32_t length = 0;
    // The stored image must match byte for byte and have exactly fwSize bytes.
    const uint8_t *got = sim_deviceImage(UID, &length);
    ASSERT_EQ(length, image.size());
    EXPECT_EQ(memcmp(got, image.data(), image.size()), 0);
    EXPECT_FALSE(dev->inBootloader);
    EXPECT_EQ(dev->updates, 1u);
    // Back to its status packets, with the new version.
    Frame st = line.statusOf(UID, 500);
    ASSERT_TRUE(st.status());
    EXPECT_EQ(items(st)[0xA0], (Bytes{4, 4}));
}

TEST_F(SimBoot, NoStatusWhileInTheBootloader)
{
    start();
    line.send(linkReboot("HOIST-M128"));
    // For 2000 ms after the reboot request no status frame appears on the line.
    for (auto &f : line.collect(2000))
        EXPECT_FALSE(f.status());
    // A repeated reboot request is answered "Boot" again; link requests are not.
    line.send(linkReboot("HOIST-M128"));
    auto again = bootAnswers(10);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].text(), "Boot");
    // An identify request gets no answer at all while the device is in the bootloader.
    line.send(request(UID, {3, 0x20, 0}));
    EXPECT_TRUE(line.collect(20).empty());
}

TEST_F(SimBoot, BroadcastRebootFrameWithMatchingTarget)
{
    // A second device whose target is never set; the broadcast must leave it running.
    SimDevice *other = add(0x1A000002, SIM_BRAND_QRB | SIM_KIND_TALD);
    start();
    // sizeof text - 1 sends the trailing CR but not the terminating zero.
    const char text[] = "HOIST-M128\r"; // as a firmware file header may carry it
    line.send(bootFrame(0xFF, 0, reinterpret_cast<const uint8_t *>(text), sizeof text - 1));
    auto a = bootAnswers(10);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].text(), "Boot");
    EXPECT_EQ(a[0].bytes[3], 0xFF);
    EXPECT_TRUE(dev->inBootloader);
    EXPECT_FALSE(other->inBootloader);
}

TEST_F(SimBoot, WrongTargetIsIgnored)
{
    start();
    line.send(linkReboot("TALD-M128"));
    EXPECT_TRUE(bootAnswers(20).empty());
    EXPECT_FALSE(dev->inBootloader);
}

TEST_F(SimBoot, ShortImageEndsAfterItsLastFrame)
{
    // fwSize 100 needs frame 0 (bytes 0 to 63) and frame 1 (bytes 64 to 99 plus padding), so frame
    // 2 gets END. Only the 100 image bytes are stored.
    dev->fwSize = 100;
    start();
    line.send(linkReboot("HOIST-M128"));
    bootAnswers(10);
    Bytes image(100);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&data(image, 0).bytes[10]), 2), "OK");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&data(image, 1).bytes[10]), 2), "OK");
    EXPECT_EQ(data(image, 2).text(), "END");
    uint32_t length = 0;
    const uint8_t *got = sim_deviceImage(UID, &length);
    ASSERT_EQ(length, 100u);
    EXPECT_EQ(memcmp(got, image.data(), 100), 0);
}

TEST_F(SimBoot, ProgrammingErrorAtTheConfiguredFrame)
{
    // Frame 2 is answered PGMERR, here twice in a row, and the device stays in its bootloader.
    dev->pgmerrFrame = 2;
    start();
    line.send(linkReboot("HOIST-M128"));
    bootAnswers(10);
    Bytes image(512, 0x5A);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&data(image, 1).bytes[10]), 2), "OK");
    EXPECT_EQ(data(image, 2).text(), "PGMERR");
    EXPECT_EQ(data(image, 2).text(), "PGMERR");
    EXPECT_TRUE(dev->inBootloader);
}

// A firmware file's "Target: BASE" line with a CR LF end carries " BASE\r". The strict
// bootloader takes that text only as it is; the tolerant one takes it however trimmed.
TEST_F(SimBoot, StrictTargetTakesOnlyTheUnchangedText)
{
    struct Case {
        const char *sent;
        bool strict, tolerant;
    };
    // The device target is " BASE\r" in every case. Each case says whether the strict and the
    // tolerant bootloader take the text sent.
    const Case cases[] = {
        {" BASE\r", true, true},
        {"BASE", false, true},
        {" BASE", false, true},
        {"BASE\r", false, true},
        {" BASE\r\n", false, true},
        {"  BASE\r", false, true},
        {" BASE \r", false, true},
        {" BA SE\r", false, false},
        {" base\r", false, false},
    };
    for (const Case &c : cases) {
        for (int exact = 0; exact <= 1; exact++) {
            for (int broadcast = 0; broadcast <= 1; broadcast++) {
                SCOPED_TRACE(testing::Message() << "\"" << c.sent << "\" exact " << exact << " broadcast " << broadcast);
                // Each combination starts from a fresh simulation, because a taken reboot leaves
                // the device in its bootloader.
                line.close();
                sim_reset();
                dev = add(UID, SIM_BRAND_QRB | SIM_KIND_BASE);
                strcpy(dev->target, " BASE\r");
                dev->targetExact = static_cast<uint8_t>(exact);
                start();
                const std::string text = c.sent;
                if (broadcast)
                    line.send(bootFrame(0xFF, 0, reinterpret_cast<const uint8_t *>(text.data()), static_cast<int>(text.size())));
                else
                    line.send(linkReboot(text));
                // targetExact selects the strict rule; otherwise the tolerant one applies.
                const bool taken = exact ? c.strict : c.tolerant;
                auto a = bootAnswers(10);
                ASSERT_EQ(a.size(), taken ? 1u : 0u);
                if (taken) {
                    EXPECT_EQ(a[0].text(), "Boot");
                }
                EXPECT_EQ(dev->inBootloader, taken ? 1 : 0);
            }
        }
    }
}

TEST_F(SimBoot, RebootAnsweredWithTheScenarioText)
{
    // bootAnswer replaces the usual "Boot" text, while byte 3 still shows the link-request form.
    strcpy(dev->bootAnswer, "Hello");
    start();
    line.send(linkReboot("HOIST-M128"));
    auto a = bootAnswers(10);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].text(), "Hello");
    EXPECT_EQ(a[0].bytes[3], 0x03);
    EXPECT_TRUE(dev->inBootloader);
    // A wrong target still gets nothing.
    line.send(linkReboot("TALD"));
    EXPECT_TRUE(bootAnswers(10).empty());
}

TEST_F(SimBoot, FaultyDataPhases)
{
    struct Case {
        const char *what;
        const char *dataAnswer;
        uint8_t silent;
    };
    // A silent device sends nothing to data frames. With dataAnswer set, it answers that text
    // instead of OK but still echoes the frame number at offset 8.
    const Case cases[] = {
        {"silent after Boot", "", 1},
        {"nonsense to every frame", "WHAT?", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        line.close();
        sim_reset();
        dev = add(UID, SIM_BRAND_QRB | SIM_KIND_BASE);
        dev->fwSize = 128;
        strcpy(dev->dataAnswer, c.dataAnswer);
        dev->dataSilent = c.silent;
        start();
        line.send(linkReboot("BASE"));
        auto boot = bootAnswers(10);
        ASSERT_EQ(boot.size(), 1u);
        EXPECT_EQ(boot[0].text(), "Boot");
        for (uint16_t n = 0; n < 3; n++) {
            uint8_t chunk[64] = {0x33};
            line.send(bootFrame(0xFE, n, chunk, 64));
            auto a = bootAnswers(10);
            if (c.silent) {
                EXPECT_TRUE(a.empty());
            } else {
                ASSERT_EQ(a.size(), 1u);
                EXPECT_EQ(a[0].text(), c.dataAnswer);
                EXPECT_EQ(le16(&a[0].bytes[8]), n);
            }
        }
        // length starts at 99 so the test proves sim_deviceImage sets it to 0 when no frame was
        // taken.
        uint32_t length = 99;
        sim_deviceImage(UID, &length);
        EXPECT_EQ(length, 0u) << "no frame is taken";
        EXPECT_TRUE(dev->inBootloader);
        EXPECT_EQ(dev->updates, 0u);
    }
}

TEST_F(SimBoot, DataFramesOutsideTheBootloaderAreIgnored)
{
    start();
    // A data frame sent before any reboot request finds no device in its bootloader and gets no
    // answer.
    uint8_t chunk[64] = {1};
    line.send(bootFrame(0xFE, 0, chunk, 64));
    EXPECT_TRUE(bootAnswers(20).empty());
}

} // namespace
