/*
 * Tests for the trigger classes. They cover the factory's choice of class by kind and family, the
 * logic channel states with their value and mask, the analog level codes at 8 and 16 bits and on
 * the older level base, conversion from volts, hold-off ticks, per-family register programming,
 * and Assign copies. TBench pairs a family model with a TKelRegister set and one trigger.
 * Parameterised cases set the trigger up, preset registers, call Program and compare the listed
 * registers.
 */
#include "capture/KelTrigger.h"
#include "machine/KelInput.h"
#include "machine/KelModel.h"

#include <gtest/gtest.h>
#include <ostream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace quindral {
namespace {

// A real family model, its register set as written at power-on, and one trigger of the given kind.
struct TBench {
    // Members are built in declaration order, so Model exists before Registers and Trigger are
    // constructed from it.
    TBench(int family, int kind)
        : Model(family), Registers(Model), Trigger(TKelTrigger::CreateFor(Model, kind)) {}

    uint32_t Reg(uint32_t r) const { return Registers.GetReg(r); }
    // dynamic_cast to a reference throws std::bad_cast if the bench trigger is not of that class,
    // so use these only with a matching kind.
    TKelTriggerAnalog& Analog() { return dynamic_cast<TKelTriggerAnalog&>(*Trigger); }
    TKelTriggerLogic& Logic() { return dynamic_cast<TKelTriggerLogic&>(*Trigger); }

    TKelModel Model;
    TKelRegister Registers;
    std::unique_ptr<TKelTrigger> Trigger;
};

// ---- factory and defaults ----

TEST(KelTrigger, FactoryPicksTheClassByKindAndFamily) {
    // Kinds outside 0..3 give null. Every valid trigger starts with Filter 5, and only kind 0
    // starts with 3.3 volts. Kinds 0 and 1 are 8-bit logic triggers on LogicSource in mode 0.
    // Kinds 2 and 3 are analog triggers in mode 1: TKelTriggerAnalog32 at 16 bits for newer
    // families, TKelTriggerAnalogLegacy at 8 bits otherwise.
    for (int family = 0; family < FamilyCount; ++family) {
        TKelModel model(family);
        const bool newer = model.IsNewer();
        for (int kind = -1; kind <= 4; ++kind) {
            const std::unique_ptr<TKelTrigger> trigger = TKelTrigger::CreateFor(model, kind);
            const std::string where = "family " + std::to_string(family) + " kind " + std::to_string(kind);
            if (kind < 0 || kind > 3) {
                EXPECT_EQ(trigger, nullptr) << where;
                continue;
            }
            ASSERT_NE(trigger, nullptr) << where;
            EXPECT_EQ(trigger->Kind, kind) << where;
            EXPECT_EQ(trigger->Filter, 5) << where;
            EXPECT_EQ(trigger->Volts, kind == 0 ? 3.3 : 0.0) << where;
            if (kind <= 1) {
                EXPECT_EQ(typeid(*trigger), typeid(TKelTriggerLogic)) << where;
                EXPECT_EQ(trigger->Bits, 8) << where;
                EXPECT_EQ(trigger->Mode, 0) << where;
                EXPECT_EQ(trigger->Channel, TKelTrigger::LogicSource) << where;
            } else {
                EXPECT_EQ(typeid(*trigger),
                          newer ? typeid(TKelTriggerAnalog32) : typeid(TKelTriggerAnalogLegacy))
                    << where;
                EXPECT_EQ(trigger->Bits, newer ? 16 : 8) << where;
                EXPECT_EQ(trigger->Mode, 1) << where;
            }
        }
    }
}

// ---- logic states ----

TEST(KelTriggerLogic, ToggleCyclesLowHighDontCare) {
    TBench bench(3, 0);
    TKelTrigger& trigger = *bench.Trigger;
    EXPECT_EQ(trigger.GetMask(), 0xFFu);
    EXPECT_EQ(trigger.GetValue(), 0u);
    struct TStep {
        int State;
        uint32_t ValueBit;
    };
    // A channel that goes from high to don't care still shows its stored high in the value.
    const TStep steps[] = {{0, 0}, {1, 1}, {2, 1}, {0, 0}};
    // Every channel starts as don't care (state 2), so the first Toggle goes to low and the order
    // repeats as 0, 1, 2. A mask bit is set only in state 2. The value bit keeps the last high,
    // even while the channel is don't care.
    for (const TStep& step : steps) {
        trigger.Toggle(3);
        EXPECT_EQ(trigger.GetState(3), step.State);
        EXPECT_EQ((trigger.GetMask() >> 3) & 1u, step.State == 2 ? 1u : 0u) << step.State;
        EXPECT_EQ((trigger.GetValue() >> 3) & 1u, step.ValueBit) << step.State;
        EXPECT_EQ(trigger.GetMask() | 0x08u, 0xFFu) << "other channels stay don't care";
    }
    // Channels beyond the trigger's are don't care and cannot be changed.
    trigger.Toggle(8);
    trigger.SetState(-1, 1);
    EXPECT_EQ(trigger.GetState(8), 2);
    EXPECT_EQ(trigger.GetState(-1), 2);
}

TEST(KelTriggerLogic, ValueAndMaskFollowTheStates) {
    struct TCase {
        const char* Rule;
        uint32_t Pattern;   // SetValue first
        const char* States; // then channel 0 first: '0', '1', 'x' don't care, '-' left alone
        uint32_t Value;
        uint32_t Mask;
    };
    // A mask bit is cleared for each channel set to 0 or 1, and that state overwrites the value
    // bit. For example, "10x1" on pattern 0 sets bits 0 and 3 (value 0x09) and clears mask bits 0,
    // 1 and 3 (0xFF & ~0x0B = 0xF4).
    const TCase cases[] = {
        {"don't-care channels show their stored value", 0xA5, "--------", 0xA5, 0xFF},
        {"low and high channels leave the mask", 0x00, "10x1----", 0x09, 0xF4},
        {"a set state wins over the stored value", 0xFF, "0-------", 0xFE, 0xFE},
        {"don't care keeps the stored value", 0x00, "1x------", 0x01, 0xFE},
        {"every channel set", 0x0F, "01010101", 0xAA, 0x00},
    };
    for (const TCase& c : cases) {
        TBench bench(6, 0);
        bench.Trigger->SetValue(c.Pattern);
        for (int i = 0; c.States[i] != 0; ++i) {
            if (c.States[i] == '-') continue;
            bench.Trigger->SetState(i, c.States[i] == 'x' ? 2 : c.States[i] - '0');
        }
        EXPECT_EQ(bench.Trigger->GetValue(), c.Value) << c.Rule;
        EXPECT_EQ(bench.Trigger->GetMask(), c.Mask) << c.Rule;
    }
}

TEST(KelTriggerLogic, LevelBecomesAPatternOnlyForKind1) {
    struct TCase {
        double Level;
        uint32_t Value;
    };
    // A kind-1 value is 128 + 128 * level, rounded half to even and clamped to 0..255. 0.00390625
    // gives 128.5, which rounds to 128. 0.01171875 gives 129.5, which rounds to 130 = 0x82. Levels
    // above 1 and below -1 saturate.
    const TCase cases[] = {
        {-1, 0x00},         {0, 0x80},  {1, 0xFF},
        {7, 0xFF},          {-7, 0x00}, {0.00390625, 0x80}, // 128.5 rounds to even
        {0.01171875, 0x82},                                 // 129.5 rounds to even
    };
    for (const TCase& c : cases) {
        TBench bench(20, 1);
        bench.Trigger->SetLevel(c.Level);
        EXPECT_EQ(bench.Trigger->GetValue(), c.Value) << c.Level;
        EXPECT_EQ(bench.Trigger->GetMask(), 0xFFu) << "the states stay don't care";
    }
    // On a kind-0 logic trigger SetLevel leaves the value unchanged.
    TBench kind0(20, 0);
    kind0.Trigger->SetLevel(1);
    EXPECT_EQ(kind0.Trigger->GetValue(), 0u);
}

TEST(KelTriggerLogic, LevelReadsThePatternAroundItsMiddle) {
    TBench bench(3, 0);
    bench.Trigger->SetValue(0x80);
    EXPECT_DOUBLE_EQ(bench.Trigger->GetLevel(), 0.0);
    bench.Trigger->SetValue(0x00);
    EXPECT_DOUBLE_EQ(bench.Trigger->GetLevel(), -1.0);
    bench.Trigger->SetValue(0xFF);
    // The level is (value - 128) / 128, so the top pattern reads 127/128 and never 1.
    EXPECT_DOUBLE_EQ(bench.Trigger->GetLevel(), 127.0 / 128.0);
}

// ---- analog level codes ----

TEST(KelTriggerAnalog, LevelCodesOfBothResolutions) {
    struct TCase {
        int Family; // 3: 16 bits, 6: 8 bits
        double Level;
        uint32_t Value;
        int32_t Signed;
    };
    // At 16 bits the value is 32767.5 * (level + 1), rounded half to even, so 0.5 gives 49151.25
    // and then 49151. The signed level is scaled by 32768 and clamped, so 0.5 gives 16384 and 1.0
    // gives 32767.
    const TCase cases[] = {
        {3, 1.0, 65535, 32767},                     // not 32768
        {3, -1.0, 0, -32768},   {3, 0.0, 32768, 0}, // 32767.5 rounds to even
        {3, 0.5, 49151, 16384}, {6, 1.0, 255, 127}, {6, -1.0, 0, -128}, {6, 0.0, 128, 0}, {6, -0.5, 64, -64},
    };
    for (const TCase& c : cases) {
        TBench bench(c.Family, 2);
        TKelTriggerAnalog& trigger = bench.Analog();
        trigger.SetLevel(c.Level);
        EXPECT_EQ(trigger.GetValue(), c.Value) << c.Family << " " << c.Level;
        EXPECT_EQ(trigger.GetSignedLevel(), c.Signed) << c.Family << " " << c.Level;
        EXPECT_EQ(trigger.GetMask(), 0u);
        // An analog trigger reports its value bits as the channel states and has a zero mask.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(static_cast<uint32_t>(trigger.GetState(i)), c.Value >> i & 1u) << "bit " << i;
    }
}

// SetLevel clamps to -1..1. The code getters clamp as well, so a Level written directly as 3 still
// gives the top codes.
TEST(KelTriggerAnalog, LevelIsKeptWithinOneUnit) {
    TBench bench(6, 3);
    TKelTriggerAnalog& trigger = bench.Analog();
    trigger.SetLevel(4);
    EXPECT_EQ(trigger.GetLevel(), 1.0);
    trigger.SetLevel(-4);
    EXPECT_EQ(trigger.GetLevel(), -1.0);
    // A level set directly out of range still gives codes inside the resolution.
    trigger.Level = 3;
    EXPECT_EQ(trigger.GetValue(), 255u);
    EXPECT_EQ(trigger.GetSignedLevel(), 127);
    EXPECT_EQ(trigger.GetLevelCode(), 255u);
}

TEST(KelTriggerAnalogLegacy, LevelCodeStartsAtTheFamilysLevelBase) {
    struct TCase {
        int Family;
        double Level;
        uint32_t Code;
    };
    // The legacy code is base + (level + 1) / 2 * (256 - base), rounded half to even and capped at
    // 255. Family 11 has base 0x3B: 59 + 197 / 2 = 157.5, which rounds to 158. Family 9 has base
    // 0, so level 0 gives exactly 128.
    const TCase cases[] = {
        {6, -1, 0x33},  {6, 1, 255},  {6, 0, 154}, // 51 + 102.5 rounds to even
        {11, -1, 0x3B}, {11, 1, 255}, {11, 0, 158},    {9, -1, 0},
        {9, 1, 255},    {9, 0, 128},  {20, -0.5, 102}, // 51 + 205 / 4 = 102.25
    };
    for (const TCase& c : cases) {
        TBench bench(c.Family, 2);
        bench.Trigger->SetLevel(c.Level);
        EXPECT_EQ(bench.Analog().GetLevelCode(), c.Code) << c.Family << " " << c.Level;
    }
}

// The input computes its own converter window codes for the same channel; the trigger's codes at the
// ends of its level must meet them.
TEST(KelTriggerAnalog32, LevelEndsMeetTheInputsConverterWindow) {
    struct TCase {
        int Channel;
        int Range;
        double Value; // volts
    };
    // Each case sets a range and an offset value on one channel and has the input compute its
    // converter window. The trigger assigned from that input must then span the same window.
    const TCase cases[] = {{0, 0, 0}, {1, 4, 0}, {0, 2, 1.0}, {1, 1, -0.5}, {0, 3, 2.0}};
    for (const TCase& c : cases) {
        TKelModel model(3);
        const std::unique_ptr<TKelAnalog> input = TKelAnalog::CreateFor(model);
        input->SetRange(c.Channel, c.Range);
        input->Channel(c.Channel).Value = c.Value;
        auto& window = dynamic_cast<TKelAnalog32&>(*input);
        window.UpdateOffsetCodes(c.Channel);

        TKelTriggerAnalog32 trigger(model, 2);
        trigger.Channel = c.Channel;
        trigger.Assign(*input);
        // The trigger's level window is the input's span divided by the same constant the test
        // uses here.
        EXPECT_NEAR(trigger.LevelTop - trigger.LevelBottom, input->Span(c.Channel) / 18.333333333333332,
                    1e-12);
        trigger.SetLevel(-1);
        EXPECT_EQ(trigger.GetLevelCode(), static_cast<uint32_t>(window.LowCode))
            << c.Channel << " " << c.Range;
        trigger.SetLevel(1);
        // The top of the level maps one code above the input's HighCode, while the bottom maps
        // exactly to LowCode.
        EXPECT_EQ(trigger.GetLevelCode(), static_cast<uint32_t>(window.HighCode) + 1)
            << c.Channel << " " << c.Range;
    }
}

TEST(KelTriggerAnalog32, ChannelBeyondTheInputTakesItsLastChannel) {
    TKelModel model(0);
    const std::unique_ptr<TKelAnalog> input = TKelAnalog::CreateFor(model);
    input->SetRange(1, 4);
    TKelTriggerAnalog32 last(model, 2);
    last.Channel = 1;
    last.Assign(*input);
    TKelTriggerAnalog32 beyond(model, 2);
    // Family 0's input is checked here only with channels 1 and 3. Channel 3 takes the same window
    // as channel 1, which is set to range 4.
    beyond.Channel = 3;
    beyond.Assign(*input);
    EXPECT_EQ(beyond.LevelTop, last.LevelTop);
    EXPECT_EQ(beyond.LevelBottom, last.LevelBottom);
}

// Without Assign the window is the full converter, so -1 and 1 give 0 and 65535.
TEST(KelTriggerAnalog32, UnassignedTriggerSpansTheWholeConverter) {
    TKelModel model(3);
    TKelTriggerAnalog32 trigger(model, 2);
    trigger.SetLevel(-1);
    EXPECT_EQ(trigger.GetLevelCode(), 0u);
    trigger.SetLevel(1);
    EXPECT_EQ(trigger.GetLevelCode(), 65535u);
}

// ---- volts ----

TEST(KelTrigger, SetVoltsScalesIntoTheLevel) {
    struct TCase {
        double Scale;
        double Offset;
        double Volts;
        double Level;
    };
    // The level is (Volts + Offset) / Scale, clamped to -1..1. For example, (-2 + 1) / 2 = -0.5.
    // With Scale 0, 1 / 0 saturates to 1 and 0 / 0 gives the middle, 0. Volts keeps the value as
    // given.
    const TCase cases[] = {
        {2, 1, 1, 1.0}, {2, 1, -2, -0.5}, {2, 1, 100, 1.0}, {4, 0, -1, -0.25},
        {0, 0, 1, 1.0}, {0, 0, 0, 0.0}, // no scale: the level saturates, 0 / 0 is the middle
    };
    for (const TCase& c : cases) {
        TBench bench(6, 2);
        bench.Trigger->Scale = c.Scale;
        bench.Trigger->Offset = c.Offset;
        bench.Trigger->SetVolts(c.Volts);
        EXPECT_EQ(bench.Trigger->Volts, c.Volts);
        EXPECT_DOUBLE_EQ(bench.Trigger->GetLevel(), c.Level) << c.Scale << " " << c.Volts;
    }
    // A kind-1 logic trigger turns the level into its pattern, so 3.3 / 3.3 = 1 gives 0xFF.
    TBench logic(6, 1);
    logic.Trigger->Scale = 3.3;
    logic.Trigger->SetVolts(3.3);
    EXPECT_EQ(logic.Trigger->GetValue(), 0xFFu);
}

// ---- hold-off ----

TEST(KelTrigger, HoldOffTicksPerFamily) {
    struct TCase {
        int Family;
        double HoldOff; // seconds
        double ClockRate;
        uint32_t Ticks;
    };
    // Older families count microseconds, rounded half to even and held to 1..255, and ignore
    // ClockRate. Newer ones count HoldOff * ClockRate / 2, held to 2..65535. For example, 1e-6 *
    // 1e8 / 2 gives 50, and 1 * 9 / 2 = 4.5 rounds to 4. With no clock the result is 2.
    const TCase cases[] = {
        {6, 0, 0, 1},                            // older: microseconds from 1
        {6, 1e-4, 0, 100},    {6, 4.5e-6, 0, 4}, // 4.5 rounds to even
        {6, 1, 0, 255},       {6, -1, 0, 1},
        {20, 2e-4, 1e8, 200}, // the clock does not count in the older family
        {3, 1, 1e8, 65535},   // newer: pairs of sample clocks from 2
        {3, 0, 1e8, 2},       {3, 1e-6, 1e8, 50},
        {3, 1, 9, 4},    // 4.5 rounds to even
        {3, 1e-3, 0, 2}, // no clock yet
    };
    for (const TCase& c : cases) {
        TBench bench(c.Family, 2);
        bench.Trigger->HoldOff = c.HoldOff;
        bench.Trigger->AssignClockRate(c.ClockRate);
        EXPECT_EQ(bench.Trigger->HoldOffTicks(), c.Ticks)
            << c.Family << " " << c.HoldOff << " " << c.ClockRate;
    }
}

// ---- registers ----

struct TRegValue {
    uint32_t Reg;
    uint32_t Value;
};

// Level is used only for kinds 2 and 3, and States is applied after it. Preset registers are
// written after the trigger is set up but before Program, so each case shows which bits Program
// keeps and which it overwrites.
struct TProgramCase {
    const char* Rule;
    int Family;
    int Kind;
    int Channel;
    int Edge;
    int Mode;
    double Level;       // analog triggers
    const char* States; // logic triggers, channel 0 first: '0', '1', 'x'
    double HoldOff;
    double ClockRate;
    std::vector<TRegValue> Preset; // written before programming
    std::vector<TRegValue> Expected;
};

class KelTriggerProgram : public testing::TestWithParam<TProgramCase> {};

TEST_P(KelTriggerProgram, WritesTheFamilysRegisters) {
    const TProgramCase& c = GetParam();
    TBench bench(c.Family, c.Kind);
    TKelTrigger& trigger = *bench.Trigger;
    trigger.Channel = c.Channel;
    trigger.SetEdge(c.Edge);
    trigger.Mode = static_cast<uint8_t>(c.Mode);
    trigger.HoldOff = c.HoldOff;
    // The clock is set before the level and states, as in the copy test below, so the hold-off
    // ticks come from this rate.
    trigger.AssignClockRate(c.ClockRate);
    if (c.Kind >= 2) trigger.SetLevel(c.Level);
    for (int i = 0; c.States[i] != 0; ++i)
        trigger.SetState(i, c.States[i] == 'x' ? 2 : c.States[i] - '0');
    for (const TRegValue& p : c.Preset)
        bench.Registers.SetReg(p.Reg, p.Value);
    // Only the registers listed in Expected are checked; all others are left unchecked.
    trigger.Program(bench.Registers);
    for (const TRegValue& e : c.Expected)
        EXPECT_EQ(bench.Reg(e.Reg), e.Value) << c.Rule << ": register " << e.Reg;
}

// Register 5 bits: 0 source or analog flag, 2-3 channel, 4 and 6 falling, 5 second edge form. Registers
// 61-65 start at 163 and 50-53 at 7 where the family has them.
// Names the case in test listings by the rule it checks.
void PrintTo(const TProgramCase& c, std::ostream* os) {
    *os << c.Rule;
}

// Fields run in TProgramCase order: rule, family, kind, channel, edge, mode, level, states,
// hold-off, clock rate, preset, expected. Worked values: hold-off 4.5e-6 on older family 11 puts 4
// in register 28. In the newer kind-3 case, 1e-5 * 1e8 / 2 = 500 goes into 45 and 46, with 500 &
// 0xFF = 244 in 28. Level 1 gives 65535 and 0x7FFF, and level -1 gives 0 and 0x8000 (-32768 in 16
// bits). "1x0xxxxx" gives value 0x01 and mask 0xFA.
const TProgramCase ProgramCases[] = {
    {"older analog, capability 4: select 0, falling in bit 6, level in 61",
     6,
     2,
     1,
     3,
     3,
     -1,
     "",
     0,
     0,
     {{5, 0x10}},
     {{3, 0x00}, {4, 0x00}, {27, 5}, {28, 1}, {20, 0xC0}, {38, 0}, {5, 0x61}, {61, 0x33}}},
    {"older logic: pattern and mask, select 0x80, mode 1 bit, level cleared",
     6,
     0,
     4,
     1,
     1,
     0,
     "10xxxxxx",
     0,
     0,
     {{38, 5}},
     {{3, 0x01}, {4, 0xFC}, {20, 0x20}, {38, 0x80}, {5, 0x40}, {61, 0}}},
    {"older kind 3 analog clears then sets its level",
     11,
     3,
     0,
     0,
     2,
     1,
     "",
     4.5e-6,
     0,
     {},
     {{28, 4}, {20, 0x80}, {38, 0}, {5, 0x00}, {61, 255}}},
    {"no capability 17: bit 0 says an analog source",
     9,
     2,
     0,
     1,
     1,
     0,
     "",
     0,
     0,
     {},
     {{5, 0x11}, {20, 0x20}}},
    {"no capability 17: the logic source clears bit 0",
     9,
     1,
     4,
     2,
     1,
     0,
     "xxxxxxxx",
     0,
     0,
     {{5, 0x01}},
     {{5, 0x20}, {4, 0xFF}}},
    {"family 18 flags an analog edge in bit 3 and clears bits 0 and 6",
     18,
     2,
     2,
     3,
     2,
     1,
     "",
     0,
     0,
     {{5, 0x41}},
     {{38, 2}, {5, 0x38}, {20, 0x80}, {61, 255}}},
    {"family 18 selects logic as 4", 18, 0, 4, 0, 0, 0, "", 0, 0, {{5, 0x08}}, {{38, 4}, {5, 0x00}, {61, 0}}},
    {"family 19 flags an analog edge in bit 0 and clears bit 3",
     19,
     2,
     1,
     1,
     1,
     0,
     "",
     0,
     0,
     {{5, 0x08}},
     {{38, 1}, {5, 0x11}}},
    {"family 19 selects logic as 0x80", 19, 1, 4, 2, 1, 0, "", 0, 0, {}, {{38, 0x80}, {5, 0x20}}},
    {"capability 19: channel in bits 2-3, its front-end bit 5, its own level register",
     20,
     3,
     2,
     0,
     1,
     -1,
     "",
     0,
     0,
     {},
     {{38, 2}, {5, 0x08}, {52, 0x27}, {50, 7}, {64, 0x33}, {62, 163}, {20, 0x20}}},
    {"capability 19: a logic source leaves the level registers alone",
     20,
     0,
     4,
     0,
     0,
     0,
     "",
     0,
     0,
     {},
     {{38, 0x80}, {5, 0x00}, {62, 163}, {63, 163}, {64, 163}, {65, 163}}},
    {"capability 19, channel 1",
     7,
     2,
     1,
     1,
     3,
     1,
     "",
     0,
     0,
     {},
     {{38, 1}, {5, 0x45}, {51, 0x27}, {63, 255}, {62, 163}, {20, 0xC0}}},
    {"capability 6: bit 2 picks channel 1", 15, 2, 1, 2, 1, 0, "", 0, 0, {}, {{38, 0}, {5, 0x25}}},
    {"newer analog: one-hot pattern, analog bit in 86, edge timing 1 and 2, 16-bit level codes",
     3,
     2,
     1,
     0,
     1,
     1,
     "",
     0,
     0,
     {},
     {{3, 0x40},
      {4, 0xBF},
      {5, 0x05},
      {86, 0x40},
      {45, 1},
      {46, 2},
      {61, 65535},
      {66, 0x7FFF},
      {28, 2},
      {20, 0}}},
    {"newer kind 3: no analog flags, hold-off ticks as timing in modes 2 and 3",
     3,
     3,
     0,
     3,
     2,
     -1,
     "",
     1e-5,
     1e8,
     {{86, 0x80}},
     {{3, 0x80},
      {4, 0x7F},
      {5, 0x60},
      {86, 0x00},
      {45, 500},
      {46, 500},
      {28, 500 & 0xFF},
      {61, 0},
      {66, 0x8000}}},
    {"newer logic: bit 0 set, analog bits of 86 cleared, timing 4 and 4 in mode 1",
     3,
     0,
     4,
     2,
     1,
     0,
     "1x0xxxxx",
     0,
     0,
     {{86, 0xC3}},
     {{3, 0x01}, {4, 0xFA}, {5, 0x21}, {86, 0x03}, {45, 4}, {46, 4}, {61, 163}}},
    {"newer kind 1 in mode 0: timing 2 and 2",
     0,
     1,
     4,
     3,
     0,
     0,
     "",
     0,
     0,
     {{86, 0xC0}},
     {{5, 0x60}, {86, 0xC0}, {45, 2}, {46, 2}}},
};

// PrintTo above names each instance by its rule in test output.
INSTANTIATE_TEST_SUITE_P(KelTrigger, KelTriggerProgram, testing::ValuesIn(ProgramCases));

// ---- copies ----

// A result's trigger is made by the factory from the source's kind and assigned from it; with the trace's
// clock it must program exactly what the source programs.
TEST(KelTrigger, FactoryCopyProgramsLikeItsSource) {
    // These families cover both the older and newer paths, along with the capability variants the
    // program cases exercise.
    for (int family : {0, 3, 6, 9, 15, 18, 19, 20}) {
        for (int kind = 0; kind <= 3; ++kind) {
            TKelModel model(family);
            const std::unique_ptr<TKelTrigger> source = TKelTrigger::CreateFor(model, kind);
            source->Channel = kind >= 2 ? 1 : 4;
            source->SetEdge(3);
            source->Mode = 2;
            source->Filter = 9;
            source->HoldOff = 3e-5;
            source->AssignClockRate(2e7);
            source->SetState(2, 1);
            source->SetState(5, 0);
            source->SetLevel(0.25);

            // The copy is built the way a result builds it: by the factory from the source's kind,
            // and then assigned from the source.
            const std::unique_ptr<TKelTrigger> copy = TKelTrigger::CreateFor(model, source->Kind);
            copy->Assign(*source);
            // Assign does not take the clock, so it is passed on separately. Without it, a newer
            // copy would fall back to 2 hold-off ticks.
            copy->AssignClockRate(source->ClockRate);

            TKelRegister expected(model);
            TKelRegister actual(model);
            source->Program(expected);
            copy->Program(actual);
            // Flush of each register set must match, so every register either trigger writes is
            // compared, not just a listed few.
            EXPECT_EQ(actual.Flush(), expected.Flush()) << "family " << family << " kind " << kind;
        }
    }
}

TEST(KelTrigger, AssignTakesTheDescriptionButNotTheScalingOrClock) {
    TKelModel model(3);
    TKelTriggerAnalog32 source(model, 3);
    source.SetEdge(1);
    source.Channel = 1;
    source.Mode = 3;
    source.Filter = 9;
    source.HoldOff = 2e-3;
    source.Scale = 5;
    source.Offset = 2;
    // With scale 5 and offset 2, (3 + 2) / 5 = 1, so the source's level is 1.
    source.SetVolts(3); // level 1
    source.AssignClockRate(1e6);
    source.LevelTop = 0.9;

    TKelTriggerAnalog32 copy(model, 2);
    copy.Assign(source);
    EXPECT_EQ(copy.Kind, 3);
    EXPECT_EQ(copy.Edge, 1);
    EXPECT_EQ(copy.Channel, 1);
    EXPECT_EQ(copy.Mode, 3);
    EXPECT_EQ(copy.Filter, 9);
    EXPECT_EQ(copy.HoldOff, 2e-3);
    EXPECT_EQ(copy.Level, 1.0);
    // Scale, Offset, Volts and ClockRate go back to their defaults. The level is copied directly,
    // not rebuilt from volts.
    EXPECT_EQ(copy.Scale, 1.0);
    EXPECT_EQ(copy.Offset, 0.0);
    EXPECT_EQ(copy.Volts, 0.0);
    EXPECT_EQ(copy.ClockRate, 0.0);
    EXPECT_EQ(copy.LevelTop, 1.0) << "the window comes from the input, not from another trigger";
}

TEST(KelTriggerLogic, AssignedFromAWiderTriggerKeepsOneStatePerChannel) {
    TKelModel model(3);
    TKelTriggerAnalog32 analog(model, 2);
    TKelTriggerLogic logic(model, 0);
    logic.SetState(0, 1);
    // The logic trigger grows to the analog trigger's 16 bits and keeps channel 0 high. Channels
    // 8-15 are new and start as don't care, so only mask bit 0 is clear.
    logic.Assign(analog);
    EXPECT_EQ(logic.Bits, 16);
    ASSERT_EQ(logic.Values.size(), 16u);
    ASSERT_EQ(logic.DontCare.size(), 16u);
    EXPECT_EQ(logic.GetState(0), 1);
    EXPECT_EQ(logic.GetState(15), 2);
    EXPECT_EQ(logic.GetMask(), 0xFFFEu);
}

} // namespace
} // namespace quindral
