#include "capture/KelCapture.h"

#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <string>

#include "capture/KelDump.h"
#include "capture/KelTrace.h"
#include "capture/KelTrigger.h"
#include "capture/Quindral.h"
#include "link/KelLink.h"
#include "link/KelLinkSpec.h"

namespace quindral {
namespace {

// A driver over the simulated device of a model: enough for everything that needs no samples.
class KelCaptureOn : public ::testing::Test {
protected:
    void Open(const std::string& spec) {
        Device.reset(); // the driver uses its link to the end
        Link = TKelLink::Connect(TKelLinkSpec(spec));
        ASSERT_TRUE(Link);
        Device = TQuindral::Open(*Link);
        ASSERT_TRUE(Device);
    }
    TKelCapture& Capture() { return *Device->Capture; }

    std::unique_ptr<TKelLink> Link;
    std::unique_ptr<TQuindral> Device;
};

uint32_t Modes(std::initializer_list<int> modes) {
    uint32_t set = 0;
    for (int m : modes)
        set |= 1u << m;
    return set;
}

TEST_F(KelCaptureOn, ModeSetsFollowTheFamilyAndItsTraceModes) {
    struct TCase {
        const char* Spec;
        uint8_t Mode;
        uint32_t Expected;
        int DumpCommand;
    };
    const TCase cases[] = {
        {"NIL:QD320003", 0, 0x104005, 3},            // newer family, every mode supported
        {"NIL:QD320004", 0, Modes({0, 2}), 3},       // family 4 lacks trace modes 14 and 20
        {"NIL:QD320003", 2, 0, 3},                   // no newer trace mode for request mode 2
        {"NIL:QD375000", 0, Modes({0}), 3},          // capability 10: the clocked trace only
        {"NIL:QD360000", 0, Modes({0, 1, 2, 4}), 3}, // 0x17 within family 13's modes
        {"NIL:QD360000", 1, Modes({3, 5}), 3},       // 0x28
        {"NIL:QX420000", 2, Modes({8, 9}), 3},       // 0x300
        {"NIL:QX420000", 3, Modes({0, 1, 4}), 4},    // without capability 15 dump 0 interleaves
        {"NIL:QD360000", 6, 0, 3},
    };
    for (const TCase& c : cases) {
        Open(c.Spec);
        Capture().SetMode(c.Mode);
        EXPECT_EQ(Capture().ModeMask, c.Expected) << c.Spec << " mode " << int(c.Mode);
        EXPECT_EQ(Capture().Dumps[0]->Command, c.DumpCommand) << c.Spec << " mode " << int(c.Mode);
        // The interleaved layout reads analog channels from the second byte of each pair.
        EXPECT_EQ(Capture().Routes[0].SubChannel, c.DumpCommand == 4 ? 1 : 0);
    }
}

TEST_F(KelCaptureOn, NewerFamilyNarrowsTheModeMaskButNeverToNothing) {
    Open("NIL:QD320003");
    auto analog = TKelAnalog::CreateFor(*Device->Model);
    Capture().SetAnalogInput(analog.get());
    struct TCase {
        uint8_t Mode;
        int Enabled; // analog channels
        uint8_t Alternate;
        double PreTrigger;
        uint32_t Expected;
    };
    const TCase cases[] = {
        {3, 1, 0, 0, Modes({4, 6, 15})}, {3, 2, 0, 0, Modes({5, 7, 17})}, {3, 2, 0, 1e-3, Modes({5, 7})},
        {0, 1, 0, 0, Modes({0, 2, 14})}, {0, 1, 1, 0, Modes({20})},       {1, 1, 1, 1e-3, Modes({21})},
        {4, 1, 0, 1e-3, Modes({8, 9})},
    };
    for (const TCase& c : cases) {
        analog->SetEnabled(0, true);
        analog->SetEnabled(1, c.Enabled > 1);
        Capture().SetAnalogInput(analog.get());
        Capture().SetMode(c.Mode);
        Capture().Alternate = c.Alternate;
        Capture().SetRate(1e6);
        Capture().Size = 100000;
        Capture().SetPreTrigger(c.PreTrigger);
        EXPECT_EQ(Capture().GetModeMask(), c.Expected) << "mode " << int(c.Mode);
    }
    Open("NIL:QD320004"); // family 4: the alternate modes of request mode 0 are missing
    Capture().SetMode(0);
    Capture().Alternate = 1;
    EXPECT_EQ(Capture().GetModeMask(), Modes({0, 2}));
}

TEST_F(KelCaptureOn, ChannelsAreRoutedToDumpsOrTheDetector) {
    Open("NIL:QD320003");
    Capture().SelectChannels(Modes({0, 4, 9}));
    EXPECT_EQ(Capture().ChannelDump[0], Capture().Dumps[0].get());
    EXPECT_EQ(Capture().ChannelDump[4], Capture().Dumps[3].get());
    EXPECT_EQ(Capture().ChannelDump[9], Capture().Detector.get());
    EXPECT_EQ(Capture().ChannelDump[1], nullptr);
    EXPECT_EQ(Capture().DumpMask, Modes({0, 3}));
    EXPECT_TRUE(Capture().DetectorInUse);

    Capture().Alternate = 1;
    Capture().SelectChannels(Modes({0, 1}));
    EXPECT_EQ(Capture().ChannelDump[0], Capture().Dumps[5].get());
    EXPECT_EQ(Capture().ChannelDump[1], Capture().Dumps[6].get());
    EXPECT_FALSE(Capture().DetectorInUse);

    try {
        Capture().GetChannelData(2);
        ADD_FAILURE() << "a channel without a route has no data";
    } catch (const EKelDevice& e) {
        EXPECT_EQ(e.Code(), 3);
    }
}

TEST_F(KelCaptureOn, DumpStartKeepsTheDeliveredSamplesInsideTheBuffer) {
    Open("NIL:QD320003");
    struct TCase {
        int32_t Size, Count, Offset;
        double PreTrigger, Shift;
        uint8_t DevicePreTrigger;
        int32_t Expected;
    };
    const TCase cases[] = {
        {1000, 1000, 0, 0, 0, 0, 0},
        {1000, 500, 200, 0, 0, 0, 200},
        {1000, 500, 700, 0, 0, 0, 500},    // never past the end
        {1000, 500, -100, 0, 0, 0, 0},     // never before the start
        {1000, 1000, 0, 1e-4, 0, 0, -100}, // 100 samples before the trigger
        {1000, 1000, -5000, 0, 0, 0, -1000},
        {1000, 1000, 0, 1e-4, 5e-5, 1, -50}, // the device holds the pre-trigger: only the shift counts
    };
    for (const TCase& c : cases) {
        TKelCapture& capture = Capture();
        capture.SetRate(1e6);
        capture.Size = c.Size;
        capture.Count = c.Count;
        capture.Offset = c.Offset;
        capture.PreTrigger = c.PreTrigger;
        capture.PreTriggerShift = c.Shift;
        capture.DevicePreTrigger = c.DevicePreTrigger;
        EXPECT_EQ(capture.DumpStart(), c.Expected) << c.Size << " " << c.Count << " " << c.Offset;
    }
}

TEST_F(KelCaptureOn, PrepareOnlyFromIdleAndCancelFinishesWithoutTracing) {
    Open("NIL:QD320003");
    Device->SetState(TKelCapture::dsFinished);
    try {
        Capture().Prepare(true, false);
        ADD_FAILURE() << "prepared while not idle";
    } catch (const EKelDevice& e) {
        EXPECT_EQ(e.Code(), 3);
    }
    Device->SetState(TKelCapture::dsPrepared);
    Capture().Start(true, true);
    EXPECT_EQ(Device->GetState(), TKelCapture::dsFinished);
    EXPECT_EQ(Capture().Time.Count, 0) << "no trace was taken";
}

// The driver's controller prepared for channel 0 (or channels 0 and 1 as a split pair in mode 2) with
// a trigger of the given kind, ready for a result to be assigned from it.
struct TPreparedCapture {
    std::unique_ptr<TKelAnalog> Analog;
    std::unique_ptr<TKelTrigger> Trigger;
};

TPreparedCapture PrepareChannel0(TQuindral& device, int triggerKind, bool splitPair) {
    TPreparedCapture p;
    TKelModel& model = *device.Model;
    p.Analog = TKelAnalog::CreateFor(model);
    p.Analog->SetEnabled(0, true);
    if (splitPair) {
        p.Analog->SetEnabled(1, true);
        p.Analog->SetMode(2);
        p.Analog->SetRequestedChannel(0);
        p.Analog->SetSecondChannel(1);
    }
    p.Trigger = TKelTrigger::CreateFor(model, triggerKind);
    TKelCapture& capture = *device.Capture;
    capture.SetAnalogInput(p.Analog.get());
    capture.SetTrigger(p.Trigger.get());
    capture.SetMode(0);
    capture.SetRate(1e5);
    capture.Size = 1000;
    capture.SetCount(1000);
    capture.SelectChannels(1u << 0);
    device.SetState(TKelCapture::dsIdle);
    capture.Prepare(true, false);
    return p;
}

TEST_F(KelCaptureOn, LeadInCoversTheSettlingSamplesAndASplitPairsTriggerPath) {
    struct TCase {
        const char* Spec;
        int TriggerKind;
        bool SplitPair;
        double Delay;     // seconds, on the controller
        int32_t Averaging;
        int32_t Offset;   // delivered samples
        double PreTrigger;
        int32_t Expected; // -1: the trace-path formula below
    };
    // The settling count of these models is 3 samples.
    const TCase cases[] = {
        {"NIL:QD320003", 2, false, 0, 1, 0, 0, 0},      // no delay: the input has settled long before
        {"NIL:QD320003", 2, false, 1e-3, 1, 0, 0, 4},   // 3 settling samples, rounded, plus one
        {"NIL:QD320003", 2, false, 1e-3, 1, 2, 0, 2},   // an offset already skips part of them
        {"NIL:QD320003", 2, false, 1e-3, 1, 5, 0, 0},   // or all of them
        {"NIL:QD320003", 2, false, 1e-3, 3, 0, 0, 2},   // averaging folds them into one sample
        {"NIL:QD320003", 2, false, 1e-3, 0, 0, 0, 4},   // no averaging counts as one
        {"NIL:QD320003", 3, false, 0, 1, 0, 1e-3, 0},   // one channel: no trigger-path lead-in
        {"NIL:QD320003", 3, true, 0, 1, 10, 1e-3, -2},  // kind 3 on a split pair: pre-trigger + 1 - offset
        {"NIL:QD320003", 2, true, 0, 1, 10, 1e-3, 0},   // other kinds on a split pair: none
        {"NIL:QD375000", 2, true, 0, 1, 10, 1e-3, -1},  // the older trace adds its trigger latency
        {"NIL:QD375000", 2, true, 0, 1, 100000, 1e-3, 0}, // never negative
    };
    for (const TCase& c : cases) {
        Open(c.Spec);
        TPreparedCapture prepared = PrepareChannel0(*Device, c.TriggerKind, c.SplitPair);
        TKelCapture& capture = Capture();
        auto* acquisition = dynamic_cast<TKelAcquire*>(capture.Acquisition);
        ASSERT_TRUE(acquisition) << c.Spec;
        acquisition->Averaging = c.Averaging;
        capture.Ratio = 1;
        capture.Delay = c.Delay;
        capture.Offset = c.Offset;
        capture.PreTrigger = c.PreTrigger;
        TKelResultData result;
        result.AssignCapture(capture);
        const double preSamples = result.Factor * c.PreTrigger * result.Rate;
        int32_t expected = c.Expected;
        if (c.Expected == -2) expected = static_cast<int32_t>(std::lround(preSamples + 1 - c.Offset));
        if (c.Expected == -1) {
            auto* trace = dynamic_cast<TKelTraceDelay*>(capture.Acquisition);
            ASSERT_TRUE(trace) << "the older family traces with delay";
            ASSERT_EQ(trace->TraceMode, 0);
            // 800 ns of trigger latency and 3400 ns of trigger path at the trace's own rate
            expected = static_cast<int32_t>(std::lround(preSamples + trace->GetRawRate() * 4200e-9 - c.Offset));
            ASSERT_GT(expected, 0) << "a case that shows the latency";
        }
        EXPECT_EQ(result.LeadIn, expected) << c.Spec << " kind " << c.TriggerKind << " split " << c.SplitPair
                                           << " delay " << c.Delay << " averaging " << c.Averaging
                                           << " offset " << c.Offset;
    }
}

TEST_F(KelCaptureOn, ClippingCountsOnlyDeliveredSamplesOfTheAnalogChannels) {
    constexpr int32_t Full = 0x7F0000;
    struct TCase {
        int32_t LeadIn;
        int32_t ClipAt; // index of the one full-scale sample, -1 none
        int32_t Value;
        bool Clipped;
    };
    const TCase cases[] = {
        {0, -1, 0, false},
        {0, 0, Full, true},         // the first delivered sample counts
        {0, 50, -Full, true},       // either polarity
        {0, 50, Full - 1, false},   // just below full scale
        {4, 3, Full, false},        // inside the lead-in: settling, not the signal
        {4, 4, -Full, true},        // the first sample after it
    };
    for (const TCase& c : cases) {
        Open("NIL:QD320003");
        TPreparedCapture prepared = PrepareChannel0(*Device, 2, false);
        TKelCapture& capture = Capture();
        ASSERT_TRUE(capture.ChannelsWithData() & 1u) << "channel 0 is delivered";
        capture.Delay = c.LeadIn > 0 ? 1e-3 : 0;
        capture.Offset = c.LeadIn > 0 ? 3 - (c.LeadIn - 1) : 0; // settling 3 makes LeadIn as asked
        if (auto* acquisition = dynamic_cast<TKelAcquire*>(capture.Acquisition)) acquisition->Averaging = 1;
        capture.Ratio = 1;
        capture.Samples[0].assign(100, 0);
        if (c.ClipAt >= 0) capture.Samples[0][static_cast<std::size_t>(c.ClipAt)] = c.Value;
        TKelResultData result;
        result.AssignCapture(capture);
        ASSERT_EQ(result.LeadIn, c.LeadIn);
        EXPECT_EQ(result.Clipped != 0, c.Clipped) << "lead-in " << c.LeadIn << " clip at " << c.ClipAt;
        EXPECT_EQ(result.GetChannelData(0).size(), 100u);
    }
}

} // namespace
} // namespace quindral
