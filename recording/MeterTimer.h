// The steps of the main window's 10 ms timer without a toolkit: poll the capture cycle, take a chart
// sample (next frame, append, live lines) when the chart's interval has passed, ask for a display update
// at the frame rate, set the driver's refresh flag every 200 ms and flush the display. The desktop
// window calls Step from its timer; the headless logger from its own loop. Driver and store outlive it.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace quindral {

class TKelLibDriver;
class TStore;

class TMeterTimer {
public:
    static constexpr double TickSeconds = 0.01;
    static constexpr int32_t RefreshTicks = 20;     // 200 ms
    static constexpr int32_t DemoLimitTicks = 1000; // 10 s

    // clock: seconds on a clock that never steps back.
    TMeterTimer(TKelLibDriver& driver, TStore& store, std::function<double()> clock);

    // One tick.
    void Step();
    // Next frame, then one chart sample; returns the channels sampled.
    std::vector<int32_t> ChartSample();
    // The RUN button: running (1) or paused (0); polling goes on either way until the driver is idle.
    void SetRunning(bool running);

    bool Connected = false; // the CONNECT button is down
    int32_t Tick = 0;
    bool Stopped = false;
    bool DemoLimit = false;
    int32_t DemoStart = 0;
    double LastSample = std::numeric_limits<double>::lowest();

    std::function<void()> RequestUpdates;
    std::function<void()> FlushUpdates;
    // The demonstration limit struck: the window pops RUN up (and pauses through SetRunning).
    std::function<void()> OnDemoLimit;
    std::function<void(const std::vector<int32_t>&)> OnChartSample;

private:
    TKelLibDriver& Driver;
    TStore& Store;
    std::function<double()> Clock;
};

} // namespace quindral
