// One full repaint of the meter screen on the offscreen platform: the data update (the voltage plot's
// resampling of a 5000-sample frame to 1024 points, or the chart's window, scaling and traces) and the
// painting of every widget into the bitmap, at the main window's paint-box size and at twice it, against
// the 10 ms timer tick ("of_tick" is the fraction of the tick one repaint takes). The device is
// scripted; the frame is a 1 V sine; the chart holds 12 channels of 4095 samples, all in the window.
//   QT_QPA_PLATFORM=offscreen build/release/bench/display_bench
#include <QApplication>
#include <QMenu>
#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>

#include "display/MeterDisplay.h"
#include "tests/meter/FakeKelLib.h"
#include "tests/support/TempDir.h"

using namespace quindral;

namespace {

void MeterRepaint(benchmark::State& state) {
    const auto mode = static_cast<uint8_t>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    test::TTempDir dir;
    TKelLibDriver driver(std::make_unique<test::TFakeKelLib>());
    bool demo = false;
    if (!driver.Connect(dir.WriteFile("quindral.prb", "NIL:QD375000\n"), demo)) {
        state.SkipWithError("the scripted device did not connect");
        return;
    }
    std::vector<double> frame(5000);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 731.0);
    driver.CollectFrame(driver.Channel(0), frame, 1.0e5, 1.0, 5.0);
    driver.NextFrame();
    driver.SetMode(mode);

    TDataStores stores;
    TCharts charts;
    TPaintBox box;
    QMenu menu;
    // The paint box of the main window at its opening size (676 x 442 less the 176 px control panel and
    // the 2 px borders).
    box.resize(496 * scale, 438 * scale);
    TMeterDisplay meter;
    meter.Setup(&driver, stores, charts, &box, &menu);
    meter.SetMode(driver.Mode);
    meter.SetConnected(true);
    meter.Resize();
    for (auto _ : state) {
        driver.Refresh = true;
        meter.DataUpdate.Execute();
        meter.PaintUpdate.Execute();
        benchmark::DoNotOptimize(meter.Display.Bitmap.Image.constBits());
    }
    state.counters["of_tick"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.010,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void ChartRepaint(benchmark::State& state) {
    const bool all = state.range(0) != 0;
    const int scale = static_cast<int>(state.range(1));
    test::TTempDir dir;
    // Two connectors, two pod inputs and eight logic lines.
    TKelLibDriver driver(std::make_unique<test::TFakeKelLib>());
    bool demo = false;
    if (!driver.Connect(dir.WriteFile("quindral.prb", "NIL:QD375000\n"), demo) ||
        driver.ChannelCount() != 12) {
        state.SkipWithError("the scripted device did not connect with 12 channels");
        return;
    }
    driver.SetMode(2);
    driver.SetChartAllChannels(all);
    driver.TimeScale.SetIndex(8); // 7200 s: the whole history in the window
    driver.CursorTime = 600.0;

    TDataStores stores;
    TCharts charts;
    TPaintBox box;
    QMenu menu;
    box.resize(496 * scale, 438 * scale);
    TMeterDisplay meter;
    meter.Setup(&driver, stores, charts, &box, &menu);
    // As the recorder's store does after the connection.
    for (int32_t c = 0; c < driver.ChannelCount(); ++c) {
        driver.EnableChannel(c, true);
        stores.push_back(std::make_unique<TDataStore>(driver, c));
        charts.push_back(std::make_unique<TChart>(*stores.back()));
        // 5000 samples a second apart: the chart keeps the newest 4095.
        for (int i = 0; i < 5000; ++i) {
            std::array<double, StatCount> v{};
            v[StatTime] = i;
            v[StatMean] = c + std::sin(2.0 * std::numbers::pi * i / (300.0 + 37.0 * c));
            charts.back()->AppendValues(v);
        }
    }
    meter.SetMode(driver.Mode);
    meter.SetConnected(true);
    meter.Resize();
    meter.DataUpdate.Execute();
    std::size_t points = 0;
    for (const TChartSeries& s : meter.ChartPlot.Series)
        points += s.Shown ? s.Points.size() : 0;
    for (auto _ : state) {
        driver.Refresh = true;
        meter.DataUpdate.Execute();
        meter.PaintUpdate.Execute();
        benchmark::DoNotOptimize(meter.Display.Bitmap.Image.constBits());
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["of_tick"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.010,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ChartRepaint)
    ->ArgNames({"all", "scale"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(MeterRepaint)
    ->ArgNames({"mode", "scale"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 2})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
