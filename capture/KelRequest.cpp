/*
 * Implements the range-keeping setters of a request, Assign from one request to another, and
 * results that own copies of their inputs and trigger. A result's setters copy the caller's object
 * into one the result owns and point the base-class pointer at that copy. Assign goes through the
 * virtual setters, so assigning a plain request to a result leaves the result independent of the
 * caller's objects. TKelResultData adds eleven sample arrays that ResetData empties.
 */
#include "capture/KelRequest.h"

#include <algorithm>

#include "machine/KelModel.h"

namespace quindral {

TKelRequest::TKelRequest(uint8_t mode) : Mode(mode) {}

TKelRequest::~TKelRequest() = default;

void TKelRequest::SetDelay(double seconds) {
    Delay = seconds > 0 ? seconds : 0;
}

void TKelRequest::SetPreTrigger(double seconds) {
    // The limit is the whole buffer's duration; for example Size 1000 at 1 MHz allows up to 1 ms.
    // So Rate and Size must be set before this call.
    const double most = Rate > 0 ? Size / Rate : 0;
    PreTrigger = std::clamp(seconds, 0.0, most);
}

void TKelRequest::SetRate(double hz) {
    Rate = std::clamp(hz, 0.0, MaxRate);
}

void TKelRequest::SetCount(int32_t count) {
    Count = count;
    // Size only grows here; Count is not limited.
    if (Count > Size) Size = Count;
}

void TKelRequest::Assign(const TKelRequest& source) {
    if (&source == this) return;
    // Goes through the virtual SetMode, so a subclass sees the change.
    SetMode(source.Mode);
    // The target keeps its own table and only its contents are replaced; when either side has no
    // table, nothing is copied.
    if (WaveTable && source.WaveTable && !source.IsCaptureController()) WaveTable->Assign(*source.WaveTable);
    SetLogicInput(source.LogicInput);
    SetAnalogInput(source.AnalogInput);
    SetTrigger(source.Trigger);
    // From here on fields are copied as they are, without the setters' limits.
    Delay = source.Delay;
    Size = source.Size;
    PreTrigger = source.PreTrigger;
    Count = source.Count;
    Offset = source.Offset;
    Channel = source.Channel;
    Source = source.Source;
    SumCount = source.SumCount;
    Rate = source.Rate;
    Options = source.Options;
    Factor = source.Factor;
    ClockFree = source.ClockFree;
    BufferLimit = source.BufferLimit;
    RateLimit = source.RateLimit;
    Alternate = source.Alternate;
}

TKelResult::TKelResult(uint8_t mode) : TKelRequest(mode) {
    WaveTable = std::make_unique<TKelWaveTable>();
}

TKelResult::~TKelResult() = default;

void TKelResult::SetLogicInput(TKelLogic* input) {
    if (!input) {
        FLogic.reset();
    } else if (input != FLogic.get()) {
        // A new copy is made only when there is none or it belongs to another model; otherwise the
        // existing object is reused and overwritten.
        if (!FLogic || &FLogic->Model != &input->Model) FLogic = TKelLogic::CreateFor(input->Model);
        FLogic->Assign(*input);
    }
    // Always points at the owned copy, or is null.
    LogicInput = FLogic.get();
}

void TKelResult::SetAnalogInput(TKelAnalog* input) {
    if (!input) {
        FAnalog.reset();
    } else if (input != FAnalog.get()) {
        // The model decides the variant, so a copy for the same model is of the same class.
        if (!FAnalog || &FAnalog->Model != &input->Model) FAnalog = TKelAnalog::CreateFor(input->Model);
        FAnalog->Assign(*input);
    }
    AnalogInput = FAnalog.get();
}

void TKelResult::SetTrigger(TKelTrigger* trigger) {
    if (!trigger) {
        FTrigger.reset();
    } else if (trigger != FTrigger.get()) {
        // A kind change also needs a new object, because CreateFor picks the class by kind and
        // model.
        if (!FTrigger || FTrigger->Kind != trigger->Kind || &FTrigger->Model != &trigger->Model)
            FTrigger = TKelTrigger::CreateFor(trigger->Model, trigger->Kind);
        // CreateFor may yield nothing; Trigger then ends up null.
        if (FTrigger) FTrigger->Assign(*trigger);
    }
    Trigger = FTrigger.get();
}

TKelResultData::TKelResultData(uint8_t mode) : TKelResult(mode) {}

TKelResultData::~TKelResultData() = default;

TKelChannelSamples TKelResultData::GetChannelData(int ch) {
    if (ch < 0 || ch >= ChannelCount) return {};
    // Returns a copy; changes to it do not reach Samples.
    return Samples[static_cast<std::size_t>(ch)];
}

void TKelResultData::ResetData() {
    // The arrays are emptied, but all eleven remain.
    for (TKelChannelSamples& samples : Samples)
        samples.clear();
    Clipped = 0;
    Incomplete = 0;
    LeadIn = 0;
}

} // namespace quindral
