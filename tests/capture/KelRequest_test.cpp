/*
 * Tests for the capture request and result objects: range clamping in the request setters, and the
 * copying a result performs. TKelRequest is checked on its own. TKelResult is checked through a
 * fixture that builds analog, logic and trigger objects for one model, which the result must copy
 * rather than share, both directly and through Assign. TKelResultData is checked for copy-out
 * reads of channel samples and a reset that empties them.
 */
#include "capture/KelRequest.h"

#include <gtest/gtest.h>
#include <memory>

#include "machine/KelModel.h"

namespace quindral {
namespace {

TEST(KelRequest, NewRequestDefaults) {
    // Mode 3 comes from the constructor; every other field keeps its default: averaging fields at
    // 1, rate, buffer limit and alternate at 0.
    const TKelRequest request(3);
    EXPECT_EQ(request.Mode, 3);
    EXPECT_EQ(request.Rate, 0);
    EXPECT_EQ(request.SumCount, 1);
    EXPECT_EQ(request.Factor, 1.0);
    EXPECT_EQ(request.BufferLimit, 0);
    EXPECT_EQ(request.Alternate, 0);
    EXPECT_EQ(request.Size, 1);
    EXPECT_EQ(request.Count, 1);
    // Only the result type creates a wave table by default; a request leaves the pointer null.
    EXPECT_EQ(request.WaveTable, nullptr) << "a plain request has no wave table";
    EXPECT_NE(TKelResult().WaveTable, nullptr);
}

TEST(KelRequest, ValuesAreKeptInTheirRanges) {
    TKelRequest request;
    // Rate is clamped to 0..1e10, so 2e10 becomes 1e10 and -5 becomes 0.
    request.SetRate(2e10);
    EXPECT_EQ(request.Rate, 1e10);
    request.SetRate(-5);
    EXPECT_EQ(request.Rate, 0);
    request.SetDelay(-1e-3);
    EXPECT_EQ(request.GetDelay(), 0);
    request.SetDelay(2e-3);
    EXPECT_EQ(request.GetDelay(), 2e-3);

    // Size is raised to Count when Count exceeds it. A later smaller Count leaves Size at 1000, so
    // a buffer sized for the larger count is kept.
    request.SetCount(1000);
    EXPECT_EQ(request.Size, 1000) << "Size follows a larger Count";
    request.SetCount(10);
    EXPECT_EQ(request.Size, 1000) << "but never shrinks with it";

    // PreTrigger is limited to the buffer's duration, Size / Rate. With Rate 0 that limit is 0. At
    // 1e6 and Size 1000 it is 1000 / 1e6 = 1e-3 s, so a request for 0.5 s is cut to 1e-3. A
    // negative value is raised to 0.
    request.SetPreTrigger(0.5);
    EXPECT_EQ(request.PreTrigger, 0) << "no rate, no room before the trigger";
    request.SetRate(1e6);
    request.SetPreTrigger(0.5);
    EXPECT_DOUBLE_EQ(request.PreTrigger, 1e-3) << "at most the whole buffer";
    request.SetPreTrigger(-1);
    EXPECT_EQ(request.PreTrigger, 0);
}

// A family-3 model with one analog input, one logic input and a kind-2 trigger. Each object is
// owned by a unique_ptr, so the result under test must hold copies of its own and never keep these
// pointers.
class KelResultCopies : public ::testing::Test {
protected:
    TKelModel Model{3};
    std::unique_ptr<TKelAnalog> Analog = TKelAnalog::CreateFor(Model);
    std::unique_ptr<TKelLogic> Logic = TKelLogic::CreateFor(Model);
    std::unique_ptr<TKelTrigger> Trigger = TKelTrigger::CreateFor(Model, 2);
};

// Each setter makes a copy of the same dynamic type that carries the enable flags, ranges, channel
// values, offsets, edge and level. The copy is taken when the setter is called.
TEST_F(KelResultCopies, ResultKeepsItsOwnCopiesOfInputsAndTrigger) {
    Analog->SetEnabled(1, true);
    Analog->SetRange(1, 3);
    Analog->Channel(1).Value = 0.25;
    Analog->Offset(1).Correction = 0.01;
    Logic->SetEnabled(5, true);
    Trigger->SetEdge(1);
    Trigger->SetLevel(0.5);

    TKelResult result;
    result.SetAnalogInput(Analog.get());
    result.SetLogicInput(Logic.get());
    result.SetTrigger(Trigger.get());
    ASSERT_NE(result.AnalogInput, nullptr);
    EXPECT_NE(result.AnalogInput, Analog.get());
    EXPECT_NE(result.LogicInput, Logic.get());
    EXPECT_NE(result.Trigger, Trigger.get());
    EXPECT_EQ(typeid(*result.AnalogInput), typeid(*Analog));
    EXPECT_EQ(typeid(*result.Trigger), typeid(*Trigger));
    EXPECT_TRUE(result.AnalogInput->IsEnabled(1));
    EXPECT_EQ(result.AnalogInput->GetRange(1), 3);
    EXPECT_EQ(result.AnalogInput->Channel(1).Value, 0.25);
    EXPECT_EQ(result.AnalogInput->Offset(1).Correction, 0.01);
    EXPECT_TRUE(result.LogicInput->IsEnabled(5));
    EXPECT_EQ(result.Trigger->Edge, 1);
    EXPECT_EQ(result.Trigger->GetLevel(), 0.5);

    // Later changes of the caller's objects do not reach the result.
    Analog->SetRange(1, 0);
    Trigger->SetLevel(-0.5);
    EXPECT_EQ(result.AnalogInput->GetRange(1), 3);
    EXPECT_EQ(result.Trigger->GetLevel(), 0.5);

    // Setting again reuses the copy.
    TKelAnalog* copy = result.AnalogInput;
    // A second set with the same model copies the current state into the existing object. The
    // pointer stays the same while the range changes from 3 to 0.
    result.SetAnalogInput(Analog.get());
    EXPECT_EQ(result.AnalogInput, copy);
    EXPECT_EQ(result.AnalogInput->GetRange(1), 0);

    // Passing null removes the result's trigger copy.
    result.SetTrigger(nullptr);
    EXPECT_EQ(result.Trigger, nullptr);
}

// When the source belongs to a different model, the existing family-3 copy is not reused. The
// result ends up with a copy of the source's own class, bound to the other model.
TEST_F(KelResultCopies, AnotherModelGetsItsOwnVariant) {
    TKelResult result;
    result.SetAnalogInput(Analog.get());
    TKelModel older(16);
    auto legacy = TKelAnalog::CreateFor(older);
    result.SetAnalogInput(legacy.get());
    EXPECT_EQ(&result.AnalogInput->Model, &older);
    EXPECT_EQ(typeid(*result.AnalogInput), typeid(*legacy));
}

TEST_F(KelResultCopies, AssignCopiesTheRequest) {
    TKelRequest request(2);
    request.SetRate(5e5);
    request.SetCount(2048);
    request.SetDelay(1e-3);
    request.Offset = -100;
    request.Source = 1;
    request.SumCount = 4;
    request.Options = 1;
    request.Factor = 2;
    request.Alternate = 1;
    request.SetAnalogInput(Analog.get());
    request.SetTrigger(Trigger.get());

    TKelResult result;
    // Assign copies the request's scalar fields and goes through the input setters. The analog
    // input and trigger therefore arrive as new copies, and the logic input stays null because the
    // request never set one.
    result.Assign(request);
    EXPECT_EQ(result.Mode, 2);
    EXPECT_EQ(result.Rate, 5e5);
    EXPECT_EQ(result.Count, 2048);
    EXPECT_EQ(result.Size, 2048);
    EXPECT_EQ(result.Delay, 1e-3);
    EXPECT_EQ(result.Offset, -100);
    EXPECT_EQ(result.Source, 1);
    EXPECT_EQ(result.SumCount, 4);
    EXPECT_EQ(result.Options, 1u);
    EXPECT_EQ(result.Factor, 2);
    EXPECT_EQ(result.Alternate, 1);
    EXPECT_NE(result.AnalogInput, Analog.get()) << "through the result's own copy";
    EXPECT_NE(result.Trigger, nullptr);
    EXPECT_EQ(result.LogicInput, nullptr);
}

// Samples is indexed by channel.
TEST(KelResultData, ChannelDataAreCopiesAndResetEmptiesThem) {
    TKelResultData data;
    data.Samples[3] = {1, -2, 3};
    data.Clipped = 1;
    data.Incomplete = 1;
    data.LeadIn = 7;
    // GetChannelData returns a copy, so writing 99 into it leaves the stored sample at 1. Indexes
    // -1 and 11 give an empty vector rather than failing.
    TKelChannelSamples copy = data.GetChannelData(3);
    copy[0] = 99;
    EXPECT_EQ(data.Samples[3][0], 1);
    EXPECT_TRUE(data.GetChannelData(-1).empty());
    EXPECT_TRUE(data.GetChannelData(11).empty());
    // ResetData clears the sample vectors and sets the Clipped, Incomplete and LeadIn flags back
    // to 0.
    data.ResetData();
    EXPECT_TRUE(data.GetChannelData(3).empty());
    EXPECT_EQ(data.Clipped, 0);
    EXPECT_EQ(data.Incomplete, 0);
    EXPECT_EQ(data.LeadIn, 0);
}

} // namespace
} // namespace quindral
