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
#include <benchmark/benchmark.h>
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

// The top rate the library reports for the emulated model; both capture benchmarks use it.
double TopRate = 0;

void BM_LibCycle(benchmark::State& state) {
    auto server = StartEmulator();
    if (!server || LibOpen(server->Spec().c_str(), 1) != 1) {
        state.SkipWithError("the emulator did not open");
        return;
    }
    TopRate = LibRate(1e12);
    std::vector<double> volts(Samples);
    int delivered = 0;
    for (auto _ : state) {
        LibSelect(0, 0);
        LibSelect(1, 0);
        LibEnable(1);
        LibRange(Range);
        LibRate(TopRate);
        LibSize(Samples);
        LibTime(-1);
        if (!LibTrace(1.0, false)) {
            state.SkipWithError("a trace failed");
            break;
        }
        delivered = LibDump(Samples, volts.data());
        if (delivered <= 0) {
            state.SkipWithError("a dump delivered nothing");
            break;
        }
    }
    state.counters["samples"] = delivered;
    state.counters["rate"] = TopRate;
    FreeLib();
}
BENCHMARK(BM_LibCycle)->UseRealTime()->Unit(benchmark::kMicrosecond);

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
    request.SetRate(TopRate > 0 ? TopRate : model.Clocks->MaxRate());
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
    }
    state.counters["samples"] = static_cast<double>(delivered);
    state.counters["rate"] = request.Rate;
    device.reset();
    link.reset();
}
BENCHMARK(BM_DirectCapture)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
