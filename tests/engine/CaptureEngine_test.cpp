#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "engine/CaptureEngine.h"
#include "engine/CaptureTrigger.h"
#include "engine/Clock.h"
#include "engine/DeviceManager.h"
#include "platform/Thread.h"
#include "tests/actors/Probe.h"
#include "tests/capture/EmulatedCapture.h"

namespace quindral {
namespace {

using namespace test;

// What a caller of the engine sees: each delivered capture's dumped channel in volts, and the failures.
struct TDelivery {
    int32_t Source = 0;
    std::vector<double> Volts;
    double Rate = 0;
    bool Untriggered = false;
};

// Listens to the engine as the scope agent would; re-arms after every outcome while Continuous.
class TCaller : public TActor {
public:
    TCaller(TActor* owner, TCaptureEngine* engine, TCaptureDevice* device)
        : TActor(owner, -1), Engine(engine), Device(device) {}

    void Update(TActor* sender, uint8_t event) override {
        TActor::Update(sender, event);
        if (sender != Engine) return;
        if (event == evDataReady) {
            // The device took the data first: it registered as the engine's listener before the caller.
            const int32_t source = Engine->Result().Source;
            const TKelSample& sample = *Device->Source->Channel(source).Sample;
            Taken.push_back({source, sample.Data[0].Values, sample.Rate, Engine->Result().Untriggered != 0});
            return;
        }
        if (event == evPhase) Phases.push_back(Engine->GetPhase());
        if (event == evCaptureDelivered) ++Delivered;
        if (event == evCaptureFailed || event == evCaptureTimedOut) {
            ++Failures;
            FailurePhases.push_back(Engine->GetPhase());
        }
        if ((event == evCaptureDelivered || event == evCaptureFailed || event == evCaptureTimedOut) &&
            Continuous && !Engine->Armed)
            Engine->SetArmed(true);
    }

    TCaptureEngine* Engine;
    TCaptureDevice* Device;
    bool Continuous = false;
    std::vector<TDelivery> Taken;
    int Delivered = 0;
    int Failures = 0;
    std::vector<uint8_t> FailurePhases;
    std::vector<uint8_t> Phases; // every phase the engine entered
};

// The server thread's stand-in: ticks the clock every 5 ms, the tree's events delivered within each
// tick. The tree is touched only under Lock; waiters are woken after every tick.
class TServerLoop : public TThread {
public:
    explicit TServerLoop(TClock& clock) : TThread(true, LargeStack), Clock(clock) {}
    ~TServerLoop() override { Stop(); }

    void Stop() {
        Terminate();
        WaitFor();
    }

    std::mutex Lock;
    std::condition_variable Ticked;
    int64_t Ticks = 0; // under Lock

protected:
    void Execute() override {
        while (!WaitTerminate(5)) {
            {
                std::lock_guard lock(Lock);
                Clock.Refresh();
                ++Ticks;
            }
            Ticked.notify_all();
        }
    }

private:
    TClock& Clock;
};

struct TEngineCase {
    const char* Name;
    const char* Model;
    int Range;
    TLine Line;
};

void PrintTo(const TEngineCase& c, std::ostream* os) {
    *os << c.Name;
}

// The engine of one emulated device on a running loop.
class EngineFixture : public CaptureFromTheEmulator {
protected:
    static constexpr double Rate = 1e6;
    static constexpr int32_t Count = 10000;
    static constexpr int WaitMs = 30000; // generous: sanitizer builds on a loaded machine

    void TearDown() override {
        if (Loop) Loop->Stop();
    }

    // The emulator, the driver and the tree: clock, device manager with the capture device, its trigger
    // selector and engine, and a caller; then the loop runs and the device is selected.
    void Build(const TEngineCase& c, uint32_t channels = 1u << 0) {
        Serve(c.Model, c.Line);
        if (HasFatalFailure()) return;
        Inputs = TKelAnalog::CreateFor(*Device->Model);
        for (int ch = 0; ch < 2; ++ch) {
            Inputs->SetEnabled(ch, (channels >> ch & 1u) != 0);
            Inputs->SetRange(ch, c.Range);
        }
        Inputs->SetRequestedChannel(0);
        clock = &root.Add<TClock>(0);
        manager = &root.Add<TDeviceManager>();
        device = static_cast<TCaptureDevice*>(
            &manager->AddDevice(std::make_unique<TCaptureDevice>(manager, 0, *Device)));
        selector = &device->Add<TCaptureTrigger>();
        engine = &device->Add<TCaptureEngine>();
        engine->Attach(*Device);
        caller = &root.Add<TCaller>(engine, device);
        TKelRequest& request = engine->Request();
        request.SetAnalogInput(Inputs.get());
        request.Size = Count;
        request.SetCount(Count);
        request.Source = 0;
        engine->SetEntryRate(Rate);
        engine->SetDirty(true);
        root.Start();
        engine->AddListener(caller);
        Loop = std::make_unique<TServerLoop>(*clock);
        Loop->Start();
        ASSERT_TRUE(Until([&] { return engine->Traced && selector->Current() != nullptr; }));
        With([&] {
            selector->SelectMode(0);
            selector->SelectEdge(0); // rising through the level
        });
    }

    // What the engine and the driver were doing, for a failure's message.
    std::string Situation() {
        std::lock_guard lock(Loop->Lock);
        return std::to_string(caller->Delivered) + " delivered, " + std::to_string(caller->Taken.size()) +
               " taken, " + std::to_string(caller->Failures) + " failures; phase " +
               std::to_string(engine->GetPhase()) + ", driver state " + std::to_string(Device->GetState()) +
               ", armed " + std::to_string(engine->Armed) + ", continue " + std::to_string(engine->Continue) +
               ", last error: " + Device->GetError().Message;
    }

    void With(const std::function<void()>& f) {
        std::lock_guard lock(Loop->Lock);
        f();
    }

    // Waits, checking after every tick, until done holds; false after WaitMs.
    bool Until(const std::function<bool()>& done, int waitMs = WaitMs) {
        std::unique_lock lock(Loop->Lock);
        return Loop->Ticked.wait_for(lock, std::chrono::milliseconds(waitMs), done);
    }

    // The caller re-arms after every outcome.
    void RunContinuously() {
        With([&] { caller->Continuous = true; });
        Arm();
    }

    void Arm(bool autoTrigger = false) {
        With([&] {
            engine->SetAutoTrigger(autoTrigger);
            engine->SetArmed(true);
            engine->SignalUnmasked(evStepRequest);
        });
    }

    // The sine on channel 0, measured through what the caller took.
    void ExpectSine(const TDelivery& d, const std::string& what) {
        EXPECT_EQ(d.Source, 0) << what;
        ASSERT_GT(d.Volts.size(), 5000u) << what;
        ExpectSignal(Measure(d.Volts, d.Rate), Sine, Inputs->Span(0), what);
    }

    TEventLog log; // outlives the tree
    TRoot root;
    TClock* clock = nullptr;
    TDeviceManager* manager = nullptr;
    TCaptureDevice* device = nullptr;
    TCaptureTrigger* selector = nullptr;
    TCaptureEngine* engine = nullptr;
    TCaller* caller = nullptr;
    std::unique_ptr<TKelAnalog> Inputs;
    std::unique_ptr<TServerLoop> Loop; // stopped before the tree and the driver go
};

class EngineOnTheEmulator : public EngineFixture, public ::testing::WithParamInterface<TEngineCase> {
protected:
    void SetUp() override { Build(GetParam()); }
};

TEST_P(EngineOnTheEmulator, DeliversTwentyCapturesInARow) {
    RunContinuously();
    ASSERT_TRUE(Until([&] { return caller->Delivered >= 20; })) << Situation();
    With([&] { caller->Continuous = false; });
    EXPECT_EQ(caller->Failures, 0);
    for (std::size_t i = 0; i < 20; ++i) {
        ExpectSine(caller->Taken[i], "capture " + std::to_string(i));
        EXPECT_NEAR(caller->Taken[i].Volts.front(), 0.0, 0.15) << "capture " << i << " starts at the trigger";
    }
}

// AutoTrigger clear: a level the sine never reaches holds the trace until the setting changes, which
// abandons it; AutoTrigger set: the same level times out and the capture still comes.
TEST_P(EngineOnTheEmulator, ALevelNeverCrossedTimesOutThenTheAutomaticTriggerDelivers) {
    With([&] {
        selector->Current()->SetLevel(1.0);
        engine->SetDirty(true);
    });
    Arm(true);
    ASSERT_TRUE(Until([&] { return caller->Delivered >= 1; }));
    With([&] {
        const TDelivery& d = caller->Taken.back();
        EXPECT_TRUE(d.Untriggered || caller->Failures > 0) << "the level was reached";
        ExpectSine(d, "untriggered");
    });
}

TEST_P(EngineOnTheEmulator, AChangedSettingRearms) {
    With([&] {
        selector->Current()->SetLevel(1.0);
        engine->SetDirty(true);
    });
    Arm(false);
    ASSERT_TRUE(Until([&] { return engine->GetPhase() == TCaptureEngine::phTracing; }));
    EXPECT_EQ(engine->Timeout(), TCaptureEngine::NoLimit);
    // New settings: the waiting trace is abandoned, the engine stays idle until armed again.
    With([&] {
        caller->Phases.clear();
        selector->Current()->SetLevel(0);
        engine->SetEntryRate(Rate / 2);
        engine->Rearm(true);
    });
    ASSERT_TRUE(Until([&] { return caller->Failures >= 1 && engine->GetPhase() == TCaptureEngine::phIdle; }));
    With([&] {
        EXPECT_EQ(caller->Phases, (std::vector<uint8_t>{TCaptureEngine::phTimedOut, TCaptureEngine::phIdle}));
        EXPECT_EQ(caller->Delivered, 0);
        EXPECT_FALSE(engine->Armed);
    });
    Arm(false);
    ASSERT_TRUE(Until([&] { return caller->Delivered >= 1; }));
    With([&] {
        const TDelivery& d = caller->Taken.back();
        EXPECT_NEAR(d.Rate, Rate / 2, Rate / 100) << "the new rate";
        ExpectSine(d, "after rearming");
    });
    // Delivery disarmed the engine: ticks go by without another capture.
    int64_t ticks = 0;
    With([&] { ticks = Loop->Ticks; });
    ASSERT_TRUE(Until([&] { return Loop->Ticks >= ticks + 40; }));
    With([&] {
        EXPECT_EQ(caller->Delivered, 1);
        EXPECT_EQ(caller->Taken.size(), 1u);
        EXPECT_EQ(engine->GetPhase(), TCaptureEngine::phIdle);
    });
}

INSTANTIATE_TEST_SUITE_P(BothFamiliesBothLines, EngineOnTheEmulator,
                         ::testing::Values(TEngineCase{"NewerOverUdp", "QD320003", 2, TLine::Udp},
                                           TEngineCase{"OlderOverPty", "QD375000", 1, TLine::Pty}),
                         [](const ::testing::TestParamInfo<TEngineCase>& info) {
                             return std::string(info.param.Name);
                         });

// Two enabled channels: the source walks from the selected channel 0 to channel 1 and back, one dump
// each, and the record of each channel carries its own signal.
class EngineWithTwoChannels : public EngineFixture, public ::testing::WithParamInterface<TEngineCase> {
protected:
    void SetUp() override { Build(GetParam(), (1u << 0) | (1u << 1)); }
};

TEST_P(EngineWithTwoChannels, TwoEnabledChannelsAlternate) {
    RunContinuously();
    ASSERT_TRUE(Until([&] { return caller->Taken.size() >= 6; })) << Situation();
    With([&] {
        caller->Continuous = false;
        EXPECT_EQ(caller->Failures, 0);
        ASSERT_GE(caller->Taken.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            const TDelivery& d = caller->Taken[i];
            const std::string what = "dump " + std::to_string(i);
            EXPECT_EQ(d.Source, i % 2 == 0 ? 1 : 0) << what;
            ASSERT_GT(d.Volts.size(), 5000u) << what;
            if (d.Source == 0)
                ExpectSignal(Measure(d.Volts, d.Rate), Sine, Inputs->Span(0), what);
            else
                ExpectSignal(Measure(d.Volts, d.Rate), Square, Inputs->Span(1), what);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, EngineWithTwoChannels,
                         ::testing::Values(TEngineCase{"NewerOverPty", "QD320003", 2, TLine::Pty},
                                           TEngineCase{"OlderOverUdp", "QD375000", 1, TLine::Udp}),
                         [](const ::testing::TestParamInfo<TEngineCase>& info) {
                             return std::string(info.param.Name);
                         });

// The driver fails from a fault of the line on: every capture ends in the failed or timed-out phase,
// the caller hears of it and arms again, and once the fault clears captures come again.
struct TFaultCase {
    const char* Name;
    TEngineCase Device;
    TEmuFaults Faults;
    bool AutoTrigger;
    bool Clears; // the line survives the fault
};

void PrintTo(const TFaultCase& c, std::ostream* os) {
    *os << c.Name;
}

class EngineMeetsAFault : public EngineFixture, public ::testing::WithParamInterface<TFaultCase> {
protected:
    void SetUp() override { Build(GetParam().Device); }
};

TEST_P(EngineMeetsAFault, EndsInAFailurePhaseAndRecoversWhenTheFaultClears) {
    const TFaultCase& c = GetParam();
    With([&] { caller->Continuous = true; });
    Arm(c.AutoTrigger);
    ASSERT_TRUE(Until([&] { return caller->Delivered >= 2; })) << Situation();
    Server->SetFaults(c.Faults);
    // A capture ends (not a retry) in phase 5 or 6, twice: the engine goes on after a failure.
    const auto ended = [&] {
        int n = 0;
        for (uint8_t phase : caller->FailurePhases)
            if (phase == TCaptureEngine::phFailed || phase == TCaptureEngine::phTimedOut) ++n;
        return n;
    };
    // On a lossy line a capture is run again a few times before it fails, each run waiting out its lost
    // replies: one failure is the proof there, and it may take several time-outs.
    const bool lossy = c.Faults.Drop != 0;
    ASSERT_TRUE(Until([&] { return ended() >= (lossy ? 1 : 2); }, lossy ? 4 * WaitMs : WaitMs)) << Situation();
    if (!c.Clears) return; // and the teardown does not hang
    Server->SetFaults({});
    int delivered = 0;
    With([&] { delivered = caller->Delivered; });
    ASSERT_TRUE(Until([&] { return caller->Delivered >= delivered + 3; })) << Situation();
    With([&] { ExpectSine(caller->Taken.back(), "after the fault"); });
}

INSTANTIATE_TEST_SUITE_P(
    BothFamiliesBothLines, EngineMeetsAFault,
    ::testing::Values(
        TFaultCase{"SilentNewerOverUdp", {"", "QD320003", 2, TLine::Udp}, {.Silence = 0}, false, true},
        // With the automatic trigger a time-out is retried once, then the capture ends.
        TFaultCase{
            "SilentOlderOverPtyAutoTrigger", {"", "QD375000", 1, TLine::Pty}, {.Silence = 0}, true, true},
        TFaultCase{
            "CorruptEchoNewerOverPty", {"", "QD320003", 2, TLine::Pty}, {.CorruptEcho = 1}, false, true},
        TFaultCase{"DroppedPacketsOlderOverUdp", {"", "QD375000", 1, TLine::Udp}, {.Drop = 2}, false, true},
        TFaultCase{"HangUpOlderOverPty", {"", "QD375000", 1, TLine::Pty}, {.Hangup = 0}, false, false}),
    [](const ::testing::TestParamInfo<TFaultCase>& info) { return std::string(info.param.Name); });

class EngineOnANewerDevice : public EngineFixture {
protected:
    void SetUp() override { Build({"", "QD320003", 2, TLine::Udp}); }
};

// Request mode 7 has no acquisition in the newer family: Prepare raises inside the step. The engine
// fails the capture instead of letting the exception reach the server thread, and the next one works.
TEST_F(EngineOnANewerDevice, AFailureInsideAStepFailsTheCaptureOnly) {
    With([&] {
        engine->SetStatus(4);
        ASSERT_EQ(engine->Status, 4);
        TKelRequest& request = engine->Request();
        request.SetAnalogInput(Inputs.get());
        request.Size = Count;
        request.SetCount(Count);
        engine->SetEntryRate(Rate);
        engine->SetDirty(true);
    });
    Arm();
    ASSERT_TRUE(Until([&] { return caller->Failures >= 1; })) << Situation();
    With([&] {
        EXPECT_EQ(caller->FailurePhases, (std::vector<uint8_t>{TCaptureEngine::phFailed}));
        EXPECT_EQ(Device->GetState(), TKelCapture::dsIdle);
        engine->SetStatus(0);
    });
    EXPECT_FALSE(Loop->Ended()) << Loop->FatalException();
    With([&] {
        Inputs->SetRequestedChannel(0); // mode 7 asked for channel 4
        engine->SetDirty(true);
    });
    Arm();
    ASSERT_TRUE(Until([&] { return caller->Delivered >= 1; })) << Situation();
    With([&] { ExpectSine(caller->Taken.back(), "after the failure"); });
}

// The worker still waits for a trigger: recovering aborts that capture and waits for the worker before
// it touches the controller; the engine then sees the abort and goes on.
TEST_F(EngineOnANewerDevice, RecoverStopsACaptureStillRunning) {
    With([&] {
        selector->Current()->SetLevel(1.0);
        engine->SetDirty(true);
    });
    Arm(false);
    ASSERT_TRUE(Until([&] { return engine->GetPhase() == TCaptureEngine::phTracing; }));
    With([&] {
        EXPECT_TRUE(Device->Recover(false));
        EXPECT_TRUE(Device->WaitIdle(0)) << "the worker is idle";
        EXPECT_EQ(Device->GetState(), TKelDriver::dsAborted);
        selector->Current()->SetLevel(0);
        engine->SetDirty(true);
        caller->Continuous = true;
    });
    ASSERT_TRUE(Until([&] { return caller->Delivered >= 1; })) << Situation();
    With([&] {
        EXPECT_GE(caller->Failures, 1);
        ExpectSine(caller->Taken.back(), "after the abort");
    });
}

// A library caller selects its device before every capture. Selecting the traced device again leaves the
// line alone; a selection after a failed step, or one that takes the device over from another, drains it.
TEST_F(EngineOnANewerDevice, OnlyASelectionAfterAFaultOrADeviceChangeDrainsTheLine) {
    // Commands the device received once it has answered all a selection of device index sent: a drain of
    // our own follows the selection, and ends only on a quiet line.
    const auto select = [&](int32_t index) {
        With([&] {
            if (index >= 0) {
                manager->Select(index);
                manager->Notify(manager->Current(), evDeviceSelected);
            }
            EXPECT_TRUE(Device->Recover(false));
        });
        return Server->Commands();
    };
    const int64_t start = select(-1);
    const int64_t drain = select(-1) - start; // what one drain costs
    ASSERT_GT(drain, 0);
    int64_t last = select(-1);
    EXPECT_EQ(select(0) - last, drain) << "a repeat selection drained the line";

    // Request mode 7 has no acquisition in the newer family: the step fails inside.
    With([&] {
        engine->SetStatus(4);
        engine->SetDirty(true);
    });
    Arm();
    ASSERT_TRUE(Until([&] { return caller->Failures >= 1; })) << Situation();
    With([&] {
        engine->SetArmed(false);
        engine->SetStatus(0);
    });
    last = select(-1);
    EXPECT_EQ(select(0) - last, 2 * drain) << "the selection after the fault left the line";
    last = select(-1);
    EXPECT_EQ(select(0) - last, drain) << "the line was drained already";

    // Another device takes the selection, then this one again.
    With([&] { manager->AddDevice(std::make_unique<TCaptureDevice>(manager, 1, *Device)).Start(); });
    last = select(-1);
    EXPECT_EQ(select(1) - last, drain);
    With([&] { EXPECT_FALSE(engine->Traced); });
    last = select(-1);
    EXPECT_EQ(select(0) - last, 2 * drain) << "the device taken over was not drained";
}

class EngineOnAnOlderDevice : public EngineFixture {
protected:
    void SetUp() override { Build({"", "QD375000", 1, TLine::Pty}); }
};

// QD375000 lacks capabilities 4, 25 and 33 (engine modes 1 and 3) but has 32 (mode 7).
TEST_F(EngineOnAnOlderDevice, EngineModesTheModelCannotServeAreRefused) {
    With([&] {
        engine->SetStatus(1);
        EXPECT_EQ(engine->Status, 0);
        engine->SetStatus(3);
        EXPECT_EQ(engine->Status, 0);
        engine->SetStatus(7);
        EXPECT_EQ(engine->Status, 7);
    });
}

} // namespace
} // namespace quindral
