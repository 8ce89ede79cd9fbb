/*
 * Checks the recorder options model: two lists of statistic items with checked flags, filled from
 * a recorder by SetRecorder and copied back only by Accept. The fixture starts the recorder from
 * its default selection bits, one bit per statistic index.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording/Recorder.h"
#include "recording/RecorderOptions.h"

namespace quindral {
namespace {

using testing::ElementsAre;

// Texts of the checked items, in list order.
std::vector<std::string> Checked(const std::vector<TRecorderOptions::TItem>& list) {
    std::vector<std::string> out;
    for (const auto& item : list)
        if (item.Checked) out.push_back(item.Text);
    return out;
}

class RecorderOptionsFixture : public ::testing::Test {
protected:
    RecorderOptionsFixture() {
        for (int32_t i = 0; i < StatCount; ++i)
            Recorder.Selected[static_cast<std::size_t>(i)] = (TRecorder::DefaultSelection >> i) & 1u;
    }
    TRecorder Recorder;
    TRecorderOptions Options;
};

TEST_F(RecorderOptionsFixture, TheDefaultsShowFiveCheckedItemsInEachGroup) {
    Options.SetRecorder(Recorder);
    EXPECT_THAT(Checked(Options.VoltageList), ElementsAre("V p-p", "V rms", "V avg", "V min", "V max"));
    EXPECT_THAT(Checked(Options.FrequencyList),
                ElementsAre("Freq Lock Status", "Duty cycle", "Frequency", "Sample Rate", "Period"));
    // Only five items per group are offered, so neither list holds the filtered extremes.
    EXPECT_EQ(Options.VoltageList.size(), 5u) << "the filtered extremes are not offered";
    EXPECT_EQ(Options.FrequencyList.size(), 5u);
}

TEST_F(RecorderOptionsFixture, HandingOverTheRecorderClearsWhatIsNotOffered) {
    Recorder.Selected.fill(true);
    Options.UseData = true;
    // SetRecorder clears every statistic that is not offered, so after selecting all of them the
    // selection equals the Offered flags; UseData is expected to turn on IncludeData.
    Options.SetRecorder(Recorder);
    for (int32_t i = 0; i < StatCount; ++i)
        EXPECT_EQ(Recorder.Selected[static_cast<std::size_t>(i)],
                  TRecorderOptions::Options[static_cast<std::size_t>(i)].Offered)
            << "statistic " << i;
    EXPECT_TRUE(Recorder.IncludeData);
}

TEST_F(RecorderOptionsFixture, AGroupBoxChecksItsListAndNothingReachesTheRecorderBeforeOk) {
    Options.SetRecorder(Recorder);
    // Unchecking the voltage group unchecks its list at once, but the recorder keeps its selection
    // and format until Accept.
    Options.SetVoltageChecked(false);
    Options.FormatIndex = 2;
    EXPECT_TRUE(Checked(Options.VoltageList).empty());
    EXPECT_TRUE(Recorder.Selected[0]) << "not before OK";
    EXPECT_EQ(Recorder.Format, 0);
    Options.Accept();
    // Indices 0 to 4 are the voltage items cleared by the group box; frequency stays selected.
    for (int32_t i : {0, 1, 2, 3, 4})
        EXPECT_FALSE(Recorder.Selected[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(Recorder.Selected[StatFrequency]);
    EXPECT_EQ(Recorder.Format, 2);
    Options.SetFrequencyChecked(false);
    // Checking the group again checks all five frequency items.
    Options.SetFrequencyChecked(true);
    EXPECT_EQ(Checked(Options.FrequencyList).size(), 5u);
}

} // namespace
} // namespace quindral
