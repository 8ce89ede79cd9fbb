/*
 * Ties the meter to one device through IKelLibApi. Connect opens the first answering link from a
 * list file, probes the supported rates, builds the channels and starts a TCaptureThread sized to
 * them. Poll, called repeatedly on the user-interface thread, alternates: while the thread is idle
 * it snapshots each channel's settings and requests a cycle; once the cycle is complete it copies
 * the frames, subtracts the zero correction, computes each store and lets range and lock tracking
 * react. Some setters act on every channel when ShowsAllChannels is true, the others on the
 * current channel only.
 */
#include "meter/KelLibDriver.h"

#include <algorithm>
#include <fstream>

#include "platform/Rounding.h"
#include "platform/TextUtil.h"

namespace quindral {

namespace {
constexpr double ProbeStart = 1000.0;      // Hz
// Three requests per octave: before rounding the asks run about 1260, 1587, 2000 Hz, as the loop
// multiplies before its first request.
constexpr double ProbeFactor = 1.25992105; // the cube root of 2
constexpr int32_t MaxProbeSteps = 1000;    // a device that keeps answering higher rates ends too
constexpr double TopGap = 4.0;             // two octaves asked above a rate without a new one: the top
} // namespace

TKelLibDriver::TKelLibDriver(std::unique_ptr<IKelLibApi> lib) : Lib(std::move(lib)) {
    // Busy is true whenever the capture thread is not Idle.
    Calls.Busy = [this] { return IsCapturing() != TCaptureThread::Idle; };
    TimeScale.SetIndex(2);
    Channels.push_back(NewChannel());
}

// The thread was built over *Lib, and Lib, declared after Capture, is destroyed first; stopping
// here ends the thread's work while the library still exists.
TKelLibDriver::~TKelLibDriver() {
    if (Capture) Capture->Stop();
}

std::unique_ptr<meter::TChannel> TKelLibDriver::NewChannel() {
    return std::make_unique<meter::TChannel>(*Lib, Calls, Rates);
}

void TKelLibDriver::Notify() {
    if (UpdateAction) UpdateAction();
}

bool TKelLibDriver::ReadLinkList(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    std::ifstream file(path);
    if (!file) return false;
    std::string line;
    while (static_cast<int32_t>(out.size()) < MaxCandidates && std::getline(file, line)) {
        const std::string text = Trim(line);
        // A '#' anywhere drops the whole line, and the kinds match case-sensitively anywhere in
        // it, so 'usb:1' is skipped and 'x USB x' is kept.
        if (text.find('#') != std::string::npos) continue;
        for (const char* kind : {"USB", "TTY", "UDP", "NIL"}) {
            if (text.find(kind) != std::string::npos) {
                out.push_back(text);
                break;
            }
        }
    }
    // An empty or unmatched file still returns true; Connect then finds no candidate and fails.
    return true;
}

bool TKelLibDriver::Connect(const std::string& listPath, bool& isDemo) {
    isDemo = false;
    // Connecting over a live connection first stops its thread and closes the library, so LibOpen
    // is asked with no thread running.
    if (Capture || ConnectionState == 2) Disconnect();
    std::vector<std::string> candidates;
    bool open = false;
    if (ReadLinkList(listPath, candidates)) {
        for (const std::string& c : candidates) {
            if (Lib->LibOpen(c, 1) == 1) {
                open = true;
                break;
            }
        }
    }
    if (!open) {
        ConnectionState = 1;
        return false;
    }
    DeviceIndex = 0;
    ConnectionState = 2;
    Lib->LibSelect(0, DeviceIndex);
    Lib->LibMode(2);

    LinkText = Lib->LibLink();
    // Cut at the first NUL and at 128 characters: without a NUL, find gives npos and min picks
    // 128.
    LinkText = LinkText.substr(0, std::min(LinkText.find('\0'), MaxLinkText));
    const std::string lower = LowerCase(LinkText);
    isDemo = lower == "udp:orvale" || lower == "udp:orvale.localhost";
    ModelId = Lib->LibInfo(0);
    Identity = Lib->LibName();
    Calibration.ForDevice(LinkText + "\n" + ModelId + "\n" + Identity);

    // Without a rate no capture can be asked for.
    if (!ProbeRates()) {
        Lib->LibClose();
        ConnectionState = 1;
        return false;
    }
    BuildChannels();
    CurrentChannel = 0;
    Channels.front()->SetEnabled(true);

    // OpenSteady 0 means no origin yet, so even with KeepTimeOrigin the first connection sets one;
    // later reconnections then keep it.
    if (!KeepTimeOrigin || OpenSteady == 0) {
        OpenTime = Now();
        OpenSteady = SteadyMicros();
    }
    Capture = std::make_unique<TCaptureThread>(*Lib);
    // The thread's per-channel buffers, stamps and infos match Channels position by position and
    // are sized before Start.
    Capture->Buffers.resize(Channels.size());
    Capture->SteadyStamps.resize(Channels.size());
    for (std::size_t i = 0; i < Channels.size(); ++i)
        Capture->Infos.Add(TChannelInfo{});
    Capture->Start();
    return true;
}

bool TKelLibDriver::ProbeRates() {
    Rates.Clear();
    double last = ProbeStart;
    double rate = ProbeStart;
    for (int32_t step = 0; step < MaxProbeSteps; ++step) {
        // Always ask above the last request: a device that rounds down would be asked the same rate
        // again and the probe would end at its second rate.
        do
            rate *= ProbeFactor;
        while (rate <= last);
        // If 1260 is answered with 2000, the loop above passes 1587 and 2000 and asks 2520 next.
        const double answer = Lib->LibRate(rate);
        // A failed request ends the probe; its failure value is no rate.
        if (!(answer >= 1.0)) break;
        const double achieved = static_cast<double>(SafeRound(answer));
        if (achieved > last) {
            Rates.Add(achieved);
            last = achieved;
            continue;
        }
        // The same rate again. A device that rounds down repeats a rate until the request reaches its
        // next one, which may lie an octave higher (a clock divided by 2, then the clock itself); only
        // a request well past that is above the device's highest rate.
        if (rate > TopGap * last) break;
    }
    // False only when no answer ever rose above 1000 Hz, for example when the first request fails.
    return Rates.Count() > 0;
}

void TKelLibDriver::BuildChannels() {
    const int32_t analog = std::max(Lib->LibCount(1), 0);
    // When LibSelect(2, 1) answers 1, each analog input also gets a connector channel, listed
    // first.
    const int32_t connectors = Lib->LibSelect(2, 1) == 1 ? analog : 0;
    const int32_t logic = std::max(Lib->LibCount(2), 0);
    Calls.Clear();
    Channels.clear();
    auto add = [this](int32_t index, int32_t connector, std::string name) {
        auto c = NewChannel();
        c->Setup(DeviceIndex, index);
        c->Connector.Value = connector;
        c->Name = std::move(name);
        c->Range->Load(*Lib, index, connector);
        Channels.push_back(std::move(c));
    };
    for (int32_t k = 0; k < connectors; ++k)
        add(k, 1, std::string("BNC Ch ") + char('A' + k));
    for (int32_t k = 0; k < analog; ++k)
        add(k, 0, std::string("POD Ch ") + char('A' + k));
    // Example: 2 analog inputs with connectors and 8 logic lines give BNC A, B, POD A, B, then
    // Logic 0..7 at library indexes 4..11, twelve channels.
    for (int32_t k = 0; k < logic; ++k)
        add(4 + k, 0, "Logic " + std::to_string(k));
    // A device reporting nothing still leaves one channel, keeping CurrentChannel 0 valid.
    if (Channels.empty()) Channels.push_back(NewChannel());
    ChannelsChanged = true;
}

void TKelLibDriver::Disconnect() {
    // The thread is stopped and destroyed before LibClose, so no capture call reaches a closed
    // library.
    if (Capture) {
        Capture->Stop();
        Capture.reset();
    }
    ConnectionState = 0;
    Calls.Clear();
    for (auto& c : Channels)
        c->Reset();
    CurrentChannel = 0;
    Lib->LibClose();
}

meter::TChannel* TKelLibDriver::CurrentChannelObject() {
    // nullptr for an out-of-range index; every caller below checks for it.
    if (CurrentChannel < 0 || CurrentChannel >= ChannelCount()) return nullptr;
    return Channels[static_cast<std::size_t>(CurrentChannel)].get();
}

void TKelLibDriver::SelectChannel(int32_t i) {
    if (i < 0 || i >= ChannelCount()) return;
    CurrentChannel = i;
    Notify();
}

int32_t TKelLibDriver::EnabledChannelCount() const {
    return static_cast<int32_t>(
        std::count_if(Channels.begin(), Channels.end(), [](const auto& c) { return c->Enabled; }));
}

void TKelLibDriver::EnableChannel(int32_t i, bool flag) {
    if (i < 0 || i >= ChannelCount()) return;
    meter::TChannel& c = Channel(i);
    if (c.Enabled != flag) ChannelsChanged = true;
    c.SetEnabled(flag);
    // Disabling the current channel selects the first enabled one; if none is left, CurrentChannel
    // stays on the disabled channel. Enabling a channel that becomes the only enabled one selects
    // it.
    if (!flag && i == CurrentChannel) {
        for (int32_t k = 0; k < ChannelCount(); ++k) {
            if (Channel(k).Enabled) {
                SelectChannel(k);
                break;
            }
        }
    } else if (flag && EnabledChannelCount() == 1) {
        SelectChannel(i);
    }
}

void TKelLibDriver::SetFocus(double v) {
    if (auto* c = CurrentChannelObject()) c->Focus = v;
    Notify();
}

void TKelLibDriver::SetThreshold(double v) {
    if (auto* c = CurrentChannelObject()) c->Threshold = v;
    Notify();
}

void TKelLibDriver::SetProbe(int32_t v) {
    if (auto* c = CurrentChannelObject()) c->Probe = v;
}

void TKelLibDriver::SetBufferSize(uint8_t code) {
    if (auto* c = CurrentChannelObject()) c->TimeBase->SetSize(code);
}

void TKelLibDriver::SetUnits(int32_t v) {
    if (ShowsAllChannels()) {
        for (auto& c : Channels)
            c->Units = v;
    } else if (auto* c = CurrentChannelObject()) {
        c->Units = v;
    }
    Notify();
}

void TKelLibDriver::SetMode(uint8_t m) {
    // Entering mode 1 saves the grid choice and forces it on; leaving restores it. SetGrid does
    // not save while in mode 1, so a change made there is undone on leaving.
    if (m == 1 && Mode != 1) {
        ShowGrid.Save();
        ShowGrid.Value = true;
    } else if (m != 1 && Mode == 1) {
        ShowGrid.Restore();
    }
    Mode = m;
    Notify();
}

void TKelLibDriver::SetGrid(bool flag) {
    ShowGrid.Value = flag;
    if (Mode != 1) ShowGrid.Save();
    Notify();
}

void TKelLibDriver::SetChartScaleMode(uint8_t m) {
    ChartScale.Selected = m;
    Notify();
}

void TKelLibDriver::SetChartAllChannels(bool flag) {
    ChartAllChannels = flag;
    Notify();
}

int32_t TKelLibDriver::CurrentCoupling() {
    auto* c = CurrentChannelObject();
    return c ? c->Coupling.Value : 1;
}

void TKelLibDriver::SetCurrentCoupling(int32_t v) {
    if (auto* c = CurrentChannelObject()) c->Coupling.Value = v;
}

void TKelLibDriver::SetManual(bool flag) {
    if (ShowsAllChannels()) {
        for (auto& c : Channels)
            c->SetManual(flag);
    } else if (auto* c = CurrentChannelObject()) {
        c->SetManual(flag);
    }
}

int32_t TKelLibDriver::DetectorMode() {
    if (!ShowsAllChannels()) {
        auto* c = CurrentChannelObject();
        return c && c->Manual() ? 1 : 0;
    }
    // Only enabled channels count; with none enabled the result is 0, automatic.
    bool anyManual = false;
    bool anyAuto = false;
    for (auto& c : Channels) {
        if (!c->Enabled) continue;
        (c->Manual() ? anyManual : anyAuto) = true;
    }
    if (anyManual && anyAuto) return 2;
    return anyManual ? 1 : 0;
}

bool TKelLibDriver::LockState() {
    // Showing all, true when no enabled channel is unlocked, which includes having no channel
    // enabled.
    if (ShowsAllChannels() && !Channels.empty()) {
        return std::none_of(Channels.begin(), Channels.end(),
                            [](const auto& c) { return c->Enabled && !c->Locked(); });
    }
    auto* c = CurrentChannelObject();
    return c && c->Locked();
}

void TKelLibDriver::StepRateUp() {
    if (auto* c = CurrentChannelObject()) c->TimeBase->StepRateUp();
}

void TKelLibDriver::StepRateDown() {
    if (auto* c = CurrentChannelObject()) c->TimeBase->StepRateDown();
}

void TKelLibDriver::FindLock(int32_t start) {
    // Showing all, only enabled channels restart; otherwise the current one restarts even if
    // disabled.
    if (ShowsAllChannels()) {
        for (auto& c : Channels)
            if (c->Enabled) c->Restart(start);
    } else if (auto* c = CurrentChannelObject()) {
        c->Restart(start);
    }
}

void TKelLibDriver::NextFrame() {
    for (auto& c : Channels)
        if (c->Enabled) c->Store->NextFrame();
}

double TKelLibDriver::SecondsSinceOpen() const {
    return static_cast<double>(SteadyMicros() - OpenSteady) / 1e6;
}

TChannelInfo TKelLibDriver::BuildInfo(const meter::TChannel& c) const {
    TChannelInfo info;
    info.Device = 0;
    info.Channel = c.Index;
    info.Connector = static_cast<uint8_t>(c.Connector.Value);
    info.Coupling = static_cast<uint8_t>(c.Coupling.Value);
    info.Duration = c.TimeBase->Duration();
    info.Rate = c.TimeBase->Rate();
    info.Valid = c.Enabled ? 1 : 0;
    const TRangeInfo& range = c.Range->CurrentRange();
    info.FullScale = range.FullScale;
    info.Source = range.Source;
    info.RangeIndex = range.RangeIndex;
    info.HighRange = range.HighRange;
    return info;
}

void TKelLibDriver::Poll() {
    if (!Capture) return;
    switch (Capture->CycleState()) {
    case TCaptureThread::Idle:
        // Held calls run while the thread is idle; then each channel's settings are snapshotted,
        // and Collect reads that snapshot, not the channels' later settings.
        Calls.Flush();
        for (std::size_t i = 0; i < Channels.size(); ++i) {
            Capture->Infos.Put(static_cast<int32_t>(i), BuildInfo(*Channels[i]));
            // Cleared so that only channels collected from this cycle are tracked when it
            // completes.
            Channels[i]->HasNewData = false;
        }
        Capture->Request();
        break;
    case TCaptureThread::Complete:
        Collect();
        // Only a new frame may move the range or the time base: a stale one would repeat the last step.
        for (auto& c : Channels)
            if (c->Enabled && c->HasNewData) Track(*c);
        Capture->Release();
        break;
    default:
        break;
    }
}

bool TKelLibDriver::Calibrate() {
    if (ConnectionState != 2 || !Capture) {
        Calibration.Fail(TZeroCalibration::zcNotConnected,
                         "Calibration needs a connected device. Connect first, then calibrate.");
        return false;
    }
    // The capture thread must be done with the library: a cycle under way is let complete, and Poll
    // collects it afterwards as usual.
    if (IsCapturing() != TCaptureThread::Idle && !WaitCycleComplete(CalibrationWaitMs)) {
        Calibration.Fail(TZeroCalibration::zcBusy,
                         "The capture under way did not finish. Check the link to the device, then "
                         "calibrate again; the previous calibration stays in force.");
        return false;
    }
    // Held calls were meant to run before the next capture; they run first here too.
    Calls.Flush();
    // A short frame at the fastest rate: the zero point does not depend on the rate, and the window
    // waits for one frame per input and range.
    TTimeBaseObj timing(&Rates);
    timing.Fastest();
    timing.SetSize(TTimeBaseObj::DefaultSizeCode);
    std::vector<TZeroCalibration::TInput> inputs;
    std::vector<TZeroCalibration::TTarget> targets;
    // Logic channels enter as inputs but get no targets; each analog channel gets one target per
    // range, so two inputs with three ranges each give six targets.
    for (const auto& c : Channels) {
        inputs.push_back({c->Index, c->Connector.Value});
        if (c->IsLogic) continue;
        for (const TRangeInfo& range : c->Range->Ranges)
            targets.push_back(
                {c->Name, c->Index, c->Connector.Value, range, timing.Rate(), timing.Duration()});
    }
    const bool ok = Calibration.Measure(*Lib, DeviceIndex, inputs, targets);
    Capture->ForgetTiming();
    // Averages over frames from before would blend the old zero into the new readings.
    if (ok)
        for (auto& c : Channels)
            c->Store->ResetAverages();
    return ok;
}

void TKelLibDriver::Track(meter::TChannel& c) {
    const TCaptureStore& store = *c.Store;
    // A probe of 0 counts as 1; otherwise min and max are divided by it, so with probe 10 a 50 V
    // peak reaches AutoRange as 5.
    const double probe = c.Probe != 0 ? c.Probe : 1;
    c.Range->AutoRange(store.Average(StatMin).Last() / probe, store.Average(StatMax).Last() / probe);
    switch (c.Detector.Update(store.Average(StatCrossings).Last())) {
    case TTimeBaseStep::Slower:
        c.TimeBase->Slower();
        break;
    case TTimeBaseStep::Faster:
        c.TimeBase->Faster();
        break;
    case TTimeBaseStep::None:
        break;
    }
}

void TKelLibDriver::Collect() {
    for (std::size_t i = 0; i < Channels.size(); ++i) {
        meter::TChannel& c = *Channels[i];
        // The snapshot from the request, so a setting changed meanwhile does not misplace this
        // frame's range or rate.
        const TChannelInfo info = Capture->Infos.Get(static_cast<int32_t>(i));
        if (!c.Enabled || info.Valid == 0) continue;
        std::vector<double> frame;
        {
            // The copy is taken under DataLock; the zero correction and computing run on the copy,
            // outside the lock.
            std::lock_guard<std::mutex> lock(Capture->DataLock);
            frame = Capture->Buffers[i];
        }
        // The correction is looked up by the snapshot's channel, source and range index, the range
        // the frame was captured on.
        const double zero = Calibration.ZeroError(info.Channel, info.Source, info.RangeIndex);
        for (double& v : frame)
            v -= zero;
        // Capture times count from OpenSteady: a stamp 2500000 microseconds after it gives 2.5 s.
        const double seconds = static_cast<double>(Capture->SteadyStamps[i] - OpenSteady) / 1e6;
        CollectFrame(c, frame, info.Rate, seconds, info.FullScale);
    }
}

void TKelLibDriver::CollectFrame(meter::TChannel& c, const std::vector<double>& frame, double rate,
                                 double seconds, double fullScale) {
    TCaptureStore& store = *c.Store;
    store.SetProbe(c.Probe);
    store.SetLength(static_cast<int32_t>(frame.size()));
    c.HasNewData = true;
    store.SetSamples(frame);
    store.SetSampleRate(rate);
    store.SetTime(seconds);
    store.SetLocked(c.Locked() ? 1 : 0);
    store.SetFullScale(fullScale);
    store.SetThreshold(c.Threshold);
    store.SetFocus(c.Focus);
    store.SetAveraging(AverageFrames);
    const auto* current = CurrentChannelObject();
    // Count is half the current channel's sample count, 500 for a 1000-sample frame, and 0 without
    // a current channel.
    store.SetCount(current ? static_cast<int32_t>(current->Store->Samples().size() / 2) : 0);
    store.SetTriggerLevel(TriggerLevel);
    // Compute runs last, after every setting above is in place.
    store.Compute();
}

} // namespace quindral
