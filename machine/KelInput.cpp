/*
 * Implements the input front ends: a base holding per-channel settings and offset objects, logic
 * inputs in groups, and four analog variants chosen from the model's capabilities. Each variant
 * turns its channel settings into register bits in WriteRegisters. Channel access checks bounds
 * and throws std::out_of_range, and source and range indexes are clamped to the setup's tables.
 * The analog selection fields (Mode, RequestedChannel, SelectedChannel, SecondChannel) are
 * recomputed by UpdateSelection after each setter that affects them. CreateFor picks the class and
 * calls SetUp before handing the object out.
 */
#include "machine/KelInput.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "machine/KelModel.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {

constexpr int CapSourceSwitch = 4; // front-end register 6 and source bits in register 5
constexpr int CapSourceBit = 6;    // source bit in each channel's register instead of register 5
constexpr int CapModeSwitch = 7;   // modes 1 and 4 follow the enabled channels
constexpr int CapSplitSource = 24; // separate register-5 bits for the two front-end channels
constexpr int CapRouteSelect = 27; // register 6 drops the channel bits for a routed second channel
constexpr int CapAnalog32 = 34;

// Logical registers.
constexpr uint32_t RegSource = 5;
constexpr uint32_t RegFrontEnd = 6;
constexpr uint32_t RegChannelEnable = 41;
constexpr uint32_t RegChannel = 50; // + channel
constexpr uint32_t RegOffsetShared = 54;
constexpr uint32_t RegOffset = 55; // + channel
constexpr uint32_t RegHighCode = 59;
constexpr uint32_t RegLowCode = 60;
constexpr uint32_t RegOffsetDac = 76; // + channel
constexpr uint32_t RegLogic = 82;     // + group
constexpr uint32_t RegSpare = 87;
constexpr uint32_t RegMultiEnable = 88;
constexpr uint32_t RegChannel1 = 90;
constexpr uint32_t RegChannel0 = 91;

constexpr int LogicEnableBit = 5;
constexpr double DacSteps = 32768; // half the offset converter's codes
constexpr double WindowSteps = 65536;

// The code's two's-complement bits are kept: -1 becomes 0xFFFFFFFF.
uint32_t Bits(int32_t code) {
    return static_cast<uint32_t>(code);
}

} // namespace

// ---- TKelInput ----

TKelInput::TKelInput(TKelModel& model, const TKelChannelSetup& setup, int channelCount)
    : Model(model), Setup(setup), Channels(static_cast<std::size_t>(std::max(0, channelCount))) {}

TKelInput::~TKelInput() = default;

void TKelInput::Assign(const TKelInput& source) {
    if (&source == this) return;
    // Only the channels both inputs have are copied. Offsets must hold at least n entries on each
    // side.
    const std::size_t n = std::min(Channels.size(), source.Channels.size());
    for (std::size_t i = 0; i < n; ++i) {
        Channels[i] = source.Channels[i];
        Offsets[i]->Assign(*source.Offsets[i]);
        Offsets[i]->Correction = source.Offsets[i]->Correction;
    }
}

void TKelInput::CheckChannel(int ch) const {
    if (ch < 0 || ch >= ChannelCount())
        throw std::out_of_range("Index " + std::to_string(ch) + " is out of bounds.");
}

TKelInputChannel& TKelInput::Channel(int ch) {
    CheckChannel(ch);
    return Channels[Index(ch)];
}

const TKelInputChannel& TKelInput::Channel(int ch) const {
    CheckChannel(ch);
    return Channels[Index(ch)];
}

TKelOffset& TKelInput::Offset(int ch) const {
    CheckChannel(ch);
    return *Offsets[Index(ch)];
}

bool TKelInput::AnyEnabled() const {
    return EnabledCount() > 0;
}

int TKelInput::EnabledCount() const {
    return static_cast<int>(std::count_if(Channels.begin(), Channels.end(),
                                          [](const TKelInputChannel& c) { return c.Enabled != 0; }));
}

// A stale Source is clamped: Source 5 with three source records reads record 2.
const TKelSourceRecord& TKelInput::SourceOf(int ch) const {
    const int last = static_cast<int>(Setup.Sources.size()) - 1;
    return Setup.Sources[static_cast<std::size_t>(std::clamp(Channel(ch).Source, 0, std::max(0, last)))];
}

int TKelInput::SourceFlag(int ch) const {
    CheckChannel(ch);
    return 0;
}

double TKelInput::Span(int ch) const {
    CheckChannel(ch);
    return 1.0;
}

void TKelInput::SetSource(int ch, int s) {
    const int last = static_cast<int>(Setup.Sources.size()) - 1;
    Channel(ch).Source = std::clamp(s, 0, std::max(0, last));
}

int TKelInput::GetRange(int ch) const {
    return Channel(ch).Range;
}

void TKelInput::SetRange(int ch, int r) {
    // The range is limited to the current source's span count: r = 7 with 4 spans stores 3.
    const int last = static_cast<int>(SourceOf(ch).Spans.size()) - 1;
    Channel(ch).Range = std::clamp(r, 0, std::max(0, last));
}

void TKelInput::SetEnabled(int ch, bool on) {
    Channel(ch).Enabled = on ? 1 : 0;
}

double TKelInput::GetValue(int ch) const {
    return Channel(ch).Value;
}

double TKelInput::ZeroLevel(int ch) const {
    CheckChannel(ch);
    return 0;
}

// ---- TKelLogic ----

std::unique_ptr<TKelLogic> TKelLogic::CreateFor(TKelModel& model) {
    auto logic = std::make_unique<TKelLogic>(model);
    // SetUp runs after construction, where virtual calls reach the finished object.
    logic->SetUp();
    return logic;
}

TKelLogic::TKelLogic(TKelModel& model)
    : TKelInput(model, model.InputSetup->Logic, model.InputSetup->Logic.Count * GroupSize) {
    for (int i = 0; i < ChannelCount(); ++i)
        Offsets.push_back(std::make_unique<TKelOffset>(*this, i));
}

void TKelLogic::WriteRegisters(TKelRegister& registers) {
    // The enable bit is shared: every group gets it as soon as any channel is enabled.
    const bool any = AnyEnabled();
    for (int g = 0; g < ChannelCount() / GroupSize; ++g)
        registers.SetBit(RegLogic + static_cast<uint32_t>(g), LogicEnableBit, any);
}

// ---- TKelAnalog ----

std::unique_ptr<TKelAnalog> TKelAnalog::CreateFor(TKelModel& model) {
    std::unique_ptr<TKelAnalog> analog;
    // The order decides. CapAnalog32 wins outright; without CapSourceSwitch the model gets Multi;
    // with it, the model gets Legacy when CapRouteSelect is missing, else Analog33.
    if (model.Has(CapAnalog32))
        analog = std::make_unique<TKelAnalog32>(model);
    else if (!model.Has(CapSourceSwitch))
        analog = std::make_unique<TKelAnalogMulti>(model);
    else if (!model.Has(CapRouteSelect))
        analog = std::make_unique<TKelAnalogLegacy>(model);
    else
        analog = std::make_unique<TKelAnalog33>(model);
    analog->SetUp();
    return analog;
}

TKelAnalog::TKelAnalog(TKelModel& model)
    : TKelInput(model, model.InputSetup->Analog, model.InputSetup->Analog.Count),
      Codec(std::make_unique<TKelOffsetCodec>()) {
    for (int i = 0; i < ChannelCount(); ++i)
        Offsets.push_back(std::make_unique<TKelAnalogOffset>(*this, i, *Codec));
}

void TKelAnalog::Assign(const TKelInput& source) {
    TKelInput::Assign(source);
    // Selection fields are copied only from another analog input. They are copied as they stand,
    // without UpdateSelection.
    const auto* analog = dynamic_cast<const TKelAnalog*>(&source);
    if (!analog || analog == this) return;
    Mode = analog->Mode;
    Pairing = analog->Pairing;
    RequestedChannel = analog->RequestedChannel;
    SelectedChannel = analog->SelectedChannel;
    SecondChannel = analog->SecondChannel;
    Factors = analog->Factors;
}

const TKelInputSetup& TKelAnalog::InputSetup() const {
    return *Model.InputSetup;
}

const TKelAnalogSetup& TKelAnalog::AnalogSetup() const {
    return Model.InputSetup->Analog;
}

const TKelReferenceSetup& TKelAnalog::Reference() const {
    return Model.InputSetup->Reference;
}

int TKelAnalog::SourceFlag(int ch) const {
    return SourceOf(ch).Flag;
}

double TKelAnalog::Span(int ch) const {
    const std::vector<double>& spans = SourceOf(ch).Spans;
    // A source without spans gives span 0.
    if (spans.empty()) return 0;
    const int last = static_cast<int>(spans.size()) - 1;
    return spans[static_cast<std::size_t>(std::clamp(Channel(ch).Range, 0, last))];
}

void TKelAnalog::SetSource(int ch, int s) {
    TKelInput::SetSource(ch, s);
    // A new source may have fewer spans, so the current range is clamped again.
    SetRange(ch, Channel(ch).Range);
}

void TKelAnalog::SetEnabled(int ch, bool on) {
    TKelInput::SetEnabled(ch, on);
    UpdateSelection();
}

double TKelAnalog::ZeroLevel(int ch) const {
    const TKelReferenceSetup& reference = Reference();
    const TKelOffset& offset = Offset(ch);
    const double k = offset.Correction;
    const double g = reference.Gain;
    // With zero gain, t is just the negated correction. The result scales t by the span and adds
    // the offset table entry for the channel's source and range.
    const double t = g == 0 ? -k : 2 * Frac((reference.Centre + k) * g) / g;
    const TKelInputChannel& channel = Channel(ch);
    return Span(ch) * t + offset.Entry(channel.Source, channel.Range);
}

void TKelAnalog::SetMode(int mode) {
    Mode = static_cast<uint8_t>(std::clamp(mode, 0, ModeCount - 1));
    UpdateSelection();
}

void TKelAnalog::SetRequestedChannel(int ch) {
    // Any value below -1 becomes -1, which means automatic selection.
    RequestedChannel = std::max(ch, -1);
    UpdateSelection();
}

void TKelAnalog::SetSecondChannel(int ch) {
    SecondChannel = std::clamp(ch, 0, std::max(0, ChannelCount() - 1));
    UpdateSelection();
}

void TKelAnalog::UpdateSelection() {
    const bool automatic = RequestedChannel == -1;
    // With both channels 0 and 1 enabled, an explicit request wins. Automatic selection keeps the
    // current channel when it is 0 or 1, else takes 0. The second channel is the other one:
    // selected 1 gives second 0.
    if (Mode == 3) {
        if (IsEnabled(0) && IsEnabled(1)) {
            if (!automatic)
                SelectedChannel = RequestedChannel;
            else if (SelectedChannel != 0 && SelectedChannel != 1)
                SelectedChannel = 0;
            SecondChannel = (SelectedChannel + 1) % 2;
            return;
        }
        // With neither channel enabled, SecondChannel keeps its value.
        if (IsEnabled(0))
            SecondChannel = 0;
        else if (IsEnabled(1))
            SecondChannel = 1;
        SelectedChannel = automatic ? SecondChannel : RequestedChannel;
        return;
    }
    if (Mode == 2) {
        SelectedChannel = automatic ? SecondChannel : RequestedChannel;
        return;
    }
    // In the other modes, SelectedChannel may be -1 when the choice is automatic.
    SelectedChannel = RequestedChannel;
    if (!(Model.Has(CapModeSwitch) && !Model.Has(CapSourceSwitch)) || (Mode != 1 && Mode != 4)) return;
    // Mode 1 alternates two channels; mode 4 samples one.
    const int enabled = EnabledCount();
    const bool otherRequested =
        enabled == 1 && ((IsEnabled(0) && RequestedChannel == 1) || (IsEnabled(1) && RequestedChannel == 0));
    // EnabledCount counts every channel. With only channel 0 enabled and channel 1 requested, the
    // mode becomes 1; with only channel 0 enabled and channel 0 requested, it becomes 4.
    Mode = enabled == 2 || otherRequested ? 1 : 4;
}

bool TKelAnalog::UsesOffsetConverter(int ch) const {
    // OffsetSources is a bitmask indexed by the source's Code: Code 2 tests bit 2.
    return (AnalogSetup().OffsetSources >> SourceOf(ch).Code & 1u) != 0;
}

// ---- TKelAnalog32 ----

TKelAnalog32::TKelAnalog32(TKelModel& model) : TKelAnalog(model), Quadratic(FamilyIn(model.Family, {2, 5})) {}

void TKelAnalog32::Assign(const TKelInput& source) {
    TKelAnalog::Assign(source);
    const auto* analog = dynamic_cast<const TKelAnalog32*>(&source);
    if (!analog || analog == this) return;
    Quadratic = analog->Quadratic;
    HighCode = analog->HighCode;
    LowCode = analog->LowCode;
}

// Scale 10 and Centre 0.5 give top 5 and room 5. With span 4 (h = 2), v = 4 becomes 3 and v = -4
// becomes -3, so half the span still fits.
double TKelAnalog32::GetValue(int ch) const {
    const TKelReferenceSetup& reference = Reference();
    double v = Channel(ch).Value;
    const double h = Span(ch) / 2;
    const double top = reference.Scale * reference.Centre;
    const double room = reference.Scale - top;
    // Keep the whole range inside the converter's window.
    if (v > 0 && v + h > top) v = top - h;
    if (v < 0 && h - v > room) v = h - room;
    return v;
}

void TKelAnalog32::UpdateOffsetCodes(int ch) {
    const double s = Reference().Scale;
    if (s == 0) {
        HighCode = LowCode = 0;
        return;
    }
    // m is the window centre as a fraction of the scale. Scale 10, Centre 0.5, a value equal to
    // the zero level and span 4 give m = 0.5, lo = 0.3 and hi = 0.7.
    const double m = Reference().Centre - (GetValue(ch) - ZeroLevel(ch)) / s;
    const double w = Span(ch);
    double lo = m - w / (2 * s);
    double hi = m + w / (2 * s);
    if (Quadratic) {
        const double a = 12 * (2 * hi - 1) * (2 * hi - 1) + 16;
        const double b = 12 * (1 - 2 * lo) * (1 - 2 * lo) + 16;
        const double bentHi = ((2 * a + 300) * hi - (lo + 1) * a) / 300;
        const double bentLo = ((2 * b + 300) * lo - b * hi) / 300;
        hi = bentHi;
        lo = bentLo;
    }
    // x is the upper end capped at 1 and y the lower end floored at 0. If bending puts lo above
    // hi, x takes lo and y takes hi. For lo 0.3 and hi 0.7: HighCode = Round(45875.2) - 1, LowCode
    // = Round(19660.8).
    const double x = lo > hi ? lo : std::min(hi, 1.0);
    const double y = lo < 0 ? 0 : std::min(lo, hi);
    // The codes are 16 bits wide; a window beyond the converter's ends stops there.
    HighCode = static_cast<int32_t>(std::clamp<int64_t>(Round(WindowSteps * x) - 1, 0, 0xFFFF));
    LowCode = static_cast<int32_t>(std::clamp<int64_t>(Round(WindowSteps * y), 0, 0xFFFF));
}

void TKelAnalog32::WriteRegisters(TKelRegister& registers) {
    const int second = std::clamp(SecondChannel, 0, std::max(0, ChannelCount() - 1));
    // The enable register is cleared, then rebuilt. In mode 2 only the second channel's bit can be
    // set.
    registers.SetReg(RegChannelEnable, 0);
    // Paired mode 2 sets source bit 1 when the requested channel is not the second one.
    registers.SetBit(RegSource, 1, Pairing && Mode == 2 && RequestedChannel != second);
    if (Mode == 2) {
        registers.SetBit(RegChannelEnable, second, IsEnabled(second));
    } else {
        for (int i = 0; i < ChannelCount(); ++i)
            registers.SetBit(RegChannelEnable, i, IsEnabled(i));
    }
    // One converter window serves every channel; outside mode 2 a disabled second channel must not set
    // it for the channel actually taken.
    int window = second;
    // When no channel is enabled, the window stays on the second channel.
    if (Mode != 2 && !IsEnabled(second))
        for (int i = 0; i < ChannelCount(); ++i)
            if (IsEnabled(i)) {
                window = i;
                break;
            }
    UpdateOffsetCodes(window);
    registers.SetReg(RegHighCode, Bits(HighCode));
    registers.SetReg(RegLowCode, Bits(LowCode));
    // Channels 0 and 1 have their own registers, set to fixed values when enabled and 0 otherwise.
    registers.SetReg(RegChannel0, IsEnabled(0) ? 0xC0 : 0);
    registers.SetReg(RegChannel1, IsEnabled(1) ? 0x40 : 0);
    registers.SetBit(RegSpare, 7, (Quadratic || Mode == 0 || Mode == 2) && Channel(second).Spare != 0);
}

// ---- TKelAnalogLegacy ----

TKelAnalogLegacy::TKelAnalogLegacy(TKelModel& model) : TKelAnalog(model) {}

double TKelAnalogLegacy::GetValue(int ch) const {
    const double zero = ZeroLevel(ch);
    // Sources that bypass the offset converter read just the zero level.
    if (!UsesOffsetConverter(ch)) return zero;
    const TKelInputSetup& setup = InputSetup();
    if (setup.OffsetScale == 0) return zero + Channel(ch).Value;
    // What the converter actually produces for its code, rather than the value asked for.
    const int64_t c = OffsetDacCode(ch);
    const int64_t mask = setup.OffsetMask;
    // Undoes the fine scaling done by OffsetDacCode: the bits outside the mask are kept, and the
    // masked part is divided by OffsetFine.
    const int64_t f = setup.OffsetFine > 0 ? Round(static_cast<double>(c & mask) / setup.OffsetFine) : 0;
    return zero + static_cast<double>((c & ~mask) + f) * setup.OffsetScale / DacSteps;
}

int32_t TKelAnalogLegacy::OffsetDacCode(int ch) const {
    const TKelInputSetup& setup = InputSetup();
    if (setup.OffsetScale == 0) return 0;
    // The step count is clamped to -32768..32767. OffsetScale 10 and a value 5 above zero give
    // 16384.
    const double x = std::clamp(DacSteps * (Channel(ch).Value - ZeroLevel(ch)) / setup.OffsetScale, -DacSteps,
                                DacSteps - 1);
    const int64_t c = Round(x);
    const int64_t mask = setup.OffsetMask;
    return static_cast<int32_t>((c & ~mask) + Round(static_cast<double>(c & mask) * setup.OffsetFine));
}

int32_t TKelAnalogLegacy::OffsetCode(int ch) const {
    const TKelReferenceSetup& reference = Reference();
    const double k = Offset(ch).Correction;
    return static_cast<int32_t>(
        std::clamp<int64_t>(Round((reference.Centre + k) * reference.Gain + reference.Base), 0, 255));
}

std::array<int, 2> TKelAnalogLegacy::FrontEndChannels() const {
    // A SelectedChannel of -1 or out of range falls back to channel 0.
    const int sel = SelectedChannel >= 0 && SelectedChannel < ChannelCount() ? SelectedChannel : 0;
    int sec = std::clamp(SecondChannel, 0, std::max(0, ChannelCount() - 1));
    // Mode 1 alternates the two channels.
    if (Mode == 1 && AnalogSetup().Count == 2) sec = (sel + 1) % 2;
    return {sel, sec};
}

void TKelAnalogLegacy::WriteRegisters(TKelRegister& registers) {
    const auto [sel, sec] = FrontEndChannels();
    registers.SetBit(RegFrontEnd, 2, sel == 0);
    registers.SetBit(RegFrontEnd, 6, sec == 0);
    registers.SetField(RegFrontEnd, 0, 2, Bits(Channel(sel).Range));
    registers.SetField(RegFrontEnd, 4, 2, Bits(Channel(sec).Range));
    registers.SetBit(RegFrontEnd, 3, true);
    registers.SetBit(RegFrontEnd, 7, true);
    // Without CapSplitSource both writes hit bit 3, so the second channel's source decides it.
    // With the split, the second channel uses bit 2 when it is channel 1, else bit 3, and the
    // selected channel takes the other bit.
    if (Model.Has(CapSourceSwitch) && !Model.Has(CapSourceBit)) {
        int b1 = 3;
        int b2 = 3;
        if (Model.Has(CapSplitSource)) {
            b1 = sec == 1 ? 3 : 2;
            b2 = sec == 1 ? 2 : 3;
        }
        registers.SetBit(RegSource, b1, Channel(sel).Source == 0);
        registers.SetBit(RegSource, b2, Channel(sec).Source == 0);
    }
    // The shared offset follows the second front-end channel's correction.
    registers.SetReg(RegOffsetShared, Bits(OffsetCode(sec)));
    for (int i = 0; i < ChannelCount(); ++i) {
        const uint32_t r = RegChannel + static_cast<uint32_t>(i);
        const TKelInputChannel& channel = Channel(i);
        registers.SetBit(r, 4, channel.Flag != 0);
        registers.SetField(r, 2, 2, Bits(SourceOf(i).Route));
        registers.SetField(r, 0, 2, Bits(channel.Range));
        // With CapSourceBit, each channel's register carries its own source bit.
        if (Model.Has(CapSourceBit)) registers.SetBit(r, 5, channel.Source == 0);
        registers.SetReg(RegOffsetDac + static_cast<uint32_t>(i), Bits(OffsetDacCode(i)));
    }
}

// ---- TKelAnalog33 ----

void TKelAnalog33::WriteRegisters(TKelRegister& registers) {
    TKelAnalogLegacy::WriteRegisters(registers);
    const int sec = FrontEndChannels()[1];
    // A routed second source clears the channel-0 bits (2 and 6) that the legacy pass set.
    if (SourceOf(sec).Route == 0) return;
    registers.SetBit(RegFrontEnd, 2, false);
    registers.SetBit(RegFrontEnd, 6, false);
}

// ---- TKelAnalogMulti ----

void TKelAnalogMulti::WriteRegisters(TKelRegister& registers) {
    const int family = Model.Family;
    // Families outside this list leave the registers untouched.
    if (!FamilyIn(family, {7, 8, 16, 17, 18, 19, 20, 21, 22, 23})) return;
    // These two mark the requested channel instead of the enabled ones.
    const bool marksRequested = FamilyIn(family, {18, 19});
    for (int i = 0; i < ChannelCount(); ++i) {
        const uint32_t r = RegChannel + static_cast<uint32_t>(i);
        const TKelInputChannel& channel = Channel(i);
        const bool enabled = channel.Enabled != 0;
        registers.SetField(r, 0, 2, Bits(channel.Range));
        registers.SetField(r, 2, 2, Bits(SourceOf(i).Route));
        registers.SetBit(r, 4, channel.Flag != 0);
        if (marksRequested) {
            registers.SetBit(r, 5, RequestedChannel == i);
            registers.SetBit(r, 6, false);
            registers.SetBit(r, 7, false);
        } else {
            const int code = SourceOf(i).Code;
            registers.SetBit(r, 5, enabled);
            // Bit 6 is set only for an enabled channel whose source code is 1, 4, 5 or 6.
            registers.SetBit(r, 6, enabled && (code == 1 || code == 4 || code == 5 || code == 6));
            registers.SetBit(r, 7, false);
            if (i < 2) registers.SetBit(RegMultiEnable, i, enabled);
            if (Model.Has(CapModeSwitch)) {
                uint32_t d = 0;
                if (Mode == 1) {
                    d = 2;
                } else if (Mode == 4 && i == 1 && IsEnabled(1)) {
                    d = 1;
                    // RegChannel + 0 is channel 0's register, so channel 1 enabled in mode 4 also
                    // sets bit 5 there.
                    registers.SetBit(RegChannel, 5, IsEnabled(1));
                }
                // The field is written on each pass of the loop, so the value from the last
                // channel stays.
                registers.SetField(RegMultiEnable, 2, 2, d);
            }
        }
        registers.SetReg(RegOffset + static_cast<uint32_t>(i), Bits(OffsetCode(i)));
        registers.SetReg(RegOffsetDac + static_cast<uint32_t>(i), Bits(OffsetDacCode(i)));
    }
}

} // namespace quindral
