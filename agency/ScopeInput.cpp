/*
 * Holds the behaviour shared by the analog and logic input actors. Update pairs each actor with
 * the engine and device that share its Index: the engine takes it as a listener, and the device is
 * passed to Bind. Agent do requests for input datums reach Follow only on a traced actor that has
 * an input object. An engine status event sets the mode, and a device's event 11 makes the actor
 * traced only when the indices match. The read helpers resolve the assigned channel through the
 * input object and return neutral values (-1, 0, 0.0) when it is missing or out of range.
 */
#include "agency/ScopeInput.h"

#include <algorithm>

#include "agency/ScopeAgent.h"
#include "agency/ScopeDevice.h"
#include "agency/ScopeEngine.h"
#include "machine/KelInput.h"

namespace quindral {

namespace {

// A bit mask, by datum index, of the datums an input actor accepts; Update checks that the index
// is below 32 before shifting.
constexpr uint32_t InputDatums = (1u << dtMode) | (1u << dtChannel) | (1u << dtEnable) | (1u << dtSource) |
                                 (1u << dtRange) | (1u << dtScale) | (1u << dtOffset) | (1u << dtCoupling);

// Resolves a channel in two steps: first the channel's Source position, then the setup's source
// list. It returns null when the input is missing or either index is out of range.
const TKelSourceRecord* SourceRecord(const TKelInput* input, int32_t channel) {
    if (!input || channel < 0 || channel >= input->ChannelCount()) return nullptr;
    const int32_t position = input->Channel(channel).Source;
    if (position < 0 || position >= static_cast<int32_t>(input->Setup.Sources.size())) return nullptr;
    return &input->Setup.Sources[static_cast<std::size_t>(position)];
}

} // namespace

void TScopeInput::SetMode(int32_t mode) {
    // An unchanged mode raises nothing, so repeated engine status events do not signal again.
    if (mode == Mode) return;
    Mode = mode;
    SignalUnmasked(15);
}

void TScopeInput::SelectRange(int32_t range) {
    TKelInput* input = Input();
    const TKelSourceRecord* record = SourceRecord(input, Source);
    if (!record || record->Spans.empty()) return;
    // Clamps into the record's spans: with 3 spans, range 7 becomes 2 and -1 becomes 0. A record
    // with no spans leaves the range unchanged.
    input->SetRange(Source, std::clamp<int32_t>(range, 0, static_cast<int32_t>(record->Spans.size()) - 1));
}

void TScopeInput::SelectCode(int32_t code) {
    TKelInput* input = Input();
    if (!input || code < 0 || code >= SourceCodeCount || Source < 0 || Source >= input->ChannelCount())
        return;
    // A map entry of -1 means the device offers no source for that code, so the request is
    // dropped.
    const int32_t position = CodeMap[static_cast<std::size_t>(code)];
    if (position >= 0) input->SetSource(Source, position);
}

void TScopeInput::FillCodeMap() {
    // Resets the map first so that, when no input object exists, every code stays unmapped.
    CodeMap.fill(-1);
    const TKelInput* input = Input();
    if (!input) return;
    for (int32_t code = 0; code < SourceCodeCount; ++code)
        CodeMap[static_cast<std::size_t>(code)] = input->Setup.PositionOf(code);
}

int32_t TScopeInput::SourceCode() const {
    const TKelSourceRecord* record = SourceRecord(Input(), Source);
    return record ? record->Code : -1;
}

int32_t TScopeInput::RangeCount() const {
    const TKelSourceRecord* record = SourceRecord(Input(), Source);
    return record ? static_cast<int32_t>(record->Spans.size()) : 0;
}

double TScopeInput::Offset() const {
    const TKelInput* input = Input();
    // The offset is the channel's stored Value, which is also what the offset datum writes.
    return input && Source >= 0 && Source < input->ChannelCount() ? input->Channel(Source).Value : 0.0;
}

double TScopeInput::Scale() const {
    const TKelInput* input = Input();
    return input && Source >= 0 && Source < input->ChannelCount() ? input->Span(Source) : 0.0;
}

void TScopeInput::Follow(const TMsg& request) {
    const int32_t index = request.B.AsInt();
    const bool real = DatumIsReal(index);
    // Decodes the value once by the datum's type: x is the value as a double, and n is the integer
    // for integer datums and 0 for real ones.
    const double x = real ? request.C.AsReal() : request.C.AsInt();
    const int32_t n = real ? 0 : request.C.AsInt();
    if (index == dtMode) {
        SetMode(n);
        return;
    }
    if (index == dtChannel) {
        // Reselects only when unassigned or when the channel differs. Event 11 still follows while
        // the selection holds, including for the same channel.
        if (!Assigned || GetSource() != n) SelectSource(n);
        if (Assigned) SignalUnmasked(11);
        return;
    }
    // All remaining datums act on Source, so they need an assigned channel.
    if (!Assigned) return;
    TKelInput* input = Input();
    if (index == dtEnable) input->SetEnabled(Source, n != 0);
    if (index == dtSource) SelectCode(n);
    if (index == dtRange) SelectRange(n);
    if (index == dtOffset) input->Channel(Source).Value = x;
    // Event 10 follows any datum accepted past this point, including those no branch above acts
    // on.
    SignalUnmasked(10);
}

void TScopeInput::Update(TActor* sender, uint8_t event) {
    TActor::Update(sender, event);
    // The engine and the device register separately; the index match ties this actor to its own
    // device, and a first successful Bind raises 14.
    if (event == evRegister && sender && sender->Index == Index && dynamic_cast<TScopeEngine*>(sender)) {
        sender->AddListener(this);
    } else if (event == evRegister && sender && sender->Index == Index &&
               dynamic_cast<TScopeDevice*>(sender)) {
        if (Bind(*static_cast<TScopeDevice*>(sender))) SignalUnmasked(14);
    } else if (IsCue<TScopeAgent>(EventBit(9) | EventBit(10) | EventBit(11) | EventBit(16))) {
        const TMsg& request = static_cast<TScopeAgent*>(Cue.Actor)->Request();
        const int32_t op = request.A.AsInt();
        const int32_t index = request.B.AsInt();
        if (Traced && Input() && request.Kind == mkDo && (op == doSet || op == doMod) && index >= 0 &&
            index < 32 && (InputDatums & (1u << index)))
            Follow(request);
    } else if (IsCue<TScopeEngine>(EventBit(evStatus), Index)) {
        // The engine refuses modes its device cannot serve: the inputs sample for the mode it took.
        SetMode(static_cast<TScopeEngine*>(Cue.Actor)->Status);
    } else if (IsCue<TCaptureDevice>(EventBit(11))) {
        // A capture device's event 11 marks its selection, so only the inputs whose Index matches
        // become traced.
        SetTraced(Cue.Actor->Index == Index);
    }
}

} // namespace quindral
