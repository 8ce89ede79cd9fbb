/*
 * Drives meter polling and chart sampling from a periodic Step. Each Step advances Tick and, when
 * connected and not stopped, polls the driver. While no capture is running it samples the chart
 * once TimeBuffer seconds have passed on the injected clock and requests updates once per frame
 * period. Fixed tick counts raise the refresh flag and the demo-limit event, and every callback is
 * optional and checked before it is called.
 */
#include "recording/MeterTimer.h"

#include <algorithm>

#include "meter/KelLibDriver.h"
#include "platform/Rounding.h"
#include "recording/Store.h"

namespace quindral {

TMeterTimer::TMeterTimer(TKelLibDriver& driver, TStore& store, std::function<double()> clock)
    : Driver(driver), Store(store), Clock(std::move(clock)) {}

std::vector<int32_t> TMeterTimer::ChartSample() {
    Driver.NextFrame();
    // The sample time is taken after NextFrame, and Step measures the next interval from it.
    LastSample = Clock();
    std::vector<int32_t> sampled = Store.Sample();
    if (OnChartSample) OnChartSample(sampled);
    return sampled;
}

void TMeterTimer::Step() {
    ++Tick;
    // Frame period in ticks, at least 1 so the modulo never divides by zero: a rate value of 0.5
    // with a TickSeconds of 0.1 gives 5.
    const int64_t period = std::max<int64_t>(Round(Driver.FrameRate.TranslatedValue() / TickSeconds), 1);
    const bool due = Tick % period == 0;
    if (Connected && Driver.ConnectionState == 2 && !Stopped) {
        Driver.Poll();
        if (Driver.IsCapturing() == 0) {
            if (Clock() - LastSample > Driver.TimeBuffer.TranslatedValue()) ChartSample();
            if (due && RequestUpdates) RequestUpdates();
            // Once RunState reads 0, Stopped blocks further polling until SetRunning clears it.
            if (Driver.RunState == 0) Stopped = true;
        }
    }
    if (Tick % RefreshTicks == 0) Driver.Refresh = true;
    if (DemoLimit && Tick >= DemoStart + DemoLimitTicks) {
        if (OnDemoLimit) OnDemoLimit();
        // Restarting the window from this tick repeats the event every DemoLimitTicks.
        DemoStart = Tick;
    }
    // Runs on every tick, whatever the connection state.
    if (FlushUpdates) FlushUpdates();
}

void TMeterTimer::SetRunning(bool running) {
    Driver.SetRunState(running ? 1 : 0);
    // Cleared both ways so the next Step polls again; starting also restarts the demo window.
    Stopped = false;
    if (running) DemoStart = Tick;
}

} // namespace quindral
