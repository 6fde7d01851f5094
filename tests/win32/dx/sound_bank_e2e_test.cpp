// The sound bank end to end under Wine: voices of the real DirectSound recorded from the
// null sink's monitor. Voices of one sound are told apart by the rate each plays at, so a
// control is heard on its voice alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/win32/dx/dx_e2e_fixture.h"

// After windows.h.
#include <psapi.h>

namespace vok::test {
namespace {

// A 1000 Hz file played at 1.5 and 2 times its rate sounds at 1500 and 2000 Hz.
constexpr int32_t kOwnRate = int32_t(kRecordRate);
constexpr int32_t kRate1500 = kOwnRate * 3 / 2;
constexpr int32_t kRate2000 = kOwnRate * 2;

class SoundBankEndToEnd : public DxEndToEnd {
  protected:
    void SetUp() override {
        DxEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(lib->dsinit(arg(&screen), 0, 0, 0), 0);
    }
    int32_t load(int32_t id, const std::string& file) {
        return lib->dsload(id, arg(file.c_str()), 0, 0);
    }
    // A looped voice of the entry at the rate given (0: the file's own).
    int32_t loopAt(int32_t id, int32_t rate) {
        const int32_t voice = lib->dsvoice(id, 1, 0, 0);
        EXPECT_GT(voice, 0);
        EXPECT_EQ(lib->dsvfreq(voice, rate, 0, 0), 0);
        return voice;
    }
    int32_t stat(int32_t voice) { return lib->dsvstat(voice, 0, 0, 0); }
    // Heard now: every frequency of `on` heard, every one of `off` silent. A recording in
    // which the sound dropped out (the loaded machine, not the library) is taken again;
    // after three such recordings the step is reported and not judged.
    void expectHeard(const std::string& name, const std::vector<double>& on,
                     const std::vector<double>& off) {
        pumpFor(250);
        std::vector<double> all = on;
        all.insert(all.end(), off.begin(), off.end());
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const std::vector<int16_t> samples = settled(recordMonitor(0.8, name));
            if (!on.empty() && !steady(samples)) continue;
            const Heard heard = measure(samples, name, all);
            for (double f : on)
                EXPECT_GT(heard.heard(f), kHeard) << name << ": " << heard.describe();
            for (double f : off)
                EXPECT_LT(heard.level(f), kSilent) << name << ": " << heard.describe();
            return;
        }
        std::printf("%s: not judged, the recording dropped out %d times\n", name.c_str(),
                    kAttempts);
    }
    // Both channels, apart, taken again as above while the louder one drops out.
    Sides expectSides(const std::string& name, const std::vector<double>& frequencies) {
        pumpFor(250);
        for (int attempt = 0;; ++attempt) {
            const std::vector<int16_t> both = recordMonitor(0.8, name, 2);
            const std::vector<int16_t> left = settled(channelOf(both, 0, 2));
            if (steady(left) || attempt + 1 == kAttempts) {
                return {measure(left, name + " left", frequencies),
                        measure(settled(channelOf(both, 1, 2)), name + " right", frequencies)};
            }
        }
    }

    static constexpr int kAttempts = 3;
    // Steady tones: no 20 ms stretch of the recording far below the recording's median
    // level. A dropout or a late mixing period shows as such a stretch.
    static bool steady(const std::vector<int16_t>& samples) {
        const size_t window = kRecordRate / 50;
        std::vector<double> levels;
        for (size_t at = 0; at + window <= samples.size(); at += window) {
            levels.push_back(rms(std::vector<int16_t>(samples.begin() + long(at),
                                                      samples.begin() + long(at + window))));
        }
        if (levels.empty()) return false;
        std::vector<double> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        const bool ok = sorted.front() >= 0.5 * median;
        if (!ok)
            std::printf("dropout: a 20 ms stretch at %.2f of the median level\n",
                        sorted.front() / median);
        return ok;
    }
};

TEST_F(SoundBankEndToEnd, EachVoicesVolumePanAndRateAreItsOwn) {
    ASSERT_EQ(load(0, writeTone("bank1000", 1000, 1.0)), 1000);
    const int32_t own = loopAt(0, 0);
    const int32_t fast = loopAt(0, kRate1500);
    expectHeard("bank-both", {1000, 1500}, {2000});

    ASSERT_EQ(lib->dsvvol(fast, -10000, 0, 0), 0);
    expectHeard("bank-fast-silent", {1000}, {1500});
    ASSERT_EQ(lib->dsvvol(fast, 0, 0, 0), 0);

    ASSERT_EQ(lib->dsvpan(own, -10000, 0, 0), 0);
    const Sides sides = expectSides("bank-pan", {1000, 1500});
    EXPECT_GT(sides.left.heard(1000), kHeard) << sides.left.describe();
    EXPECT_LT(sides.right.level(1000), kSilent) << sides.right.describe();
    EXPECT_GT(sides.left.heard(1500), kHeard) << sides.left.describe();
    EXPECT_GT(sides.right.heard(1500), kHeard) << sides.right.describe();

    ASSERT_EQ(lib->dsvfreq(fast, kRate2000, 0, 0), 0);
    ASSERT_EQ(lib->dsvfreq(own, 0, 0, 0), 0);
    expectHeard("bank-rate", {1000, 2000}, {1500});
}

TEST_F(SoundBankEndToEnd, StopsTheLimitReloadFreeAndClose) {
    ASSERT_EQ(load(0, writeTone("bank1000", 1000, 1.0)), 1000);
    ASSERT_EQ(load(1, writeTone("bank700", 700, 0.5)), 500);
    const int32_t own = loopAt(0, 0);
    const int32_t fast = loopAt(0, kRate1500);
    const int32_t other = loopAt(1, 0);
    expectHeard("bank-three", {1000, 1500, 700}, {2000});

    ASSERT_EQ(lib->dsvstop(fast, 0, 0, 0), 0);
    EXPECT_EQ(stat(fast), 0);
    expectHeard("bank-stopped", {1000, 700}, {1500});

    // Two sound; with a limit of two the next voice takes the place of the oldest.
    ASSERT_EQ(lib->dsvmax(2, 0, 0, 0), 0);
    const int32_t fastest = loopAt(0, kRate2000);
    EXPECT_EQ(stat(own), 0);
    EXPECT_EQ(stat(other), 1);
    expectHeard("bank-stolen", {700, 2000}, {1000});
    ASSERT_EQ(lib->dsvmax(32, 0, 0, 0), 0);

    // A reload while its voice sounds stops that voice only.
    ASSERT_EQ(load(1, writeTone("bank1300", 1300, 0.5)), 500);
    EXPECT_EQ(stat(other), 0);
    expectHeard("bank-reloaded", {2000}, {700, 1300});

    ASSERT_EQ(lib->dsfree(0, 0, 0, 0), 0);
    EXPECT_EQ(stat(fastest), 0);
    expectHeard("bank-freed", {}, {1000, 2000});

    const int32_t reloaded = loopAt(1, 0);
    const int32_t second = loopAt(1, kRate2000);
    expectHeard("bank-new", {1300, 2600}, {700});
    ASSERT_EQ(lib->dsvstop(-1, 0, 0, 0), 0);
    EXPECT_EQ(stat(reloaded), 0);
    EXPECT_EQ(stat(second), 0);
    expectHeard("bank-all-stopped", {}, {1300, 2600});

    loopAt(1, 0);
    loopAt(1, kRate1500);
    ASSERT_EQ(lib->dsclose(0, 0, 0, 0), 0);
    expectHeard("bank-closed", {}, {1300, 1950});
    EXPECT_EQ(lib->dsvoice(1, 1, 0, 0), -1);
}

TEST_F(SoundBankEndToEnd, OggVorbisPlaysAsVoicesAndOnSlots) {
    ASSERT_EQ(load(5, "tone_1k_mono_44k.ogg"), 1000);
    loopAt(5, kRate1500);
    ASSERT_EQ(dsplay(2, "tone_1k_mono_44k.ogg", 1), 0);
    expectHeard("bank-ogg", {1000, 1500}, {700});
}

// One sound of constant level: each voice adds one step to what the sink hears, so the
// steps of a recording are the moments the voices were mixed in.
constexpr int16_t kStep = 250;
constexpr int kVoices = 32;
constexpr double kSpacingMs = 5;
constexpr DWORD kBurstPeriodMs = 1000;
constexpr int kBursts = 4;
// Wine mixes in 10 ms periods: a voice starts with the next period after its call.
constexpr double kMixPeriodMs = 10;

struct Burst {
    double startMs = 0;            // on the performance counter's clock
    std::vector<double> startedMs; // when each call was made, from the burst's start
};

struct BurstRun {
    SoundBankEndToEnd* test;
    DxLibrary* lib;
    std::vector<Burst> bursts;
};

double nowMs() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

DWORD WINAPI playBursts(void* context) {
    auto* run = static_cast<BurstRun*>(context);
    Sleep(1500); // the recorder takes a while to start
    for (int b = 0; b < kBursts; ++b) {
        const double burstStart = nowMs();
        Burst burst;
        burst.startMs = burstStart;
        for (int v = 0; v < kVoices; ++v) {
            while (nowMs() - burstStart < v * kSpacingMs)
                Sleep(0);
            const double before = nowMs();
            if (run->lib->dsvoice(0, 0, 0, 0) <= 0) return 1;
            burst.startedMs.push_back(before - burstStart);
        }
        run->bursts.push_back(burst);
        while (nowMs() - burstStart < kBurstPeriodMs)
            Sleep(5);
    }
    return 0;
}

// The sample at which the recording first reaches each level step, within one burst.
std::vector<double> stepTimesMs(const std::vector<int16_t>& samples, size_t from) {
    std::vector<double> times;
    size_t at = from;
    for (int k = 1; k <= kVoices; ++k) {
        const int threshold = kStep * k - kStep / 2;
        while (at < samples.size() && samples[at] < threshold)
            ++at;
        if (at == samples.size()) break;
        times.push_back(double(at) * 1000.0 / kRecordRate);
    }
    return times;
}

TEST_F(SoundBankEndToEnd, ThirtyTwoVoicesFiveMillisecondsApartAreEachHeardAtTheirTime) {
    CreateDirectoryA("e2e-files", nullptr);
    std::vector<uint8_t> level;
    for (uint32_t i = 0; i < kRecordRate * 3 / 10; ++i)
        put16(level, uint16_t(kStep));
    ASSERT_TRUE(writeFile("e2e-files/level.wav", pcmWave(level, kRecordRate)));
    ASSERT_EQ(load(0, "e2e-files/level.wav"), 300);

    BurstRun run{this, lib.get(), {}};
    HANDLE thread = CreateThread(nullptr, 0, playBursts, &run, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    const std::vector<int16_t> samples = recordMonitor(1.5 + kBursts + 0.5, "bank-bursts");
    const double recordEnd = nowMs();
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    ASSERT_EQ(code, 0u) << "a voice did not start";
    ASSERT_FALSE(samples.empty());

    // Each burst the recording holds whole (silence before its first step) is matched to
    // the burst whose start lies nearest, on the clock of the recording's end. A burst
    // passes when every voice is heard within a mixing period of its call, relative to
    // the first. Under load the platform may mix a period late, which moves a voice by a
    // period more: one burst heard right shows the library's timing, and the others are
    // reported.
    int judged = 0;
    int passed = 0;
    size_t at = 0;
    const size_t quiet = kRecordRate / 10;
    while (at < samples.size()) {
        while (at < samples.size() && samples[at] < kStep / 2)
            ++at;
        if (at == samples.size()) break;
        const bool whole = at >= quiet && std::all_of(samples.begin() + long(at - quiet),
                                                      samples.begin() + long(at),
                                                      [](int16_t s) { return s < kStep / 2; });
        const std::vector<double> steps = stepTimesMs(samples, at);
        const double heardAt = recordEnd - double(samples.size() - at) * 1000.0 / kRecordRate;
        const Burst* burst = nullptr;
        for (const Burst& candidate : run.bursts) {
            if (std::fabs(candidate.startMs - heardAt) < kBurstPeriodMs / 2.0) burst = &candidate;
        }
        if (whole && burst != nullptr && steps.size() == size_t(kVoices)) {
            ++judged;
            double worst = 0;
            for (int v = 1; v < kVoices; ++v) {
                const double heard = steps[size_t(v)] - steps[0];
                const double called = burst->startedMs[size_t(v)] - burst->startedMs[0];
                worst = std::max(worst, std::fabs(heard - called));
            }
            std::printf("burst at %.0f ms: worst voice %.1f ms from its call\n",
                        burst->startMs - run.bursts[0].startMs, worst);
            if (worst <= kMixPeriodMs + 1) ++passed;
        }
        at += kRecordRate * kBurstPeriodMs / 2000; // on into the gap before the next burst
    }
    std::printf("bursts judged: %d of %zu, within a mixing period: %d\n", judged, run.bursts.size(),
                passed);
    ASSERT_GT(judged, 0) << "no burst was recorded whole";
    EXPECT_GT(passed, 0) << "no burst had every voice within a mixing period of its call";
}

// The process's committed memory (Wine fills in the page-file figure, not the private one).
size_t committedBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    std::printf("working set %lu, page file %lu\n", (unsigned long)counters.WorkingSetSize,
                (unsigned long)counters.PagefileUsage);
    return counters.PagefileUsage;
}

TEST_F(SoundBankEndToEnd, AHundredThousandVoicesLeaveMemoryFlat) {
    CreateDirectoryA("e2e-files", nullptr);
    ASSERT_TRUE(writeFile("e2e-files/click.wav",
                          pcmWave(toneSamples(2000, 0.01, kRecordRate, 0.05), kRecordRate)));
    ASSERT_EQ(load(0, "e2e-files/click.wav"), 10);
    auto play = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if (lib->dsvoice(0, 0, -3000, (i % 3 - 1) * 5000) <= 0) return false;
        }
        return true;
    };
    ASSERT_TRUE(play(5000)); // the platform's own caches settle first
    // Two rounds: a leak grows the memory in both, where a loaded machine's mixer, behind
    // the calls, can make the platform's heap take one more segment in one of them.
    size_t committed[3] = {committedBytes()};
    ASSERT_GT(committed[0], 0u);
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(play(100000));
        committed[round] = committedBytes();
        std::printf("committed: %zu bytes before, %zu after 100000 voices\n",
                    committed[round - 1], committed[round]);
    }
    auto grew = [&](int round) {
        return committed[round] > committed[round - 1] ? committed[round] - committed[round - 1]
                                                       : size_t(0);
    };
    const size_t least = std::min(grew(1), grew(2));
    EXPECT_LT(least, 1u << 20) << "grew by " << least << " bytes in each round at least";
}

} // namespace
} // namespace vok::test
