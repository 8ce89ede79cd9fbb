/*
 * Checks how TKelDeviceCapture::Assign turns a hand-filled TKelResultData into channel records.
 * Analog samples are scaled to volts on the channel's range, lead-in samples are dropped with the
 * start time moved on, and pre-trigger time places the first sample. Raw host-averaged samples
 * keep the raw rate, device averages bring envelopes, logic bytes split into bits, and the
 * detector fills the second frame. The fixture builds three samples of analog channel 0 at 1 MHz,
 * and each test changes a few result fields before calling Assign and reading the records through
 * Channel and SelectFrame.
 */
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "capture/KelData.h"
#include "capture/KelRequest.h"
#include "machine/KelModel.h"

namespace quindral {
namespace {

// A hand-made result of a newer-family capture of analog channel 0 on its 3.5 V range.
class KelDataCaptureFrom : public ::testing::Test {
protected:
    void SetUp() override {
        Analog->SetEnabled(0, true);
        // Range index 2 of this model is the 3.5 V range the records are checked against.
        Analog->SetRange(0, 2);
        Logic->SetEnabled(0, true);
        Result.SetAnalogInput(Analog.get());
        Result.SetLogicInput(Logic.get());
        Result.Mode = 0;
        Result.Source = 0;
        Result.Rate = 1e6;
        Result.Size = 3;
        Result.Count = 3;
        Result.Averaging = 1;
        Result.ChannelBits = 1u << 0;
        // Checked to reach Device.Time unchanged.
        Result.Time.Count = 7;
        // Volts are value times Range over 2^24: 1 << 22 gives 4194304 × 3.5 / 16777216 = 0.875,
        // and -(1 << 23) gives -1.75.
        Result.Samples[0] = {0, 1 << 22, -(1 << 23)};
    }

    // Declared before the members that use it, since members are built in declaration order and
    // Analog, Logic and Device all read Model.
    TKelModel Model{3};
    std::unique_ptr<TKelAnalog> Analog = TKelAnalog::CreateFor(Model);
    std::unique_ptr<TKelLogic> Logic = TKelLogic::CreateFor(Model);
    TKelResultData Result;
    TKelDeviceCapture Device{0, Model};
};

TEST_F(KelDataCaptureFrom, AnalogSamplesBecomeVoltsOnTheChannelsRange) {
    Device.Assign(Result);
    EXPECT_EQ(Device.Time->Count, 7);
    const TKelChannel& ch = Device.Channel(0);
    EXPECT_EQ(ch.Present, 1);
    EXPECT_DOUBLE_EQ(ch.Frame->Range, 3.5);
    EXPECT_DOUBLE_EQ(ch.Frame->OffsetA, Analog->GetValue(0));
    EXPECT_EQ(ch.Sample->Data[0].Values, (std::vector<double>{0, 0.875, -1.75}));
    EXPECT_EQ(ch.Sample->Rate, 1e6);
    EXPECT_EQ(ch.Sample->Count, 3);
    EXPECT_EQ(ch.Sample->Time, 0);
    EXPECT_EQ(Device.Channel(1).Present, 0) << "only the source channel belongs to the result";
    EXPECT_TRUE(Device.Channel(1).Sample->Data[0].Values.empty());
}

// LeadIn 1 drops the first sample, so the record starts one period (1e-6 s at 1 MHz) plus the 1e-3
// s Delay after the trigger.
TEST_F(KelDataCaptureFrom, LeadInSamplesAreDroppedAndTheTimeMovesOn) {
    Result.LeadIn = 1;
    Result.Delay = 1e-3;
    Device.Assign(Result);
    const TKelSample& sample = *Device.Channel(0).Sample;
    EXPECT_EQ(sample.Data[0].Values, (std::vector<double>{0.875, -1.75}));
    EXPECT_EQ(sample.Count, 2);
    EXPECT_DOUBLE_EQ(sample.Time, 1e-6 + 1e-3);
}

TEST_F(KelDataCaptureFrom, PreTriggerPutsTheFirstSampleBeforeTheTrigger) {
    Result.PreTrigger = 2e-6;
    Result.Offset = 0;
    Result.DevicePreTrigger = 1;
    Device.Assign(Result);
    EXPECT_DOUBLE_EQ(Device.Channel(0).Sample->Time, -2e-6);

    // Without the device holding them, the samples before the trigger are not in the buffer.
    Result.DevicePreTrigger = 0;
    // The first buffered sample is 5 samples after the start at 1 MHz, 5e-6 s, less the 2e-6 s of
    // pre-trigger: 3e-6 s.
    Result.Offset = 5;
    Device.Assign(Result);
    EXPECT_DOUBLE_EQ(Device.Channel(0).Sample->Time, 3e-6);
}

// Four raw samples for one averaged sample of Size come out as four values at 250e3 × 4 = 1e6
// samples per second with Factor 1.
TEST_F(KelDataCaptureFrom, RawSamplesOfAHostAverageAreDeliveredAtTheRawRate) {
    Result.Rate = 250e3;
    Result.Averaging = 4;
    Result.Size = 1;
    Result.Samples[0] = {1 << 22, 1 << 22, 0, 0};
    Device.Assign(Result);
    const TKelSample& sample = *Device.Channel(0).Sample;
    EXPECT_EQ(sample.Rate, 1e6);
    EXPECT_EQ(sample.Factor, 1.0);
    EXPECT_EQ(sample.Count, 4);
    EXPECT_EQ(sample.Data[0].Values.size(), 4u);
}

// Samples 2, 3 and 4 become Data 0, 1 and 2 at the averaged rate, with Factor equal to Averaging.
TEST_F(KelDataCaptureFrom, DeviceAveragesComeWithTheirEnvelopes) {
    Result.Rate = 250e3;
    Result.Averaging = 4;
    Result.Size = 2;
    Result.Samples[0].clear();
    Result.Samples[2] = {0, 1 << 22};      // the device's means
    Result.Samples[3] = {1 << 22, 1 << 22}; // maxima
    Result.Samples[4] = {0, 0};             // minima
    Device.Assign(Result);
    const TKelSample& sample = *Device.Channel(0).Sample;
    EXPECT_EQ(sample.Rate, 250e3);
    EXPECT_EQ(sample.Factor, 4.0);
    EXPECT_EQ(sample.Data[0].Values, (std::vector<double>{0, 0.875}));
    EXPECT_EQ(sample.Data[1].Values, (std::vector<double>{0.875, 0.875}));
    EXPECT_EQ(sample.Data[2].Values, (std::vector<double>{0, 0}));
}

TEST_F(KelDataCaptureFrom, LogicChannelsTakeTheirBitOfEachByte) {
    // With capability 15 the logic channels are one group, source 4.
    Result.Mode = 3;
    Result.Source = 4;
    // Bits 4 to 11 enable logic channels 4 to 11 next to analog channel 0.
    Result.ChannelBits = (1u << 0) | 0xFF0u;
    Result.Samples[5] = {0x01, 0x02, 0x03};
    Device.Assign(Result);
    EXPECT_TRUE(Device.Channel(0).Sample->Data[0].Values.empty()) << "the analog channel is not the source";
    EXPECT_EQ(Device.Channel(4).Present, 1);
    EXPECT_DOUBLE_EQ(Device.Channel(4).Frame->Range, 1.0) << "logic levels read 0 and 1";
    // Channel 4 takes bit 0 of 0x01, 0x02, 0x03 (1, 0, 1), channel 5 takes bit 1 (0, 1, 1).
    EXPECT_EQ(Device.Channel(4).Sample->Data[0].Values, (std::vector<double>{1, 0, 1}));
    EXPECT_EQ(Device.Channel(5).Sample->Data[0].Values, (std::vector<double>{0, 1, 1}));
}

TEST_F(KelDataCaptureFrom, DetectorWindowFillsTheSecondFrame) {
    Result.Samples[9] = {1 << 22, 0};
    Analog->SetSecondChannel(0);
    // Set again after SetSecondChannel so that the result holds the analog input with the
    // detector's channel set to 0.
    Result.SetAnalogInput(Analog.get());
    Device.Assign(Result);
    Device.SelectFrame(1);
    EXPECT_EQ(Device.Channel(0).Sample->Data[0].Values, (std::vector<double>{0.875, 0}));
    Device.SelectFrame(0);
    // Frame 0 still holds the three samples from SetUp.
    EXPECT_EQ(Device.Channel(0).Sample->Data[0].Values.size(), 3u);
}

} // namespace
} // namespace quindral
