/*
 * Checks how an acquisition is picked for a capture request: the factory that maps a device family
 * and trace mode to an acquisition class, the newer-family search that picks a trace mode and
 * clock for the capture's rate, size and enabled channels, and the older-family search. Each test
 * opens a simulated device through OpenAcquireDevice and sets fields of its TKelCapture directly.
 * It then calls a search on the driver's Acquire and reads back the returned acquisition's mode,
 * rates and clock.
 */
#include "capture/KelAcquireSearch.h"

#include <gtest/gtest.h>
#include <string>
#include <typeinfo>

#include "capture/KelCapture.h"
#include "capture/KelStream.h"
#include "capture/KelTrace.h"
#include "tests/capture/AcquireDevice.h"

namespace quindral {
namespace {

using test::OpenAcquireDevice;

// Reduces the dynamic type name, whose form depends on the compiler, to one of the class names the
// tables expect; a null acquisition reads "none", matching rows where the factory has no class.
std::string ClassOf(const TKelAcquire* a) {
    if (a == nullptr) return "none";
    const std::string name = typeid(*a).name();
    // The longer names come first because "TKelTraceDelay" is contained in both slow variants, so
    // testing it earlier would report them as the plain delay trace.
    for (const char* c : {"TKelTraceDelayVariSlow", "TKelTraceDelaySlow", "TKelTraceDelay", "TKelTraceDS",
                          "TKelStreamDS", "TKelStreamLegacy"})
        if (name.find(c) != std::string::npos) return c;
    return name;
}

TEST(KelAcquireSearch, FactoryFollowsTheFamilyTable) {
    struct TCase {
        const char* Spec;
        int Mode;
        const char* Class;
    };
    const TCase cases[] = {
        {"NIL:QD320003", 0, "TKelTraceDS"},
        {"NIL:QD320003", 22, "TKelTraceDS"},
        {"NIL:QD320003", 11, "TKelStreamDS"},
        {"NIL:QD320004", 5, "none"}, // family 4 lacks mode 5
        {"NIL:QD320003", 23, "none"},
        {"NIL:QD330000", 0, "TKelTraceDelay"},
        {"NIL:QD330000", 1, "TKelTraceDelaySlow"},
        {"NIL:QD330000", 3, "TKelTraceDelaySlow"},
        {"NIL:QD330000", 4, "TKelTraceDelayVariSlow"},
        {"NIL:QD330000", 5, "TKelTraceDelayVariSlow"},
        {"NIL:QD330000", 10, "none"},
        {"NIL:QD375000", 11, "TKelStreamLegacy"},
        {"NIL:QX420000", 8, "TKelTraceDelayVariSlow"},
        {"NIL:QX420000", 9, "none"}, // no class for mode 9
    };
    for (const TCase& c : cases) {
        auto d = OpenAcquireDevice(c.Spec);
        ASSERT_TRUE(d.Driver);
        // A null result means the family has no class for this mode; a created one must carry the
        // requested mode as its TraceMode.
        auto a = CreateAcquisition(*d.Driver, c.Mode);
        EXPECT_EQ(ClassOf(a.get()), c.Class) << c.Spec << " mode " << c.Mode;
        if (a) {
            EXPECT_EQ(a->TraceMode, c.Mode);
        }
    }
}

// Newer family, request mode 0 at 1 MHz for 1000 samples unless a case says otherwise.
class KelAcquireSearchNewer : public ::testing::Test {
protected:
    void SetUp() override {
        d = OpenAcquireDevice("NIL:QD320003");
        ASSERT_TRUE(d.Driver);
        c = &d.Capture();
        c->SetMode(0);
        c->Rate = 1e6;
        c->Size = 1000;
        c->Count = 1000;
    }
    TKelAcquire* Choose() { return ChooseNewerAcquisition(*c, d.Driver->Acquire); }

    test::TAcquireDevice d;
    TKelCapture* c = nullptr;
};

// With the chosen clock GetMinRate must not exceed GetRate, and one clock entry faster it must, so
// the search stopped at the fastest entry that still passes.
TEST_F(KelAcquireSearchNewer, ChosenClockIsTheFastestThatFits) {
    for (double rate : {1e6, 1e4, 10.0}) {
        c->Rate = rate;
        auto* trace = dynamic_cast<TKelTrace*>(Choose());
        ASSERT_NE(trace, nullptr) << rate;
        EXPECT_LE(trace->GetMinRate(), trace->GetRate()) << rate;
        // One entry faster would no longer fit (unless this is the top entry).
        const int index = trace->Clock->CurrentIndex();
        // At the top entry SetIndex leaves the index as it was, which the comparison below detects
        // to skip the check.
        trace->Clock->SetIndex(index + 1);
        if (trace->Clock->CurrentIndex() != index) {
            // RawRate is taken from the new clock entry before comparing again, so GetMinRate and
            // GetRate are judged at that entry.
            trace->RawRate = trace->Clock->Rate();
            EXPECT_GT(trace->GetMinRate(), trace->GetRate()) << rate;
        }
    }
    // The rate is still 10 Hz, the last of the loop, so this is the slowest request.
    auto* slow = dynamic_cast<TKelTrace*>(Choose());
    ASSERT_NE(slow, nullptr);
    EXPECT_GT(slow->Clock->GetPrescale(), 1) << "10 Hz needs the divider";
}

TEST_F(KelAcquireSearchNewer, RateLimitCapsTheClock) {
    c->Rate = 1e6;
    c->RateLimit = 2e6;
    auto* trace = dynamic_cast<TKelTrace*>(Choose());
    ASSERT_NE(trace, nullptr);
    // The limit is compared per delivered sample, so RawRate may exceed it by the trace's Stride.
    EXPECT_LE(trace->RawRate, 2e6 * trace->Stride);
    c->RateLimit = 0;
}

TEST_F(KelAcquireSearchNewer, StreamsFollowTheEnabledChannels) {
    auto analog = TKelAnalog::CreateFor(*d.Driver->Model);
    c->SetAnalogInput(analog.get());
    c->SetMode(5);
    struct TCase {
        bool Ch0;
        bool Ch1;
        uint8_t Alternate;
        int Mode;
    };
    const TCase cases[] = {
        {false, false, 0, 10}, {true, false, 0, 12}, {true, true, 0, 11},
        {true, false, 1, 18},  {true, true, 1, 19},
    };
    // Both the capture's analog input and the local object get the same enables, so each case
    // holds whichever one the search reads.
    for (const TCase& k : cases) {
        analog->SetEnabled(0, k.Ch0);
        analog->SetEnabled(1, k.Ch1);
        c->AnalogInput->SetEnabled(0, k.Ch0);
        c->AnalogInput->SetEnabled(1, k.Ch1);
        c->Alternate = k.Alternate;
        TKelAcquire* a = Choose();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->TraceMode, k.Mode) << k.Ch0 << k.Ch1 << int(k.Alternate);
    }
    c->Alternate = 0;
}

TEST_F(KelAcquireSearchNewer, NoAllowedModeChoosesNothing) {
    c->SetMode(6); // no trace modes at all
    EXPECT_EQ(Choose(), nullptr);
}

TEST(KelAcquireSearch, OlderSearchRelaxesATooTightBufferLimit) {
    auto d = OpenAcquireDevice("NIL:QD330000"); // family 6: modes 0, 1, 2, 4 in request mode 0
    ASSERT_TRUE(d.Driver);
    TKelCapture& c = d.Capture();
    c.SetMode(0);
    c.Size = 1000;
    c.Count = 1000;

    c.Rate = 1e6;
    TKelAcquire* fast = ChooseLegacyAcquisition(c, d.Driver->Acquire);
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(fast->TraceMode, 0);
    EXPECT_DOUBLE_EQ(fast->RawRate, 4e6) << "the slowest base clock fits 1 MHz with averaging";

    // 1 kHz fits no mode while the buffer is limited to 64 samples.
    c.Rate = 1000;
    c.BufferLimit = 64;
    // The search writes a larger BufferLimit back into the capture when no mode fits under the old
    // one, and the shot it returns must then reach its minimum rate.
    auto* a = dynamic_cast<TKelShot*>(ChooseLegacyAcquisition(c, d.Driver->Acquire));
    ASSERT_NE(a, nullptr);
    EXPECT_GT(c.BufferLimit, 64);
    EXPECT_LE(a->GetMinRate(), a->GetRate()) << "mode " << int(a->TraceMode);
    EXPECT_EQ(ClassOf(a), "TKelTraceDelayVariSlow");
}

} // namespace
} // namespace quindral
