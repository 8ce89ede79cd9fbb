#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agency/LinkList.h"
#include "agency/Proxy.h"
#include "agency/ScopeKinds.h"
#include "emulator/EmuServer.h"
#include "tests/capture/EmulatedCapture.h"

namespace quindral {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

// The scope agent through a proxy, as the library interface reaches it.
class ScopeAgent : public ::testing::Test {
protected:
    void SetUp() override { Proxy = NewProxy(0); }

    // Posts the open request and reads the device count the agent then holds.
    int32_t Open(const std::string& links, int32_t count) {
        TMsg open = KindMsg(mkOpen, count);
        open.C.SetText(links.c_str());
        EXPECT_TRUE(Proxy->Post(false, open));
        return Status(avDevice);
    }

    void Close() { EXPECT_TRUE(Proxy->Post(false, KindMsg(mkClose))); }

    int32_t Status(int32_t what) {
        TMsg reply;
        Proxy->Call(reply, KindMsg(mkStatus, what));
        return reply.B.AsInt();
    }

    int32_t Select(int32_t device) {
        TMsg reply;
        Proxy->Call(reply, KindMsg(mkSelect, device));
        return reply.A.AsInt();
    }

    // A do request; the datum after it (the failure value when refused).
    template <class T>
    T Do(int32_t op, int32_t index, T value, bool* answered = nullptr) {
        TMsg reply;
        const bool ok = Proxy->Call(reply, DoMsg(op, index, value));
        if (answered) *answered = ok;
        if constexpr (std::is_same_v<T, double>)
            return reply.C.AsReal();
        else
            return reply.C.AsInt();
    }
    double Real(int32_t index) { return Do(doGet, index, 0.0); }
    int32_t Int(int32_t index) { return Do(doGet, index, 0); }

    // A called trace; the agent state it ends in (-1 when refused).
    int32_t Trace(double seconds, bool* answered = nullptr) {
        TMsg trace = KindMsg(mkTrace, 2);
        trace.B.SetReal(seconds);
        trace.C.SetInt(seconds > 0 ? tcPositive : seconds == 0 ? tcZero : tcNegative);
        TMsg reply;
        const bool ok = Proxy->Call(reply, trace);
        if (answered) *answered = ok;
        return reply.B.AsInt();
    }

    // A dump into a buffer of count NaNs; the values written, as the reply counts them.
    std::vector<double> Dump(int32_t count, int32_t* copied = nullptr) {
        std::vector<double> buffer(static_cast<std::size_t>(count), std::numeric_limits<double>::quiet_NaN());
        TMsg dump = KindMsg(mkDump);
        dump.A.Value = reinterpret_cast<uintptr_t>(buffer.data());
        dump.B.SetInt(count);
        TMsg reply;
        Proxy->Call(reply, dump);
        const int32_t n = reply.B.AsInt();
        if (copied) *copied = n;
        buffer.resize(static_cast<std::size_t>(std::clamp(n, 0, count)));
        return buffer;
    }

    // An emulated model playing the sine on channel 0 and the square on channel 1.
    static std::unique_ptr<TEmuServer> Emulate(const char* model, TLine line = TLine::Udp) {
        TEmuConfig config;
        config.Model = model;
        config.Channels[0] = Sine;
        config.Channels[1] = Square;
        return line == TLine::Pty ? TEmuServer::CreatePty(config) : TEmuServer::CreateUdp({}, config);
    }

    // Channels enabled in the order given, each at the range given.
    void EnableChannels(std::initializer_list<int32_t> channels, int32_t range) {
        for (int32_t channel : channels) {
            Do(doMod, dtChannel, channel);
            Do(doSet, dtEnable, 1);
            Do(doSet, dtRange, range);
        }
    }

    std::unique_ptr<TProxy> Proxy;
};

TEST_F(ScopeAgent, OpenCountsExactlyAndCloseLeavesNone) {
    const std::string three = "NIL:QD320002\nNIL:QD375000\nNIL:QD380000";
    EXPECT_EQ(Open(three, 3), 3);
    EXPECT_EQ(LinkCount(-1), 3) << "the open links are published";
    EXPECT_EQ(LinkModelId(1), "QD375000");
    EXPECT_EQ(LinkSpecText(2), "NIL:QD380000:SIMULATE:KORVANIX");
    Close();
    EXPECT_EQ(Status(avDevice), 0);
    EXPECT_EQ(LinkCount(-1), 0) << "withdrawn on close";
    EXPECT_EQ(Open(three, 2), 2) << "a reopen with fewer devices holds exactly those";
    Close();
    EXPECT_EQ(Open("NIL:QD375000", 1), 1);
}

// Device 2 is the third device: its channel counts are its own.
TEST_F(ScopeAgent, SelectAndStatusReadTheSelectedDevice) {
    ASSERT_EQ(Open("NIL:QD320002\nNIL:QD375000\nNIL:QD380000", 3), 3);
    std::vector<int32_t> analog;
    for (int32_t device = 0; device < 3; ++device) {
        EXPECT_EQ(Select(device), device);
        analog.push_back(Status(avAnalog));
        EXPECT_GE(analog.back(), 1) << device;
        EXPECT_EQ(Status(avState), asIdle);
    }
    EXPECT_EQ(Select(7), 2) << "an index past the devices changes nothing";
    EXPECT_EQ(Select(-1), 2) << "-1 is the current device";
    EXPECT_EQ(Status(avAnalog), analog[2]);
    EXPECT_EQ(Select(0), 0);
    EXPECT_EQ(Status(avAnalog), analog[0]);
}

TEST_F(ScopeAgent, WritesFollowTheDatumRules) {
    ASSERT_EQ(Open("NIL:QD320002", 1), 1);
    EXPECT_EQ(Real(dtRate), 0.0) << "a fresh device runs at its default rate";
    struct {
        double Written, Stored;
    } times[] = {{1e-12, 1e-10}, {-5, 0}, {0, 0}, {2e-10, 2e-10}};
    for (const auto& c : times)
        EXPECT_EQ(Do(doSet, dtTime, c.Written), c.Stored) << c.Written;

    // The mode written again with a non-zero rate keeps the rate.
    Do(doSet, dtRate, 250000.0);
    const double rate = Real(dtRate);
    EXPECT_NEAR(rate, 250000.0, 250000.0 * 0.05) << "the device's clock nearest the rate asked";
    const int32_t mode = Int(dtMode);
    Do(doMod, dtMode, -1);
    EXPECT_EQ(Int(dtMode), mode);
    // The count's reset applies the settings again: the clock stays, up to the rounding of its divider.
    EXPECT_NEAR(Real(dtRate), rate, rate * 1e-3);

    // Keep arguments resolve to the current value inside the request.
    Do(doSet, dtChannel, 1);
    EXPECT_EQ(Do(doMod, dtChannel, -1), 1);
    Do(doSet, dtCoupling, 1);
    EXPECT_EQ(Do(doMod, dtCoupling, -1), 1);
    EXPECT_EQ(Do(doSet, dtFactor, 0.0), 1.0) << "factor 0 keeps the factor a selection set";
}

TEST_F(ScopeAgent, BadArgumentsAreRefusedNotUsed) {
    ASSERT_EQ(Open("NIL:QD320002", 1), 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        const char* What;
        TMsg Msg;
    } cases[] = {
        {"channel below -1", DoMsg(doSet, dtChannel, -2)},
        {"channel 12", DoMsg(doSet, dtChannel, 12)},
        {"mode below -1", DoMsg(doMod, dtMode, -2)},
        {"source code 6", DoMsg(doSet, dtSource, 6)},
        {"source below -1", DoMsg(doSet, dtSource, -7)},
        {"negative count", DoMsg(doMod, dtCount, -1)},
        {"negative size", DoMsg(doSet, dtSize, -3)},
        {"NaN time", DoMsg(doMod, dtTime, nan)},
        {"infinite rate", DoMsg(doMod, dtRate, inf)},
        {"negative rate", DoMsg(doMod, dtRate, -2.0)},
        {"NaN level", DoMsg(doSet, dtLevel, nan)},
        {"unknown operation", DoMsg(7, dtMode, 0)},
        {"status value 5", KindMsg(mkStatus, 5)},
        {"select below -1", KindMsg(mkSelect, -2)},
        {"open of 0 devices", KindMsg(mkOpen, 0)},
        {"trigger byte 256", KindMsg(mkTrigger, 256)},
        {"negative dump count",
         [] {
             TMsg m = KindMsg(mkDump);
             m.B.SetInt(-1);
             return m;
         }()},
        {"dump of 10 into no buffer",
         [] {
             TMsg m = KindMsg(mkDump);
             m.B.SetInt(10);
             return m;
         }()},
    };
    for (const auto& c : cases) {
        TMsg reply;
        EXPECT_FALSE(Proxy->Call(reply, c.Msg)) << c.What;
        EXPECT_EQ(reply.Reply, rpFailed) << c.What;
    }
    // Traces whose time-out is not a number, overflows 32-bit milliseconds or contradicts its class.
    for (double seconds : {nan, inf, -inf, 3e6, -3e6}) {
        bool answered = true;
        EXPECT_EQ(Trace(seconds, &answered), -1) << seconds;
        EXPECT_FALSE(answered) << seconds;
    }
    TMsg contradicting = KindMsg(mkTrace, 2);
    contradicting.B.SetReal(1.0);
    contradicting.C.SetInt(tcNegative);
    TMsg reply;
    EXPECT_FALSE(Proxy->Call(reply, contradicting));
    // Nothing was stored on the way.
    EXPECT_EQ(Int(dtChannel), 0);
    EXPECT_EQ(Int(dtSource) >= -1 && Int(dtSource) < SourceCodeCount, true);
    EXPECT_EQ(Status(avDevice), 1);
}

TEST_F(ScopeAgent, WithoutDevicesDeviceWorkIsAnsweredAtOnce) {
    // Far below the 30 s an operation waits for a device before it is given up, with room for a
    // sanitizer build on a busy machine.
    constexpr auto AtOnce = std::chrono::seconds(15);
    auto start = Clock::now();
    bool answered = true;
    EXPECT_EQ(Trace(0.5, &answered), -1);
    EXPECT_FALSE(answered);
    int32_t copied = -1;
    EXPECT_TRUE(Dump(100, &copied).empty());
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(Do(doMod, dtRate, 1e6, &answered), -1.0);
    EXPECT_FALSE(answered) << "a commit with no device";
    EXPECT_LT(Clock::now() - start, AtOnce) << "nothing waited for a device";
    ASSERT_EQ(Open("NIL:QD320002", 1), 1);
    Close();
    EXPECT_EQ(Status(avDevice), 0);
    start = Clock::now();
    EXPECT_EQ(Trace(0.5, &answered), -1) << "after a close, too";
    EXPECT_FALSE(answered);
    EXPECT_LT(Clock::now() - start, AtOnce) << "nothing waited for the closed device";
}

// The log request hands out what the tree did since the last one: a fetch after an open and a trace
// holds the manager's report of the opened devices and the engine's phases; the next one holds neither.
TEST_F(ScopeAgent, TheLogHoldsWhatHappenedSinceTheLastFetch) {
    const auto fetch = [&](int32_t capacity, std::string& text) {
        std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1, '#');
        TMsg log = KindMsg(mkLog, 1);
        log.B.SetInt(capacity);
        log.C.Value = reinterpret_cast<uintptr_t>(buffer.data());
        TMsg reply;
        EXPECT_TRUE(Proxy->Call(reply, log));
        text.assign(buffer.data()); // stops at the terminator the agent wrote
        return reply.B.AsInt();
    };
    std::string text;
    fetch(1 << 22, text); // what the agency did while it started
    ASSERT_EQ(Open("NIL:QD320002", 1), 1);
    Trace(0.0);
    const int32_t length = fetch(1 << 22, text);
    EXPECT_EQ(length, static_cast<int32_t>(text.size()));
    EXPECT_NE(text.find("TScopeManager[1] event 14"), std::string::npos) << "the devices were opened";
    EXPECT_NE(text.find("TScopeEngine[4] event 17"), std::string::npos) << "the engine traced";
    const std::size_t first = text.find('\n');
    ASSERT_NE(first, std::string::npos);
    double seconds = -1;
    EXPECT_EQ(std::sscanf(text.c_str(), "%lf ", &seconds), 1) << text.substr(0, first);
    EXPECT_GE(seconds, 0) << "lines are time-stamped";

    Status(avDevice);
    fetch(1 << 22, text);
    EXPECT_EQ(text.find("TScopeManager[1] event 14"), std::string::npos) << "handed out once";
    // A small buffer takes what fits, terminated; the reply still counts the whole text.
    Status(avDevice);
    std::string cut;
    const int32_t whole = fetch(16, cut);
    EXPECT_EQ(cut.size(), 15u);
    EXPECT_GT(whole, 15);
}

// A simulated device never triggers: the trace still ends within its time-out rules.
TEST_F(ScopeAgent, TraceOnASimulatedDeviceEnds) {
    ASSERT_EQ(Open("NIL:QD320002", 1), 1);
    for (double seconds : {0.0, 0.2}) {
        const auto start = Clock::now();
        bool answered = false;
        const int32_t state = Trace(seconds, &answered);
        EXPECT_TRUE(answered) << seconds;
        EXPECT_NE(state, asDone) << "a simulated device delivers no samples";
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << seconds;
        int32_t copied = -1;
        Dump(10, &copied);
        EXPECT_EQ(copied, 0);
        EXPECT_EQ(Int(dtSize), 0);
    }
}

struct TEmulatedCase {
    const char* Name;
    const char* Model;
    int Range;
    TLine Line;
};

void PrintTo(const TEmulatedCase& c, std::ostream* os) {
    *os << c.Name;
}

class ScopeAgentOnTheEmulator : public ScopeAgent, public ::testing::WithParamInterface<TEmulatedCase> {
protected:
    void SetUp() override {
        ScopeAgent::SetUp();
        Server = Emulate(GetParam().Model, GetParam().Line);
        ASSERT_TRUE(Server);
    }

    void TearDown() override {
        Proxy.reset(); // the devices go before their emulator
        Server.reset();
    }

    std::unique_ptr<TEmuServer> Server;
};

TEST_P(ScopeAgentOnTheEmulator, ASineIsTracedAndDumpedAtTheRateReported) {
    ASSERT_EQ(Open(Server->Spec(), 1), 1);
    EXPECT_EQ(Do(doMod, dtChannel, 0), 0);
    Do(doSet, dtEnable, 1);
    Do(doSet, dtRange, GetParam().Range);
    const double scale = Real(dtScale);
    EXPECT_GT(scale, 0);
    EXPECT_GE(Status(avRange), 1);
    const double rate = Do(doMod, dtRate, 1e6);
    const int32_t count = Do(doMod, dtCount, 10000);
    EXPECT_GT(rate, 0);
    EXPECT_GT(count, 0);
    EXPECT_DOUBLE_EQ(Real(dtTime), Int(dtCount) / Real(dtRate)) << "time = count / rate after a change";

    // Readers of the connection list on another thread meanwhile: they answer from what the link learnt
    // when it opened and never talk to the device beside the driver.
    const std::string model = LinkModelId(0);
    const std::string ident = LinkIdentText(0);
    EXPECT_EQ(model, GetParam().Model);
    EXPECT_EQ(ident.size(), 8u);
    std::atomic<bool> tracing{true};
    std::atomic<int> changed{0};
    std::thread reader([&] {
        while (tracing) {
            if (LinkModelId(0) != model || LinkIdentText(0) != ident) ++changed;
            LinkCount(0);
        }
    });
    const int32_t state = Trace(2.0);
    tracing = false;
    reader.join();
    EXPECT_EQ(changed, 0);
    ASSERT_EQ(state, asDone);
    EXPECT_EQ(Status(avState), asDone);
    int32_t copied = 0;
    const std::vector<double> volts = Dump(20000, &copied);
    const double delivered = Real(dtRate);
    ASSERT_GT(copied, 5000);
    EXPECT_EQ(Int(dtSize), copied) << "size holds what was copied";
    EXPECT_DOUBLE_EQ(Real(dtTime), Int(dtCount) / delivered);
    for (std::size_t i = 0; i < volts.size(); ++i)
        ASSERT_FALSE(std::isnan(volts[i])) << "sample " << i << " of " << copied << " was not written";
    ExpectSignal(Measure(volts, delivered), Sine, scale, GetParam().Name);

    // A smaller dump copies what it asked for; the count travels with the request.
    EXPECT_EQ(Dump(100).size(), 100u);
    EXPECT_EQ(Int(dtSize), 100);

    Close();
    EXPECT_EQ(Status(avDevice), 0);
    const auto start = Clock::now();
    EXPECT_EQ(Trace(1.0), -1);
    Dump(10, &copied);
    EXPECT_EQ(copied, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << "answered at once";
}

// A posted trace returns at once; its samples are collected by dumping until they are there.
TEST_P(ScopeAgentOnTheEmulator, APostedTraceIsCollectedByDumping) {
    ASSERT_EQ(Open(Server->Spec(), 1), 1);
    Do(doMod, dtChannel, 0);
    Do(doSet, dtEnable, 1);
    Do(doSet, dtRange, GetParam().Range);
    const double scale = Real(dtScale);
    Do(doMod, dtRate, 1e6);
    Do(doMod, dtCount, 5000);
    TMsg trace = KindMsg(mkTrace, 0);
    trace.B.SetReal(2.0);
    trace.C.SetInt(tcPositive);
    ASSERT_TRUE(Proxy->Post(false, trace));
    std::vector<double> volts;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (volts.empty() && Clock::now() < deadline)
        volts = Dump(5000);
    ASSERT_FALSE(volts.empty()) << "the trace was never collected; agent state " << Status(avState);
    EXPECT_EQ(Status(avState), asDone);
    ExpectSignal(Measure(volts, Real(dtRate)), Sine, scale, GetParam().Name);
}

// One thread traces and dumps while another reads settings and status: each gets its own replies.
TEST_P(ScopeAgentOnTheEmulator, CallersOnSeveralThreadsGetTheirOwnReplies) {
    ASSERT_EQ(Open(Server->Spec(), 1), 1);
    Do(doMod, dtChannel, 0);
    Do(doSet, dtEnable, 1);
    Do(doSet, dtRange, GetParam().Range);
    Do(doMod, dtRate, 1e6);
    Do(doMod, dtCount, 2000);
    const double rate = Real(dtRate);
    std::atomic<bool> tracing{true};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (tracing) {
            if (Status(avDevice) != 1 || Real(dtRate) != rate || Int(dtChannel) != 0) ++wrong;
        }
    });
    int done = 0;
    int dumped = 0;
    for (int i = 0; i < 10; ++i) {
        if (Trace(2.0) == asDone) ++done;
        if (Dump(1000).size() == 1000u) ++dumped;
    }
    tracing = false;
    reader.join();
    EXPECT_EQ(done, 10);
    EXPECT_EQ(dumped, 10);
    EXPECT_EQ(wrong, 0);
}

TEST_P(ScopeAgentOnTheEmulator, ARangeChangeIsReadBackInTheScale) {
    ASSERT_EQ(Open(Server->Spec(), 1), 1);
    Do(doMod, dtChannel, 0);
    const int32_t ranges = Status(avRange);
    ASSERT_GE(ranges, 2);
    std::vector<double> scales;
    for (int32_t range = 0; range < ranges; ++range) {
        // Posted, as the library sends it, then read: the read must see the change.
        ASSERT_TRUE(Proxy->Post(false, DoMsg(doSet, dtRange, range)));
        scales.push_back(Real(dtScale));
    }
    for (std::size_t i = 1; i < scales.size(); ++i)
        EXPECT_NE(scales[i], scales[i - 1]) << "range " << i;
}

// A level and an edge set through the agent, judged by what comes back: the record starts (no intro)
// where the sine crosses the level, moving the way the edge asked.
TEST_P(ScopeAgentOnTheEmulator, TheTraceStartsAtTheLevelOnTheEdgeAsked) {
    ASSERT_EQ(Open(Server->Spec(), 1), 1);
    Do(doMod, dtChannel, 0);
    Do(doSet, dtEnable, 1);
    Do(doSet, dtRange, GetParam().Range);
    Do(doMod, dtRate, 1e6);
    Do(doMod, dtCount, 5000);
    struct {
        double Level;
        int32_t Edge; // 0 rising, 1 falling
    } cases[] = {{0.5, 0}, {0.5, 1}, {-0.4, 0}, {-0.4, 1}, {0.0, 1}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.Level) + (c.Edge == 0 ? " V rising" : " V falling");
        TMsg trigger = KindMsg(mkTrigger, 2); // the family's analog trigger
        trigger.B.SetInt(c.Edge);
        TMsg reply;
        ASSERT_TRUE(Proxy->Call(reply, trigger)) << what;
        EXPECT_DOUBLE_EQ(Do(doMod, dtLevel, c.Level), c.Level) << what;
        ASSERT_EQ(Trace(2.0), asDone) << what;
        const std::vector<double> volts = Dump(5000);
        ASSERT_GT(volts.size(), 1000u) << what;
        // Within one sample's move of the sine and a few converter codes.
        EXPECT_NEAR(volts[0], c.Level, 0.1) << what;
        // A quarter of a period later the sine is well past the level on the asked side, whichever of
        // the level's two crossings the trace started at.
        if (c.Edge == 0)
            EXPECT_GT(volts[50], volts[0] + 0.1) << what;
        else
            EXPECT_LT(volts[50], volts[0] - 0.1) << what;
    }
}

// The channel datum moves the trigger too: on channel 1's square (250 Hz, -0.25 .. 0.75 V) the record
// starts at an edge of the square, so the first half period after it holds one level, high after a
// rising edge and low after a falling one. A trigger left on channel 0 starts at any phase of the square.
// With channel 0 disabled, on a range of its own, channel 1 is the only channel the trace takes and
// nothing of channel 0's settings may reach its record.
TEST_P(ScopeAgentOnTheEmulator, ATriggerOnTheSecondChannelStartsAtItsEdge) {
    ASSERT_EQ(Open(Server->Spec(), 1), 1);
    Do(doMod, dtRate, 1e6);
    Do(doMod, dtCount, 5000);
    for (const bool firstEnabled : {false, true})
        for (int32_t edge : {0, 1}) {
            const std::string what = std::string(edge == 0 ? "rising" : "falling") +
                                     (firstEnabled ? ", channel 0 enabled" : ", channel 0 disabled");
            // The channel datum ends on 1, so the trigger follows it there.
            for (int32_t channel : {0, 1}) {
                const bool on = channel == 1 || firstEnabled;
                Do(doMod, dtChannel, channel);
                Do(doSet, dtEnable, on ? 1 : 0);
                Do(doSet, dtRange, on ? GetParam().Range : 0);
            }
            EXPECT_DOUBLE_EQ(Do(doMod, dtLevel, 0.25), 0.25) << what;
            TMsg trigger = KindMsg(mkTrigger, 2);
            trigger.B.SetInt(edge);
            TMsg reply;
            ASSERT_TRUE(Proxy->Call(reply, trigger)) << what;
            ASSERT_EQ(Trace(2.0), asDone) << what;
            const std::vector<double> volts = Dump(5000);
            // A few samples for the edge itself, and a little of the half period's end.
            const auto half = static_cast<std::size_t>(0.95 * Real(dtRate) / Square.Frequency / 2);
            ASSERT_GT(volts.size(), half) << what;
            const double held =
                edge == 0 ? Square.Offset + Square.Amplitude : Square.Offset - Square.Amplitude;
            for (std::size_t i = 3; i < half; ++i)
                ASSERT_NEAR(volts[i], held, 0.1) << what << ", sample " << i;
        }
}

INSTANTIATE_TEST_SUITE_P(, ScopeAgentOnTheEmulator,
                         ::testing::Values(TEmulatedCase{"NewerOverUdp", "QD320003", 2, TLine::Udp},
                                           TEmulatedCase{"OlderOverPty", "QD375000", 1, TLine::Pty}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TTwoChannelCase {
    const char* Model;
    int Range;
};

void PrintTo(const TTwoChannelCase& c, std::ostream* os) {
    *os << c.Model;
}

// Mode 1 traces both analog channels in one trace, chopped on one converter (the newer family) or on a
// converter each (QD360000): each channel's dump is its own signal. Sampling chopped where the device
// has a converter per input mixes the two.
class TwoChannelsThroughTheAgent : public ScopeAgent, public ::testing::WithParamInterface<TTwoChannelCase> {
protected:
    void SetUp() override {
        ScopeAgent::SetUp();
        Server = Emulate(GetParam().Model);
        ASSERT_TRUE(Server);
    }

    void TearDown() override {
        Proxy.reset();
        Server.reset();
    }

    std::unique_ptr<TEmuServer> Server;
};

TEST_P(TwoChannelsThroughTheAgent, ModeOneDeliversEachChannelsOwnSignal) {
    ASSERT_EQ(Open(Server->Spec(), 1), 1);
    ASSERT_EQ(Do(doMod, dtMode, 1), 1) << "the device takes the two-channel mode";
    double scale[2] = {};
    for (int32_t channel : {0, 1}) {
        Do(doMod, dtChannel, channel);
        Do(doSet, dtEnable, 1);
        Do(doSet, dtRange, GetParam().Range);
        scale[channel] = Real(dtScale);
    }
    Do(doMod, dtChannel, 0);
    Do(doMod, dtRate, 2e5);
    Do(doMod, dtCount, 5000);
    ASSERT_EQ(Trace(2.0), asDone);
    const TEmuSignal* signals[2] = {&Sine, &Square};
    for (int32_t channel : {0, 1}) {
        Do(doMod, dtChannel, channel);
        std::vector<double> volts;
        // The second trace of a pair may still be on its way.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (volts.size() < 1000u && Clock::now() < deadline)
            volts = Dump(5000);
        ASSERT_GT(volts.size(), 1000u) << "channel " << channel;
        ExpectSignal(Measure(volts, Real(dtRate)), *signals[channel], scale[channel],
                     "channel " + std::to_string(channel));
    }
}

INSTANTIATE_TEST_SUITE_P(, TwoChannelsThroughTheAgent,
                         ::testing::Values(TTwoChannelCase{"QD320003", 2}, TTwoChannelCase{"QD360000", 1}),
                         [](const auto& info) { return std::string(info.param.Model); });

// QX440000 takes mode 1 as a pair of traces, one per channel, the second a follow-up of the first: the
// trace ends done (not idle once the follow-up has run) and both channels come back in full, from a
// state where the settings' own captures left the pair half-way.
TEST_F(ScopeAgent, APairOfTracesEndsDoneWithBothChannels) {
    std::unique_ptr<TEmuServer> server = Emulate("QX440000");
    ASSERT_TRUE(server);
    ASSERT_EQ(Open(server->Spec(), 1), 1);
    ASSERT_EQ(Do(doMod, dtMode, 1), 1) << "the device takes the two-channel mode";
    EnableChannels({0, 1}, 1);
    Do(doMod, dtChannel, 0);
    Do(doMod, dtRate, 2e5);
    Do(doMod, dtCount, 5000);
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(Trace(2.0), asDone) << "run " << run;
        for (int32_t channel : {0, 1}) {
            Do(doMod, dtChannel, channel);
            std::vector<double> volts;
            const auto deadline = Clock::now() + std::chrono::seconds(20);
            while (volts.size() < 5000u && Clock::now() < deadline)
                volts = Dump(5000);
            EXPECT_EQ(volts.size(), 5000u) << "run " << run << ", channel " << channel;
        }
        Do(doMod, dtChannel, 0);
    }
    Proxy.reset(); // the device goes before its emulator
}

// QD375000 cannot run mode 1 (both channels at once): the mode stays 0, and so does the way its front
// end samples. Had the input taken mode 1 anyway, the device would chop channel 0 with channel 1.
TEST_F(ScopeAgent, AModeTheDeviceRefusesLeavesTheSamplingAlone) {
    std::unique_ptr<TEmuServer> server = Emulate("QD375000");
    ASSERT_TRUE(server);
    ASSERT_EQ(Open(server->Spec(), 1), 1);
    EnableChannels({1, 0}, 1);
    const double scale = Real(dtScale);
    EXPECT_EQ(Do(doMod, dtMode, 1), 0) << "refused";
    Do(doMod, dtRate, 2e5);
    Do(doMod, dtCount, 5000);
    ASSERT_EQ(Trace(2.0), asDone);
    const std::vector<double> volts = Dump(5000);
    ASSERT_GT(volts.size(), 1000u);
    ExpectSignal(Measure(volts, Real(dtRate)), Sine, scale, "channel 0");
    Proxy.reset(); // the device goes before its emulator
}

} // namespace
} // namespace quindral
