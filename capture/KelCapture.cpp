/*
 * Drives one capture from request to delivered samples. CreateFor picks the family's controller,
 * and its constructor sets request mode 0, which also lays out the routes. Prepare runs on the
 * caller's thread, idle to prepared: it chooses and configures an acquisition, the playback and
 * the detector, settles the dump format and thins the dump mask. Start moves the driver to
 * trace-due, dumps-due or cancelled and wakes the worker. Run, on the worker, writes the input and
 * trigger registers, runs the trace or stream block, then uploads every dump left in DumpMask from
 * DumpStart; each state change names the states it may come from. AssignCapture afterwards copies
 * the request, timing and samples into a result, scaled by Ratio, with LeadIn and clipping worked
 * out.
 */
#include "capture/KelCapture.h"

#include <algorithm>
#include <cmath>

#include "capture/KelAcquireSearch.h"
#include "capture/KelDump.h"
#include "capture/KelPlay.h"
#include "capture/KelStream.h"
#include "capture/KelTrace.h"
#include "capture/Quindral.h"
#include "link/KelLink.h"
#include "platform/DateTime.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {

// Capability numbers asked of TKelModel::Has.
constexpr int CapSplitBuffer = 2;
constexpr int CapSingleShot = 6;
constexpr int CapRoll = 10;
constexpr int CapLevelChannel = 15;
constexpr int CapDevicePreTrigger = 18;

// Register numbers for the bit writes in Run: generator control bits and the playback flag cleared
// after an older-family trace.
constexpr uint32_t RegGenerator = 87;
constexpr uint32_t RegPlayback = 75;

uint32_t Bit(int n) {
    return 1u << n;
}

// The bit set of the driver states a transition may start from, built with the same set builder as
// the trace modes.
uint32_t StateSet(std::initializer_list<int> states) {
    return TraceModeSet(states);
}

// Trace modes of each request mode.
uint32_t OlderModeSet(uint8_t mode, const TKelModel& model) {
    // With the roll capability the plain request modes allow a single trace mode, bit 0.
    const uint32_t plain = model.Has(CapRoll) ? 0x1u : 0x17u;
    switch (mode) {
    case 0:
    case 3:
    case 4:
        return plain;
    case 1:
        return model.Has(CapSingleShot) ? 0x1u : 0x28u;
    case 2:
        return 0x300;
    case 5:
        return 0x1c00;
    case 7:
        return model.Has(CapRoll) ? 0x1u : 0x13u;
    // Request mode 6 and any unlisted mode allow no trace mode at all.
    default:
        return 0;
    }
}

// Request mode 2, and any mode not listed, allows no trace mode on the newer family.
uint32_t NewerModeSet(uint8_t mode) {
    switch (mode) {
    case 0:
        return 0x104005;
    case 1:
        return 0x21000a;
    case 3:
        return 0x280f0;
    case 4:
        return 0x402300;
    case 5:
        return 0xc1c00;
    default:
        return 0;
    }
}

} // namespace

// The choice rests on the model's family alone; the controller keeps a reference to the driver, so
// the driver must outlive it.
std::unique_ptr<TKelCapture> TKelCapture::CreateFor(TQuindral& driver) {
    if (driver.Model->IsNewer()) return std::make_unique<TKelCaptureMachine>(driver);
    return std::make_unique<TKelCaptureLegacy>(driver);
}

// Builds the register cache for the model, all eight dumps (each made with 3 and its index) and
// the detector; playback exists only on models with capability 11. The subclass constructors then
// call SetMode(0), which also fills Routes.
TKelCapture::TKelCapture(TQuindral& driver) : Driver(driver) {
    TKelModel& model = *driver.Model;
    Model = &model;
    Registers = std::make_unique<TKelRegister>(model);
    for (int i = 0; i < DumpCount; ++i)
        Dumps[static_cast<std::size_t>(i)] = CreateDump(driver, 3, i);
    Detector = CreateDetector(driver);
    if (model.Has(11)) Play = std::make_unique<TKelPlay>(driver);
    DumpFormat = 2;
}

TKelCapture::~TKelCapture() = default;

double TKelCapture::GetDelay() const {
    // Between traces the delay in force is the one the last trace used.
    return NeedTrace ? Delay : LastDelay;
}

// Only the request's delay is stored; GetDelay reports it back only while a trace is still due.
void TKelCapture::SetDelay(double seconds) {
    TKelRequest::SetDelay(seconds);
}

// Takes the trace modes allowed for the request mode from the family's table. On the older family,
// mode 3 without the level-channel capability switches dump 0 to command 4 and to the matching
// route layout, and mode 7 turns wave-table playback on. E.g. an older model with roll in mode 0:
// 0x1, then masked by the supported set.
void TKelCapture::SetMode(uint8_t mode) {
    Mode = mode;
    ModeMask = 0;
    TKelModel& model = *Driver.Model;
    int command = 3;
    if (model.IsNewer()) {
        ModeMask = NewerModeSet(mode);
    } else {
        ModeMask = OlderModeSet(mode, model);
        if (mode == 3 && !model.Has(CapLevelChannel)) command = 4;
        if (mode == 7 && WaveTable) WaveTable->SetPlayback(true);
    }
    // Keeps only modes the model supports, so ModeMask can end up 0; the newer family's
    // GetModeMask falls back to it.
    ModeMask &= model.TraceModes->Supported;
    // Dump 0 takes the command first; the routes must follow it, since command 4 puts logical
    // channels 0 and 1 on dump 0.
    if (Dumps[0]) Dumps[0]->SetCommand(command);
    ResetRoutes(command == 4);
}

// Under command 4, logical channels 0 and 1 both read dump 0 (sub-channel 1) and channel 6 reads
// dump 0; otherwise channel 1 reads dump 1 (6 alternate) and channel 6 reads dump 1. Channels 9
// and 10 are served by the detector.
void TKelCapture::ResetRoutes(bool command4Layout) {
    // {normal dump, alternate dump, from detector, sub-channel} per logical channel.
    Routes[0] = command4Layout ? TKelRoute{0, 5, 0, 1} : TKelRoute{0, 5, 0, 0};
    Routes[1] = command4Layout ? TKelRoute{0, 5, 0, 1} : TKelRoute{1, 6, 0, 0};
    Routes[2] = {2, 6, 0, 0};
    Routes[3] = {3, 7, 0, 1};
    Routes[4] = {3, 7, 0, 0};
    Routes[5] = {0, 0, 0, 0};
    Routes[6] = command4Layout ? TKelRoute{0, 0, 0, 0} : TKelRoute{1, 1, 0, 0};
    Routes[7] = {4, 4, 0, 0};
    Routes[8] = {4, 4, 0, 1};
    Routes[9] = {0, 0, 1, 1};
    Routes[10] = {0, 0, 1, 0};
}

void TKelCapture::SetLogicInput(TKelLogic* input) {
    // The controller always has a logic input of its model: none given keeps (or makes) its own.
    if (!FLogic) FLogic = TKelLogic::CreateFor(*Driver.Model);
    // A given input goes through the base class; FLogic is still created and kept for a later call
    // with none.
    if (input) {
        TKelResult::SetLogicInput(input);
        return;
    }
    LogicInput = FLogic.get();
}

// The plain table mask; the newer family narrows it further by the request.
uint32_t TKelCapture::GetModeMask() {
    return ModeMask;
}

// Rebuilds each channel's source from the channel bit set: a selected channel points at its
// route's dump (alternate when Alternate is set) and adds that dump's bit to DumpMask, or points
// at the detector and sets DetectorInUse. Unselected channels get null, so ChannelData raises for
// them. E.g. channels 0b11 in the normal layout give DumpMask bits 0 and 1.
void TKelCapture::SelectChannels(uint32_t channels) {
    DetectorInUse = 0;
    DumpMask = 0;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const auto c = static_cast<std::size_t>(ch);
        ChannelDump[c] = nullptr;
        if ((channels & Bit(ch)) == 0) continue;
        const TKelRoute& route = Routes[c];
        const int index = Alternate ? route.AlternateDump : route.NormalDump;
        Samples[c].clear();
        if (route.FromDetector == 0) {
            TKelDump* dump = Dumps[static_cast<std::size_t>(index)].get();
            ChannelDump[c] = dump;
            if (dump) DumpMask |= Bit(index);
        } else {
            ChannelDump[c] = Detector.get();
            DetectorInUse = 1;
        }
    }
}

// Acquisitions that are not TKelAcquire report no channels. A channel counts when both the
// acquisition's channel set and SelectChannels include it and its source is still live: detector
// channels need ChannelBits from the last Run, dump channels a dump still in DumpMask after
// ThinDumpMask.
uint32_t TKelCapture::ChannelsWithData() {
    auto* acquisition = dynamic_cast<TKelAcquire*>(Acquisition);
    if (!acquisition) return 0;
    uint32_t set = 0;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const auto c = static_cast<std::size_t>(ch);
        if ((acquisition->Descriptor.ChannelSet & Bit(ch)) == 0 || !ChannelDump[c]) continue;
        bool present = false;
        if (Routes[c].FromDetector == 1) {
            present = ChannelBits != 0;
        } else {
            for (int k = 0; k < DumpCount; ++k)
                if (Dumps[static_cast<std::size_t>(k)].get() == ChannelDump[c] && (DumpMask & Bit(k)))
                    present = true;
        }
        if (present) set |= Bit(ch);
    }
    return set;
}

void TKelCapture::Invalidate() {
    DataFresh = 1;
    if (auto* acquisition = dynamic_cast<TKelAcquire*>(Acquisition)) acquisition->Reset();
}

bool TKelCapture::AdvanceSource() {
    constexpr int CapLogicWalk = 15;
    bool more = false;
    TKelAnalog* analog = AnalogInput;
    // Request mode 2 never walks.
    if (Mode != 2) {
        if (Source < 4) {
            if (analog) {
                const int old = analog->SelectedChannel;
                const int n = analog->ChannelCount();
                int next = old;
                // Analog mode 3 keeps the selected channel, so next stays old.
                if (analog->Mode != 3)
                    for (int step = 1; step <= n; ++step) {
                        // Steps round from the current channel, wrapping. E.g. 4 channels, old 3,
                        // enabled {1, 3}: step 1 gives 0 (off), step 2 gives 1, so next is 1 and
                        // more stays false because the walk wrapped.
                        const int ch = static_cast<int>(PositiveMod(old + step, n));
                        if (ch != old && analog->IsEnabled(ch)) {
                            next = ch;
                            break;
                        }
                    }
                if (next != old) {
                    // The walk goes on only when moving upward; wrapping back to a lower channel
                    // ends it.
                    more = next > old;
                    if (analog->RequestedChannel == -1) analog->RequestedChannel = next;
                    analog->SelectedChannel = next;
                }
                Source = analog->SelectedChannel;
            }
            // After the last analog channel, logic modes 3, 4 and 5 move on to source 4 when the
            // model has capability 15.
            if (!more && (Mode == 3 || Mode == 4 || Mode == 5) && Driver.Model->Has(CapLogicWalk)) {
                Source = 4;
                more = true;
            }
        } else if (Mode != 4 && analog && analog->AnyEnabled()) {
            Source = analog->SelectedChannel;
        }
    }
    // DataFresh is set whenever the walk ends, and also when it goes on in modes 0, 5 or 7 with
    // analog mode 2.
    const bool keepFresh = more && ((Mode != 0 && Mode != 5 && Mode != 7) || !analog || analog->Mode != 2);
    if (!keepFresh) DataFresh = 1;
    return more;
}

int32_t TKelCapture::DumpStart() const {
    // Counted in the trace's own samples, the unit of its memory: with averaging, a delivered sample
    // spans several of them.
    const auto* trace = dynamic_cast<const TKelTrace*>(Acquisition);
    const double asked = Rate * Factor;
    const double raw = trace != nullptr && trace->RawRate > 0 ? trace->RawRate : asked;
    const double perSample = asked > 0 ? raw / asked : 1.0;
    // Where the device did not record the pre-trigger itself, the upload starts that much earlier.
    const bool held = trace != nullptr ? trace->HoldsPreTrigger() : DevicePreTrigger != 0;
    const double shift = held ? PreTriggerShift : PreTrigger;
    const int64_t pre = Round(shift * raw);
    int64_t n = trace != nullptr ? trace->RawSize : Round(Size * Factor);
    const int64_t count = Round(Count * perSample);
    int64_t low = 0;
    // When the wanted samples fit, the start is held to 0..n-count so the upload stays inside
    // memory; otherwise it may reach back as far as -n.
    if (count < n)
        n -= count;
    else
        low = -n;
    // E.g. Rate 1000, Factor 1, RawRate 4000 gives perSample 4; PreTrigger 0.01 not held gives pre
    // 40; RawSize 10000 and Count 500 give n 8000, low 0; Offset 100 gives 400 - 40 = 360.
    const int64_t v = Round(Offset * perSample) - pre;
    return static_cast<int32_t>(v < low ? low : std::min(v, n));
}

TKelChannelSamples TKelCapture::GetChannelData(int ch) {
    return ChannelData(ch);
}

// Samples are filled on first ask and cached until SelectChannels clears them; an out-of-range or
// unrouted channel raises EKelDevice(3).
const TKelChannelSamples& TKelCapture::ChannelData(int ch) {
    if (ch < 0 || ch >= ChannelCount) throw EKelDevice(3);
    const auto c = static_cast<std::size_t>(ch);
    TKelDump* dump = ChannelDump[c];
    if (!dump) throw EKelDevice(3);
    if (Samples[c].empty()) {
        if (auto* stream = dynamic_cast<acquisition::TKelStream*>(Acquisition)) {
            // Logical channels 0..4 carry the source channel's values, 5..8 the logic lines.
            const int source = ch < 5 ? SourceChannel() : (ch < 9 ? 4 : -1);
            Samples[c] = stream->ChannelSamples(source, Count);
        } else {
            // The sub-channel is set before each read because two routes can share one dump, as
            // channels 0 and 1 do under command 4.
            dump->SubChannel = Routes[c].SubChannel;
            const int32_t n = dump->GetCount();
            // A negative count from the dump leaves the samples empty.
            Samples[c].resize(static_cast<std::size_t>(std::max(0, n)));
            dump->GetSamples(Samples[c].data(), n);
        }
    }
    return Samples[c];
}

void TKelCapture::ResetData() {
    TKelResultData::ResetData();
    Registers->ResetKnown();
    if (auto* acquisition = dynamic_cast<TKelAcquire*>(Acquisition)) acquisition->Reset();
}

// A difference in rate, size, limits, mode, pre-trigger, asked delay, enabled input counts or
// Alternate, or a zero rate or size, marks Changed so that Prepare chooses the acquisition again.
void TKelCapture::Assign(const TKelRequest& source) {
    if (&source == this) return;
    const auto enabled = [](const TKelInput* input) { return input ? input->EnabledCount() : 0; };
    // The delay asked, not the quantised one a trace puts back: the same request is not a change.
    if (source.Rate != Rate || source.Rate == 0 || source.Size != Size || source.Size == 0 ||
        source.BufferLimit != BufferLimit || source.RateLimit != RateLimit || source.Mode != Mode ||
        source.PreTrigger != PreTrigger || source.Delay != AskedDelay ||
        enabled(source.AnalogInput) != enabled(AnalogInput) ||
        enabled(source.LogicInput) != enabled(LogicInput) || source.Alternate != Alternate)
        Changed = 1;
    // PreTriggerShift sums the pre-trigger changes since the last trace, which zeroes it;
    // DumpStart uses it when the device holds the pre-trigger. E.g. 0.01 then 0.03 gives 0.02.
    if (source.PreTrigger != PreTrigger) PreTriggerShift += source.PreTrigger - PreTrigger;
    TKelResultData::Assign(source);
    AskedDelay = source.Delay;
    // Assigning switches the source's wave-table playback off; SetMode 7 on the older family turns
    // it on.
    if (source.WaveTable) source.WaveTable->SetPlayback(false);
}

void TKelCapture::Prepare(bool apply, bool keep) {
    Keep = keep ? 1 : 0;
    // Refused unless idle, before any field changes.
    if (Driver.GetState() != dsIdle) throw EKelDevice(3);
    PrepareHook();
    TKelModel& model = *Driver.Model;
    // With no acquisition yet, Prepare must choose one and apply it.
    if (!Acquisition) {
        apply = true;
        Changed = 1;
    }
    if (apply) {
        int32_t base = 0;
        // Older family, mode 0, channels 0 and 1 both on: with the split-buffer capability the
        // base moves, e.g. memory 1048576 gives 524288 for channel 0 and 786432 for channel 1. A
        // moved base counts as a change.
        if (!model.IsNewer() && Mode == 0 && AnalogInput && AnalogInput->IsEnabled(0) &&
            AnalogInput->IsEnabled(1)) {
            const int32_t memory = static_cast<int32_t>(model.MemorySamples());
            // Two channels share the memory: the selected one gets the upper half.
            if (model.Has(CapSplitBuffer))
                base = AnalogInput->SelectedChannel == 0 ? memory / 2 : memory / 2 + memory / 4;
        }
        if (base != BufferBase) Changed = 1;
        BufferBase = base;
    }
    // The acquisition is chosen again only on a change and when applying or keeping; a Size or
    // Rate left at 0 takes the acquisition's own value.
    if (Changed && (apply || Keep)) {
        Acquisition = ChooseAcquisition();
        if (auto* acquisition = dynamic_cast<TKelAcquire*>(Acquisition)) {
            acquisition->Reset();
            if (Size == 0) Size = acquisition->GetCount();
            if (Rate == 0) Rate = acquisition->GetRawRate();
        }
    }
    auto* acquisition = dynamic_cast<TKelAcquire*>(Acquisition);
    auto* trace = dynamic_cast<TKelTrace*>(Acquisition);
    // Without apply the current acquisition is only configured again, and a missing one is let
    // pass.
    if (!apply) {
        if (acquisition) acquisition->Configure(*this);
    } else {
        DevicePreTrigger = model.Has(CapDevicePreTrigger) ? 1 : 0;
        Incomplete = 0;
        // DevicePreTrigger and Incomplete are already reset when this raises EKelDevice(5).
        if (!acquisition) throw EKelDevice(5);
        NeedTrace = 1;
        // Whether playback runs decides the trace's timing: settled before the trace configures.
        if (Play) Play->Decide(*this);
        acquisition->Configure(*this);
        if (trace && Detector) {
            // On the newer family the detector's command follows Alternate (5 or 0) when a channel
            // uses it.
            if (model.IsNewer() && DetectorInUse) Detector->SetCommand(Alternate ? 5 : 0);
            Detector->Configure(*this);
        }
    }
    if (NeedTrace && Play) Play->Configure(*this);
    if (GenManager && WaveTable) WaveTable->ClearChanges();
    // Newer family: the acquisition's format, 0 without one. Older: 0 in mode 3 without the level
    // channel, else 2 for an analog source and 1 for the logic source 4.
    if (model.IsNewer())
        DumpFormat = acquisition ? static_cast<uint8_t>(acquisition->GetFormat()) : 0;
    else if (!model.Has(CapLevelChannel) && Mode == 3)
        DumpFormat = 0;
    else
        DumpFormat = SourceChannel() < 4 ? 2 : 1;
    // Count 0 means the whole Size.
    if (Count == 0) Count = Size;
    // Dumps are configured only for a trace; a stream delivers through ChannelData.
    if (trace)
        for (auto& dump : Dumps)
            if (dump) dump->Configure(*this);
    ThinDumpMask();
    Driver.SetState(dsPrepared, StateSet({dsIdle}));
}

// The flags are read before anything is dropped. Newer family, one case: single samples drop dumps
// 3, 4 and 7, plus 2 when 1 is wanted and 1 when 6 is wanted. E.g. format 2 with dumps {0, 2, 4}:
// 4 and 1 are dropped, leaving {0, 2}. The older family decides dump by dump, format 0 first,
// keeping only dump 0.
void TKelCapture::ThinDumpMask() {
    const auto* shot = dynamic_cast<const TKelShot*>(Acquisition);
    const bool inMask1 = DumpMask & Bit(1);
    const bool inMask2 = DumpMask & Bit(2);
    const bool inMask6 = DumpMask & Bit(6);
    uint32_t drop = 0;
    if (Driver.Model->IsNewer()) {
        const bool single = (shot && shot->GetAveraging() == 1) || SumCount == 1;
        if (single) {
            drop = TraceModeSet({3, 4, 7});
            if (inMask1) drop |= Bit(2);
            if (inMask6) drop |= Bit(1);
        } else if (DumpFormat == 0) {
            if (inMask2) drop |= Bit(1);
        } else if (DumpFormat == 2) {
            drop |= Bit(4);
            if (inMask2 || inMask6) drop |= Bit(1);
        } else if (DumpFormat == 1) {
            drop |= TraceModeSet({1, 2, 3, 5, 6, 7});
        }
        DumpMask &= ~drop;
        return;
    }
    // Older family, dump by dump.
    for (int k = 0; k < DumpCount; ++k) {
        if ((DumpMask & Bit(k)) == 0) continue;
        const TKelDump* dump = Dumps[static_cast<std::size_t>(k)].get();
        bool remove = false;
        if (DumpFormat == 0) {
            remove = k != 0;
        } else if (dump && (dump->GetAveraging() == 1 || dump->GetSumCount() == 1)) {
            remove = k == 3 || k == 4 || (k == 2 && inMask1);
        } else if (DumpFormat == 2) {
            remove = k == 4 || (k == 1 && inMask2);
        } else if (DumpFormat == 1) {
            remove = k == 1 || k == 2 || k == 3;
        }
        if (remove) drop |= Bit(k);
    }
    DumpMask &= ~drop;
}

void TKelCapture::Start(bool wait, bool cancel) {
    // Only from prepared: while the worker runs a capture the change is refused (EKelDevice 4, or 2
    // after an abort), never a second capture on this thread beside it.
    const uint8_t next = cancel ? dsCancelled : (NeedTrace ? dsTraceDue : dsDumpsDue);
    Driver.SetState(next, StateSet({dsPrepared}));
    Driver.RequestStep();
    if (wait) Driver.WaitIdle(-1);
}

void TKelCapture::Run() {
    const uint8_t state = Driver.GetState();
    // Woken outside cancelled..dumps-due, the run only finishes, and only from trace-due or
    // dumps-due.
    if (state < dsCancelled || state > dsDumpsDue) {
        Driver.SetState(dsFinished, StateSet({dsTraceDue, dsDumpsDue}));
        return;
    }
    RunHook();
    TKelModel& model = *Driver.Model;
    TKelLink& link = *Driver.Link;
    // Channel bits are worked out again for each trace: in analog mode 2 only the selected
    // channel, if enabled; otherwise every enabled analog channel. Logic inputs or a logic trigger
    // (kind below 2) add bits 4 to 11.
    if (NeedTrace) {
        ChannelBits = 0;
        if (AnalogInput) {
            if (AnalogInput->Mode == 2 && AnalogInput->SelectedChannel >= 0)
                ChannelBits |= AnalogInput->IsEnabled(AnalogInput->SelectedChannel)
                                   ? Bit(AnalogInput->SelectedChannel)
                                   : 0;
            else
                for (int ch = 0; ch < AnalogInput->ChannelCount(); ++ch)
                    if (AnalogInput->IsEnabled(ch)) ChannelBits |= Bit(ch);
        }
        const bool logicTrigger = Trigger && Trigger->Kind < 2;
        if ((LogicInput && LogicInput->AnyEnabled()) || logicTrigger) ChannelBits |= 0xFF0u;
    }
    // Input registers are written on every run, dumps-only ones too; with a generator its bit is
    // set and the pending writes go out with the flush command.
    if (LogicInput) LogicInput->WriteRegisters(*Registers);
    if (AnalogInput) AnalogInput->WriteRegisters(*Registers);
    if (GenManager) {
        if (model.IsNewer())
            Registers->SetBit(RegGenerator, 6, WaveTable && WaveTable->IsPlayback());
        else
            Registers->SetBit(RegGenerator, 3, true);
        Driver.Action->Issue(TKelAction::acFlush);
    }
    // A cancel is honoured only after those writes.
    if (Driver.GetState() == dsCancelled) {
        Driver.SetState(dsFinished, StateSet({dsCancelled}));
        return;
    }
    auto* trace = dynamic_cast<TKelTrace*>(Acquisition);
    // A stream block runs only from trace-due and records whether it ended normally; streams leave
    // FirstTime unknown.
    if (auto* stream = dynamic_cast<acquisition::TKelStream*>(Acquisition)) {
        if (Driver.GetState() == dsTraceDue) {
            link.StartCount();
            stream->Run();
            link.ComputeRate();
            Incomplete = stream->EndedNormally() ? 0 : 1;
            FirstTimeKnown = 0;
            ++Time.Count;
            Time.Stamp = Now();
            NeedTrace = 0;
            Changed = 0;
            Driver.SetState(dsDumpsDue, StateSet({dsTraceDue}));
        }
    } else if (trace) {
        if (Driver.GetState() == dsTraceDue) {
            // The trigger gets the trace's clock rate before it is programmed; on the newer family
            // an analog trigger first takes the analog input's settings.
            if (Trigger) {
                Trigger->AssignClockRate(trace->GetClockRate());
                if (model.IsNewer()) {
                    if (auto* analog = dynamic_cast<TKelTriggerAnalog32*>(Trigger); analog && AnalogInput)
                        analog->Assign(*AnalogInput);
                    Trigger->Program(*Registers);
                } else {
                    Trigger->Program(*Registers);
                }
            }
            // Older-family playback starts before the trace, and its register bit is cleared and
            // flushed after it.
            if (!model.IsNewer() && Play) Play->Run();
            trace->Clock->Apply(*Registers);
            trace->Run();
            ++Time.Count;
            Time.Stamp = Now();
            // LastDelay keeps the trace's delay for GetDelay; PreTriggerShift starts again from 0.
            LastDelay = Delay;
            PreTriggerShift = 0;
            if (!model.IsNewer() && Play) {
                Registers->SetBit(RegPlayback, 0, false);
                Driver.Action->Issue(TKelAction::acFlush);
            }
            if (DetectorInUse && Detector) Detector->Dump(trace->GetPosition());
            NeedTrace = 0;
            Changed = 0;
            Driver.SetState(dsDumpsDue, StateSet({dsTraceDue}));
        }
        // Reached straight after the trace in the same Run, or directly when Start found NeedTrace
        // 0.
        if (Driver.GetState() == dsDumpsDue) {
            link.StartCount();
            const int32_t offset = DumpStart();
            const int32_t start = trace->GetPosition() + offset;
            // Where the first uploaded sample really lies, whoever holds the pre-trigger.
            FirstTime = trace->RawRate > 0 ? (offset - trace->TriggerLead()) / trace->RawRate : 0;
            FirstTimeKnown = 1;
            for (int k = 0; k < DumpCount; ++k)
                if ((DumpMask & Bit(k)) && Dumps[static_cast<std::size_t>(k)])
                    Dumps[static_cast<std::size_t>(k)]->Dump(start);
            link.ComputeRate();
        }
    }
    // Streams end here too, after their block.
    Driver.SetState(dsFinished, StateSet({dsDumpsDue, dsFinished}));
}

// Copies the request, then scales rate, count, size and offset by Ratio; e.g. Ratio 0.5 turns Size
// 10000 into 5000.
void TKelResult::AssignCapture(TKelCapture& c) {
    TKelRequest::Assign(c);
    Model = c.Model;
    DevicePreTrigger = c.DevicePreTrigger;
    PreTriggerShift = c.PreTriggerShift;
    Ratio = c.Ratio;
    Acquisition = c.Acquisition;
    const auto* acquisition = dynamic_cast<const TKelAcquire*>(c.Acquisition);
    Averaging = acquisition ? acquisition->GetAveraging() : 0;
    Rate = Ratio * Rate;
    Count = static_cast<int32_t>(Round(Count * Ratio));
    Size = static_cast<int32_t>(Round(Size * Ratio));
    Offset = static_cast<int32_t>(Round(Offset * Ratio));
    // What the acquisition took, where that is less than asked (a buffer too short, one stream block).
    if (acquisition && acquisition->GetCount() > 0) {
        Size = std::min(Size, acquisition->GetCount());
        Count = std::min(Count, Size);
    }
    const auto* delayTrace = dynamic_cast<const TKelTraceDelay*>(c.Acquisition);
    // A delay trace fills in a zero Delay, except in trace mode 0 with a short delay.
    if (delayTrace && Delay == 0 && !(delayTrace->TraceMode == 0 && delayTrace->ShortDelay))
        Delay = delayTrace->GetDelay();
    Untriggered = c.Untriggered;
    FirstTime = c.FirstTime;
    FirstTimeKnown = c.FirstTimeKnown;
    ChannelBits = c.ChannelBits;
    Time.Assign(c.Time);

    // LeadIn counts the unsettled samples at the head of each record. With a delay, it is the
    // settling not covered by Offset, plus one: settling 64, averaging 4, Offset 10 give 16 - 10 +
    // 1 = 7.
    LeadIn = 0;
    if (c.Delay > 0 && Model) {
        // Without averaging every raw sample is delivered: the settling samples count in full.
        const double settling = Model->InputSetup->Settling / std::max(1, Averaging);
        if (Offset < settling) LeadIn = static_cast<int32_t>(Round(settling - Offset)) + 1;
    }
    const TKelAnalog* analog = c.AnalogInput;
    const bool splitPair = analog && analog->Mode == 2 && analog->SelectedChannel != analog->SecondChannel;
    const double preSamples = Factor * PreTrigger * Rate;
    // Without a delay trace only a kind-3 trigger on a split pair sets LeadIn; a mode-0 delay
    // trace without playback on a split pair adds the trigger latency (nanoseconds) times the raw
    // rate.
    if (!delayTrace) {
        if (c.Trigger && c.Trigger->Kind == 3 && splitPair)
            LeadIn = static_cast<int32_t>(std::max<int64_t>(0, Round(preSamples - Offset + 1)));
    } else if (delayTrace->TraceMode == 0 && !delayTrace->PlayActive && splitPair && Model) {
        const double latency = (Model->TriggerLatency + Model->TriggerPath) / 1e9;
        LeadIn = static_cast<int32_t>(
            std::max<int64_t>(0, Round(preSamples + delayTrace->GetRawRate() * latency - Offset)));
    }
}

void TKelResultData::AssignCapture(TKelCapture& c) {
    TKelResult::AssignCapture(c);
    Incomplete = c.Incomplete;
    Clipped = 0;
    // Only channels with data keep samples; the rest are emptied.
    const uint32_t present = c.ChannelsWithData();
    constexpr int32_t ClipLevel = 0x7F0000;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        auto& samples = Samples[static_cast<std::size_t>(ch)];
        if ((present & (1u << ch)) == 0) {
            samples.clear();
            continue;
        }
        samples = c.ChannelData(ch);
        // Only analog channels 0 to 4 are checked for clipping.
        if (ch > 4) continue;
        // The records skip exactly LeadIn samples; the first one they keep can clip.
        const auto kept =
            samples.begin() + std::min<std::ptrdiff_t>(std::max(0, LeadIn), std::ssize(samples));
        if (std::any_of(kept, samples.end(),
                        [](int32_t v) { return std::abs(static_cast<int64_t>(v)) >= ClipLevel; }))
            Clipped = 1;
    }
    // Marks the source channel as delivered in the controller; the clamp keeps the shift within 32
    // bits, e.g. source 4 clears bit 4.
    c.ChannelBits &= ~(1u << std::clamp(c.SourceChannel(), 0, 31));
}

// SetMode(0) sets the mode mask, dump 0's command and the routes.
TKelCaptureMachine::TKelCaptureMachine(TQuindral& driver) : TKelCapture(driver) {
    SetMode(0);
}

// In mode 3 the mask narrows by how many analog channels are on, then by Alternate and by any
// pre-trigger.
uint32_t TKelCaptureMachine::GetModeMask() {
    uint32_t mask = ModeMask;
    if (Mode == 3) {
        const int analog = AnalogInput ? AnalogInput->EnabledCount() : 0;
        mask &= analog < 2 ? ~TraceModeSet({5, 7, 17}) : ~TraceModeSet({4, 6, 15});
    }
    mask &= Alternate ? ~TraceModeSet({0, 1, 2, 3, 14, 16}) : ~TraceModeSet({20, 21});
    if (PreTrigger > 0) mask &= ~TraceModeSet({13, 14, 15, 16, 17, 22});
    // Narrowing never leaves a request with nothing to run.
    return mask != 0 ? mask : ModeMask;
}

TKelRaw* TKelCaptureMachine::ChooseAcquisition() {
    return ChooseNewerAcquisition(*this, Driver.Acquire);
}

TKelCaptureLegacy::TKelCaptureLegacy(TQuindral& driver) : TKelCapture(driver) {
    SetMode(0);
}

TKelRaw* TKelCaptureLegacy::ChooseAcquisition() {
    return ChooseLegacyAcquisition(*this, Driver.Acquire);
}

} // namespace quindral
