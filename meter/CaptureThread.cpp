#include "meter/CaptureThread.h"

#include <algorithm>
#include <chrono>

#include "meter/CaptureStore.h"

namespace quindral {

TCaptureThread::TCaptureThread(IKelLibApi& lib) : TThread(true, LargeStack), Lib(lib) {}

TCaptureThread::~TCaptureThread() {
    Stop();
}

void TCaptureThread::SetState(uint8_t s) {
    {
        std::lock_guard<std::mutex> lock(StateLock);
        State.store(s, std::memory_order_release);
    }
    Wake.notify_all();
}

void TCaptureThread::Request() {
    if (CycleState() == Idle) SetState(Requested);
}

void TCaptureThread::Release() {
    if (CycleState() == Complete) SetState(Idle);
}

bool TCaptureThread::WaitForState(uint8_t s, int timeoutMs) {
    std::unique_lock<std::mutex> lock(StateLock);
    return Wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return Terminated() || CycleState() == s;
    }) && CycleState() == s;
}

void TCaptureThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(StateLock);
        Terminate();
    }
    Wake.notify_all();
    WaitFor();
}

void TCaptureThread::Execute() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(StateLock);
            Wake.wait(lock, [this] { return Terminated() || CycleState() == Requested; });
            if (Terminated()) return;
            State.store(Capturing, std::memory_order_release);
        }
        CaptureAll();
        SetState(Complete);
    }
}

void TCaptureThread::CaptureAll() {
    SteadyStamps.resize(static_cast<std::size_t>(Infos.Count()));
    for (int32_t i = 0; i < Infos.Count(); ++i) {
        TChannelInfo info = Infos.Get(i);
        if (info.Valid == 0) continue;
        // A stop asked for mid-cycle leaves the rest of the channels without a frame.
        info.Valid = !Terminated() && Capture(static_cast<std::size_t>(i), info) ? 1 : 0;
        Infos.Put(i, info);
    }
}

// Only the captured channel is enabled in the device during its trace. The captured one is never
// switched off on the way: each change of the enabled set is a new setup the device must settle into.
void TCaptureThread::SelectForCapture(int32_t captured) {
    const TChannelInfo info = Infos.Get(captured);
    for (int32_t i = 0; i < Infos.Count(); ++i) {
        const TChannelInfo other = Infos.Get(i);
        if (other.Device == info.Device && other.Channel == info.Channel && other.Connector == info.Connector)
            continue;
        Lib.LibSelect(1, other.Channel);
        Lib.LibSelect(2, other.Connector == 1 ? 1 : 0);
        Lib.LibEnable(0);
    }
    Lib.LibSelect(1, info.Channel);
    Lib.LibSelect(2, info.Connector == 1 ? 1 : 0);
    Lib.LibEnable(1);
}

void SelectCaptureSource(IKelLibApi& lib, uint8_t connector, uint8_t highRange) {
    if (connector == 0) {
        lib.LibSelect(2, 0);
    } else if (highRange == 0) {
        lib.LibSelect(2, 1);
    } else if (lib.LibSelect(2, 2) != 2 && lib.LibSelect(2, 3) != 3) {
        lib.LibSelect(2, 1);
    }
}

bool TCaptureThread::Capture(std::size_t i, TChannelInfo& info) {
    Lib.LibSelect(0, info.Device);
    SelectForCapture(static_cast<int32_t>(i));
    Lib.LibSelect(1, info.Channel);
    SelectCaptureSource(Lib, info.Connector, info.HighRange);
    Lib.LibRange(info.RangeIndex);
    if (TimingStale.exchange(false, std::memory_order_acquire)) Timing = {};
    const bool kept = Timing.Device == info.Device && Timing.Rate == info.Rate &&
                      Timing.Duration == info.Duration && Timing.Count > 0;
    if (!kept) {
        Lib.LibRate(info.Rate);
        Lib.LibSize(0);
        const double duration = Lib.LibTime(info.Duration);
        // The duration can move the device to another clock: the samples come at the rate in effect now.
        Timing = {info.Device, Lib.LibRate(-1), duration, Lib.LibSize(-1)};
    }
    const int n = Timing.Count;
    info.Rate = Timing.Rate;
    info.Duration = Timing.Duration;
    info.Stamp = Now();
    SteadyStamps[i] = SteadyMicros();
    if (!Lib.LibTrace(0.0, false)) {
        // Whatever failed may have left the device otherwise: the next capture sets it up again.
        Timing = {};
        return false;
    }

    std::lock_guard<std::mutex> lock(DataLock);
    std::vector<double>& buffer = Buffers.at(i);
    buffer.resize(static_cast<std::size_t>(std::max(n, 0)));
    const int got = n > 0 ? Lib.LibDump(n, buffer.data()) : 0;
    // Only a whole frame counts: a short or empty one would feed the averagers NaNs.
    buffer.resize(static_cast<std::size_t>(std::clamp(got, 0, std::max(n, 0))));
    return n > 0 && got == n && n >= TCaptureStore::MinFrameLength;
}

} // namespace quindral
