#include "machine/KelInput.h"
#include "machine/KelModel.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace quindral {
namespace {

// Every logical register mapped to its own address, 2 bytes wide for the 16-bit codes, so that a rule
// shows in GetReg whatever the family's own table maps.
TKelVMRTable AllRegisters() {
    TKelVMRTable table(TKelModel::RegisterCount);
    int address = 1;
    for (std::size_t r = 0; r < table.size(); ++r) {
        const bool wide = r == 59 || r == 60 || (r >= 76 && r <= 79);
        table[r].Address = address;
        table[r].Width = wide ? 2 : 1;
        address += table[r].Width;
    }
    return table;
}

// A model, its analog input and a register set that starts at zero with every register mapped.
struct TBench {
    explicit TBench(int family) : Model(family), Registers(Model), Input(TKelAnalog::CreateFor(Model)) {
        Registers.Map = TKelVMRMap(AllRegisters());
    }

    uint32_t Reg(uint32_t r) const { return Registers.GetReg(r); }
    bool Bit(uint32_t r, int bit) const { return (Reg(r) >> bit & 1u) != 0; }
    void Write() { Input->WriteRegisters(Registers); }
    // Converter sources of the older families are found by code.
    int Position(int code) const { return Input->AnalogSetup().PositionOf(code); }

    TKelModel Model;
    TKelRegister Registers;
    std::unique_ptr<TKelAnalog> Input;
};

// ---- creation ----

enum class EVariant { Analog32, Legacy, Analog33, Multi };

EVariant VariantOf(const TKelAnalog& input) {
    if (typeid(input) == typeid(TKelAnalog32)) return EVariant::Analog32;
    if (typeid(input) == typeid(TKelAnalog33)) return EVariant::Analog33;
    if (typeid(input) == typeid(TKelAnalogMulti)) return EVariant::Multi;
    if (typeid(input) == typeid(TKelAnalogLegacy)) return EVariant::Legacy;
    throw std::logic_error("unknown analog input class");
}

TEST(KelInput, AnalogVariantFollowsCapabilities) {
    // capability 34: families 0-5; no 34 and no 4: 7, 8, 16-23; 4 without 27: 9-15; 4 and 27: 6
    const EVariant expected[FamilyCount] = {
        EVariant::Analog32, EVariant::Analog32, EVariant::Analog32, EVariant::Analog32, EVariant::Analog32,
        EVariant::Analog32, EVariant::Analog33, EVariant::Multi,    EVariant::Multi,    EVariant::Legacy,
        EVariant::Legacy,   EVariant::Legacy,   EVariant::Legacy,   EVariant::Legacy,   EVariant::Legacy,
        EVariant::Legacy,   EVariant::Multi,    EVariant::Multi,    EVariant::Multi,    EVariant::Multi,
        EVariant::Multi,    EVariant::Multi,    EVariant::Multi,    EVariant::Multi};
    for (int family = 0; family < FamilyCount; ++family) {
        TKelModel model(family);
        const std::unique_ptr<TKelAnalog> input = TKelAnalog::CreateFor(model);
        EXPECT_EQ(VariantOf(*input), expected[family]) << "family " << family;
        EXPECT_EQ(input->ChannelCount(), model.InputSetup->Analog.Count) << "family " << family;
        EXPECT_EQ(input->Offsets.size(), static_cast<std::size_t>(input->ChannelCount()));
    }
}

TEST(KelInput, Analog32IsQuadraticOnlyForFamilies2And5) {
    for (int family = 0; family <= 5; ++family) {
        TKelModel model(family);
        const auto input = TKelAnalog::CreateFor(model);
        EXPECT_EQ(dynamic_cast<TKelAnalog32&>(*input).Quadratic, family == 2 || family == 5) << family;
    }
}

TEST(KelInput, LogicInputHasEightChannelsPerGroup) {
    TKelModel model(7);
    EXPECT_EQ(TKelLogic::CreateFor(model)->ChannelCount(), 8);
    model.InputSetup->Logic.Count = 2;
    EXPECT_EQ(TKelLogic::CreateFor(model)->ChannelCount(), 16);
}

// ---- channel settings ----

TEST(KelInput, SetRangeAndSetSourceStayInsideTheLists) {
    TBench b(9); // two sources of four ranges
    b.Input->SetRange(0, 7);
    EXPECT_EQ(b.Input->GetRange(0), 3);
    b.Input->SetRange(0, -2);
    EXPECT_EQ(b.Input->GetRange(0), 0);
    b.Input->SetSource(1, 5);
    EXPECT_EQ(b.Input->Channel(1).Source, 1);
    b.Input->SetSource(1, -1);
    EXPECT_EQ(b.Input->Channel(1).Source, 0);

    TKelModel model(7);
    const auto logic = TKelLogic::CreateFor(model);
    logic->SetSource(3, 2);
    EXPECT_EQ(logic->Channel(3).Source, 0);
}

TEST(KelInput, SpanAndSourceFlagFollowTheChannelsSource) {
    TBench b(9);
    b.Input->SetRange(0, 3);
    EXPECT_EQ(b.Input->Span(0), 6.328);
    EXPECT_EQ(b.Input->SourceFlag(0), 1);
    b.Input->SetSource(0, b.Position(0));
    EXPECT_EQ(b.Input->Span(0), 6.328 / 0.1696928559307653);
    EXPECT_EQ(b.Input->SourceFlag(0), 0);

    // The logic input keeps the base class's answers.
    TKelModel model(7);
    const auto logic = TKelLogic::CreateFor(model);
    EXPECT_EQ(logic->Span(0), 1.0);
    EXPECT_EQ(logic->SourceFlag(0), 0);
    EXPECT_EQ(logic->ZeroLevel(0), 0);
}

TEST(KelInput, ChannelOutsideTheInputIsAnError) {
    TBench b(13);
    EXPECT_THROW(b.Input->SetRange(2, 0), std::out_of_range);
    EXPECT_THROW(b.Input->SetEnabled(-1, true), std::out_of_range);
    try {
        b.Input->Span(2);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Index 2 is out of bounds.");
    }
}

// ---- selected and second channel ----

struct TSelectionCase {
    const char* Name;
    int Family;
    bool Enabled0;
    bool Enabled1;
    int Requested;
    int Second; // set before the mode
    int Mode;
    int ExpectedSelected;
    int ExpectedSecond;
    int ExpectedMode;
};

TEST(KelInput, SelectedAndSecondChannel) {
    // clang-format off
    const TSelectionCase cases[] = {
        {"mode 3, both enabled: the request is selected, the other is second", 13, true, true, 1, 1, 3, 1, 0, 3},
        {"mode 3, both enabled, channel 0 requested",                          13, true, true, 0, 0, 3, 0, 1, 3},
        {"mode 3, only channel 1 enabled, automatic",                          13, false, true, -1, 0, 3, 1, 1, 3},
        {"mode 3, only channel 0 enabled, channel 1 requested",                13, true, false, 1, 1, 3, 1, 0, 3},
        {"mode 3, nothing enabled keeps the second channel",                   13, false, false, -1, 1, 3, 1, 1, 3},
        {"mode 2, automatic selects the second channel",                       13, true, true, -1, 1, 2, 1, 1, 2},
        {"mode 2, a request wins",                                             13, true, true, 0, 1, 2, 0, 1, 2},
        {"mode 0, automatic stays automatic",                                  13, true, true, -1, 1, 0, -1, 1, 0},
        {"mode 0, the request is selected",                                    0, true, false, 1, 0, 0, 1, 0, 0},
        {"capability 7 without 4: one channel in mode 1 becomes mode 4",       16, true, false, -1, 0, 1, -1, 0, 4},
        {"capability 7 without 4: two channels in mode 4 become mode 1",       16, true, true, -1, 0, 4, -1, 0, 1},
        {"capability 7 without 4: the other channel requested gives mode 1",   16, true, false, 1, 0, 4, 1, 0, 1},
        {"capability 7 without 4: the enabled channel requested gives mode 4", 16, true, false, 0, 0, 1, 0, 0, 4},
        {"capability 7 without 4: mode 0 is left alone",                       16, true, false, -1, 0, 0, -1, 0, 0},
        {"capability 4: mode 1 stays with one channel",                        3, true, false, -1, 0, 1, -1, 0, 1},
    };
    // clang-format on
    for (const TSelectionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBench b(c.Family);
        b.Input->SetEnabled(0, c.Enabled0);
        b.Input->SetEnabled(1, c.Enabled1);
        b.Input->SetRequestedChannel(c.Requested);
        b.Input->SetSecondChannel(c.Second);
        b.Input->SetMode(c.Mode);
        EXPECT_EQ(b.Input->SelectedChannel, c.ExpectedSelected);
        EXPECT_EQ(b.Input->SecondChannel, c.ExpectedSecond);
        EXPECT_EQ(b.Input->Mode, c.ExpectedMode);
    }
}

TEST(KelInput, EnablingChannelsInMode3MovesTheSelection) {
    TBench b(13);
    b.Input->SetMode(3);
    b.Input->SetEnabled(1, true);
    EXPECT_EQ(b.Input->SecondChannel, 1);
    EXPECT_EQ(b.Input->SelectedChannel, 1);
    // With both enabled and no request the selected channel stays, and the other one becomes second.
    b.Input->SetEnabled(0, true);
    EXPECT_EQ(b.Input->SelectedChannel, 1);
    EXPECT_EQ(b.Input->SecondChannel, 0);
    b.Input->SetRequestedChannel(0);
    EXPECT_EQ(b.Input->SecondChannel, 1);
}

TEST(KelInput, ModeAndSecondChannelAreLimited) {
    TBench b(13);
    b.Input->SetMode(9);
    EXPECT_EQ(b.Input->Mode, 4);
    b.Input->SetSecondChannel(5);
    EXPECT_EQ(b.Input->SecondChannel, 1);
    b.Input->SetRequestedChannel(-7);
    EXPECT_EQ(b.Input->RequestedChannel, -1);
}

// ---- offset values ----

TEST(KelInput, ZeroLevelAddsTheCorrectionResidueToTheTableEntry) {
    // Gain 204.8, Centre 0.5: with Correction 0 the residue is 2 x frac(102.4) / 204.8 of the span.
    TBench legacy(13);
    legacy.Input->SetRange(0, 1);
    legacy.Input->Offset(0).Entry(0, 1) = 0.25;
    EXPECT_DOUBLE_EQ(legacy.Input->ZeroLevel(0), 0.26838235294117674);
    // The entry of another source or range plays no part.
    legacy.Input->Offset(0).Entry(1, 1) = 5;
    legacy.Input->Offset(0).Entry(0, 2) = 5;
    EXPECT_DOUBLE_EQ(legacy.Input->ZeroLevel(0), 0.26838235294117674);

    // Without a gain the correction itself is taken, against the span.
    TBench newer(0);
    newer.Input->Offset(1).Correction = 0.01;
    newer.Input->Offset(1).Entry(0, 0) = 0.125;
    EXPECT_DOUBLE_EQ(newer.Input->ZeroLevel(1), 0.52 * -0.01 + 0.125);
}

TEST(KelInput, OffsetCodeOfTheOlderFamilies) {
    struct {
        double Correction;
        int32_t Code;
    } const cases[] = {
        {0, 154},   // round(153.6)
        {-0.3, 92}, // round(92.16)
        {0.5, 255}, // 256 does not fit the 8-bit register
        {-0.9, 0},
    };
    TBench b(13);
    auto& legacy = dynamic_cast<TKelAnalogLegacy&>(*b.Input);
    for (const auto& c : cases) {
        b.Input->Offset(1).Correction = c.Correction;
        EXPECT_EQ(legacy.OffsetCode(1), c.Code) << "correction " << c.Correction;
    }
}

TEST(KelInput, OffsetDacCodeOfFamily13) {
    TBench b(13);
    auto& legacy = dynamic_cast<TKelAnalogLegacy&>(*b.Input);
    b.Input->SetRange(0, 2);
    b.Input->Channel(0).Value = b.Input->ZeroLevel(0);
    EXPECT_EQ(legacy.OffsetDacCode(0), 0);
    // 32767 keeps its high byte and scales the low one: 0x7F00 + round(255 x 0.78125).
    b.Input->Channel(0).Value = 100;
    EXPECT_EQ(legacy.OffsetDacCode(0), 0x7F00 + 199);
    b.Input->Channel(0).Value = -100;
    EXPECT_EQ(legacy.OffsetDacCode(0), -32768);
}

TEST(KelInput, OffsetDacCodeDropsTheMaskedBitsWithoutFineSteps) {
    TBench b(7); // scale 6.038647342995169 V, mask 0x3F, no fine steps, no reference
    auto& legacy = dynamic_cast<TKelAnalogLegacy&>(*b.Input);
    b.Input->Channel(0).Value = 1.0;
    EXPECT_EQ(legacy.OffsetDacCode(0), 5376); // round(5426.38) without its low six bits
    // The converter's value is what the code gives, not what was asked.
    EXPECT_DOUBLE_EQ(b.Input->GetValue(0), 5376 * 6.038647342995169 / 32768);
    // A model without an offset converter has no code.
    TBench none(9);
    none.Input->Channel(0).Value = 1.0;
    EXPECT_EQ(dynamic_cast<TKelAnalogLegacy&>(*none.Input).OffsetDacCode(0), 0);
}

TEST(KelInput, LegacyValueComesFromTheConverterOnlyForItsSources) {
    TBench b(13);
    const double step = 8.169934640522875 / 32768;
    for (double value : {1.0, -0.37, 2.5}) {
        b.Input->SetSource(0, b.Position(4)); // a converter source
        b.Input->Channel(0).Value = value;
        EXPECT_NEAR(b.Input->GetValue(0), value, 2 * step) << value;
        b.Input->SetSource(0, b.Position(0)); // not a converter source
        EXPECT_DOUBLE_EQ(b.Input->GetValue(0), b.Input->ZeroLevel(0)) << value;
    }
    // Without a converter scale the value is added as asked.
    b.Model.InputSetup->OffsetScale = 0;
    b.Input->SetSource(0, b.Position(1));
    b.Input->Channel(0).Value = 0.3;
    EXPECT_DOUBLE_EQ(b.Input->GetValue(0), b.Input->ZeroLevel(0) + 0.3);
}

TEST(KelInput, Analog32ValueKeepsTheRangeInsideTheConverterWindow) {
    // S = 18.3333, C = 0.41: top = 7.51667 V, room below = 10.81667 V; range 4 spans 11 V.
    struct {
        double Value;
        double Expected;
    } const cases[] = {
        {5, 7.516666666666666 - 5.5},    // pulled back so that value + span / 2 = S x C
        {-10, 5.5 - 10.816666666666666}, // pulled up so that span / 2 - value = S - S x C
        {1, 1},
        {-4, -4},
        {0, 0},
    };
    TBench b(0);
    b.Input->SetRange(0, 4);
    for (const auto& c : cases) {
        b.Input->Channel(0).Value = c.Value;
        EXPECT_DOUBLE_EQ(b.Input->GetValue(0), c.Expected) << c.Value;
    }
}

struct TCodeCase {
    const char* Name;
    int Family;
    int Range;
    double Entry; // offset table entry of the channel's source and range
    int32_t High;
    int32_t Low;
};

TEST(KelInput, Analog32OffsetCodes) {
    const TCodeCase cases[] = {
        {"linear, centred, 0.52 V", 0, 0, 0, 27798, 25940},
        {"linear, centred, 3.5 V", 0, 2, 0, 33124, 20614},
        {"quadratic, centred, 1.1 V", 2, 0, 0, 27068, 26070},
        {"window below the converter: low code 0", 0, 4, -8, 17932, 0},
        {"window above the converter: high code stops at 1", 0, 4, 8, 65535, 35806},
    };
    for (const TCodeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBench b(c.Family);
        auto& analog = dynamic_cast<TKelAnalog32&>(*b.Input);
        b.Input->SetRange(1, c.Range);
        b.Input->Offset(1).Entry(0, c.Range) = c.Entry;
        analog.UpdateOffsetCodes(1);
        EXPECT_EQ(analog.HighCode, c.High);
        EXPECT_EQ(analog.LowCode, c.Low);
    }
}

// ---- registers ----

TEST(KelInput, LogicEnablesEveryGroupWhenAnyChannelIsEnabled) {
    TKelModel model(7);
    model.InputSetup->Logic.Count = 2;
    const auto logic = TKelLogic::CreateFor(model);
    TKelRegister registers(model);
    registers.Map = TKelVMRMap(AllRegisters());
    registers.SetReg(82, 0x0F);
    logic->WriteRegisters(registers);
    EXPECT_EQ(registers.GetReg(82), 0x0Fu);
    EXPECT_EQ(registers.GetReg(83), 0u);
    logic->SetEnabled(12, true);
    logic->WriteRegisters(registers);
    EXPECT_EQ(registers.GetReg(82), 0x2Fu);
    EXPECT_EQ(registers.GetReg(83), 0x20u);
    EXPECT_EQ(registers.GetReg(84), 0u);
}

TEST(KelInput, LogicRegisterOnTheFamilysOwnTable) {
    TKelModel model(7);
    const auto logic = TKelLogic::CreateFor(model);
    TKelRegister registers(model);
    registers.Flush(); // the defaults
    logic->SetEnabled(0, true);
    logic->WriteRegisters(registers);
    EXPECT_EQ(registers.GetReg(82), 0x20u);
    EXPECT_EQ(registers.Flush(), "[74]@[20]sU");
}

TEST(KelInput, Analog32RegistersOutsideMode2) {
    TBench b(0);
    b.Input->SetEnabled(0, true);
    b.Input->Channel(0).Spare = 1; // channel 0 is the second channel
    b.Registers.SetReg(41, 0xF0);
    b.Write();
    EXPECT_EQ(b.Reg(41), 0x01u);
    EXPECT_EQ(b.Reg(91), 0xC0u);
    EXPECT_EQ(b.Reg(90), 0x00u);
    EXPECT_FALSE(b.Bit(5, 1));
    EXPECT_TRUE(b.Bit(87, 7));    // mode 0 with a Spare setting
    EXPECT_EQ(b.Reg(59), 27798u); // codes of channel 0 at 0.52 V
    EXPECT_EQ(b.Reg(60), 25940u);

    b.Input->SetEnabled(1, true);
    b.Input->SetMode(1);
    b.Write();
    EXPECT_EQ(b.Reg(41), 0x03u);
    EXPECT_EQ(b.Reg(90), 0x40u);
    EXPECT_FALSE(b.Bit(87, 7)); // linear converter outside modes 0 and 2
}

TEST(KelInput, Analog32RegistersInMode2CarryOnlyTheSecondChannel) {
    TBench b(0);
    b.Input->SetEnabled(0, true);
    b.Input->SetEnabled(1, true);
    b.Input->SetSecondChannel(1);
    b.Input->SetRequestedChannel(0);
    b.Input->SetMode(2);
    b.Input->SetRange(1, 2);
    b.Input->Channel(1).Spare = 3;
    b.Write();
    EXPECT_EQ(b.Reg(41), 0x02u);
    EXPECT_TRUE(b.Bit(5, 1)); // pairing: the requested channel is not the second one
    EXPECT_TRUE(b.Bit(87, 7));
    EXPECT_EQ(b.Reg(59), 33124u); // codes of channel 1 at 3.5 V
    EXPECT_EQ(b.Reg(60), 20614u);

    b.Input->SetRequestedChannel(1);
    b.Write();
    EXPECT_FALSE(b.Bit(5, 1));
}

TEST(KelInput, Analog32QuadraticWritesTheSpareBitInEveryMode) {
    TBench b(2);
    b.Input->SetMode(1);
    b.Input->Channel(0).Spare = 1;
    b.Write();
    EXPECT_TRUE(b.Bit(87, 7));
    b.Input->Channel(0).Spare = 0;
    b.Write();
    EXPECT_FALSE(b.Bit(87, 7));
}

TEST(KelInput, LegacyFrontEndRegister) {
    TBench b(13); // capability 24: separate source bits for the two channels
    b.Input->SetRequestedChannel(0);
    b.Input->SetSecondChannel(1);
    b.Input->SetRange(0, 2);
    b.Input->SetRange(1, 3);
    b.Input->SetSource(1, b.Position(4));
    b.Input->Offset(1).Correction = -0.3;
    b.Write();
    // bit 2: channel 0 selected; bits 0-1 and 4-5: the two ranges; bits 3 and 7 always
    EXPECT_EQ(b.Reg(6), 0x80u | 0x30u | 0x08u | 0x04u | 0x02u);
    // second channel 1: bit 3 for the selected channel's source, bit 2 for the second's
    EXPECT_TRUE(b.Bit(5, 3));
    EXPECT_FALSE(b.Bit(5, 2));
    EXPECT_EQ(b.Reg(54), 92u); // offset code of the second channel
    // channel 1: code-4 source with route 1, range 3
    EXPECT_EQ(b.Reg(51), (1u << 2) | 3u);

    // Second channel 0: the bits swap.
    b.Input->SetRequestedChannel(1);
    b.Input->SetSecondChannel(0);
    b.Write();
    EXPECT_EQ(b.Reg(6), 0x80u | 0x40u | 0x20u | 0x08u | 0x03u);
    EXPECT_FALSE(b.Bit(5, 2)); // selected channel 1 is not on source 0
    EXPECT_TRUE(b.Bit(5, 3));
    EXPECT_EQ(b.Reg(54), 154u);
}

TEST(KelInput, LegacyMode1PairsTheSelectedChannelWithTheOther) {
    TBench b(13);
    b.Input->SetSecondChannel(1);
    b.Input->SetRequestedChannel(1);
    b.Input->SetMode(1);
    b.Write();
    EXPECT_FALSE(b.Bit(6, 2));
    EXPECT_TRUE(b.Bit(6, 6)); // second channel 0, although 1 was set
    // Automatic selection writes channel 0 as selected.
    b.Input->SetRequestedChannel(-1);
    b.Write();
    EXPECT_TRUE(b.Bit(6, 2));
    EXPECT_FALSE(b.Bit(6, 6));
}

TEST(KelInput, LegacySourceBitsByCapability) {
    // Without capability 24 both channels share bit 3, and the second channel's source wins.
    TBench shared(9);
    shared.Input->SetRequestedChannel(0);
    shared.Input->SetSecondChannel(1);
    shared.Input->SetSource(1, 1);
    shared.Write();
    EXPECT_FALSE(shared.Bit(5, 3));
    shared.Input->SetSource(1, 0);
    shared.Write();
    EXPECT_TRUE(shared.Bit(5, 3));

    // With capability 6 the source bit moves into each channel's register.
    TBench own(15);
    own.Input->SetSource(1, 2);
    own.Registers.SetReg(5, 0x0C);
    own.Write();
    EXPECT_EQ(own.Reg(5), 0x0Cu);
    EXPECT_TRUE(own.Bit(50, 5));
    EXPECT_FALSE(own.Bit(51, 5));
}

TEST(KelInput, LegacyChannelRegisters) {
    TBench b(13);
    b.Input->SetSource(0, b.Position(6)); // route 2
    b.Input->SetRange(0, 1);
    b.Input->Channel(0).Flag = 1;
    b.Registers.SetReg(50, 0xC0); // bits 6-7 are not the input's
    b.Input->Channel(0).Value = 1.0;
    b.Write();
    EXPECT_EQ(b.Reg(50), 0xC0u | 0x10u | (2u << 2) | 1u);
    const auto& legacy = dynamic_cast<const TKelAnalogLegacy&>(*b.Input);
    EXPECT_NE(legacy.OffsetDacCode(0), 0);
    EXPECT_EQ(b.Reg(76), static_cast<uint32_t>(legacy.OffsetDacCode(0)));

    b.Input->Channel(1).Value = -1.0; // a negative code is sent in 16 bits
    b.Write();
    EXPECT_LT(legacy.OffsetDacCode(1), 0);
    EXPECT_EQ(b.Reg(77), static_cast<uint32_t>(legacy.OffsetDacCode(1)) & 0xFFFFu);
}

TEST(KelInput, Analog33ClearsTheChannelBitsForARoutedSecondChannel) {
    TBench b(6); // code 4 is routed (route 1), code 1 is not
    b.Input->SetRequestedChannel(0);
    b.Input->SetSecondChannel(0);
    b.Write();
    EXPECT_TRUE(b.Bit(6, 2));
    EXPECT_TRUE(b.Bit(6, 6));
    b.Input->SetSource(0, b.Position(4));
    b.Write();
    EXPECT_FALSE(b.Bit(6, 2));
    EXPECT_FALSE(b.Bit(6, 6));
    EXPECT_TRUE(b.Bit(6, 3));
}

TEST(KelInput, MultiChannelRegisters) {
    TBench b(7); // no capability 7
    b.Input->SetEnabled(0, true);
    b.Input->SetSource(0, b.Position(4)); // route 2, a converter source
    b.Input->SetRange(0, 3);
    b.Input->SetSource(1, b.Position(0)); // route 3
    b.Input->Channel(1).Flag = 1;
    b.Registers.SetReg(51, 0xE0);
    b.Registers.SetReg(88, 0x0C);
    b.Write();
    EXPECT_EQ(b.Reg(50), 0x40u | 0x20u | (2u << 2) | 3u);
    EXPECT_EQ(b.Reg(51), 0x10u | (3u << 2)); // disabled: bits 5-7 cleared
    EXPECT_EQ(b.Reg(88), 0x0Du);             // bits 2-3 left alone without capability 7
    const auto& legacy = dynamic_cast<const TKelAnalogLegacy&>(*b.Input);
    EXPECT_EQ(b.Reg(55), static_cast<uint32_t>(legacy.OffsetCode(0)));
    EXPECT_EQ(b.Reg(76), static_cast<uint32_t>(legacy.OffsetDacCode(0)));

    // An enabled channel on a source whose code is not 1, 4, 5 or 6 leaves bit 6 clear.
    b.Input->SetEnabled(1, true);
    b.Write();
    EXPECT_EQ(b.Reg(51), 0x20u | 0x10u | (3u << 2));
    EXPECT_EQ(b.Reg(88), 0x0Fu);
}

TEST(KelInput, MultiFourChannelFamilyWritesEveryChannel) {
    TBench b(20);
    ASSERT_EQ(b.Input->ChannelCount(), 4);
    b.Input->SetEnabled(3, true);
    b.Input->SetRange(3, 2);
    b.Input->Offset(3).Correction = -0.3;
    b.Write();
    EXPECT_EQ(b.Reg(53), 0x40u | 0x20u | (1u << 2) | 2u); // direct source: code 1, route 1
    EXPECT_EQ(b.Reg(58), 92u);
    EXPECT_EQ(b.Reg(55), 154u);
    EXPECT_EQ(b.Reg(88), 0u); // only channels 0 and 1 have enable bits there
}

TEST(KelInput, MultiWithCapability7EncodesTheModeInRegister88) {
    TBench b(16);
    b.Input->SetEnabled(0, true);
    b.Input->SetEnabled(1, true);
    b.Input->SetMode(1);
    b.Write();
    EXPECT_EQ(b.Reg(88) >> 2 & 3u, 2u);

    // Mode 4 on channel 1 alone: d = 1, and channel 0's register carries channel 1's enable.
    b.Input->SetEnabled(0, false);
    b.Input->SetMode(4);
    ASSERT_EQ(b.Input->Mode, 4);
    b.Write();
    EXPECT_EQ(b.Reg(88), (1u << 2) | 0x02u);
    EXPECT_TRUE(b.Bit(50, 5));

    b.Input->SetEnabled(1, false);
    b.Input->SetEnabled(0, true);
    b.Write();
    EXPECT_EQ(b.Reg(88), 0x01u);
}

TEST(KelInput, MultiFamilies18And19MarkTheRequestedChannel) {
    TBench b(18);
    b.Input->SetEnabled(0, true);
    b.Input->SetRequestedChannel(2);
    b.Registers.SetReg(50, 0xC0);
    b.Registers.SetReg(88, 0x05);
    b.Write();
    EXPECT_EQ(b.Reg(50), (1u << 2)); // direct source, route 1; bits 5-7 clear
    EXPECT_TRUE(b.Bit(52, 5));
    EXPECT_FALSE(b.Bit(51, 5));
    EXPECT_EQ(b.Reg(88), 0x05u); // not written
    EXPECT_EQ(b.Reg(76), 0u);    // no offset converter
}

// ---- offset objects ----

TEST(KelOffset, TableCoversEverySourceAndRangeAndLimitsIndices) {
    TBench b(13);
    TKelOffset& offset = b.Input->Offset(1);
    EXPECT_EQ(offset.Channel, 1);
    ASSERT_EQ(offset.Table.size(), 5u);
    ASSERT_EQ(offset.Table[0].size(), 4u);
    offset.Entry(4, 3) = 1.5;
    EXPECT_EQ(offset.Entry(9, 9), 1.5);
    offset.Entry(0, 0) = 2.5;
    EXPECT_EQ(offset.Entry(-1, -4), 2.5);
    // Each channel has its own table.
    EXPECT_EQ(b.Input->Offset(0).Entry(4, 3), 0);
}

TEST(KelOffset, AssignCopiesTheTable) {
    TBench b(13);
    b.Input->Offset(0).Entry(2, 1) = 0.75;
    b.Input->Offset(0).Correction = 0.1;
    b.Input->Offset(1).Assign(b.Input->Offset(0));
    EXPECT_EQ(b.Input->Offset(1).Entry(2, 1), 0.75);
    EXPECT_EQ(b.Input->Offset(1).Channel, 1);
    auto& analog = dynamic_cast<TKelAnalogOffset&>(b.Input->Offset(1));
    EXPECT_EQ(&analog.Codec, b.Input->Codec.get());
}

} // namespace
} // namespace quindral
