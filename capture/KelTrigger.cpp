/*
 * Turns trigger settings into logical register values. CreateFor picks a class by kind: kinds 0
 * and 1 give a logic pattern trigger, kinds 2 and 3 an analog level trigger whose class depends on
 * the model family, and any other kind gives none. The base Program writes pattern, mask, filter
 * and hold-off, then one of three source-selection layouts chosen by family and capability. The
 * analog classes then add their level codes, and TKelTriggerAnalog32 overwrites the pattern and
 * mask with its channel's bit. Assign copies the shared settings and copies per-class state only
 * from a trigger of the same class.
 */
#include "capture/KelTrigger.h"

#include <algorithm>
#include <cmath>

#include "machine/KelInput.h"
#include "machine/KelModel.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {

constexpr int CapSourceSwitch = 4;   // analog triggers follow the front end's selected channel
constexpr int CapSourceBit = 6;      // register 5 bit 2 picks channel 1
constexpr int CapTriggerSelect = 17; // trigger source register 38
constexpr int CapChannelLevels = 19; // one level register per analog channel

// Logical registers.
constexpr uint32_t RegPattern = 3;
constexpr uint32_t RegMask = 4;
constexpr uint32_t RegControl = 5;
constexpr uint32_t RegMode = 20;
constexpr uint32_t RegFilter = 27;
constexpr uint32_t RegHoldOff = 28;
constexpr uint32_t RegSelect = 38;
constexpr uint32_t RegTiming1 = 45;
constexpr uint32_t RegTiming2 = 46;
constexpr uint32_t RegChannel = 50;       // + channel
constexpr uint32_t RegLevel = 61;         // without per-channel levels
constexpr uint32_t RegChannelLevel = 62;  // + channel
constexpr uint32_t RegSignedLevel = 66;   // without per-channel levels
constexpr uint32_t RegChannelSigned = 67; // + channel
constexpr uint32_t RegAnalogTrigger = 86; // bit 7 - channel

// Kind 2 is the analog edge trigger.
constexpr uint8_t AnalogEdgeKind = 2;
constexpr int AnalogChannelCount = 4;
constexpr int MaxPatternBits = 32;

double Pow2(int32_t bits) {
    // The exponent is clamped to 0..32, so a Bits of 0 gives 1 for Bits−1.
    return std::ldexp(1.0, std::clamp<int32_t>(bits, 0, MaxPatternBits));
}

// x rounded and limited to lo..hi; a value that is not a number counts as lo.
uint32_t LimitedRound(double x, double lo, double hi) {
    if (std::isnan(x)) return static_cast<uint32_t>(lo);
    return static_cast<uint32_t>(Round(std::clamp(x, lo, hi)));
}

double ClampLevel(double level) {
    // NaN becomes 0, and every other value is limited to −1..1.
    if (std::isnan(level)) return 0;
    return std::clamp(level, -1.0, 1.0);
}

bool SecondForm(uint8_t edge) {
    // Edge codes 0..3 carry two flags: bit 1 selects the second form and bit 0 a falling edge.
    return edge == 2 || edge == 3;
}

bool Falling(uint8_t edge) {
    return edge == 1 || edge == 3;
}

uint32_t Reg(uint32_t base, int offset) {
    return base + static_cast<uint32_t>(offset);
}

} // namespace

// ---- TKelTrigger ----

std::unique_ptr<TKelTrigger> TKelTrigger::CreateFor(TKelModel& model, int kind) {
    const uint8_t k = static_cast<uint8_t>(kind);
    switch (kind) {
    case 0:
    case 1:
        return std::make_unique<TKelTriggerLogic>(model, k);
    case 2:
    case 3:
        if (model.IsNewer()) return std::make_unique<TKelTriggerAnalog32>(model, k);
        return std::make_unique<TKelTriggerAnalogLegacy>(model, k);
    default:
        // Unknown kinds give no trigger, so callers must check for null.
        return nullptr;
    }
}

TKelTrigger::TKelTrigger(TKelModel& model, uint8_t kind, int32_t bits, int32_t channel)
    : Model(model), Kind(kind), Bits(bits), Volts(kind == 0 ? 3.3 : 0), Channel(channel) {}

TKelTrigger::~TKelTrigger() = default;

void TKelTrigger::SetEdge(int edge) {
    // Out-of-range edges are clamped to 0..3.
    Edge = static_cast<uint8_t>(std::clamp(edge, 0, 3));
}

void TKelTrigger::Assign(const TKelTrigger& source) {
    // Volts, Offset, Scale and Model stay this trigger's own.
    Kind = source.Kind;
    Bits = source.Bits;
    Edge = source.Edge;
    Channel = source.Channel;
    Mode = source.Mode;
    Filter = source.Filter;
    HoldOff = source.HoldOff;
}

void TKelTrigger::SetVolts(double v) {
    Volts = v;
    // For example, Offset 0 and Scale 2 turn 1 V into level 0.5.
    SetLevel((v + Offset) / Scale);
}

uint32_t TKelTrigger::HoldOffTicks() const {
    // The older family counts whole microseconds in 1..255, so 10 µs gives 10. The newer family
    // counts half clock cycles in 2..65535, so 1 ms at 100 MHz gives 50000.
    if (!Model.IsNewer()) return LimitedRound(HoldOff * 1e6, 1, 255);
    return LimitedRound(HoldOff * ClockRate / 2, 2, 65535);
}

int TKelTrigger::Source() const {
    // Channels above LogicSource count as the logic inputs.
    return std::clamp<int32_t>(Channel, 0, LogicSource);
}

void TKelTrigger::Program(TKelRegister& registers) {
    // Computed once, because ProgramSelect also uses the ticks as timing values.
    const uint32_t ticks = HoldOffTicks();
    registers.SetReg(RegPattern, GetValue());
    registers.SetReg(RegMask, GetMask());
    registers.SetReg(RegFilter, static_cast<uint32_t>(Filter));
    registers.SetReg(RegHoldOff, ticks);
    if (!Model.IsNewer()) {
        // Older family modes: 1 sets bit 5, 2 sets bit 7, and 3 sets bits 7 and 6.
        registers.SetBit(RegMode, 7, Mode == 2 || Mode == 3);
        registers.SetBit(RegMode, 6, Mode == 3);
        registers.SetBit(RegMode, 5, Mode == 1);
    }
    if (Model.Family == 18 || Model.Family == 19)
        ProgramSeparateSelect(registers);
    else if (!Model.Has(CapTriggerSelect))
        ProgramWithoutSelect(registers);
    else
        ProgramSelect(registers, ticks);
    if (!Model.IsNewer() && Kind != AnalogEdgeKind) {
        // Clears the level of the source channel; the logic inputs have no level register.
        if (!Model.Has(CapChannelLevels))
            registers.SetReg(RegLevel, 0);
        else if (Source() < AnalogChannelCount)
            registers.SetReg(Reg(RegChannelLevel, Source()), 0);
    }
}

void TKelTrigger::ProgramSeparateSelect(TKelRegister& registers) const {
    const int source = Source();
    // The logic source is selected with 0x80 on family 19 and with 4 on family 18.
    const uint32_t logic = Model.Family == 19 ? 0x80 : 4;
    registers.SetReg(RegSelect, source < LogicSource ? static_cast<uint32_t>(source) : logic);
    const bool analogEdge = Model.Has(CapTriggerSelect) && Kind == AnalogEdgeKind;
    // The two families keep the analog-edge flag in different bits.
    const int flag = Model.Family == 19 ? 0 : 3;
    const int cleared = Model.Family == 19 ? 3 : 0;
    // Clears the bit the other family uses before setting this family's flag.
    registers.SetBit(RegControl, cleared, false);
    registers.SetBit(RegControl, flag, analogEdge);
    registers.SetBit(RegControl, 5, SecondForm(Edge));
    registers.SetBit(RegControl, 4, Falling(Edge));
    registers.SetBit(RegControl, 6, false);
}

void TKelTrigger::ProgramWithoutSelect(TKelRegister& registers) const {
    // Bit 0 is set for any analog source.
    registers.SetBit(RegControl, 0, Source() != LogicSource);
    registers.SetBit(RegControl, 5, SecondForm(Edge));
    registers.SetBit(RegControl, 4, Falling(Edge));
}

void TKelTrigger::ProgramSelect(TKelRegister& registers, uint32_t ticks) const {
    const int source = Source();
    const bool analog = source < LogicSource;
    uint32_t select = static_cast<uint32_t>(source);
    // Models that follow the front end's channel select 0 for analog; logic sources select 0x80.
    if (Model.Has(CapSourceSwitch) && analog)
        select = 0;
    else if (!analog)
        select = 0x80;
    registers.SetReg(RegSelect, select);
    if (Model.Has(CapChannelLevels) && analog) {
        // Puts the source in the 2-bit field at bit 2 and marks that channel's own register.
        registers.SetField(RegControl, 2, 2, static_cast<uint32_t>(source));
        registers.SetBit(Reg(RegChannel, source), 5, true);
    }
    registers.SetBit(RegControl, 0, Kind == AnalogEdgeKind);
    registers.SetBit(RegControl, 5, SecondForm(Edge));
    registers.SetBit(RegControl, 4, false);
    // In this layout, the falling flag is written to bit 6 and bit 4 is cleared.
    registers.SetBit(RegControl, 6, Falling(Edge));
    // This runs after the level field, so on models with both capabilities bit 2 ends up as source
    // == 1.
    if (Model.Has(CapSourceBit)) registers.SetBit(RegControl, 2, source == 1);
    if (!Model.IsNewer()) return;
    // The newer family also sets bit 0 for kind 0.
    registers.SetBit(RegControl, 0, Kind == 0 || Kind == AnalogEdgeKind);
    if (Kind == 0) {
        registers.SetBit(RegAnalogTrigger, 6, false);
        registers.SetBit(RegAnalogTrigger, 7, false);
    }
    uint32_t first = 2;
    uint32_t second = 2;
    // Plain edges use 1 and 2. Second-form edges use 4 in mode 1, the hold-off ticks in modes 2
    // and 3, and otherwise 2.
    if (Edge < 2) {
        first = 1;
        second = 2;
    } else if (Mode == 1) {
        first = second = 4;
    } else if (Mode == 2 || Mode == 3) {
        first = second = ticks;
    }
    registers.SetReg(RegTiming1, first);
    registers.SetReg(RegTiming2, second);
}

// ---- TKelTriggerLogic ----

TKelTriggerLogic::TKelTriggerLogic(TKelModel& model, uint8_t kind)
    : TKelTrigger(model, kind, ChannelCount, LogicSource) {
    Mode = 0;
    // Every channel starts as don't care with a stored value of 0.
    Values.assign(static_cast<std::size_t>(Bits), 0);
    DontCare.assign(static_cast<std::size_t>(Bits), 1);
}

int TKelTriggerLogic::PatternWidth() const {
    return std::clamp<int32_t>(Bits, 0, MaxPatternBits);
}

// Bits can change through Assign; channels that appear start as don't care.
void TKelTriggerLogic::FitArrays() {
    const std::size_t n = static_cast<std::size_t>(std::max<int32_t>(Bits, 0));
    Values.resize(n, 0);
    DontCare.resize(n, 1);
}

int TKelTriggerLogic::GetState(int channel) const {
    // Channels outside the pattern read as don't care (2).
    if (channel < 0 || channel >= Bits || static_cast<std::size_t>(channel) >= DontCare.size()) return 2;
    const std::size_t i = static_cast<std::size_t>(channel);
    if (DontCare[i] != 0) return 2;
    return Values[i] != 0 ? 1 : 0;
}

uint32_t TKelTriggerLogic::GetValue() const {
    uint32_t value = 0;
    for (int i = 0; i < PatternWidth(); ++i) {
        const int state = GetState(i);
        // A don't-care channel still contributes its stored value. For example, with Bits 4,
        // states {1,0,2,2} and stored value 1 on channel 2, the value is 0b0101.
        const bool high = state == 1 || (state == 2 && static_cast<std::size_t>(i) < Values.size() &&
                                         Values[static_cast<std::size_t>(i)] != 0);
        if (high) value |= 1u << i;
    }
    return value;
}

uint32_t TKelTriggerLogic::GetMask() const {
    uint32_t mask = 0;
    for (int i = 0; i < PatternWidth(); ++i)
        if (GetState(i) == 2) mask |= 1u << i;
    return mask;
}

double TKelTriggerLogic::GetLevel() const {
    const double half = Pow2(Bits - 1);
    // With Bits 8, a value of 192 gives (192 − 128) / 128 = 0.5.
    return (static_cast<double>(GetValue()) - half) / half;
}

void TKelTriggerLogic::SetState(int channel, int state) {
    if (channel < 0 || channel >= Bits || static_cast<std::size_t>(channel) >= DontCare.size()) return;
    const std::size_t i = static_cast<std::size_t>(channel);
    // Don't care keeps the stored value for a later fixed state.
    if (state == 2) {
        DontCare[i] = 1;
        return;
    }
    DontCare[i] = 0;
    Values[i] = state == 1 ? 1 : 0;
}

void TKelTriggerLogic::SetValue(uint32_t bits) {
    for (std::size_t i = 0; i < Values.size(); ++i)
        Values[i] = i < MaxPatternBits && (bits >> i & 1u) != 0 ? 1 : 0;
}

void TKelTriggerLogic::SetLevel(double level) {
    // Only kind 1 takes a level; kind 0 ignores it.
    if (Kind != 1) return;
    const double n = Pow2(Bits);
    // The inverse of GetLevel: with Bits 8, level 0.5 gives 256 × 1.5 / 2 = 192. Don't-care flags
    // are unchanged.
    SetValue(LimitedRound(n * (ClampLevel(level) + 1) / 2, 0, n - 1));
}

void TKelTriggerLogic::Toggle(int channel) {
    const int next[3] = {1, 2, 0};
    // Cycles 0 → 1 → 2 → 0. GetState only returns 0..2, so the index is always valid.
    SetState(channel, next[GetState(channel)]);
}

void TKelTriggerLogic::Assign(const TKelTrigger& source) {
    TKelTrigger::Assign(source);
    if (const auto* logic = dynamic_cast<const TKelTriggerLogic*>(&source)) {
        Values = logic->Values;
        DontCare = logic->DontCare;
    }
    // Bits may have changed, so the arrays are resized to match.
    FitArrays();
}

// ---- TKelTriggerAnalog ----

TKelTriggerAnalog::TKelTriggerAnalog(TKelModel& model, uint8_t kind, int32_t bits)
    : TKelTrigger(model, kind, bits, 0) {}

double TKelTriggerAnalog::SafeLevel() const {
    return ClampLevel(Level);
}

int TKelTriggerAnalog::AnalogChannel() const {
    // Limits the channel to 0..3.
    return std::clamp<int32_t>(Channel, 0, AnalogChannelCount - 1);
}

int TKelTriggerAnalog::GetState(int channel) const {
    if (channel < 0 || channel >= MaxPatternBits) return 0;
    // Reads one bit of the level code.
    return static_cast<int>(GetValue() >> channel & 1u);
}

uint32_t TKelTriggerAnalog::GetValue() const {
    // With Bits 8, level −1 gives 0 and level 1 gives 255.
    return static_cast<uint32_t>(Round((SafeLevel() + 1) * (Pow2(Bits) - 1) / 2));
}

void TKelTriggerAnalog::SetLevel(double level) {
    Level = ClampLevel(level);
}

int32_t TKelTriggerAnalog::GetSignedLevel() const {
    const double half = Pow2(Bits - 1);
    // With Bits 8, level −1 gives −128 and level 1 gives 128, which is clamped to 127.
    return static_cast<int32_t>(Round(std::clamp(SafeLevel() * half, -half, half - 1)));
}

void TKelTriggerAnalog::Program(TKelRegister& registers) {
    TKelTrigger::Program(registers);
    // Both codes are written to the shared registers, or to the channel's own registers on models
    // with per-channel levels.
    const uint32_t code = GetLevelCode();
    const uint32_t signedLevel = static_cast<uint32_t>(GetSignedLevel());
    if (!Model.Has(CapChannelLevels)) {
        registers.SetReg(RegLevel, code);
        registers.SetReg(RegSignedLevel, signedLevel);
        return;
    }
    registers.SetReg(Reg(RegChannelLevel, AnalogChannel()), code);
    registers.SetReg(Reg(RegChannelSigned, AnalogChannel()), signedLevel);
}

void TKelTriggerAnalog::Assign(const TKelTrigger& source) {
    TKelTrigger::Assign(source);
    // The level is copied only from another analog trigger.
    if (const auto* analog = dynamic_cast<const TKelTriggerAnalog*>(&source)) Level = analog->Level;
}

// ---- TKelTriggerAnalog32 ----

TKelTriggerAnalog32::TKelTriggerAnalog32(TKelModel& model, uint8_t kind)
    : TKelTriggerAnalog(model, kind, 16) {}

uint32_t TKelTriggerAnalog32::GetLevelCode() const {
    // Maps the level from −1..1 onto LevelBottom..LevelTop in 16 bits. With a bottom of 0.25 and a
    // top of 0.75, level 0 gives 32768.
    const double t = (SafeLevel() + 1) / 2;
    return LimitedRound((LevelTop * t + (1 - t) * LevelBottom) * 65536, 0, 65535);
}

void TKelTriggerAnalog32::Program(TKelRegister& registers) {
    TKelTriggerAnalog::Program(registers);
    // Channel 0 maps to bit 7, channel 3 to bit 4.
    const int bit = 7 - AnalogChannel();
    registers.SetBit(RegAnalogTrigger, bit, Kind == AnalogEdgeKind);
    registers.SetReg(RegPattern, 1u << bit);
    // For channel 1, the pattern is 0x40 and the mask 0xBF.
    registers.SetReg(RegMask, ~(1u << bit) & 0xFFu);
}

void TKelTriggerAnalog32::Assign(const TKelAnalog& input) {
    const double s = input.Reference().Scale;
    // A zero scale or no channels leaves LevelTop and LevelBottom unchanged.
    if (s == 0 || input.ChannelCount() == 0) return;
    const int ch = std::clamp<int32_t>(Channel, 0, input.ChannelCount() - 1);
    // Centres the window on the reference minus the channel's offset from zero, with the channel's
    // span as its height, both in units of the scale.
    const double m = input.Reference().Centre - (input.GetValue(ch) - input.ZeroLevel(ch)) / s;
    const double h = input.Span(ch) / s;
    LevelTop = m + h / 2;
    LevelBottom = m - h / 2;
}

// ---- TKelTriggerAnalogLegacy ----

TKelTriggerAnalogLegacy::TKelTriggerAnalogLegacy(TKelModel& model, uint8_t kind)
    : TKelTriggerAnalog(model, kind, model.IsNewer() ? 16 : 8) {}

uint32_t TKelTriggerAnalogLegacy::GetLevelCode() const {
    const double n = Pow2(Bits);
    const double b = Model.LevelBase;
    // Starts at LevelBase and rises to the full range, clamped to n−1. With Bits 8 and a base of
    // 64, level −1 gives 64 and level 1 gives 255.
    return LimitedRound(b + (n - b) * (SafeLevel() + 1) / 2, 0, n - 1);
}

} // namespace quindral
