/*
 * Converts a channel's offsets to one signed byte per calibration item, and back. Encode reduces
 * the table to one value per kind: kind 0 comes from Correction and kind 1 becomes a ratio to
 * twice the span. It then stores kinds 3 and 4 as differences from kind 2 and scales each value by
 * the current set's factor. Decode undoes the scaling and the differences, clears the table, and
 * adds each kind's value at every position its item lists.
 */
#include "machine/KelOffsetCodec.h"

#include <algorithm>

#include "machine/KelInput.h"
#include "machine/KelModel.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {

constexpr int KindRatio = 1; // stored relative to twice the reference span

} // namespace

// Set 1 keeps kind-2 values at a third of set 0's resolution, leaving room for three times the range.
const std::array<std::array<double, TKelOffsetCodec::KindCount>, TKelOffsetCodec::SetCount>
    TKelOffsetCodec::Factors = {{
        {1024, 1024, 2560, 2560, 2560},
        {1024, 1024, 2560.0 * 1 / 3, 2560, 2560},
    }};

// Items past MaxLength are neither encoded nor decoded.
int TKelOffsetCodec::Length(const TKelInputSetup& setup) {
    return static_cast<int>(std::min<std::size_t>(setup.Calibration.size(), MaxLength));
}

void TKelOffsetCodec::SelectSet(int i) {
    SetIndex = std::clamp(i, 0, SetCount - 1);
}

double TKelOffsetCodec::Factor(int kind) const {
    return Factors[static_cast<std::size_t>(SetIndex)]
                  [static_cast<std::size_t>(std::clamp(kind, 0, KindCount - 1))];
}

void TKelOffsetCodec::Encode(const TKelOffset& input, std::string& bytes) const {
    const std::vector<TKelCalibrationItem>& items = input.Input.Model.InputSetup->Calibration;
    const TKelChannelSetup& sources = input.Input.Setup;
    const int n = Length(*input.Input.Model.InputSetup);
    std::array<double, KindCount> v{};
    // A later item of the same kind overwrites v[kind], and the second loop writes that one value
    // into the byte of every item of the kind.
    for (int i = 0; i < n; ++i) {
        const TKelCalibrationItem& item = items[static_cast<std::size_t>(i)];
        if (item.Kind >= KindCount) continue;
        if (item.Kind == 0) {
            v[0] = input.Correction;
            continue;
        }
        double value = input.Entry(item.Source, item.Range);
        if (item.Kind == KindRatio) {
            const double span = sources.SpanAt(item.Source, item.Range);
            value = span == 0 ? 0 : value / (2 * span);
        }
        v[item.Kind] = value;
    }
    // Kinds 3 and 4 are stored as differences from kind 2, so that they fit a byte.
    v[3] -= v[2];
    v[4] -= v[2];
    bytes.assign(static_cast<std::size_t>(n), '\0');
    for (int i = 0; i < n; ++i) {
        const uint8_t kind = items[static_cast<std::size_t>(i)].Kind;
        if (kind >= KindCount) continue;
        const int64_t code = Round(Factor(kind) * v[kind]);
        // Only the low byte is kept, so a code outside -128 to 127 wraps. For example, -0.01 of
        // kind 2 in set 0 gives Round(-25.6) = -26, which is byte 0xE6.
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<uint8_t>(code & 0xFF));
    }
}

void TKelOffsetCodec::Decode(TKelOffset& input, const std::string& bytes) const {
    const std::vector<TKelCalibrationItem>& items = input.Input.Model.InputSetup->Calibration;
    const TKelChannelSetup& sources = input.Input.Setup;
    const int n = Length(*input.Input.Model.InputSetup);
    std::array<double, KindCount> v{};
    for (int i = 0; i < n; ++i) {
        const uint8_t kind = items[static_cast<std::size_t>(i)].Kind;
        if (kind >= KindCount) continue;
        const std::size_t at = static_cast<std::size_t>(i);
        // The byte is read as signed, so 0xE6 decodes to -26, and -26 / 2560 ≈ -0.01016.
        const int8_t code = at < bytes.size() ? static_cast<int8_t>(bytes[at]) : 0;
        v[kind] = code / Factor(kind);
    }
    v[3] += v[2];
    v[4] += v[2];
    // The table is cleared first because the loop below adds with +=. Items that list the same
    // position accumulate there.
    input.ClearTable();
    for (int i = 0; i < n; ++i) {
        const TKelCalibrationItem& item = items[static_cast<std::size_t>(i)];
        if (item.Kind >= KindCount) continue;
        if (item.Kind == 0) {
            input.Correction = v[0];
            continue;
        }
        for (const TKelCalibrationPosition& p : item.Positions) {
            // A listed range the source does not offer has nothing to scale by, and limiting it would
            // add the value to another range a second time.
            if (!sources.HasSpan(p.Source, p.Range)) continue;
            // A ratio scales back by twice the span of each position. For example, 0.01 at a span
            // of 5 adds 0.1.
            const double add =
                item.Kind == KindRatio ? 2 * sources.SpanAt(p.Source, p.Range) * v[KindRatio] : v[item.Kind];
            input.Entry(p.Source, p.Range) += add;
        }
    }
}

} // namespace quindral
