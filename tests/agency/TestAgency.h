// A small agency for the proxy and server mechanics: a clock and a gopher with a four-entry table whose
// requests say when and in which order they ran.
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>

#include "agency/Agency.h"
#include "agency/Gopher.h"
#include "agency/Proxy.h"
#include "agency/ScopeKinds.h"
#include "engine/Clock.h"

namespace quindral::test {

// Request kinds of the test gopher (kind 2 is the generic datum request; datum 1 commits).
enum : uint8_t {
    tkEcho = 5,      // reply: A = execution number, B = clock ticks at execution, C = the request's C
    tkThrow = 8,     // Execute raises
    tkThrowTick = 9, // the next clock tick raises inside its delivery
    tkQueue = 10,    // queues A internal echoes of its own
    tkRaise = 11,    // raises evWrite, on which the agency's writer stores 42 in datum 3
};

constexpr uint8_t evWrite = 20;

class TTestGopher : public TGopher {
public:
    explicit TTestGopher(TActor* owner) : TGopher(owner, -1) {
        Table.resize(4);
        CommitSet = 1u << 1;
    }

    TDatum GetValue(int32_t index) override {
        TDatum d;
        d.SetInt(index);
        return d;
    }

    bool Execute() override {
        switch (Current.Kind) {
        case tkEcho:
            Current.A.SetInt(++Executed);
            Current.B.SetInt(Ticks);
            return true;
        case tkThrow:
            throw std::runtime_error("a request that fails");
        case tkThrowTick:
            ThrowOnTick = true;
            return true;
        case tkRaise:
            SignalUnmasked(evWrite);
            return true;
        case tkQueue:
            for (int32_t i = 0; i < Current.A.AsInt(); ++i) {
                TMsg echo;
                echo.Kind = tkEcho;
                QueueInternal(echo);
            }
            return true;
        default:
            return true;
        }
    }

    // Replies to datum requests carry the datum; a completed commit notes its tick in datum 2.
    void FillReply(TMsg& reply) override {
        if (reply.Kind == 2) reply.C = GetDatum(reply.B.AsInt());
    }

    void Update(TActor* sender, uint8_t event) override {
        TGopher::Update(sender, event);
        if (!IsCue<TClock>(EventBit(9) | EventBit(10) | EventBit(11), 0)) return;
        ++Ticks;
        TickCount.store(Ticks, std::memory_order_relaxed);
        // Two requests arrive while the tick is being delivered, as if from a caller.
        if (PostOnTick.exchange(false)) {
            TMsg raise;
            raise.Kind = tkRaise;
            Requests->Put(raise);
            TMsg read = DoMsg(doGet, 3, 0);
            read.Reply = rpWanted;
            Requests->Put(read);
        }
        if (ThrowOnTick) {
            ThrowOnTick = false;
            throw std::runtime_error("a tick that fails");
        }
        // A commit of datum 1 = n keeps the gopher busy for n ticks.
        if (Status == gsBusy && ++BusyTicks >= GetDatum(1).AsInt()) {
            BusyTicks = 0;
            PutInt(2, Ticks);
            SetStatus(gsDone);
        }
    }

    // With Trap set, the first time the gopher finds no request it lets the test post one and waits until
    // it has: the post lands after the pump's last look, before the server waits again.
    bool RequestStep() override {
        if (TGopher::RequestStep()) return true;
        if (Trap.exchange(false)) {
            Trapped = true;
            Trapped.notify_all();
            Posted.wait(false);
        }
        // A stream: every time the gopher runs dry, the test posts another request before it goes on.
        if (Stream) {
            const int round = ++Rounds;
            Rounds.notify_all();
            for (int released = Released; released < round; released = Released)
                Released.wait(released);
        }
        return false;
    }

    void StatusChanged() override {
        Busy = Status == gsBusy;
        Busy.notify_all();
    }

    std::atomic<bool> Busy{false};
    std::atomic<bool> Trap{false};
    std::atomic<bool> Trapped{false};
    std::atomic<bool> Posted{false};
    std::atomic<bool> Stream{false};
    std::atomic<bool> PostOnTick{false};
    std::atomic<int> Rounds{0};
    std::atomic<int> Released{0};
    int32_t Executed = 0;
    int32_t Ticks = 0;
    int32_t BusyTicks = 0;
    bool ThrowOnTick = false;
    std::atomic<int32_t> TickCount{0};
};

// Writes datum 3 when the gopher raises evWrite.
class TWriter : public TActor {
public:
    TWriter(TActor* owner, TTestGopher* gopher) : TActor(owner, -1), Gopher(gopher) {}

    void Update(TActor* sender, uint8_t event) override {
        TActor::Update(sender, event);
        if (sender == Gopher && event == evWrite) Gopher->PutInt(3, 42);
    }

    TTestGopher* Gopher;
};

class TTestAgency : public TAgency {
public:
    // interval: the clock's, in ms.
    explicit TTestAgency(int32_t interval = 5, bool* serverGoneAtFree = nullptr, TProxy** proxy = nullptr)
        : FServerGoneAtFree(serverGoneAtFree), FProxy(proxy) {
        Clock = &Add<TClock>(0);
        Clock->SetInterval(interval);
        Gopher = &Add<TTestGopher>();
        Agent = Gopher;
        Add<TWriter>(Gopher);
        Start();
    }

    ~TTestAgency() override {
        if (FServerGoneAtFree && FProxy && *FProxy) *FServerGoneAtFree = !(*FProxy)->Alive();
    }

    TTestGopher* Gopher = nullptr;

private:
    bool* FServerGoneAtFree;
    TProxy** FProxy;
};

} // namespace quindral::test
