#include "agency/Server.h"

#include <algorithm>
#include <chrono>

#include "agency/Agency.h"
#include "agency/Gopher.h"
#include "engine/Clock.h"

namespace quindral {

namespace {

// Marks the server gone however Execute leaves.
class TGoneGuard {
public:
    explicit TGoneGuard(std::atomic<bool>& gone) : FGone(gone) {}
    ~TGoneGuard() { FGone.store(true, std::memory_order_release); }
    TGoneGuard(const TGoneGuard&) = delete;
    TGoneGuard& operator=(const TGoneGuard&) = delete;

private:
    std::atomic<bool>& FGone;
};

} // namespace

TServer::TServer(TAgency& agency) : TThread(true, LargeStack), Agency(agency) {}

TServer::~TServer() {
    Stop();
}

void TServer::Stop() {
    Terminate();
    Wake.SetEvent();
    WaitFor();
}

void TServer::Execute() {
    using Clock = std::chrono::steady_clock;
    TGoneGuard guard(FGone);
    const auto interval =
        std::chrono::milliseconds(Agency.Clock ? std::max(Agency.Clock->GetInterval(), 1) : 5);
    auto next = Clock::now() + interval;
    while (!Terminated()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        Wake.WaitFor(static_cast<int>(std::max<int64_t>(left, 0)));
        // Reset before running: a request posted from here on sets it again and is not lost.
        Wake.ResetEvent();
        if (Terminated()) break;
        const auto now = Clock::now();
        const bool tick = now >= next;
        // Requests never starve the clock: it ticks whenever its interval has passed.
        if (tick) next = std::max(next + interval, now);
        Step(tick);
    }
}

void TServer::Step(bool tick) {
    TGopher* gopher = Agency.Agent;
    auto guarded = [&](auto&& f) {
        try {
            f();
        } catch (...) {
            // An unfinished operation would keep its caller waiting: it fails instead.
            Failures.fetch_add(1, std::memory_order_relaxed);
            if (gopher) gopher->Abandon();
        }
    };
    if (gopher) guarded([&] { gopher->Run(); });
    if (!tick || !Agency.Clock) return;
    guarded([&] { Agency.Clock->Refresh(); });
    if (gopher) guarded([&] { gopher->Run(); });
}

} // namespace quindral
