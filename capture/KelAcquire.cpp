/*
 * Converts an acquisition between the delivered view (Rate, Count) and the device's raw view
 * (RawRate, RawSize). With Averaging 0 the delivered values are stored directly. Otherwise they
 * are derived by dividing the raw ones by Averaging. SetAveraging reads the count before the
 * switch and sets it after, so the delivered count carries across the change. Shots further bound
 * summing and the slowest rate by the device buffer.
 */
#include "capture/KelAcquire.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "capture/KelAction.h"
#include "capture/KelCapture.h"
#include "capture/Quindral.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {

constexpr int64_t MaxInt32 = std::numeric_limits<int32_t>::max();
// The rate a zero rate stands for when it sets the averaging count.
constexpr double TopRate = 1e10;

} // namespace

TKelRaw::TKelRaw(TQuindral& driver) : Driver(driver) {}

TKelRaw::~TKelRaw() = default;

int32_t TKelRaw::GetTimeout() const {
    if (RawRate <= 0) return MinTimeout;
    // Twice the raw capture time in ms, kept within int32: 1000 samples at 1e6/s give 2 ms, raised
    // to MinTimeout.
    const double ms = std::min(static_cast<double>(MaxInt32), RawSize * 2000.0 / RawRate);
    return static_cast<int32_t>(std::max<int64_t>(MinTimeout, Round(ms)));
}

TKelModel& TKelRaw::Model() const {
    return *Driver.Model;
}

TKelRegister& TKelRaw::Registers() const {
    return Driver.Action->Registers;
}

void TKelRaw::Issue(int command) const {
    Driver.Action->Issue(command);
}

TKelAcquire::TKelAcquire(TQuindral& driver, int traceMode)
    : TKelRaw(driver), TraceMode(static_cast<uint8_t>(traceMode)) {
    const TKelTraceModes& modes = *driver.Model->TraceModes;
    if (traceMode >= 0 && traceMode < TKelTraceModes::Count)
        Descriptor = modes.Modes[static_cast<std::size_t>(traceMode)];
    Stride = 1;
    RawRate = driver.Clock->Rate();
    SetAveraging(0);
}

void TKelAcquire::SetAveraging(int32_t averaging) {
    const int32_t count = GetCount();
    Averaging = std::clamp(averaging, 0, MaxAveraging);
    SetCount(count);
}

double TKelAcquire::GetRate() const {
    return Averaging == 0 ? Rate : RawRate / Averaging;
}

int32_t TKelAcquire::GetCount() const {
    return Averaging == 0 ? Count : RawSize / Averaging;
}

void TKelAcquire::SetRate(double rate) {
    if (Averaging == 0) {
        Rate = rate;
        return;
    }
    if (rate <= 0) rate = TopRate;
    // While averaging, the delivered rate cannot exceed the raw rate.
    const double ratio = std::min(static_cast<double>(MaxAveraging), RawRate / rate);
    // The rate changes Averaging, not RawRate: 1e6 raw and 1e5 asked give 10; a zero rate becomes
    // TopRate and so averaging 1.
    Averaging = std::clamp(static_cast<int32_t>(Round(ratio)), 1, MaxAveraging);
}

void TKelAcquire::SetCount(int32_t count) {
    if (Averaging != 0) {
        // Widened to 64 bits so count times Averaging cannot overflow before the clamp.
        RawSize = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(count) * Averaging, 1, MaxInt32));
        return;
    }
    const int32_t length = Descriptor.BufferLength;
    // Cutting the count scales Rate by the same factor, keeping the capture time: length 1000,
    // count 4000 at 4e6 gives 1000 at 1e6.
    if (length > 0 && count > length) {
        Rate = Rate * length / count;
        count = length;
    }
    Count = count;
}

void TKelShot::SetSumCount(int32_t count) {
    if (Averaging == 0) {
        SumCount = 1;
        return;
    }
    // Never above Averaging, 256 or the model's MaxSumCount, and at least 1.
    const int32_t most = std::min({Model().MaxSumCount, 256, Averaging});
    SumCount = std::clamp(count, 1, std::max(1, most));
}

int32_t TKelShot::RequestBufferLimit() const {
    return Request != nullptr ? Request->BufferLimit : 0;
}

int32_t TKelShot::GetBufferLength() const {
    int32_t length = Descriptor.BufferLength;
    if (Request != nullptr && Request->BufferBase != 0) length /= 2;
    return length;
}

double TKelShot::GetMinRate() const {
    int64_t length = GetBufferLength();
    const int32_t limit = RequestBufferLimit();
    if (limit > 0) length = std::min<int64_t>(length, limit);
    const int32_t count = GetCount();
    // No samples asked for fit at any rate the averaging reaches.
    const int64_t k = count > 0 ? std::clamp<int64_t>(length / count, 1, MaxAveraging) : MaxAveraging;
    return RawRate / static_cast<double>(k);
}

} // namespace quindral
