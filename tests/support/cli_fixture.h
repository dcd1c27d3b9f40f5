// torvane-cli run in-process against the simulated network in virtual time: the command
// line in, its exit status, stdout and stderr out, and a cable that counts what it is asked.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/state_reset.h"
#include "cable/ftdi.h"
#include "cli/cli.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "sim/sim.h"
#include "tests/support/temp_folder.h"

namespace clitest {

constexpr uint32_t BASE_A = 0x1A000001, BASE_B = 0x1A000002, BASE_C = 0x1A000003;
constexpr int64_t MS = 1000000;

// The sim cable with every open and write counted; a break is the switch to 9600 baud.
struct CountingCable {
    CableBackend backend{};
    const CableBackend *sim = nullptr;
    int opens = 0, writes = 0, breaks = 0;
};
inline CountingCable counting;

inline FT_STATUS countedOpen(const char *serial, FT_HANDLE *h)
{
    counting.opens++;
    return counting.sim->open(serial, h);
}
// Called after every write to the cable (tests that act while a command sends); may be null.
inline void (*writeHook)() = nullptr;
inline FT_STATUS countedWrite(FT_HANDLE h, const void *b, FT_DWORD n, FT_DWORD *w)
{
    counting.writes++;
    FT_STATUS status = counting.sim->write(h, b, n, w);
    if (writeHook)
        writeHook();
    return status;
}
inline FT_STATUS countedBaud(FT_HANDLE h, FT_DWORD baud)
{
    if (baud == 9600)
        counting.breaks++;
    return counting.sim->setBaudRate(h, baud);
}

// A firmware image whose bytes differ from frame to frame.
inline std::string pattern(size_t n)
{
    std::string b(n, 0);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<char>((i * 31) ^ (i >> 8));
    return b;
}

// Called after every pass of the run (CliIo::onPass).
inline void (*passHook)() = nullptr;
inline void onPass()
{
    if (passHook)
        passHook();
}

class CliTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform_useVirtualClock(1700000000);
        sim_reset();
        state_resetAll();
        counting = CountingCable{};
        counting.sim = sim_cable();
        counting.backend = *counting.sim;
        counting.backend.open = countedOpen;
        counting.backend.write = countedWrite;
        counting.backend.setBaudRate = countedBaud;
        platform_cableUse(&counting.backend);
        passHook = nullptr;
        writeHook = nullptr;
        // The core's console log: kept out of the test report.
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        if (ftdi_isOpen())
            closeDevice();
        std::string console = testing::internal::GetCapturedStdout();
        if (HasFailure())
            fprintf(stderr, "stdout:\n%s\nstderr:\n%s\nconsole (end):\n%s\n", out.c_str(), err.c_str(),
                    console.substr(console.size() > 3000 ? console.size() - 3000 : 0).c_str());
        passHook = nullptr;
        writeHook = nullptr;
        sim_reset();
        state_resetAll();
        platform_cableUse(nullptr);
        platform_useRealClock();
    }
    // A motor controller of QRB (it has the setup) with the defaults of its kind.
    SimDevice *add(uint32_t uid, uint8_t devID = SIM_BRAND_QRB | SIM_KIND_BASE)
    {
        SimDevice d;
        sim_defaultDevice(&d, uid, devID);
        return sim_deviceAt(sim_addDevice(&d));
    }
    // Runs torvane-cli with `args` on the cable in force, writing to `o` and `e`: its exit
    // status.
    static int runOn(FILE *o, FILE *e, std::vector<std::string> args)
    {
        args.insert(args.begin(), "torvane-cli");
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        CliIo io = {};
        io.out = o;
        io.err = e;
        io.cableEnv = nullptr;
        io.useInstalledCable = 1;
        io.console = nullptr;
        io.onPass = onPass;
        return cli_run(static_cast<int>(args.size()), argv.data(), &io);
    }
    // The same, stdout and stderr kept in `out` and `err`.
    int run(std::vector<std::string> args)
    {
        char *outText = nullptr, *errText = nullptr;
        size_t outSize = 0, errSize = 0;
        FILE *o = open_memstream(&outText, &outSize);
        FILE *e = open_memstream(&errText, &errSize);
        int status = runOn(o, e, std::move(args));
        fclose(o);
        fclose(e);
        out = outText ? outText : "";
        err = errText ? errText : "";
        free(outText);
        free(errText);
        return status;
    }
    std::string path(const std::string &name) const { return tmp.file(name); }
    void write(const std::string &name, const std::string &text) const { tmp.write(name, text); }
    static int lines(const std::string &text)
    {
        int n = 0;
        for (char c : text)
            n += c == '\n';
        return n;
    }

    TempFolder tmp{"cli"};
    std::string out, err;
};

} // namespace clitest
