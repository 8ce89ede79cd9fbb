#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

#include "engine/CaptureTrigger.h"
#include "machine/KelModel.h"
#include "tests/actors/Probe.h"

namespace quindral {
namespace {

using namespace test;

// One selector rule on one family's trigger table: the calls made after Setup, then the configuration in
// force, the trigger record it uses, the trigger's channel and edge, and what the last call answered.
struct TSelectCase {
    const char* Name;
    int Family;
    std::function<bool(TCaptureTrigger&)> Calls;
    int32_t Config;
    int Record;
    int32_t Channel;
    uint8_t Edge;
    bool Changed;
};

void PrintTo(const TSelectCase& c, std::ostream* os) {
    *os << c.Name;
}

class TriggerSelectorRule : public ::testing::TestWithParam<TSelectCase> {};

TEST_P(TriggerSelectorRule, SelectsTheConfigurationAndItsTrigger) {
    const TSelectCase& c = GetParam();
    TKelModel model(c.Family);
    TRoot root;
    auto& selector = root.Add<TCaptureTrigger>(0);
    selector.Setup(model);
    EXPECT_EQ(c.Calls(selector), c.Changed);
    EXPECT_EQ(selector.Status, c.Config);
    ASSERT_NE(selector.Current(), nullptr);
    EXPECT_EQ(selector.Current(), selector.Triggers[static_cast<std::size_t>(c.Record)].get());
    const TKelTriggerRecord& record = model.TriggerSetup->TriggerRecords[static_cast<std::size_t>(c.Record)];
    EXPECT_EQ(selector.Current()->Kind, record.Kind);
    EXPECT_EQ(selector.Current()->Channel, c.Channel);
    EXPECT_EQ(selector.Current()->Edge, c.Edge);
}

INSTANTIATE_TEST_SUITE_P(
    ThreeFamilies, TriggerSelectorRule,
    ::testing::Values(
        // Newer family (3): request mode 0 is class 2; its analog source 0 has type 0 only.
        TSelectCase{"NewerModeTakesTheRememberedChoices", 3,
                    [](TCaptureTrigger& t) { return t.SelectMode(0); }, 2, 17, 0, 2, true},
        TSelectCase{"NewerEdgeNarrowsToOneConfiguration", 3,
                    [](TCaptureTrigger& t) { return t.SelectMode(0) && t.SelectEdge(1); }, 1, 17, 0, 1, true},
        TSelectCase{"NewerKindPicksTheSecondAnalogKind", 3,
                    [](TCaptureTrigger& t) { return t.SelectMode(0) && t.SelectKind(3); }, 10, 21, 0, 2,
                    true},
        TSelectCase{"NewerSourceMovesTheTriggerToChannel1", 3,
                    [](TCaptureTrigger& t) { return t.SelectMode(0) && t.SelectSource(1); }, 6, 18, 1, 2,
                    true},
        // Request mode 4 is class 1 and captures logic: the logic trigger, record 0.
        TSelectCase{"NewerLogicModeUsesTheLogicTrigger", 3,
                    [](TCaptureTrigger& t) { return t.SelectMode(4) && t.SelectEdge(0); }, 20, 0, 4, 0, true},
        TSelectCase{"NewerSameChoiceAgainChangesNothing", 3,
                    [](TCaptureTrigger& t) { return t.SelectMode(0) && t.SelectEdge(2); }, 2, 17, 0, 2,
                    false},
        // No choice matched yet: the default configuration.
        TSelectCase{"NewerUnmatchedFirstChoiceFallsBackToTheDefault", 3,
                    [](TCaptureTrigger& t) { return t.SelectSource(3); }, 2, 17, 0, 2, true},
        // After a change, an unmatched choice returns to the configuration in force before it.
        TSelectCase{
            "NewerUnmatchedChoiceFallsBackToTheLastConfiguration", 3,
            [](TCaptureTrigger& t) { return t.SelectMode(0) && t.SelectEdge(3) && t.SelectSource(3); }, 2, 17,
            0, 2, true},
        // Family 9: type 1 (records 1-4) on the analog sources; mode 0 is class 0 there.
        TSelectCase{"OlderFamily9ModeTakesType1", 9, [](TCaptureTrigger& t) { return t.SelectMode(0); }, 2, 1,
                    0, 2, true},
        TSelectCase{"OlderFamily9TypeSelectsType0", 9,
                    [](TCaptureTrigger& t) { return t.SelectMode(0) && t.SelectType(0); }, 10, 13, 0, 2,
                    true},
        // Configuration 8 is in no type set in family 9: the falling edge of type 0 is configuration 9.
        TSelectCase{"OlderFamily9FallingEdgeOfType0", 9,
                    [](TCaptureTrigger& t) { return t.SelectMode(0) && t.SelectType(0) && t.SelectEdge(1); },
                    9, 13, 0, 1, true},
        // Family 16: request mode 0 is class 2 (configurations 36-67).
        TSelectCase{"OlderFamily16ModeUsesTheClass2Block", 16,
                    [](TCaptureTrigger& t) { return t.SelectMode(0); }, 38, 5, 0, 2, true},
        TSelectCase{
            "OlderFamily16SourceAndEdge", 16,
            [](TCaptureTrigger& t) { return t.SelectMode(0) && t.SelectSource(1) && t.SelectEdge(0); }, 40, 6,
            1, 0, true},
        // No class-1 configuration in family 16: request mode 4 falls back to the one in force before the
        // last change, whose analog source the trigger then takes.
        TSelectCase{"OlderFamily16LogicModeFallsBackToTheLastConfiguration", 16,
                    [](TCaptureTrigger& t) { return t.SelectMode(0) && t.SelectEdge(0) && t.SelectMode(4); },
                    38, 5, 0, 2, true},
        TSelectCase{"OlderFamily16LogicModeFirstFallsBackToTheDefault", 16,
                    [](TCaptureTrigger& t) { return t.SelectMode(4); }, 2, 5, 0, 2, true}),
    [](const ::testing::TestParamInfo<TSelectCase>& info) { return std::string(info.param.Name); });

// Before its device is selected the selector has no table: nothing to apply, no trigger.
TEST(TriggerSelector, BeforeSetupAppliesNothingAndHasNoTrigger) {
    TRoot root;
    auto& selector = root.Add<TCaptureTrigger>(0);
    EXPECT_FALSE(selector.Apply());
    EXPECT_FALSE(selector.SelectMode(0));
    EXPECT_FALSE(selector.SelectEdge(1));
    EXPECT_EQ(selector.Current(), nullptr);
    EXPECT_EQ(selector.CurrentVolts(), 0.0);
}

// Each request mode keeps its own choices: back in mode 0 the edge chosen there is in force again.
TEST(TriggerSelector, RequestModesRememberTheirChoices) {
    TKelModel model(3);
    TRoot root;
    auto& selector = root.Add<TCaptureTrigger>(0);
    selector.Setup(model);
    selector.SelectMode(0);
    selector.SelectEdge(1);
    selector.SelectMode(4);
    EXPECT_EQ(selector.Current()->Channel, 4);
    selector.SelectMode(0);
    EXPECT_EQ(selector.Status, 1);
    EXPECT_EQ(selector.Current()->Edge, 1);
    EXPECT_EQ(selector.Current()->Channel, 0);
}

// A change raises evStatus to the listeners even with the event masked off; no change raises nothing.
TEST(TriggerSelector, AChangeIsRaisedWithoutTheMaskTest) {
    TKelModel model(3);
    TEventLog log;
    TRoot root;
    auto& selector = root.Add<TCaptureTrigger>(0);
    auto& probe = root.Add<TProbe>(&log, "probe");
    root.Start();
    selector.AddListener(&probe);
    selector.EventMask = 0;
    selector.Assigned = true;
    selector.Setup(model);
    selector.SelectMode(0);
    selector.SelectEdge(1);
    selector.SelectEdge(1);
    EXPECT_EQ(Received(log, evStatus), (TEventLog{"probe<TCaptureTrigger:16", "probe<TCaptureTrigger:16"}));
}

// Scale and offset reach the triggers of that channel and type; the current one keeps its voltage.
TEST(TriggerSelector, ScaleKeepsTheCurrentTriggersVoltage) {
    TKelModel model(3);
    TRoot root;
    auto& selector = root.Add<TCaptureTrigger>(0);
    selector.Setup(model);
    selector.SelectMode(0);
    TKelTrigger& current = *selector.Current();
    current.SetVolts(0.5);
    selector.SetScale(2.0, 0, 0);
    EXPECT_EQ(current.Scale, 2.0);
    EXPECT_EQ(selector.Triggers[21]->Scale, 2.0) << "record 21: kind 3, type 0, channel 0";
    EXPECT_EQ(selector.Triggers[18]->Scale, 1.0) << "channel 1 keeps its scale";
    EXPECT_DOUBLE_EQ(current.GetLevel(), 0.25);
    selector.SetOffset(0.5, 0, 0);
    EXPECT_DOUBLE_EQ(current.GetLevel(), 0.5);
    EXPECT_DOUBLE_EQ(selector.CurrentVolts(), 0.5);
}

} // namespace
} // namespace quindral
