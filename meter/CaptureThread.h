// The meter's capture thread: one trace per requested channel per cycle, through the library. The
// cycle is a four-state handshake with the user-interface thread: 0 idle -> 1 requested (UI) -> 2
// capturing (this thread) -> 3 complete (this thread) -> 0 (UI, after collecting). The UI thread writes
// Infos only in state 0 and reads it only in state 3; this thread uses it only in state 2. Buffers are
// filled and read under DataLock. The owner stops the thread with Stop(); the destructor does it too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "meter/ChannelInfo.h"
#include "meter/KelLibApi.h"
#include "platform/Thread.h"

namespace quindral {

// Selects the source of a capture on the selected channel: the pod (connector 0), the connector, or the
// connector's attenuated source (2, else 3, else the plain connector).
void SelectCaptureSource(IKelLibApi& lib, uint8_t connector, uint8_t highRange);

class TCaptureThread : public TThread {
public:
    enum : uint8_t { Idle = 0, Requested = 1, Capturing = 2, Complete = 3 };

    // Created suspended: give it Buffers and Infos, then Start(). lib outlives the thread.
    explicit TCaptureThread(IKelLibApi& lib);
    ~TCaptureThread() override;

    // Any thread: the cycle state, published with release order.
    uint8_t CycleState() const { return State.load(std::memory_order_acquire); }
    // UI thread, in state 0: asks for a cycle of the entries of Infos.
    void Request();
    // UI thread, in state 3: the results are taken.
    void Release();
    // Any thread: waits until the cycle is in state s or the thread has ended; false after timeoutMs.
    bool WaitForState(uint8_t s, int timeoutMs);
    // Ends the thread and joins it; a capture under way finishes its current call first.
    void Stop();
    // UI thread, while the cycle is idle or complete, after it changed the device's timing itself: the
    // next capture writes its timing again.
    void ForgetTiming() { TimingStale.store(true, std::memory_order_release); }

    std::vector<std::vector<double>> Buffers; // one per entry of Infos
    // Steady-clock microseconds at which each entry's capture started (the Stamp of the wall clock can
    // step back); same hand-over rules as Infos, and sized to it by this thread.
    std::vector<int64_t> SteadyStamps;
    std::mutex DataLock;
    TInfoList Infos;

protected:
    void Execute() override;

private:
    void SetState(uint8_t s);
    void CaptureAll();
    void SelectForCapture(int32_t captured);
    bool Capture(std::size_t i, TChannelInfo& info);

    IKelLibApi& Lib;
    // The timing the device was left with by the last capture (this thread's alone): a capture asking
    // for the same leaves it as it is, since every write of it is a new setup the device must settle into.
    struct TTiming {
        int32_t Device = -1;
        double Rate = 0;
        double Duration = 0;
        int32_t Count = 0;
    } Timing;
    std::atomic<bool> TimingStale{false};
    std::mutex StateLock;
    std::condition_variable Wake; // its predicate is the state (or termination): no wake-up is lost
    std::atomic<uint8_t> State{Idle};
};

} // namespace quindral
