// Compute of one 5000-sample frame (the meter's largest) with the autocorrelation through the FFT and
// with the direct sums, in the same run; then the ratio of their times and the largest difference
// between the two correlations relative to lag 0. The frame is a seeded 1 V sine with noise at 731
// samples a period (about 6.8 periods, a locked capture). Each iteration loads the frame again, as
// the meter does, since Compute shifts it for display.
//   build/release/bench/meter_bench
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "meter/CaptureStore.h"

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
