// The procedural interface as the application uses it: on simulated devices (NIL: link lists) for what
// the library keeps and refuses, and on the bench emulator over UDP and a pseudo-terminal for captures,
// judged by the samples LibDump delivers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agency/KelLib.h"
#include "agency/Lib.h"
#include "agency/LinkList.h"
#include "emulator/EmuServer.h"

using namespace quindral;
using namespace std::chrono_literals;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// n distinct simulated devices of one model, one link specification per line.
std::string NilList(int n, const std::string& model = "QD320003") {
    std::string list;
    for (int i = 0; i < n; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "NIL:%s:SIM%05d\n", model.c_str(), i);
        list += line;
    }
    return list;
}

std::string Link() {
    char buffer[256];
    const char* text = LibLink(buffer, sizeof buffer);
    return text ? text : "(null)";
}

// Every test starts and ends without a library object.
class Lib : public ::testing::Test {
protected:
    void SetUp() override { FreeLib(); }
    void TearDown() override { FreeLib(); }
};

// One call and the failure value it must give; the call renders its result as text for the message.
struct TFailureCase {
    const char* Call;
    std::function<bool()> GivesFailure;
};

// Every function but LibOpen, with the failure value the interface promises.
std::vector<TFailureCase> EveryFunction() {
    static double buffer[4];
    static char link[16];
    return {
        {"LibCount(0)", [] { return LibCount(0) == -1; }},
        {"LibCount(1)", [] { return LibCount(1) == -1; }},
        {"LibSelect(0, 0)", [] { return LibSelect(0, 0) == -1; }},
        {"LibSelect(1, 0)", [] { return LibSelect(1, 0) == -1; }},
        {"LibSelect(2, 0)", [] { return LibSelect(2, 0) == -1; }},
        {"LibMode(0)", [] { return LibMode(0) == -1; }},
        {"LibMode(-1)", [] { return LibMode(-1) == -1; }},
        {"LibTime(0.01)", [] { return LibTime(0.01) == -1.0; }},
        {"LibTime(-1)", [] { return LibTime(-1) == -1.0; }},
        {"LibRate(1e5)", [] { return LibRate(1e5) == -1.0; }},
        {"LibRate(-1)", [] { return LibRate(-1) == -1.0; }},
        {"LibSize(1000)", [] { return LibSize(1000) == 0; }},
        {"LibSize(-1)", [] { return LibSize(-1) == 0; }},
        {"LibEnable(1)", [] { return !LibEnable(1); }},
        {"LibTrace(0, sync)", [] { return !LibTrace(0, false); }},
        {"LibTrace(-1, sync)", [] { return !LibTrace(-1, false); }},
        {"LibTrace(1, async)", [] { return !LibTrace(1, true); }},
        {"LibDump(4)",
         [] {
             std::fill(std::begin(buffer), std::end(buffer), NaN);
             return LibDump(4, buffer) == 0 && std::isnan(buffer[0]);
         }},
        {"LibRange(0)", [] { return LibRange(0) == -1.0; }},
        {"LibName()", [] { return std::string(LibName()).empty(); }},
        {"LibLink()",
         [] {
             link[0] = 'x';
             return LibLink(link, sizeof link) == link && link[0] == '\0';
         }},
        {"LibInfo(0)", [] { return std::string(LibInfo(0)).empty(); }},
        {"LibInfo(1)", [] { return std::string(LibInfo(1)).empty(); }},
    };
}

TEST_F(Lib, EveryFunctionBeforeOpenGivesItsFailureValue) {
    for (const TFailureCase& c : EveryFunction())
        EXPECT_TRUE(c.GivesFailure()) << c.Call;
    LibClose();
    // Nothing above made a library object: nothing was sent anywhere.
    for (const TFailureCase& c : EveryFunction())
        EXPECT_TRUE(c.GivesFailure()) << c.Call << " after LibClose";
}

// A close leaves the library closed: every function fails again at once, and a later open works.
TEST_F(Lib, CloseLeavesTheLibraryClosedUntilTheNextOpen) {
    ASSERT_EQ(LibOpen("NIL:QD320003", 1), 1);
    EXPECT_EQ(LibCount(0), 1);
    LibClose();
    for (const TFailureCase& c : EveryFunction())
        EXPECT_TRUE(c.GivesFailure()) << c.Call << " after LibClose";
    EXPECT_EQ(LibOpen("NIL:QD375000", 1), 1);
    EXPECT_EQ(std::string(LibInfo(0)), "QD375000");
}

// The count asked for is clamped to 1..32.
TEST_F(Lib, OpenAsksForAtLeastOneDevice) {
    const std::string list = NilList(3);
    EXPECT_EQ(LibOpen(list.c_str(), 0), 1);
    EXPECT_EQ(LibCount(0), 1);
    EXPECT_EQ(LinkCount(-1), 1);
    LibClose();
    EXPECT_EQ(LibOpen(list.c_str(), -7), 1);
    EXPECT_EQ(LinkCount(-1), 1);
}

// Thirty-two devices register about 1300 events at once with the director.
TEST_F(Lib, OpenAsksForAtMostThirtyTwoDevices) {
    const std::string list = NilList(40);
    EXPECT_EQ(LibOpen(list.c_str(), 100), 32);
    EXPECT_EQ(LibCount(0), 32);
    EXPECT_EQ(LinkCount(-1), 32);
    EXPECT_EQ(LibSelect(0, 31), 31);
    EXPECT_EQ(std::string(LibName()), "SIM00031");
    EXPECT_EQ(LibSelect(0, 32), 31) << "an index past the devices keeps the selection";
}

// The device count is the one the server reports, not the largest seen: a reopen with fewer devices
// refuses the old indices and keeps no choice of the devices before.
TEST_F(Lib, ReopenWithFewerDevicesKnowsOnlyThose) {
    const std::string three = NilList(3);
    ASSERT_EQ(LibOpen(three.c_str(), 3), 3);
    EXPECT_EQ(LibSelect(0, 2), 2);
    EXPECT_EQ(LibSelect(1, 1), 1);
    LibClose();
    ASSERT_EQ(LibOpen("NIL:QD320003:SOLO0001", 3), 1);
    EXPECT_EQ(LibCount(0), 1);
    EXPECT_EQ(LibSelect(0, -1), 0);
    EXPECT_EQ(LibSelect(0, 2), 0) << "device 2 is gone";
    EXPECT_EQ(LibSelect(1, 12), -1) << "no channel chosen since the open";
    EXPECT_EQ(std::string(LibName()), "SOLO0001");
    EXPECT_EQ(Link(), "NIL:QD320003:SOLO0001:KORVANIX");
}

TEST_F(Lib, IdentityComesFromTheSelectedDevicesLink) {
    ASSERT_EQ(LibOpen("NIL:QD320002:AAAA0001\nNIL:QD375000:BBBB0002:VENDOR01", 2), 2);
    EXPECT_EQ(std::string(LibInfo(0)), "QD320002");
    EXPECT_EQ(std::string(LibName()), "AAAA0001");
    EXPECT_EQ(Link(), "NIL:QD320002:AAAA0001:KORVANIX");
    EXPECT_EQ(LibSelect(0, 1), 1);
    EXPECT_EQ(std::string(LibInfo(0)), "QD375000");
    EXPECT_EQ(std::string(LibName()), "BBBB0002");
    EXPECT_EQ(Link(), "NIL:QD375000:BBBB0002:VENDOR01");
    EXPECT_EQ(std::string(LibInfo(1)), "2.0 RI22Z");
    EXPECT_EQ(std::string(LibInfo(-3)), "2.0 RI22Z");
    for (int what : {3, 4, 5})
        EXPECT_FALSE(std::string(LibInfo(what)).empty()) << what;
    // A short buffer gets what fits, terminated.
    char shortBuffer[8];
    std::fill(std::begin(shortBuffer), std::end(shortBuffer), 'x');
    EXPECT_EQ(LibLink(shortBuffer, sizeof shortBuffer), shortBuffer);
    EXPECT_EQ(std::string(shortBuffer), "NIL:QD3");
    char one = 'x';
    EXPECT_EQ(LibLink(&one, 1), &one);
    EXPECT_EQ(one, '\0');
}

// The interface's indices map onto the datums' values and back.
TEST_F(Lib, SelectionsAndModesMapBetweenInterfaceAndDevice) {
    ASSERT_EQ(LibOpen("NIL:QD320003", 1), 1);
    EXPECT_EQ(LibSelect(1, 12), -1) << "no channel chosen yet";
    EXPECT_EQ(LibSelect(1, 1), 1);
    EXPECT_EQ(LibSelect(1, 12), 1) << "12 is no channel: the choice stays";
    EXPECT_EQ(LibSelect(1, -1), 1) << "-1 keeps the channel";
    EXPECT_EQ(LibSelect(1, 0), 0);
    EXPECT_EQ(LibSelect(3, 0), -1);
    for (int mode = 0; mode <= 4; ++mode)
        EXPECT_EQ(LibMode(mode), mode) << mode;
    EXPECT_EQ(LibMode(2), 2);
    EXPECT_EQ(LibMode(-1), 2) << "-1 keeps the mode";
    EXPECT_EQ(LibMode(0), 0);
    const int ranges = LibCount(3);
    EXPECT_GT(ranges, 0);
    double previous = 0;
    for (int r = 0; r < ranges; ++r) {
        const double scale = LibRange(r);
        EXPECT_GT(scale, 0) << r;
        EXPECT_NE(scale, previous) << "range " << r << " has a scale of its own";
        previous = scale;
    }
    EXPECT_EQ(LibRange(-1), previous) << "-1 keeps the range";
    EXPECT_EQ(LibSelect(2, 0), 0);
    EXPECT_EQ(LibSelect(2, -1), 0) << "-1 keeps the source";
}

// Bad arguments give the failure value without a request: what the device holds is unchanged, and
// the library goes on working.
TEST_F(Lib, BadArgumentsAreRefusedAndChangeNothing) {
    ASSERT_EQ(LibOpen("NIL:QD320003", 1), 1);
    ASSERT_EQ(LibSelect(1, 1), 1);
    ASSERT_GE(LibMode(1), 0);
    const int mode = LibMode(-1);
    const double time = LibTime(-1);
    const double rate = LibRate(-1);
    const int size = LibSize(-1);
    const double scale = LibRange(-1);
    double buffer[4] = {NaN, NaN, NaN, NaN};
    char text[4] = "abc";
    const TFailureCase cases[] = {
        {"LibCount(4)", [] { return LibCount(4) == -1; }},
        {"LibCount(-1)", [] { return LibCount(-1) == -1; }},
        {"LibSelect(0, -2)", [] { return LibSelect(0, -2) == -1; }},
        {"LibSelect(1, -2)", [] { return LibSelect(1, -2) == -1; }},
        {"LibSelect(1, INT_MIN)", [] { return LibSelect(1, std::numeric_limits<int>::min()) == -1; }},
        {"LibSelect(2, -2)", [] { return LibSelect(2, -2) == -1; }},
        {"LibSelect(2, 6)", [] { return LibSelect(2, 6) == -1; }},
        {"LibSelect(-1, 0)", [] { return LibSelect(-1, 0) == -1; }},
        {"LibMode(-2)", [] { return LibMode(-2) == -1; }},
        {"LibMode(5)", [] { return LibMode(5) == -1; }},
        {"LibMode(INT_MIN)", [] { return LibMode(std::numeric_limits<int>::min()) == -1; }},
        {"LibTime(NaN)", [] { return LibTime(NaN) == -1.0; }},
        {"LibTime(inf)", [] { return LibTime(Inf) == -1.0; }},
        {"LibRate(-inf)", [] { return LibRate(-Inf) == -1.0; }},
        {"LibRate(NaN)", [] { return LibRate(NaN) == -1.0; }},
        {"LibRate(-5)", [] { return LibRate(-5) == -1.0; }},
        {"LibSize(-2)", [] { return LibSize(-2) == 0; }},
        {"LibSize(INT_MIN)", [] { return LibSize(std::numeric_limits<int>::min()) == 0; }},
        {"LibDump(-1)", [&] { return LibDump(-1, buffer) == 0 && std::isnan(buffer[0]); }},
        {"LibDump(null)", [] { return LibDump(4, nullptr) == 0; }},
        {"LibTrace(NaN)", [] { return !LibTrace(NaN, false); }},
        {"LibTrace(inf, async)", [] { return !LibTrace(Inf, true); }},
        {"LibTrace(-inf)", [] { return !LibTrace(-Inf, false); }},
        // 2^31 milliseconds and more do not fit the server's 32-bit time-out.
        {"LibTrace(2147484, sync)", [] { return !LibTrace(2147484.0, false); }},
        {"LibTrace(1e300, async)", [] { return !LibTrace(1e300, true); }},
        {"LibRange(-2)", [] { return LibRange(-2) == -1.0; }},
        {"LibLink(null, 10)", [] { return LibLink(nullptr, 10) == nullptr; }},
        {"LibLink(text, 0)", [&] { return LibLink(text, 0) == nullptr && std::string(text) == "abc"; }},
    };
    for (const TFailureCase& c : cases)
        EXPECT_TRUE(c.GivesFailure()) << c.Call;
    EXPECT_EQ(LibSelect(1, 12), 1) << "the channel choice";
    EXPECT_EQ(LibMode(-1), mode);
    EXPECT_EQ(LibTime(-1), time);
    EXPECT_EQ(LibRate(-1), rate);
    EXPECT_EQ(LibSize(-1), size);
    EXPECT_EQ(LibRange(-1), scale);
    EXPECT_EQ(LibCount(0), 1);
}

// What the emulator plays on channel 0 and how the samples measure it.
const TEmuSignal Sine{TEmuSignal::esSine, 1000, 1.0, 0, 0.5};

struct TMeasured {
    double Min = 0, Max = 0, Frequency = 0;
    bool AnyNaN = false;
};

TMeasured Measure(const std::vector<double>& volts, double rate) {
    TMeasured m;
    m.AnyNaN = std::any_of(volts.begin(), volts.end(), [](double v) { return std::isnan(v); });
    if (volts.empty() || m.AnyNaN) return m;
    m.Min = *std::min_element(volts.begin(), volts.end());
    m.Max = *std::max_element(volts.begin(), volts.end());
    const double middle = (m.Min + m.Max) / 2;
    std::vector<double> rises;
    for (std::size_t i = 1; i < volts.size(); ++i)
        if (volts[i - 1] < middle && volts[i] >= middle) rises.push_back(static_cast<double>(i));
    if (rises.size() >= 2)
        m.Frequency = static_cast<double>(rises.size() - 1) * rate / (rises.back() - rises.front());
    return m;
}

enum class TLine { Udp, Pty };

std::unique_ptr<TEmuServer> StartEmulator(TLine line, const std::string& model = "QD320003") {
    TEmuConfig config;
    config.Model = model;
    config.Channels[0] = Sine;
    std::string error;
    auto server = line == TLine::Udp ? TEmuServer::CreateUdp({}, config, {}, &error)
                                     : TEmuServer::CreatePty(config, {}, &error);
    EXPECT_TRUE(server) << error;
    return server;
}

class LibOnEmulator : public ::testing::TestWithParam<TLine> {
protected:
    void SetUp() override {
        FreeLib();
        Server = StartEmulator(GetParam());
        ASSERT_TRUE(Server);
        ASSERT_EQ(LibOpen(Server->Spec().c_str(), 1), 1) << Server->Spec();
        // As the meter sets up a channel before its traces.
        ASSERT_EQ(LibSelect(0, 0), 0);
        ASSERT_EQ(LibSelect(1, 0), 0);
        ASSERT_TRUE(LibEnable(1));
        ASSERT_EQ(LibMode(0), 0);
        ASSERT_GT(LibRange(2), 0);
        ASSERT_GT(LibRate(100000), 0);
        // The count moves the device to the clock nearest the duration asked, and back a little.
        Size = LibSize(1000);
        ASSERT_NEAR(Size, 1000, 1000 * 0.05);
        Rate = LibRate(-1);
        ASSERT_GT(Rate, 0);
    }
    void TearDown() override {
        FreeLib();
        Server.reset();
    }

    // The sine as the delivered samples show it, at the rate the library reported.
    void ExpectSine(const std::vector<double>& volts, const char* what) {
        const TMeasured m = Measure(volts, LibRate(-1));
        EXPECT_FALSE(m.AnyNaN) << what << ": every sample counted was written";
        // Within a few codes of the converter over the range's span.
        EXPECT_NEAR(m.Max, Sine.Amplitude, 0.05) << what;
        EXPECT_NEAR(m.Min, -Sine.Amplitude, 0.05) << what;
        EXPECT_NEAR(m.Frequency, Sine.Frequency, Sine.Frequency * 0.01) << what;
    }

    std::unique_ptr<TEmuServer> Server;
    double Rate = 0;
    int Size = 0;
};

TEST_P(LibOnEmulator, SynchronousTraceDeliversTheSine) {
    EXPECT_EQ(LibRate(-1), Rate);
    EXPECT_TRUE(LibTrace(1.0, false));
    std::vector<double> volts(1000, NaN);
    const int n = LibDump(static_cast<int>(volts.size()), volts.data());
    ASSERT_GT(n, 100);
    volts.resize(static_cast<std::size_t>(n));
    ExpectSine(volts, "sync");
    // The same trace again into a larger buffer: the number copied, nothing written past it.
    std::vector<double> again(5000, NaN);
    EXPECT_EQ(LibDump(5000, again.data()), n);
    EXPECT_FALSE(std::isnan(again[static_cast<std::size_t>(n) - 1]));
    EXPECT_TRUE(std::all_of(again.begin() + n, again.end(), [](double v) { return std::isnan(v); }));
    // A shorter dump: its count is its own, its buffer holds only that.
    std::vector<double> part(20, NaN);
    EXPECT_EQ(LibDump(10, part.data()), 10);
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + 10, again.begin()));
    EXPECT_TRUE(std::all_of(part.begin() + 10, part.end(), [](double v) { return std::isnan(v); }));
}

TEST_P(LibOnEmulator, AsynchronousTraceIsCollectedByPolling) {
    EXPECT_TRUE(LibTrace(1.0, true));
    std::vector<double> volts(1000, NaN);
    int n = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (n < Size && std::chrono::steady_clock::now() < end) {
        std::fill(volts.begin(), volts.end(), NaN);
        n = LibDump(1000, volts.data());
        if (n < Size) std::this_thread::sleep_for(10ms); // the application's polling, no hand-over
    }
    ASSERT_EQ(n, Size);
    volts.resize(static_cast<std::size_t>(n));
    ExpectSine(volts, "async");
}

// The device goes away: the trace fails, and the library answers and closes.
TEST_P(LibOnEmulator, AStoppedDeviceFailsTheTraceAndTheLibraryStaysUsable) {
    ASSERT_TRUE(LibTrace(1.0, false));
    Server.reset();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(LibTrace(1.0, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "the failed trace ends";
    std::vector<double> volts(100, NaN);
    EXPECT_EQ(LibDump(100, volts.data()), 0) << "no completed trace";
    EXPECT_EQ(LibCount(0), 1);
    EXPECT_EQ(LibSelect(1, 0), 0);
    LibClose();
    EXPECT_EQ(LibCount(0), -1);
    EXPECT_EQ(LibOpen("NIL:QD320003", 1), 1) << "the library opens again";
}

// Dumps of different counts from two threads at once: each gets its own count, never the other's.
TEST_P(LibOnEmulator, ConcurrentDumpsKeepTheirOwnCounts) {
    ASSERT_TRUE(LibTrace(1.0, false));
    std::atomic<int> wrong{0};
    auto dumper = [&](int count) {
        std::vector<double> volts(1000);
        for (int i = 0; i < 100; ++i) {
            std::fill(volts.begin(), volts.end(), NaN);
            const int n = LibDump(count, volts.data());
            const auto written =
                std::count_if(volts.begin(), volts.end(), [](double v) { return !std::isnan(v); });
            if (n != count || written != count) ++wrong;
        }
    };
    std::thread a(dumper, 100), b(dumper, 900);
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
}

// Identity comes from what the link learnt when it opened: asking it sends nothing to the device, so it
// can never mix its traffic with the driver's.
TEST_P(LibOnEmulator, IdentityAsksTheDeviceNothing) {
    // What the set-up sent may still be arriving (a pseudo-terminal counts each read): wait for quiet.
    int64_t before = Server->Commands();
    for (int quiet = 0, polls = 0; quiet < 4 && polls < 100; ++polls) {
        std::this_thread::sleep_for(50ms);
        const int64_t now = Server->Commands();
        quiet = now == before ? quiet + 1 : 0;
        before = now;
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(std::string(LibInfo(0)), "QD320003");
        EXPECT_EQ(std::string(LibName()).size(), 8u);
        EXPECT_EQ(Link(), Server->Spec());
    }
    EXPECT_EQ(Server->Commands(), before);
}

// The meter computes frequencies at the rate LibRate reports: it must be the rate of the samples LibDump
// delivers, also where the device cannot sample at the rate asked.
TEST_P(LibOnEmulator, TheRateReportedIsTheRateOfTheDeliveredSamples) {
    for (double asked : {123457.0, 33333.0}) {
        const double rate = LibRate(asked);
        ASSERT_GT(rate, 0) << asked;
        // The count in effect: the samples of the asked duration at the rate the device takes.
        ASSERT_NEAR(LibSize(3000), 3000, 3000 * 0.05) << asked;
        ASSERT_TRUE(LibTrace(1.0, false)) << asked;
        std::vector<double> volts(3000, NaN);
        const int n = LibDump(3000, volts.data());
        ASSERT_GT(n, 1000) << asked;
        volts.resize(static_cast<std::size_t>(n));
        ExpectSine(volts, asked == 33333.0 ? "33333 Hz asked" : "123457 Hz asked");
    }
}

// The duration is the count at the rate in effect, whichever of them was written last.
TEST_P(LibOnEmulator, TimeIsSizeOverRateAfterEveryChange) {
    auto expectConsistent = [](const char* after) {
        const int size = LibSize(-1);
        const double rate = LibRate(-1);
        const double time = LibTime(-1);
        ASSERT_GT(size, 0) << after;
        ASSERT_GT(rate, 0) << after;
        EXPECT_NEAR(time, size / rate, 1e-9 * time) << after;
    };
    expectConsistent("the set-up");
    EXPECT_GT(LibRate(50000), 0);
    expectConsistent("LibRate(50000)");
    EXPECT_EQ(LibSize(2000), 2000);
    expectConsistent("LibSize(2000)");
    EXPECT_GT(LibTime(0.002), 0);
    expectConsistent("LibTime(0.002)");
    const double rate = LibRate(-1);
    EXPECT_EQ(LibRate(-1), rate) << "reading changes nothing";
}

// A rate write is answered with the rate the device samples at, not the one asked (33333 Hz comes out
// near 33956 Hz on the emulator), also for 0.0, the device's default. That default is the device's
// slowest clock (about 15 Hz): the count is kept small first, so that its trace fits the time-out.
// Straight after an open the count is still the device's default (0): a rate written then, or one above
// the fastest clock, is answered with a clock the device has, which a second write keeps as it is.
TEST_P(LibOnEmulator, ARateChangeIsAnsweredWithTheRateInEffect) {
    const struct {
        double Asked;
        int Size;
        bool FirstAfterOpen;
    } cases[] = {{33333.0, 1000, false}, {0.0, 5, false}, {33333.0, 1000, true}, {1e9, 1000, true},
                 {1e9, 1000, false}};
    for (const auto& c : cases) {
        const std::string row = std::to_string(c.Asked) + (c.FirstAfterOpen ? " first after open" : "");
        if (c.FirstAfterOpen) {
            FreeLib();
            ASSERT_EQ(LibOpen(Server->Spec().c_str(), 1), 1) << row;
            ASSERT_EQ(LibSelect(1, 0), 0) << row;
            ASSERT_TRUE(LibEnable(1)) << row;
            const double answered = LibRate(c.Asked);
            EXPECT_GT(answered, 0) << row;
            EXPECT_NE(answered, c.Asked) << row << ": the emulator's clocks give neither rate exactly";
            EXPECT_EQ(LibRate(-1), answered) << row;
            EXPECT_NEAR(LibRate(answered), answered, answered * 1e-9) << row << ": a clock the device has";
        }
        ASSERT_GT(LibSize(c.Size), 0) << row;
        const double rate = c.FirstAfterOpen ? LibRate(-1) : LibRate(c.Asked);
        EXPECT_GT(rate, 0) << row;
        EXPECT_NE(rate, c.Asked) << row << ": the emulator's clocks give neither rate exactly";
        const int size = LibSize(-1);
        EXPECT_NEAR(LibTime(-1), size / rate, 1e-9 * size / rate) << row;
        // The slowest clock takes a third of a second for 5 samples: room for a sanitizer build.
        ASSERT_TRUE(LibTrace(10.0, false)) << row << " at " << rate << " Hz, " << size << " samples";
        std::vector<double> volts(1000, NaN);
        const int n = LibDump(1000, volts.data());
        ASSERT_GT(n, 0) << row;
        EXPECT_NEAR(LibRate(-1), rate, rate * 1e-12) << row << ": the rate of the samples delivered";
        // Where the record holds a few periods of the sine, it shows it at the rate reported.
        if (n >= 1000 && n / rate > 5.0 / Sine.Frequency) {
            volts.resize(static_cast<std::size_t>(n));
            ExpectSine(volts, row.c_str());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LibOnEmulator, ::testing::Values(TLine::Udp, TLine::Pty),
                         [](const auto& info) { return info.param == TLine::Udp ? "Udp" : "Pty"; });

// A simulated device takes no samples: a trace with a time-out fails, it does not wait for ever.
TEST_F(Lib, TraceOnASimulatedDeviceEnds) {
    ASSERT_EQ(LibOpen("NIL:QD320003", 1), 1);
    ASSERT_EQ(LibSelect(1, 0), 0);
    for (double timeout : {0.2, 0.0, 0.2}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(LibTrace(timeout, false)) << timeout;
        // Nothing can come once the time-out has passed (a zero time-out stands for one second).
        const double limit = (timeout > 0 ? timeout : 1.0) + 30.0; // room for a sanitizer build on a busy machine
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), limit)
            << timeout << ": ends within its time-out";
        double volts[10] = {NaN};
        EXPECT_EQ(LibDump(10, volts), 0) << timeout;
    }
}

// A trace without time-out waits for its trigger for ever (none comes on a simulated device); a close
// from another thread ends it, and the library opens again.
TEST_F(Lib, ACloseEndsATraceThatWaitsForItsTrigger) {
    ASSERT_EQ(LibOpen("NIL:QD320003", 1), 1);
    ASSERT_EQ(LibSelect(1, 0), 0);
    std::atomic<bool> started{false};
    std::atomic<int> traced{-1};
    std::thread tracer([&] {
        started = true;
        traced = LibTrace(-1, false) ? 1 : 0;
    });
    while (!started)
        std::this_thread::yield();
    LibClose();
    tracer.join();
    EXPECT_EQ(traced, 0) << "the trace failed";
    EXPECT_EQ(LibCount(0), -1) << "closed";
    EXPECT_EQ(LibOpen("NIL:QD320003", 1), 1) << "the library opens again";
    EXPECT_FALSE(LibTrace(0.2, false)) << "a close asked with no operation running ends no later one early";
}

// Several caller threads at once, one of them tracing the emulator, while the library stays consistent
// for each; then one thread frees the library under the others, which get failure values from then on.
TEST_F(Lib, SeveralCallerThreadsAtOnce) {
    auto server = StartEmulator(TLine::Udp);
    ASSERT_TRUE(server);
    const std::string list = server->Spec() + "\nNIL:QD375000:THREAD01";
    ASSERT_EQ(LibOpen(list.c_str(), 2), 2);
    ASSERT_EQ(LibSelect(1, 0), 0);
    ASSERT_TRUE(LibEnable(1));
    ASSERT_GT(LibRate(100000), 0);
    ASSERT_NEAR(LibSize(500), 500, 500 * 0.05) << "near the duration at the rate the device took";
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> traces{0};
    auto check = [&](bool ok) {
        if (!ok) ++wrong;
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        std::vector<double> volts(500);
        while (!stop) {
            if (LibTrace(1.0, false) && LibDump(500, volts.data()) > 0) ++traces;
        }
    });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            char link[128];
            while (!stop) {
                const int count = LibCount(0);
                check(count == 2 || count == -1);
                const int channel = LibSelect(1, t % 2 ? 0 : -1);
                check(channel == 0 || channel == -1);
                LibTime(-1);
                const std::string name = LibName();
                check(name.empty() || name == "THREAD01" || name.size() == 8);
                LibInfo(0);
                LibLink(link, sizeof link);
                check(link[sizeof link - 1] == '\0' || std::string(link).size() < sizeof link);
            }
        });
    // Let them meet for a while: each thread goes on until stopped.
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end && traces < 3)
        std::this_thread::sleep_for(10ms);
    FreeLib();
    for (const TFailureCase& c : EveryFunction())
        EXPECT_TRUE(c.GivesFailure()) << c.Call << " after FreeLib";
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(traces, 3);
}

// The library object is made and freed from any thread, also while others call into it or open it.
TEST_F(Lib, MadeAndFreedFromAnyThread) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                if (!EnsureLib()) ++wrong;
                const int count = LibCount(0);
                if (count != -1 && count != 1) ++wrong;
                LibInfo(1);
                FreeLib();
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 2; ++i) {
            const int opened = LibOpen("NIL:QD320003", 1);
            if (opened != 0 && opened != 1) ++wrong;
        }
    });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    // Whatever the order was, the library opens afterwards.
    FreeLib();
    EXPECT_EQ(LibOpen("NIL:QD320003", 1), 1);
}

} // namespace
