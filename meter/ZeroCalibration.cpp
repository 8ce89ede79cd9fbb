/*
 * Measures and looks up zero errors for each input and range through the library interface.
 * Measure switches every listed input off, then calls MeasureOne for each target, which enables
 * that one input, takes a single frame, switches it off again and checks the frame. The first
 * failure sets Fault and Error through Fail and returns before Table is replaced. ZeroError reads
 * the table by input index, source and range index, and ForDevice clears it when the device
 * identity changes.
 */
#include "meter/ZeroCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "meter/CaptureStore.h"
#include "meter/CaptureThread.h"

namespace quindral {

namespace {

std::string Volts(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g V", v);
    return text;
}

// A range as the user knows it: its whole span.
std::string RangeName(const TRangeInfo& range) {
    // Example: a FullScale of 10 gives "its 20 V range".
    return "its " + Volts(2.0 * range.FullScale) + " range";
}

std::string WithCode(const std::string& words, int32_t code) {
    return words + " (code " + std::to_string(code) + ")";
}

} // namespace

double TZeroCalibration::ZeroError(int32_t index, int32_t source, int32_t range) const {
    const auto it = Table.find({index, source, range});
    // A combination never measured gives 0.0, so its frames are left uncorrected.
    return it == Table.end() ? 0.0 : it->second;
}

void TZeroCalibration::ForDevice(const std::string& identity) {
    if (identity == Device) return;
    Table.clear();
    Device = identity;
}

void TZeroCalibration::Fail(TFault fault, const std::string& words) {
    Fault = fault;
    Error = WithCode(words, fault);
}

bool TZeroCalibration::Measure(IKelLibApi& lib, int32_t device, const std::vector<TInput>& inputs,
                               const std::vector<TTarget>& targets) {
    // Cleared first so that a success leaves no earlier Error behind.
    Fault = zcNone;
    Error.clear();
    if (targets.empty()) {
        Fail(zcNoInput,
             "The device has no analog input to calibrate. Connect to a device with analog inputs.");
        return false;
    }
    lib.LibSelect(0, device);
    for (const TInput& input : inputs) {
        lib.LibSelect(1, input.Index);
        lib.LibSelect(2, input.Connector == 1 ? 1 : 0);
        lib.LibEnable(0);
    }
    // Results gather here and replace Table only after every target has passed, so a failure part
    // way keeps the old corrections; a repeated key keeps the later target's value.
    std::map<TKey, double> measured;
    for (const TTarget& t : targets) {
        double zero = 0;
        if (!MeasureOne(lib, t, zero)) return false;
        measured[{t.Index, t.Range.Source, t.Range.RangeIndex}] = zero;
    }
    Table = std::move(measured);
    return true;
}

bool TZeroCalibration::MeasureOne(IKelLibApi& lib, const TTarget& t, double& zero) {
    const uint8_t connector = t.Connector == 1 ? 1 : 0;
    lib.LibSelect(1, t.Index);
    lib.LibSelect(2, connector);
    lib.LibEnable(1);
    SelectCaptureSource(lib, connector, t.Range.HighRange);
    lib.LibRange(t.Range.RangeIndex);
    lib.LibRate(t.Rate);
    lib.LibSize(0);
    lib.LibTime(t.Duration);
    const int n = lib.LibSize(-1);
    const std::string where = t.Name + " on " + RangeName(t.Range);
    const bool traced = lib.LibTrace(0.0, false);
    std::vector<double> frame(static_cast<std::size_t>(std::max(n, 0)));
    // Nothing is dumped when the trace failed or the size is not positive; got then stays 0 and
    // the checks below report it.
    const int got = traced && n > 0 ? lib.LibDump(n, frame.data()) : 0;
    // Only its own input is on while it is measured.
    lib.LibSelect(1, t.Index);
    lib.LibSelect(2, connector);
    lib.LibEnable(0);
    if (!traced) {
        Fail(zcTrace, "The trace of " + where +
                          " failed. Check the link to the device, then calibrate again; the previous "
                          "calibration stays in force.");
        return false;
    }
    if (n < TCaptureStore::MinFrameLength || got != n) {
        Fail(zcShortFrame, "The device sent " + std::to_string(std::max(got, 0)) + " of " +
                               std::to_string(std::max(n, 0)) + " samples of " + where +
                               ". Check the link to the device, then calibrate again; the previous "
                               "calibration stays in force.");
        return false;
    }
    zero = std::accumulate(frame.begin(), frame.end(), 0.0) / static_cast<double>(n);
    double furthest = 0;
    for (double v : frame)
        furthest = std::isfinite(v) ? std::max(furthest, std::fabs(v)) : INFINITY;
    // Example: with FullScale 10 the limit is 0.2 × 10 = 2 V; a frame reaching 2.5 V fails.
    if (!(furthest <= NotZeroFraction * t.Range.FullScale)) {
        Fail(zcNotZero, t.Name + " reads up to " + Volts(furthest) + " on " + RangeName(t.Range) +
                            ", too far from 0 V to be a zero error. Connect every analog input to ground "
                            "(0 V), then calibrate again; the previous calibration stays in force.");
        return false;
    }
    return true;
}

} // namespace quindral
