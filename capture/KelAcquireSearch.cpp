#include "capture/KelAcquireSearch.h"

#include <algorithm>

#include "capture/KelCapture.h"
#include "capture/KelStream.h"
#include "capture/KelTrace.h"
#include "capture/Quindral.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {

constexpr int ModeCount = 24;

bool InMask(uint32_t mask, int mode) {
    return mode >= 0 && mode < 32 && (mask >> mode & 1u) != 0;
}

// A candidate starts from the request: no averaging, the request's rate and size.
void Start(TKelAcquire& a, TKelCapture& c) {
    a.Request = &c;
    a.SetAveraging(0);
    a.SetRate(c.Rate);
    a.SetCount(c.Size);
}

int EnabledAnalog(const TKelCapture& c) {
    return c.AnalogInput != nullptr ? c.AnalogInput->EnabledCount() : 0;
}

bool AnyLogic(const TKelCapture& c) {
    return c.LogicInput != nullptr && c.LogicInput->AnyEnabled();
}

// Which stream mode suits the channels: the logic inputs count as one channel.
bool StreamFits(const TKelCapture& c, int mode) {
    const int analog = EnabledAnalog(c);
    const int channels = analog + (AnyLogic(c) ? 1 : 0);
    if (c.Alternate) {
        if (mode == 18) return analog == 1;
        if (mode == 19) return analog == 2;
        return false;
    }
    if (mode == 10) return channels == 0;
    if (mode == 12) return channels == 1;
    if (mode == 11) return channels >= 2;
    return false;
}

bool Fits(const TKelShot& shot) {
    return shot.GetMinRate() <= shot.GetRate();
}

// Entries of the clock's mode at its divider. Asking for the prescale hands both to the shared
// description, which the scans below then read directly.
int ClockCount(TKelClock& clock) {
    clock.GetPrescale();
    return clock.Clocks->Count();
}

bool SetDivider(TKelClock& clock, int divider) {
    clock.SetPrescale(divider);
    return clock.GetPrescale() == divider;
}

// The rate below which a kept acquisition is not limited: the slowest entry of the clock's mode.
double LowerReferenceRate(TKelClock& clock) {
    return clock.MinRate();
}

enum class TOutcome { Accepted, Rejected, Dropped };

// The smallest divider from `from` on that the clock takes and `ok` accepts, leaving the clock at it.
// `ok` must hold for every divider past one it holds for (each divider is slower than the one before),
// so a divider of up to 65536 is found by doubling and halving instead of by trying each in turn. False
// when none is accepted: the clock is then left at the first divider past its largest, as a step-by-step
// search leaves it.
template <class TOk>
bool FirstDivider(TKelClock& clock, int from, TOk ok) {
    // Past the largest divider counts as accepted too, which keeps the property the search needs.
    auto stop = [&](int divider) { return !SetDivider(clock, divider) || ok(); };
    if (stop(from)) return SetDivider(clock, from);
    int bad = from;
    int step = 1;
    int good = from + 1;
    while (!stop(good)) {
        bad = good;
        step = step < (1 << 20) ? step * 2 : step;
        good = bad + step;
    }
    while (good - bad > 1) {
        const int middle = bad + (good - bad) / 2;
        if (stop(middle))
            good = middle;
        else
            bad = middle;
    }
    return SetDivider(clock, good);
}

// The fastest entry up to `top` that fits, given that entry 0 fits: a trace that fits at a rate fits
// at every slower one.
int FastestFitting(TKelTrace& trace, TKelClock& clock, int top) {
    int fits = 0;
    int tooFast = top + 1;
    while (tooFast - fits > 1) {
        const int middle = fits + (tooFast - fits) / 2;
        clock.SetIndex(middle);
        trace.RawRate = clock.EffectiveRate();
        if (Fits(trace))
            fits = middle;
        else
            tooFast = middle;
    }
    return fits;
}

TOutcome TryNewerTrace(TKelTrace& trace, TKelCapture& c) {
    TKelClock& clock = *trace.Clock;
    clock.SetRestricted(c.Delay != 0);
    int divider = 1;
    SetDivider(clock, divider);
    int top = ClockCount(clock) - 1;
    const double limit = c.RateLimit * trace.Stride;
    if (!(c.Keep && trace.GetRate() < LowerReferenceRate(clock)) && c.RateLimit > 0) {
        // Raise the divider until the slowest entry is within the limit.
        if (!FirstDivider(clock, divider, [&] { return clock.MinRate() <= limit; })) return TOutcome::Dropped;
        divider = clock.GetPrescale();
        top = clock.IndexAtMost(limit);
    }
    // An entry of a mode with a fixed rate runs at it whatever the divisor: plan with what the device plays.
    auto slowestFits = [&] {
        clock.SetIndex(0);
        trace.RawRate = clock.EffectiveRate();
        return Fits(trace);
    };
    SetDivider(clock, divider);
    if (slowestFits()) {
        clock.SetIndex(FastestFitting(trace, clock, top));
        trace.RawRate = clock.EffectiveRate();
        return TOutcome::Accepted;
    }
    if (FirstDivider(clock, divider + 1, slowestFits)) {
        ClockCount(clock);
        clock.SetIndex(FastestFitting(trace, clock, ClockCount(clock) - 1));
        trace.RawRate = clock.EffectiveRate();
        return TOutcome::Accepted;
    }
    // Nothing fits: leave the clock at its slowest, which the trace then fills as far as its buffer goes.
    // A divider of 0 would run the device at its top rate.
    SetDivider(clock, clock.GetPrescale());
    clock.SetIndex(0);
    trace.RawRate = clock.EffectiveRate();
    return TOutcome::Rejected;
}

// With Keep and no rate limit, an acquisition slower than asked goes up one clock entry. False when it
// is still slower.
bool KeepUp(TKelTrace& trace, TKelCapture& c, int stride) {
    if (!c.Keep || c.RateLimit != 0 || trace.RawRate >= trace.GetRate()) return true;
    TKelClock& clock = *trace.Clock;
    const int count = ClockCount(clock);
    clock.SetIndex(std::min(clock.CurrentIndex() + 1, count - 1));
    trace.RawRate = clock.EffectiveRate() / stride;
    return trace.RawRate >= trace.GetRate();
}

bool TryLegacyClocked(TKelTraceDelay& trace, TKelCapture& c) {
    TKelClock& clock = *trace.Clock;
    clock.SetRestricted(c.Mode == 7);
    const int stride = std::max(1, trace.StrideFor(c));
    trace.Stride = stride;
    const int count = ClockCount(clock);
    const TKelClocks& clocks = *clock.Clocks;
    int index = (c.ClockFree == 0 && trace.GetRate() <= clocks.NominalRate())
                    ? clock.IndexAtLeast(trace.GetRate())
                    : count - 1;
    const double limit = c.RateLimit * stride;
    if (limit > 0 && limit < clocks.GetRecord(index).Rate) index = clock.IndexAtMost(limit);
    for (int i = index; i >= 0; --i) {
        if (!trace.ClockOK(i)) continue;
        clock.SetIndex(i);
        trace.RawRate = clock.Rate() / stride;
        if (!Fits(trace)) continue;
        KeepUp(trace, c, stride);
        return true;
    }
    return false;
}

bool TryVariSlow(TKelTraceDelayVariSlow& trace, TKelCapture& c) {
    const double top = trace.RateFor(1);
    const double lowest = trace.RateFor(trace.VariMaxDivisor);
    double r = (c.RateLimit > 0 && c.RateLimit < top) ? c.RateLimit : top;
    while (r >= lowest && r >= 1) {
        trace.SetRawRate(static_cast<double>(Round(r)));
        if (Fits(trace)) return true;
        r = static_cast<double>(Round(r / 2));
    }
    return false;
}

} // namespace

TKelAcquire* ChooseNewerAcquisition(TKelCapture& c, const TKelAcquireSet& acquire) {
    const uint32_t mask = c.GetModeMask();
    TKelAcquire* previous = nullptr;
    TKelAcquire* last = nullptr;
    for (int mode : NewerSearchOrder) {
        TKelAcquire* a = acquire[static_cast<std::size_t>(mode)].get();
        if (a == nullptr || !InMask(mask, mode)) continue;
        Start(*a, c);
        last = a;
        if (a->IsStream()) {
            if (StreamFits(c, mode)) return a;
        } else if (auto* trace = dynamic_cast<TKelTrace*>(a)) {
            if (TryNewerTrace(*trace, c) == TOutcome::Accepted) {
                if (KeepUp(*trace, c, 1)) return a;
                if (previous != nullptr) return previous;
                c.Rate = trace->RawRate;
                return a;
            }
        }
        previous = a;
    }
    return last;
}

TKelAcquire* ChooseLegacyAcquisition(TKelCapture& c, const TKelAcquireSet& acquire) {
    for (;;) {
        TKelAcquire* previous = nullptr;
        TKelAcquire* last = nullptr;
        for (int mode = 0; mode < ModeCount; ++mode) {
            TKelAcquire* a = acquire[static_cast<std::size_t>(mode)].get();
            if (a == nullptr || !InMask(c.ModeMask, mode)) continue;
            Start(*a, c);
            last = a;
            bool accepted = false;
            if (a->IsStream()) {
                accepted = StreamFits(c, mode);
            } else if (mode == 0) {
                if (auto* trace = dynamic_cast<TKelTraceDelay*>(a)) accepted = TryLegacyClocked(*trace, c);
            } else if (auto* vari = dynamic_cast<TKelTraceDelayVariSlow*>(a);
                       vari && (mode == 4 || mode == 5)) {
                accepted = TryVariSlow(*vari, c);
            } else if (mode >= 7 && mode <= 9) {
                a->RawRate = c.Driver.Clock->Rate();
                accepted = a->RawRate >= a->GetRate();
            } else if (auto* slow = dynamic_cast<TKelTraceDelaySlow*>(a)) {
                accepted = (c.RateLimit == 0 || slow->RawRate <= c.RateLimit) && Fits(*slow);
                if (accepted && c.Keep && c.RateLimit == 0 && slow->RawRate < slow->GetRate()) {
                    if (previous != nullptr) return previous;
                    c.Rate = slow->RawRate;
                }
            }
            if (accepted) return a;
            previous = a;
        }
        if (last == nullptr) return nullptr;
        // A buffer limit that keeps every mode out is relaxed.
        int64_t length = last->Descriptor.BufferLength;
        if (c.BufferBase != 0) length /= 2;
        if (c.BufferLimit > 0 && length > c.BufferLimit && c.BufferLimit <= (1 << 30)) {
            c.BufferLimit *= 2;
            continue;
        }
        return last;
    }
}

std::unique_ptr<TKelAcquire> CreateAcquisition(TQuindral& driver, int traceMode) {
    const TKelTraceModes& modes = *driver.Model->TraceModes;
    if (!modes.IsSupported(traceMode)) return nullptr;
    const uint8_t kind = modes.Modes[static_cast<std::size_t>(traceMode)].Kind;
    const bool newer = driver.Model->IsNewer();
    if (kind == 2) {
        if (newer) return std::make_unique<acquisition::TKelStreamDS>(driver, traceMode);
        return std::make_unique<acquisition::TKelStreamLegacy>(driver, traceMode);
    }
    if (kind != 0) return nullptr;
    if (newer) return std::make_unique<TKelTraceDS>(driver, traceMode);
    switch (traceMode) {
    case 0:
        return std::make_unique<TKelTraceDelay>(driver, traceMode);
    case 1:
    case 2:
    case 3:
    case 6:
        return std::make_unique<TKelTraceDelaySlow>(driver, traceMode);
    case 4:
    case 5:
    case 7:
    case 8:
        return std::make_unique<TKelTraceDelayVariSlow>(driver, traceMode);
    default:
        return nullptr;
    }
}

} // namespace quindral
