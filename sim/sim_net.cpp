// The network: its devices, its clock and the shared line. Everything happens in
// simulated time, brought up to the platform counter's now on demand; events are taken
// in time order, so the same seed and the same calls give the same bytes.
#include <climits>
#include <cstring>

#include "platform/counter.h"
#include "sim/sim_device.h"
#include "sim/sim_line.h"

namespace {

// Nanosecond units; DEVICE_BREAK_NS is the gap that opens each device transmission before its
// first byte.
constexpr int64_t MS = 1000000;
constexpr int64_t US = 1000;
constexpr int64_t DEVICE_BREAK_NS = 120 * US; // a device's break and mark after break
constexpr int64_t NEVER = INT64_MAX;
// OUTBOX caps pending answers per device, LINE_SLOTS caps transmissions waiting on the line, and
// TOOL_FRAMES caps tool frames not yet heard; anything beyond a cap is lost.
enum { OUTBOX = 4, LINE_SLOTS = 128, TOOL_FRAMES = 4, NOISE_CHUNK = 256 };

struct Frame {
    int64_t at;
    int length;
    uint8_t bytes[SIMWIRE_FRAME_MAX + 1];
};

// A device with its own random stream and its next event times, where NEVER means none; out holds
// its pending answers in the order they were made.
struct Slot {
    SimDevice dev;
    uint64_t rng;
    int64_t nextStatus, nextLife, nextEstop;
    Frame out[OUTBOX];
    int outCount;
    SimBoot boot;
};

struct Transmission {
    int64_t first;   // the first byte is complete at first + one byte time
    int length, done;
    uint8_t bytes[SIMWIRE_FRAME_MAX + 1];
};

SimNetwork net;
Slot slots[SIM_MAX_DEVICES];
uint8_t images[SIM_MAX_DEVICES][SIM_IMAGE_MAX];
int slotCount = 0;
Transmission line[LINE_SLOTS];
int lineHead = 0, lineCount = 0;
// The time the last queued byte on the line is complete; new transmissions start after it.
int64_t lineFree = 0;
Frame toolFrames[TOOL_FRAMES];
int toolCount = 0;
uint64_t netRng = 0;
// origin is the instant of sim_start; the timed faults count their milliseconds from it.
int64_t origin = 0, now = 0;
bool started = false;
int64_t pullAt = NEVER, plugAt = NEVER, noiseAt = NEVER;
bool pulled = false;

// Each call advances the state by a fixed step and mixes it, so the same starting state always
// yields the same sequence.
uint64_t nextRandom(uint64_t *state)
{
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool chance(uint64_t *state, double p)
{
    if (p <= 0)
        return false;
    // The top 53 bits are scaled into [0, 1). A p of 0 or less returns before drawing, so
    // fault-free settings leave the stream untouched.
    return static_cast<double>(nextRandom(state) >> 11) * (1.0 / 9007199254740992.0) < p;
}

// Uniform in [lo, hi].
int64_t between(uint64_t *state, int64_t lo, int64_t hi)
{
    if (hi <= lo)
        return lo;
    return lo + static_cast<int64_t>(nextRandom(state) % static_cast<uint64_t>(hi - lo + 1));
}

void damage(uint64_t *state, double p, uint8_t *bytes, int length)
{
    if (p <= 0)
        return;
    for (int i = 0; i < length; i++)
        if (chance(state, p))
            bytes[i] ^= static_cast<uint8_t>(1 + nextRandom(state) % 255);
}

int64_t periodOf(const Slot &s)
{
    const int64_t ms = s.dev.periodMs ? s.dev.periodMs : net.periodMs;
    // A period of 0 from both device and network becomes 1 ms.
    return (ms > 0 ? ms : 1) * MS;
}

int64_t nextStatusAfter(Slot &s, int64_t from)
{
    const int64_t period = periodOf(s);
    int64_t jitter = static_cast<int64_t>(net.jitterMs) * MS;
    // Jitter is capped at half the period, so the next packet is never earlier than `from`. For
    // example, period 200 ms with jitter 40 ms gives 160 to 240 ms; jitter 150 ms would be cut to
    // 100 ms.
    if (jitter > period / 2)
        jitter = period / 2;
    return from + period + between(&s.rng, -jitter, jitter);
}

int64_t lifeAfter(Slot &s, int64_t from, uint32_t meanMs)
{
    if (meanMs == 0)
        return NEVER;
    const int64_t mean = static_cast<int64_t>(meanMs) * MS;
    // The interval is uniform over half to one and a half times the mean; a mean of 1500 ms gives
    // 750 to 2250 ms.
    return from + between(&s.rng, mean / 2, mean + mean / 2);
}

void schedule(Slot &s)
{
    // The first packet falls anywhere within the first period, so devices do not all start
    // together.
    s.nextStatus = now + between(&s.rng, 0, periodOf(s) - 1);
    s.nextLife = lifeAfter(s, now, s.dev.lifeMs);
    s.nextEstop = lifeAfter(s, now, s.dev.estopMs);
}

int64_t eventAt(int64_t ms)
{
    // A negative time disables the event.
    return ms < 0 ? NEVER : origin + ms * MS;
}

// Bytes whose last bit has passed by `upTo` reach the cable.
void deliverTo(int64_t upTo)
{
    while (lineCount > 0) {
        Transmission &t = line[lineHead];
        while (t.done < t.length) {
            // Byte k of a transmission is complete at first + (k + 1) byte times. The loop stops
            // at the first byte not yet complete and keeps its place in `done` for the next call.
            if (t.first + (t.done + 1) * LINE_BYTE_NS > upTo)
                return;
            // While the cable is pulled, bytes are still consumed but never reach it.
            if (!pulled)
                simcable_deliver(t.bytes[t.done]);
            t.done++;
        }
        lineHead = (lineHead + 1) % LINE_SLOTS;
        lineCount--;
    }
}

// Puts bytes on the line after whatever is on it, behind a break.
void transmit(const uint8_t *bytes, int length, bool leadByte)
{
    // With the ring full, the transmission is lost.
    if (lineCount == LINE_SLOTS || length <= 0)
        return;
    Transmission &t = line[(lineHead + lineCount++) % LINE_SLOTS];
    const int64_t start = (now > lineFree ? now : lineFree) + DEVICE_BREAK_NS;
    t.length = 0;
    t.done = 0;
    if (leadByte)
        t.bytes[t.length++] = 0x00; // the break as the cable's receiver sees it
    memcpy(t.bytes + t.length, bytes, static_cast<size_t>(length));
    t.length += length;
    // The lead byte is placed one byte time before `start`, so the frame's own bytes begin right
    // after the break gap either way.
    t.first = leadByte ? start - LINE_BYTE_NS : start;
    lineFree = t.first + t.length * LINE_BYTE_NS;
}

// A device frame, subject to the network's and the device's faults.
void sendFrame(Slot &s, const uint8_t *bytes, int length)
{
    // The network's drop is drawn first, then the device's; the device's bytes are copied before
    // damage so its stored frames stay intact.
    if (chance(&netRng, net.drop) || chance(&s.rng, s.dev.drop))
        return;
    uint8_t copy[SIMWIRE_FRAME_MAX];
    memcpy(copy, bytes, static_cast<size_t>(length));
    damage(&netRng, net.corrupt, copy, length);
    damage(&s.rng, s.dev.corrupt, copy, length);
    transmit(copy, length, net.breakByte != 0);
}

void sendStatus(Slot &s)
{
    static uint8_t frames[SIMDEV_MAX_STATUS_FRAMES][SIMWIRE_FRAME_MAX];
    int lengths[SIMDEV_MAX_STATUS_FRAMES];
    const int count = simdev_status(&s.dev, frames, lengths);
    for (int i = 0; i < count; i++)
        sendFrame(s, frames[i], lengths[i]);
    s.dev.statusSent++;
    // The next packet is timed from when this one was sent, not from when it was due.
    s.nextStatus = nextStatusAfter(s, now);
}

void hearToolFrame(const Frame &f)
{
    // A network-wide drop loses the frame for every device. Each device then draws its own drop
    // and damage on its own copy, and every device hears every frame that survives.
    if (chance(&netRng, net.drop))
        return;
    uint8_t heard[SIMWIRE_FRAME_MAX];
    memcpy(heard, f.bytes, static_cast<size_t>(f.length));
    damage(&netRng, net.corrupt, heard, f.length);
    for (int i = 0; i < slotCount; i++) {
        Slot &s = slots[i];
        if (chance(&s.rng, s.dev.drop))
            continue;
        uint8_t copy[SIMWIRE_FRAME_MAX];
        memcpy(copy, heard, static_cast<size_t>(f.length));
        damage(&s.rng, s.dev.corrupt, copy, f.length);
        const bool wasBooting = s.dev.inBootloader;
        Frame answer;
        answer.length = simdev_hear(&s.dev, &s.boot, copy, f.length, answer.bytes);
        const int64_t delay =
            static_cast<int64_t>(s.dev.answerDelayUs ? s.dev.answerDelayUs : net.answerDelayUs) * US;
        // An answer is due after the device's delay, or the network's when the device gives 0;
        // with the outbox full it is lost.
        if (answer.length > 0 && s.outCount < OUTBOX) {
            answer.at = now + delay;
            s.out[s.outCount++] = answer;
        }
        // A device that just took its image (END) resumes status half a period after its answer,
        // since nextEvent skips status while a device is in its bootloader.
        if (wasBooting && !s.dev.inBootloader)
            s.nextStatus = now + delay + periodOf(s) / 2; // restarted with the new firmware
    }
}

void changeChannel(Slot &s)
{
    SimDevice &d = s.dev;
    if (d.channCount >= 2) {
        static const uint8_t states[3] = {SIM_UP, SIM_DOWN, SIM_MANUAL};
        // Channel 0 is never changed.
        const int ch = static_cast<int>(between(&s.rng, 1, d.channCount - 1));
        uint8_t v = states[nextRandom(&s.rng) % 3];
        if (v == d.chann[ch])
            v = states[(nextRandom(&s.rng) % 2 + 1 + (v == SIM_UP ? 0 : v == SIM_DOWN ? 1 : 2)) % 3];
        d.chann[ch] = v;
    }
    s.nextLife = lifeAfter(s, now, d.lifeMs);
}

void toggleEstop(Slot &s)
{
    s.dev.error ^= 0x01;
    s.nextEstop = lifeAfter(s, now, s.dev.estopMs);
}

void noiseBurst()
{
    // The burst's byte count is its length divided by one byte time, sent as 256-byte
    // transmissions without a lead byte, each behind its own break gap.
    uint64_t left = static_cast<uint64_t>(net.noiseMs) * MS / LINE_BYTE_NS;
    while (left > 0) {
        uint8_t bytes[NOISE_CHUNK];
        const int n = left < NOISE_CHUNK ? static_cast<int>(left) : NOISE_CHUNK;
        for (int i = 0; i < n; i++)
            bytes[i] = static_cast<uint8_t>(nextRandom(&netRng));
        transmit(bytes, n, false);
        left -= static_cast<uint64_t>(n);
    }
}

// The earliest pending event; false when none is due by `limit`.
enum Event { EV_TOOL, EV_ANSWER, EV_STATUS, EV_LIFE, EV_ESTOP, EV_PULL, EV_PLUG, EV_NOISE };

bool nextEvent(int64_t limit, int64_t *at, Event *ev, int *index)
{
    int64_t best = NEVER;
    auto consider = [&](int64_t t, Event e, int i) {
        // The strict < lets ties go to the event considered first: tool frames, then devices by
        // index (answer, status, life, ESTOP), then pull, plug and noise.
        if (t < best) {
            best = t;
            *ev = e;
            *index = i;
        }
    };
    if (toolCount > 0)
        consider(toolFrames[0].at, EV_TOOL, 0);
    for (int i = 0; i < slotCount; i++) {
        const Slot &s = slots[i];
        if (s.outCount > 0)
            consider(s.out[0].at, EV_ANSWER, i);
        if (!s.dev.inBootloader)
            consider(s.nextStatus, EV_STATUS, i);
        consider(s.nextLife, EV_LIFE, i);
        consider(s.nextEstop, EV_ESTOP, i);
    }
    consider(pullAt, EV_PULL, 0);
    consider(plugAt, EV_PLUG, 0);
    consider(noiseAt, EV_NOISE, 0);
    *at = best;
    return best <= limit;
}

void runTo(int64_t target)
{
    if (!started || target <= now)
        return;
    int64_t at = 0;
    Event ev = EV_TOOL;
    int i = 0;
    while (nextEvent(target, &at, &ev, &i)) {
        // Bytes that complete before the event reach the cable first, and `now` never moves
        // backwards.
        deliverTo(at);
        if (at > now)
            now = at;
        switch (ev) {
        case EV_TOOL: {
            // The frame is copied out before the queue shifts; only the head is looked at, so tool
            // frames are heard in the order they were written.
            const Frame f = toolFrames[0];
            memmove(toolFrames, toolFrames + 1, sizeof(Frame) * static_cast<size_t>(--toolCount));
            hearToolFrame(f);
            break;
        }
        case EV_ANSWER: {
            Slot &s = slots[i];
            const Frame f = s.out[0];
            memmove(s.out, s.out + 1, sizeof(Frame) * static_cast<size_t>(--s.outCount));
            sendFrame(s, f.bytes, f.length);
            s.dev.answersSent++;
            break;
        }
        case EV_STATUS:
            sendStatus(slots[i]);
            break;
        case EV_LIFE:
            changeChannel(slots[i]);
            break;
        case EV_ESTOP:
            toggleEstop(slots[i]);
            break;
        case EV_PULL:
            pulled = true;
            pullAt = NEVER;
            break;
        case EV_PLUG:
            pulled = false;
            plugAt = NEVER;
            break;
        case EV_NOISE:
            noiseAt = NEVER;
            noiseBurst();
            break;
        }
    }
    // After the last due event, bytes up to the target are delivered and the clock rests at the
    // target.
    deliverTo(target);
    now = target;
}

} // namespace

void sim_defaultNetwork(SimNetwork *n)
{
    *n = SimNetwork{};
    n->seed = 1;
    n->cables = 1;
    n->periodMs = 200;
    n->jitterMs = 40;
    n->answerDelayUs = 1500;
    n->pullAtMs = n->plugAtMs = n->noiseAtMs = -1;
}

// Nothing runs after this until sim_start; runTo returns early while `started` is false.
void sim_reset()
{
    sim_defaultNetwork(&net);
    slotCount = 0;
    lineHead = lineCount = 0;
    toolCount = 0;
    started = false;
    pulled = false;
    pullAt = plugAt = noiseAt = NEVER;
    origin = now = lineFree = platform_nowNs();
    simcable_reset();
}

SimNetwork *sim_network()
{
    return &net;
}

int sim_addDevice(const SimDevice *d)
{
    // UIDs 0 and 0xFFFFFFFF are refused, as is a duplicate.
    if (slotCount == SIM_MAX_DEVICES || !d || d->uid == 0 || d->uid == 0xFFFFFFFFu ||
        simnet_uidTaken(d->uid))
        return -1;
    const int index = slotCount++;
    Slot &s = slots[index];
    s = Slot{};
    s.dev = *d;
    if (s.dev.channCount > SIM_MAX_CHANNELS)
        s.dev.channCount = SIM_MAX_CHANNELS;
    if (s.dev.linkedCount > SIM_MAX_LINKS)
        s.dev.linkedCount = SIM_MAX_LINKS;
    // Each slot index keeps its own image buffer, reused when the network is rebuilt.
    s.boot.image = images[index];
    s.boot.length = 0;
    // The seed is mixed with the index so devices draw different streams. A device added after the
    // start is scheduled at once; otherwise sim_start schedules it.
    s.rng = net.seed ^ (0xA24BAED4963EE407ull * static_cast<uint64_t>(index + 1));
    if (started)
        schedule(s);
    return index;
}

int sim_deviceCount()
{
    return slotCount;
}

SimDevice *sim_deviceAt(int index)
{
    return index >= 0 && index < slotCount ? &slots[index].dev : nullptr;
}

SimDevice *sim_device(uint32_t uid)
{
    for (int i = 0; i < slotCount; i++)
        if (slots[i].dev.uid == uid)
            return &slots[i].dev;
    return nullptr;
}

// The pointer stays bound to the slot's fixed buffer, whose length counts up to the furthest byte
// received.
const uint8_t *sim_deviceImage(uint32_t uid, uint32_t *length)
{
    for (int i = 0; i < slotCount; i++)
        if (slots[i].dev.uid == uid) {
            if (length)
                *length = slots[i].boot.length;
            return slots[i].boot.image;
        }
    if (length)
        *length = 0;
    return nullptr;
}

void sim_start()
{
    origin = now = platform_nowNs();
    if (lineFree < now)
        lineFree = now;
    netRng = net.seed;
    started = true;
    for (int i = 0; i < slotCount; i++) {
        // The streams are reseeded here, so draws made before the start do not change the run.
        slots[i].rng = net.seed ^ (0xA24BAED4963EE407ull * static_cast<uint64_t>(i + 1));
        schedule(slots[i]);
    }
    pulled = false;
    pullAt = eventAt(net.pullAtMs);
    // A plug time counts only when a pull time is set.
    plugAt = net.pullAtMs < 0 ? NEVER : eventAt(net.plugAtMs);
    noiseAt = eventAt(net.noiseAtMs);
}

void sim_run()
{
    runTo(platform_nowNs());
}

void sim_step(int64_t ns)
{
    platform_advanceNs(ns);
    sim_run();
}

void sim_pullCable(int64_t atMs, int64_t plugAtMs)
{
    // Before the start, only the settings are stored and sim_start turns them into event times.
    net.pullAtMs = atMs;
    net.plugAtMs = plugAtMs;
    if (started) {
        pullAt = eventAt(atMs);
        plugAt = atMs < 0 ? NEVER : eventAt(plugAtMs);
    }
}

void sim_noiseBurst(int64_t atMs, uint32_t lengthMs)
{
    net.noiseAtMs = atMs;
    net.noiseMs = lengthMs;
    if (started)
        noiseAt = eventAt(atMs);
}

bool sim_cablePulled()
{
    return pulled;
}

int64_t simnet_now()
{
    return now;
}

void simnet_toolFrame(int64_t endNs, const uint8_t *frame, int length)
{
    // Frames past the four pending, empty frames and oversize frames are dropped unheard.
    if (toolCount == TOOL_FRAMES || length <= 0 || length > SIMWIRE_FRAME_MAX)
        return;
    Frame &f = toolFrames[toolCount++];
    f.at = endNs;
    f.length = length;
    memcpy(f.bytes, frame, static_cast<size_t>(length));
}

void simnet_lineBusy(int64_t endNs)
{
    // lineBusy only ever extends the busy time.
    if (endNs > lineFree)
        lineFree = endNs;
}

int simnet_heardUids(uint32_t self, uint32_t *out, int max)
{
    int count = 0;
    for (int i = 0; i < slotCount; i++) {
        const uint32_t uid = slots[i].dev.uid;
        if (uid == self)
            continue;
        // Insert in ascending order; the largest falls off when the list is full.
        int at = count;
        while (at > 0 && out[at - 1] > uid)
            at--;
        if (at >= max)
            continue;
        const int last = count < max ? count : max - 1;
        for (int k = last; k > at; k--)
            out[k] = out[k - 1];
        out[at] = uid;
        if (count < max)
            count++;
    }
    return count;
}

bool simnet_uidTaken(uint32_t uid)
{
    return sim_device(uid) != nullptr;
}
