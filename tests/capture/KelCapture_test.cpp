#include "capture/KelCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "capture/KelDump.h"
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

} // namespace
} // namespace quindral
