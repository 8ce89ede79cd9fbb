// Two measures of the meter, each with its reference in the same run:
//   Compute/fft and Compute/direct: Compute of one 5000-sample frame (the meter's largest) with the
//     autocorrelation through the FFT and with the direct sums; then the ratio of their times and the
//     largest difference between the two correlations relative to lag 0. The frame is a seeded 1 V sine
//     with noise at 731 samples a period (about 6.8 periods, a locked capture). Each iteration loads the
//     frame again, as the meter does, since Compute shifts it for display.
//   MeterCycle/<model>: whole meter cycles (request, the capture thread's library calls, trace and dump,
//     collect and compute) of one 1000-sample channel through the library on the emulator over UDP
//     loopback, the time base held at the rate nearest 1 MHz (a 1 ms capture); cycles_per_s is set
//     against the 50 a second that two 10 ms timer ticks a cycle allow (vs_bound above 1: faster).
//   scripts/netns build/release/bench/meter_bench
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "emulator/EmuServer.h"
#include "meter/CaptureStore.h"
#include "meter/KelLibDriver.h"
#include "meter/KelLibForward.h"
#include "platform/TempTextFile.h"

using namespace quindral;

namespace {

constexpr int32_t FrameLength = 5000;

std::vector<double> TestFrame() {
    std::mt19937 random(17);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<double> f(FrameLength);
    for (int32_t i = 0; i < FrameLength; ++i)
        f[static_cast<std::size_t>(i)] = std::sin(2 * M_PI * i / 731.0) + noise(random);
    return f;
}

void Load(TCaptureStore& store, const std::vector<double>& frame) {
    store.SetLength(static_cast<int32_t>(frame.size()));
    store.SetSamples(frame);
    store.SetSampleRate(100000);
    store.SetAveraging(8);
    store.SetCount(FrameLength / 2);
}

void BM_Compute(benchmark::State& state, TCorrelationMethod method) {
    const std::vector<double> frame = TestFrame();
    TCaptureStore store;
    store.Process().SetCorrelationMethod(method);
    for (auto _ : state) {
        Load(store, frame);
        benchmark::DoNotOptimize(store.Compute());
        store.NextFrame();
    }
    state.counters["peaks"] = store.Average(StatCrossings).Last();
}
BENCHMARK_CAPTURE(BM_Compute, fft, TCorrelationMethod::Fft)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Compute, direct, TCorrelationMethod::Direct)->Unit(benchmark::kMicrosecond);

constexpr double TimerTicksPerSecond = 50.0; // a cycle takes at least two 10 ms ticks


void BM_MeterCycle(benchmark::State& state, const char* model) {
    TEmuConfig config;
    config.Model = model;
    config.Channels[0] = {TEmuSignal::esSine, 10000, 1.0, 0, 0.5};
    const std::unique_ptr<TEmuServer> emulator = TEmuServer::CreateUdp({}, config);
    if (!emulator) {
        state.SkipWithError("the emulator did not start");
        return;
    }
    TKelLibDriver driver(std::make_unique<TKelLibForward>());
    {
        TTempTextFile list(emulator->Spec() + "\n", "meter_bench");
        bool demo = false;
        if (list.Path.empty() || !driver.Connect(list.Path, demo)) {
            state.SkipWithError("the meter did not connect to the emulator");
            return;
        }
    }
    meter::TChannel& c = *driver.CurrentChannelObject();
    c.SetManual(true);
    c.TimeBase->SetSize(2); // 1000 samples
    int32_t nearest = 0;
    for (int32_t i = 0; i < driver.Rates.Count(); ++i)
        if (std::fabs(driver.Rates.Get(i) - 1e6) < std::fabs(driver.Rates.Get(nearest) - 1e6)) nearest = i;
    c.TimeBase->SetRateIndex(nearest);
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        driver.Poll();
        if (!driver.WaitCycleComplete(30000)) {
            state.SkipWithError("a cycle did not complete");
            break;
        }
        driver.Poll();
        if (c.HasNewData) ++frames;
        driver.NextFrame();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perSecond = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0.0;
    state.counters["cycles_per_s"] = perSecond;
    state.counters["vs_bound"] = perSecond / TimerTicksPerSecond;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["samples"] = static_cast<double>(c.Store->Samples().size());
    state.counters["rate_hz"] = c.Store->Average(StatSampleRate).Last();
    driver.Disconnect();
}
BENCHMARK_CAPTURE(BM_MeterCycle, QD320003, "QD320003")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeterCycle, QD375000, "QD375000")->UseRealTime()->Unit(benchmark::kMillisecond);

// The console's report, and each benchmark's real time per iteration kept for the ratio.
class TTimesReporter : public benchmark::ConsoleReporter {
public:
    TTimesReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& r : reports)
            if (r.run_type == Run::RT_Iteration)
                Times[r.benchmark_name()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, std::pair<double, double>> Times; // real, CPU; the last repetition's
};

// The correlation of the frame's gated, filtered copy, as Compute makes it, by both methods.
double LargestDifferenceRelativeToLag0() {
    TCaptureStore store;
    Load(store, TestFrame());
    store.Compute();
    const std::vector<double>& work = store.Work();
    std::vector<double> fft(work.size()), direct(work.size());
    TSignalProcess process;
    process.AutoCorrelate(work, fft);
    TSignalProcess::AutoCorrelateDirect(work, direct);
    double worst = 0.0;
    for (std::size_t k = 0; k < work.size(); ++k)
        worst = std::max(worst, std::fabs(fft[k] - direct[k]));
    return worst / direct[0];
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto fft = reporter.Times.find("BM_Compute/fft");
    const auto direct = reporter.Times.find("BM_Compute/direct");
    if (fft != reporter.Times.end() && direct != reporter.Times.end())
        std::printf("direct / fft time: %.1f real, %.1f CPU\n", direct->second.first / fft->second.first,
                    direct->second.second / fft->second.second);
    std::printf("largest |fft - direct| / lag 0: %.3g\n", LargestDifferenceRelativeToLag0());
    return 0;
}
