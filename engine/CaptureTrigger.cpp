/*
 * Turns the selector's choices into one trigger configuration of the model's setup. Setup copies
 * the setup once per Tag, rebuilds the triggers and fills the remembered edge, kind, source and
 * type tables from the setup's sets. Each Select method loads Source, Type, Edge and Kind from
 * those tables, keeping the value just chosen, and calls Apply. Apply intersects the five chosen
 * sets to find a single configuration, writes it back into the tables and the current trigger, and
 * raises evStatus. Update runs Setup and Apply when the device with this index is selected.
 */
#include "engine/CaptureTrigger.h"

#include <algorithm>

#include "capture/Quindral.h"
#include "engine/CaptureEngine.h"
#include "link/KelLink.h"

namespace quindral {

namespace {

// Same value as evDeviceSelected among the capture engine's events.
constexpr uint8_t evSelected = 11;

// An index outside the array yields an empty set, so Apply's intersection comes out empty and
// Apply takes its fall-back instead of reading out of range.
template <std::size_t N>
TKelConfigSet SetAt(const std::array<TKelConfigSet, N>& sets, int32_t i) {
    return i >= 0 && static_cast<std::size_t>(i) < N ? sets[static_cast<std::size_t>(i)] : TKelConfigSet();
}

} // namespace

TCaptureTrigger::TCaptureTrigger(TActor* owner, int32_t index) : TRobot(owner, index) {
    // Until Setup fills the tables, every remembered edge is 2, matching the Edge member's initial
    // value; ModeKind starts at zero.
    for (auto& mode : ModeEdge)
        for (auto& source : mode)
            for (uint8_t& edge : source)
                edge = 2;
    ModeSource.fill(0);
    ModeSource[4] = TKelTrigger::LogicSource; // request mode 4 captures logic only
}

TCaptureTrigger::~TCaptureTrigger() = default;

void TCaptureTrigger::Setup(TKelModel& model) {
    const TKelTriggerSetup& setup = *model.TriggerSetup;
    // With the same Tag, the copy and its trigger objects are kept, so scales, offsets and volts
    // set on them survive a reselection of the device.
    if (FSetup && FSetup->Tag == setup.Tag) return;
    FSetup = std::make_unique<TKelTriggerSetup>(setup);
    for (std::size_t i = 0; i < Triggers.size(); ++i) {
        const TKelTriggerRecord& record = setup.TriggerRecords[i];
        Triggers[i] = TKelTrigger::CreateFor(model, record.Kind);
        // CreateFor may leave a slot empty; each later use of Triggers checks for that.
        if (Triggers[i]) Triggers[i]->Channel = record.Channel;
    }
    // A new setup invalidates the remembered sources, so they are reset as in the constructor.
    ModeSource.fill(0);
    ModeSource[4] = TKelTrigger::LogicSource;
    // A source's remembered type is 1 when its set shares any configuration with type 1's set,
    // else 0.
    for (int j = 0; j < SourceCount; ++j)
        SourceType[static_cast<std::size_t>(j)] =
            (setup.SourceSets[static_cast<std::size_t>(j)] & setup.TypeSets[1]).any() ? 1 : 0;
    for (int j = 0; j < SourceCount; ++j)
        for (int e = 0; e < TypeCount; ++e) {
            const TKelConfigSet base =
                setup.SourceSets[static_cast<std::size_t>(j)] & setup.TypeSets[static_cast<std::size_t>(e)];
            // Every mode gets the same base, so all modes start alike; Apply later changes only
            // the mode in force.
            for (int m = 0; m < ModeCount; ++m) {
                // Edges are tried in the order 2, 0, 3, 1 and the first whose set overlaps base
                // wins. Example: base overlapping EdgeSets[0] and [1] only remembers 0. No overlap
                // keeps the previous value.
                for (int x : {2, 0, 3, 1})
                    if ((base & setup.EdgeSets[static_cast<std::size_t>(x)]).any()) {
                        ModeEdge[m][j][e] = static_cast<uint8_t>(x);
                        break;
                    }
                for (int y : {0, 2, 1, 3})
                    if ((base & setup.KindSets[static_cast<std::size_t>(y)]).any()) {
                        ModeKind[m][j][e] = static_cast<uint8_t>(y);
                        break;
                    }
            }
        }
}

const TKelTriggerConfig* TCaptureTrigger::Config() const {
    if (!FSetup || Status < 0 || Status >= FSetup->ConfigCount ||
        static_cast<std::size_t>(Status) >= FSetup->Configs.size())
        return nullptr;
    return &FSetup->Configs[static_cast<std::size_t>(Status)];
}

TKelTrigger* TCaptureTrigger::Current() const {
    const TKelTriggerConfig* config = Config();
    if (!config || config->TriggerIndex >= Triggers.size()) return nullptr;
    return Triggers[config->TriggerIndex].get();
}

double TCaptureTrigger::CurrentVolts() const {
    const TKelTrigger* current = Current();
    return current ? current->Volts : 0.0;
}

bool TCaptureTrigger::Apply() {
    if (!FSetup || FSetup->ConfigCount <= 0) return false;
    const TKelTriggerSetup& s = *FSetup;
    // Each choice selects a set of configurations; the intersection holds those that fit all five.
    const TKelConfigSet match = SetAt(s.KindSets, Kind) & SetAt(s.EdgeSets, Edge) & SetAt(s.TypeSets, Type) &
                                SetAt(s.SourceSets, Source) & SetAt(s.ClassSets, Class);
    int32_t c = -1;
    // No match falls back to LastConfig, or to DefaultConfig when there is none. Several matches
    // leave c at -1, and the range check below returns false.
    if (match.none()) {
        c = LastConfig == -1 ? s.DefaultConfig : LastConfig;
    } else if (match.count() == 1) {
        for (int32_t i = 0; i < s.ConfigCount && i < static_cast<int32_t>(match.size()); ++i)
            if (match.test(static_cast<std::size_t>(i))) c = i;
        // Example: match is {3}. If Status is already 3, nothing changes. Otherwise the old Status
        // becomes LastConfig and Status becomes 3.
        if (c == Status) return false;
        // The configuration in force before this change is the fall-back of the next empty choice.
        if (c != -1) LastConfig = Status;
    }
    if (c < 0 || c >= s.ConfigCount || static_cast<std::size_t>(c) >= s.Configs.size()) return false;
    Status = c;
    const TKelTriggerConfig& cfg = s.Configs[static_cast<std::size_t>(c)];
    // The configuration's source and type are clamped before they index the tables.
    const int32_t source = std::clamp<int32_t>(cfg.Source, 0, SourceCount - 1);
    const int32_t type = std::clamp<int32_t>(cfg.Type, 0, TypeCount - 1);
    const int mode = std::min<int>(ModeSel, ModeCount - 1);
    // Writes the configuration back as this mode's remembered choice, so a later SelectMode or
    // SelectSource returns to it.
    ModeSource[static_cast<std::size_t>(mode)] = source;
    SourceType[static_cast<std::size_t>(source)] = type;
    ModeKind[mode][source][type] = cfg.Kind;
    ModeEdge[mode][source][type] = cfg.Edge;
    if (TKelTrigger* current = Current()) {
        current->Channel = ModeSource[static_cast<std::size_t>(mode)];
        current->SetEdge(ModeEdge[mode][source][type]);
    }
    // Unassigned selectors get evStatus from Update instead.
    if (Assigned) SignalUnmasked(evStatus);
    return true;
}

void TCaptureTrigger::Remembered(bool edge, bool kind) {
    Class = FSetup ? FSetup->ModeClasses[std::min<std::size_t>(ModeSel, ModeCount - 1)] : 0;
    const int j = std::clamp<int32_t>(Source, 0, SourceCount - 1);
    const int e = std::clamp<int32_t>(Type, 0, TypeCount - 1);
    // A false flag keeps the value the caller just chose. SelectEdge keeps its Edge and takes only
    // the remembered kind.
    if (edge) Edge = ModeEdge[ModeSel][j][e];
    if (kind) Kind = ModeKind[ModeSel][j][e];
}

bool TCaptureTrigger::SelectMode(int mode) {
    ModeSel = static_cast<uint8_t>(std::clamp(mode, 0, ModeCount - 1));
    Source = ModeSource[ModeSel];
    Type = SourceType[static_cast<std::size_t>(std::clamp<int32_t>(Source, 0, SourceCount - 1))];
    Remembered(true, true);
    return Apply();
}

bool TCaptureTrigger::SelectSource(int source) {
    Source = std::clamp(source, 0, SourceCount - 1);
    Type = SourceType[static_cast<std::size_t>(Source)];
    Remembered(true, true);
    return Apply();
}

bool TCaptureTrigger::SelectType(int type) {
    // Takes the mode's remembered source but the given type, not that source's remembered type.
    Source = ModeSource[ModeSel];
    Type = std::clamp(type, 0, TypeCount - 1);
    Remembered(true, true);
    return Apply();
}

bool TCaptureTrigger::SelectEdge(int edge) {
    Source = ModeSource[ModeSel];
    Type = SourceType[static_cast<std::size_t>(std::clamp<int32_t>(Source, 0, SourceCount - 1))];
    // Edge and kind are clamped to 0..3, the four entries of the setup's edge and kind sets.
    Edge = static_cast<uint8_t>(std::clamp(edge, 0, 3));
    Remembered(false, true);
    return Apply();
}

bool TCaptureTrigger::SelectKind(int kind) {
    Source = ModeSource[ModeSel];
    Type = SourceType[static_cast<std::size_t>(std::clamp<int32_t>(Source, 0, SourceCount - 1))];
    Kind = static_cast<uint8_t>(std::clamp(kind, 0, 3));
    Remembered(true, false);
    return Apply();
}

void TCaptureTrigger::SetScale(double value, int channel, int type) {
    if (!FSetup) return;
    for (std::size_t i = 0; i < Triggers.size(); ++i) {
        const TKelTriggerRecord& record = FSetup->TriggerRecords[i];
        if (Triggers[i] && record.Channel == channel && record.Type == type) Triggers[i]->Scale = value;
    }
    const TKelTriggerConfig* cfg = Config();
    // cfg is not null here, because Current is non-null only when Config is. The trigger in force,
    // when it is on this channel and type, re-sets its volts after the scale change.
    if (TKelTrigger* current = Current(); current && cfg->Source == channel && cfg->Type == type)
        current->SetVolts(current->Volts);
}

void TCaptureTrigger::SetOffset(double value, int channel, int type) {
    if (!FSetup) return;
    for (std::size_t i = 0; i < Triggers.size(); ++i) {
        const TKelTriggerRecord& record = FSetup->TriggerRecords[i];
        if (Triggers[i] && record.Channel == channel && record.Type == type) Triggers[i]->Offset = value;
    }
    const TKelTriggerConfig* cfg = Config();
    if (TKelTrigger* current = Current(); current && cfg->Source == channel && cfg->Type == type)
        current->SetVolts(current->Volts);
}

void TCaptureTrigger::Update(TActor* sender, uint8_t event) {
    TActor::Update(sender, event);
    // Any other event only reaches TActor::Update.
    if (!IsCue<TCaptureDevice>(EventBit(evSelected), Index)) return;
    auto* device = static_cast<TCaptureDevice*>(Cue.Actor);
    if (!device->Driver) return;
    Setup(*device->Driver->Model);
    // The public demonstration devices trigger on the second falling form of an analog type-1 trigger.
    if (device->Driver->Link->IsPublic())
        for (auto& mode : ModeEdge)
            mode[0][1] = 3;
    // Apply raises evStatus itself only when Assigned, so a change on selection is announced
    // either way.
    if (Apply() && !Assigned) SignalUnmasked(evStatus);
}

} // namespace quindral
