// What the procedural interface costs over what it stands on, each pair in the same run:
//   LibCount       one call that crosses to the library's server thread and back (a simulated device);
//   HandOff        the floor: a request and its reply between two threads through a mutex and a
//                  condition variable, nothing else;
//   LibCycle       one meter cycle of calls on the emulator over UDP loopback: select device, channel,
//                  enable, range, rate, size, time, a synchronous trace and a dump of 1000 samples;
//   DirectCapture  the same capture (same model, signal, rate and count) taken directly on the capture
//                  machine's driver, as quindral-capture does it.
// The sine is 10 kHz at the model's top rate, so the trigger wait stays short. Counter samples: what one
// capture delivered.
//   scripts/netns build/h-bench/bench/lib_bench
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agency/KelLib.h"
#include "agency/Lib.h"
#include "capture/KelData.h"
#include "capture/KelRequest.h"
#include "capture/KelTrigger.h"
#include "capture/Quindral.h"
#include "emulator/EmuServer.h"
#include "link/KelError.h"
#include "link/KelLink.h"
#include "link/KelLinkSpec.h"
#include "machine/KelInput.h"

using namespace quindral;

namespace {

constexpr int Samples = 1000;
constexpr int Range = 2;
const char* const Model = "QD320003";

std::unique_ptr<TEmuServer> StartEmulator() {
    TEmuConfig config;
    config.Model = Model;
    config.Channels[0] = {TEmuSignal::esSine, 10000, 1.0, 0, 0.5};
    return TEmuServer::CreateUdp({}, config);
}

void BM_LibCount(benchmark::State& state) {
    if (LibOpen("NIL:QD320003", 1) != 1) {
        state.SkipWithError("the simulated device did not open");
        return;
    }
    for (auto _ : state)
        if (LibCount(0) != 1) {
            state.SkipWithError("LibCount failed");
            break;
        }
    FreeLib();
}
BENCHMARK(BM_LibCount)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One request and reply between this thread and a server thread: the bare hand-over.
void BM_HandOff(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable changed;
    int request = 0; // numbered requests; the server answers with the same number
    int reply = 0;
    bool stop = false;
    std::thread server([&] {
        std::unique_lock hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return stop || request != reply; });
            if (stop) return;
            reply = request;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock hold(lock);
        ++request;
        changed.notify_all();
        changed.wait(hold, [&] { return reply == request; });
    }
    {
        std::lock_guard hold(lock);
        stop = true;
    }
    changed.notify_all();
    server.join();
}
BENCHMARK(BM_HandOff)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The model's top rate, found by DirectCapture (which runs first); LibCycle asks for the same.
double TopRate = 0;

// The same capture on the driver itself: analog input, trigger and request as the engine would set them.
void BM_DirectCapture(benchmark::State& state) {
    auto server = StartEmulator();
    auto link = server ? TKelLink::Connect(TKelLinkSpec(server->Spec())) : nullptr;
    auto device = link ? TQuindral::Open(*link) : nullptr;
    if (!device) {
        state.SkipWithError("the emulator did not open");
        return;
    }
    TKelModel& model = *device->Model;
    auto analog = TKelAnalog::CreateFor(model);
    analog->SetEnabled(0, true);
    analog->SetRange(0, Range);
    auto trigger = TKelTrigger::CreateFor(model, 2);
    trigger->Channel = 0;
    trigger->SetEdge(0);
    trigger->Scale = analog->Span(0) / 2;
    trigger->SetVolts(0);
    TKelRequest request(0);
    request.SetAnalogInput(analog.get());
    request.SetTrigger(trigger.get());
    TopRate = model.Clocks->MaxRate();
    request.SetRate(TopRate);
    request.Size = Samples;
    request.SetCount(Samples);
    TKelCapture& capture = *device->Capture;
    capture.Assign(request);
    std::size_t delivered = 0;
    for (auto _ : state) {
        capture.SelectChannels(1u << 0);
        try {
            capture.Prepare(true, false);
            capture.Start(true, false);
        } catch (const EKelError& e) {
            state.SkipWithError(e.what());
            break;
        }
        if (device->GetState() != TKelCapture::dsFinished) {
            state.SkipWithError("a capture failed");
            break;
        }
        TKelResultData result;
        result.AssignCapture(capture);
        device->SetState(TKelCapture::dsIdle);
        TKelDeviceCapture records(0, model);
        records.Assign(result);
        delivered = records.ChannelCapture(0).Sample->Data[0].Values.size();
        if (delivered == 0) {
            state.SkipWithError("a capture delivered nothing");
            break;
        }
    }
    state.counters["samples"] = static_cast<double>(delivered);
    state.counters["rate"] = request.Rate;
    device.reset();
    link.reset();
}
BENCHMARK(BM_DirectCapture)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LibCycle(benchmark::State& state) {
    auto server = StartEmulator();
    if (!server || LibOpen(server->Spec().c_str(), 1) != 1) {
        state.SkipWithError("the emulator did not open");
        return;
    }
    if (TopRate <= 0) {
        state.SkipWithError("DirectCapture runs first and finds the top rate");
        FreeLib();
        return;
    }
    std::vector<double> volts(Samples);
    int delivered = 0;
    // Where a cycle's time goes: microseconds per cycle spent in each step.
    enum { Select, Settings, Trace, Dump, Steps };
    const char* const stepNames[Steps] = {"select_us", "settings_us", "trace_us", "dump_us"};
    double spent[Steps] = {};
    auto clock = std::chrono::steady_clock::now();
    auto lap = [&](int step) {
        const auto now = std::chrono::steady_clock::now();
        spent[step] += std::chrono::duration<double, std::micro>(now - clock).count();
        clock = now;
    };
    for (auto _ : state) {
        clock = std::chrono::steady_clock::now();
        LibSelect(0, 0);
        LibSelect(1, 0);
        lap(Select);
        LibEnable(1);
        LibRange(Range);
        if (LibRate(TopRate) != TopRate) {
            state.SkipWithError("the library took another rate");
            break;
        }
        LibSize(Samples);
        LibTime(-1);
        lap(Settings);
        if (!LibTrace(1.0, false)) {
            state.SkipWithError("a trace failed");
            break;
        }
        lap(Trace);
        delivered = LibDump(Samples, volts.data());
        lap(Dump);
        if (delivered <= 0) {
            state.SkipWithError("a dump delivered nothing");
            break;
        }
    }
    for (int step = 0; step < Steps; ++step)
        state.counters[stepNames[step]] =
            spent[step] / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["samples"] = delivered;
    state.counters["rate"] = TopRate;
    FreeLib();
}
BENCHMARK(BM_LibCycle)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
