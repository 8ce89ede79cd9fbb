// One full repaint of the meter screen on the offscreen platform: the data update (the voltage plot's
// resampling of a 5000-sample frame to 1024 points) and the painting of every widget into the bitmap,
// at the main window's paint-box size and at twice it, against the 10 ms timer tick ("of_tick" is the
// fraction of the tick one repaint takes). The device is scripted; the frame is a 1 V sine.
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

    TPaintBox box;
    QMenu menu;
    // The paint box of the main window at its opening size (676 x 442 less the 176 px control panel and
    // the 2 px borders).
    box.resize(496 * scale, 438 * scale);
    TMeterDisplay meter;
    meter.Setup(&driver, &box, &menu);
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
