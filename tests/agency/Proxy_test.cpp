#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "agency/Proxy.h"
#include "agency/ScopeKinds.h"
#include "tests/agency/TestAgency.h"

namespace quindral {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

TMsg Echo(int32_t c = 0) {
    TMsg msg;
    msg.Kind = tkEcho;
    msg.C.SetInt(c);
    return msg;
}

class ProxyMechanics : public ::testing::Test {
protected:
    void Build(int32_t interval = 5) {
        auto agency = std::make_unique<TTestAgency>(interval);
        Gopher = agency->Gopher;
        Proxy = std::make_unique<TProxy>(std::move(agency));
    }

    // Clock ticks the gopher has seen, read through a request.
    int32_t Ticks() {
        TMsg reply;
        EXPECT_TRUE(Proxy->Call(reply, Echo()));
        return reply.B.AsInt();
    }

    std::unique_ptr<TProxy> Proxy;
    TTestGopher* Gopher = nullptr; // the server's
};

TEST_F(ProxyMechanics, KindZeroIsAnsweredEmptyAtOnce) {
    Build();
    TMsg reply;
    reply.Kind = 7;
    EXPECT_TRUE(Proxy->Call(reply, TMsg{}));
    EXPECT_EQ(reply.Kind, 0);
    EXPECT_EQ(reply.Reply, 0);
    EXPECT_TRUE(Proxy->Post(true, TMsg{})) << "a post of kind 0 only wakes the server";
    EXPECT_TRUE(Proxy->Call(reply, Echo(3))) << "and nothing was queued that could answer a later call";
    EXPECT_EQ(reply.A.AsInt(), 1);
}

TEST_F(ProxyMechanics, DatumRequestsStoreReadAndStayAnsweredOutsideTheTable) {
    Build();
    struct {
        int32_t Op, Index, Value;
        bool Answered;
        int32_t Read; // C of the reply
    } cases[] = {
        {doSet, 0, 42, true, 42}, {doGet, 0, 0, true, 42},
        {doSet, 3, -7, true, -7}, {doSet, 4, 5, true, 0}, // beyond the table: nothing stored, still replied
        {doSet, 99, 5, true, 0},                          // far beyond
        {doSet, -1, 5, true, 0},                          // below
        {doGet, 3, 0, true, -7},
    };
    for (const auto& c : cases) {
        TMsg reply;
        EXPECT_EQ(Proxy->Call(reply, DoMsg(c.Op, c.Index, c.Value)), c.Answered) << c.Index;
        EXPECT_EQ(reply.Kind, mkDo);
        EXPECT_EQ(reply.C.AsInt(), c.Read) << "op " << c.Op << " index " << c.Index;
    }
}

TEST_F(ProxyMechanics, RequestsWaitWhileAnOperationRuns) {
    Build();
    // A commit of datum 1 keeps the gopher busy for 20 ticks; the echo posted behind it runs after.
    ASSERT_TRUE(Proxy->Post(false, DoMsg(doMod, 1, 20)));
    TMsg echo;
    ASSERT_TRUE(Proxy->Call(echo, Echo()));
    TMsg done;
    ASSERT_TRUE(Proxy->Call(done, DoMsg(doGet, 2, 0)));
    EXPECT_GT(done.C.AsInt(), 0) << "the operation completed";
    EXPECT_GE(echo.B.AsInt(), done.C.AsInt()) << "the echo ran only once the operation had completed";

    // A called commit returns only when its operation completes.
    const int32_t before = Ticks();
    TMsg reply;
    ASSERT_TRUE(Proxy->Call(reply, DoMsg(doMod, 1, 10)));
    EXPECT_GE(Ticks() - before, 10);
}

TEST_F(ProxyMechanics, ConcurrentCallersEachGetTheirOwnReply) {
    Build();
    constexpr int Threads = 4;
    constexpr int Calls = 200;
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < Calls; ++i) {
                const int32_t mine = t * 100000 + i;
                TMsg reply;
                if (!Proxy->Call(reply, i % 2 ? Echo(mine) : DoMsg(doSet, t, mine))) ++failed;
                if (reply.C.AsInt() != mine) ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong, 0);
}

// A request posted just after the gopher last looked at its queue must wake the server again: with a
// clock that never ticks in the test's time, a lost wake-up leaves it unanswered.
TEST_F(ProxyMechanics, ARequestPostedWhileTheServerRunsIsNotLost) {
    Build(600000);
    Gopher->Trap = true;
    ASSERT_TRUE(Proxy->Post(false, TMsg{}));
    Gopher->Trapped.wait(false);
    ASSERT_TRUE(Proxy->Post(true, Echo(9)));
    Gopher->Posted = true;
    Gopher->Posted.notify_all();
    TMsg reply;
    EXPECT_TRUE(Proxy->Receive(reply, tkEcho, 10000)) << "the server slept through a posted request";
    EXPECT_EQ(reply.C.AsInt(), 9);
}

// Many callers at once, none of them left without a reply.
TEST_F(ProxyMechanics, ManyCallersAtOnceAreAllAnswered) {
    Build(600000);
    constexpr int Threads = 3;
    constexpr int Calls = 300;
    std::atomic<int> unanswered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < Calls; ++i) {
                TMsg reply;
                Proxy->Post(false, Echo());
                if (!Proxy->CallFor(reply, Echo(i), 10000)) ++unanswered;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(unanswered, 0);
}

// Every time the gopher runs dry another request is already posted, so the server is always woken by
// a request, never by its wait running out: the clock must tick all the same.
TEST_F(ProxyMechanics, AStreamOfRequestsDoesNotStarveTheClock) {
    Build(5);
    Gopher->Stream = true;
    int handled = 0;
    int32_t start = std::numeric_limits<int32_t>::max() - 5; // counted from the first round on
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Gopher->TickCount < start + 5 && Clock::now() < deadline) {
        for (int rounds = Gopher->Rounds; rounds <= handled; rounds = Gopher->Rounds)
            Gopher->Rounds.wait(rounds);
        handled = Gopher->Rounds;
        if (start == std::numeric_limits<int32_t>::max() - 5) start = Gopher->TickCount;
        ASSERT_TRUE(Proxy->Post(false, Echo()));
        Gopher->Released = handled;
        Gopher->Released.notify_all();
    }
    Gopher->Stream = false;
    Gopher->Released = std::numeric_limits<int>::max();
    Gopher->Released.notify_all();
    EXPECT_GE(Gopher->TickCount, start + 5) << "the clock ticks whatever wakes the server";
}

// Requests that arrive while a tick is delivered run only once the tick's events are delivered: the
// read behind a request sees what that request's event caused.
TEST_F(ProxyMechanics, ARequestsEventsAreDeliveredBeforeTheNextRequestRuns) {
    Build();
    Gopher->PostOnTick = true;
    TMsg reply;
    ASSERT_TRUE(Proxy->Receive(reply, mkDo, 10000));
    EXPECT_EQ(reply.C.AsInt(), 42);
}

TEST_F(ProxyMechanics, AFailingRequestIsAnsweredAndTheServerGoesOn) {
    Build();
    TMsg reply;
    TMsg failing;
    failing.Kind = tkThrow;
    failing.B.SetInt(1234);
    EXPECT_FALSE(Proxy->Call(reply, failing));
    EXPECT_EQ(reply.Kind, tkThrow);
    EXPECT_EQ(reply.Reply, rpFailed);
    EXPECT_TRUE(Proxy->Call(reply, Echo(5))) << "the server still serves";
    EXPECT_EQ(reply.C.AsInt(), 5);

    // A tick that fails inside its delivery: the server goes on ticking and serving.
    TMsg throwTick;
    throwTick.Kind = tkThrowTick;
    ASSERT_TRUE(Proxy->Call(reply, throwTick));
    const int32_t before = Ticks();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Ticks() < before + 5 && Clock::now() < deadline) {
    }
    EXPECT_GE(Ticks(), before + 5);
    EXPECT_GE(Proxy->ServerFailures(), 1);
    EXPECT_TRUE(Proxy->Alive());

    // A tick that fails while an operation runs fails that operation instead of leaving it hanging.
    ASSERT_TRUE(Proxy->Post(false, throwTick));
    EXPECT_FALSE(Proxy->CallFor(reply, DoMsg(doMod, 1, 1000000), 20000));
    EXPECT_EQ(reply.Reply, rpFailed);
    EXPECT_TRUE(Proxy->Call(reply, Echo(6)));
    EXPECT_EQ(reply.C.AsInt(), 6);
}

TEST_F(ProxyMechanics, ALateReplyIsNeverTakenForTheNextOne) {
    Build();
    TMsg reply;
    // Gives up long before the operation of 100 ticks completes.
    EXPECT_FALSE(Proxy->CallFor(reply, DoMsg(doMod, 1, 100), 20));
    EXPECT_EQ(reply.Reply, rpFailed);
    ASSERT_TRUE(Proxy->Call(reply, DoMsg(doGet, 1, 0)));
    EXPECT_EQ(reply.C.AsInt(), 100) << "the datum request's own reply, after the abandoned one";
    EXPECT_EQ(reply.A.AsInt(), doGet);
}

TEST_F(ProxyMechanics, RepliesNobodyTakesNeverBlockTheServer) {
    Build();
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(Proxy->Post(true, Echo(i)));
    TMsg reply;
    ASSERT_TRUE(Proxy->Call(reply, Echo(77)));
    EXPECT_EQ(reply.C.AsInt(), 77);
}

TEST_F(ProxyMechanics, TheGophersOwnRequestsRunBeforeTheCallersNext) {
    Build();
    TMsg queue;
    queue.Kind = tkQueue;
    queue.A.SetInt(3);
    TMsg reply;
    ASSERT_TRUE(Proxy->Call(reply, queue));
    ASSERT_TRUE(Proxy->Call(reply, Echo()));
    EXPECT_EQ(reply.A.AsInt(), 4) << "three internal echoes ran first";
}

TEST_F(ProxyMechanics, ACallerLearnsAtOnceThatTheServerHasEnded) {
    Build();
    bool answered = true;
    TMsg late;
    // A call waiting for a long operation when the server goes.
    std::thread caller([&] { answered = Proxy->CallFor(late, DoMsg(doMod, 1, 1000000), TAgent::NoLimit); });
    Gopher->Busy.wait(false); // the operation has started
    Proxy->StopServer();
    caller.join();
    EXPECT_FALSE(answered);
    EXPECT_EQ(late.Reply, rpFailed);
    TMsg reply;
    const auto start = Clock::now();
    EXPECT_FALSE(Proxy->Alive());
    EXPECT_FALSE(Proxy->Call(reply, Echo()));
    EXPECT_EQ(reply.Reply, rpFailed);
    EXPECT_FALSE(Proxy->Post(false, Echo()));
    EXPECT_FALSE(Proxy->Receive(reply, tkEcho, 60000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "no wait for the time limit";
}

TEST_F(ProxyMechanics, ReceiveGivesUpAtItsTimeLimit) {
    Build();
    TMsg reply;
    EXPECT_FALSE(Proxy->Receive(reply, tkEcho, 30));
    EXPECT_EQ(reply.Reply, rpFailed);
    EXPECT_EQ(reply.Kind, tkEcho);
}

TEST(ProxyLifetime, TheServerIsJoinedBeforeTheAgencyIsFreed) {
    bool goneAtFree = false;
    TProxy* proxy = nullptr;
    auto agency = std::make_unique<TTestAgency>(5, &goneAtFree, &proxy);
    auto owned = std::make_unique<TProxy>(std::move(agency));
    proxy = owned.get();
    TMsg reply;
    ASSERT_TRUE(proxy->Call(reply, Echo()));
    owned.reset();
    EXPECT_TRUE(goneAtFree);
}

} // namespace
} // namespace quindral
