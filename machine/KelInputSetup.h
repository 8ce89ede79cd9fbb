// The constant description of a model's inputs: the analog sources with their ranges, the logic inputs,
// the offset reference and the calibration items the offset codec stores. Built once with the model and
// read-only afterwards, so any thread may read it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/KelCapabilities.h"

namespace quindral {

// One input source of a channel setup. The spans are the source's ranges in volts (full converter
// scale), smallest first.
struct TKelSourceRecord {
    uint8_t Code = 0;  // 0 to 6: key of SourceMap
    int32_t Route = 0; // front-end route bits of the older families
    double Factor = 0; // spans = direct spans / Factor; 0 keeps the direct spans
    int32_t Flag = 0;  // 1 or 0, read back as the input's SourceFlag
    std::vector<double> Spans;
};

class TKelChannelSetup {
public:
    static constexpr int CodeCount = 7;

    virtual ~TKelChannelSetup() = default;

    // Position in Sources of the source with this code, -1 when there is none.
    int PositionOf(int code) const;
    // Whether the source at this position offers this range.
    bool HasSpan(int source, int range) const;
    // Volts of that range; 0 when the source does not offer it.
    double SpanAt(int source, int range) const;
    // The most ranges any source offers: the second dimension of an offset table.
    int MaxRanges() const;

    int32_t Count = 0; // analog: channels; logic: groups of 8 channels
    std::vector<TKelSourceRecord> Sources;
    std::array<int32_t, CodeCount> SourceMap{-1, -1, -1, -1, -1, -1, -1};
    uint32_t OffsetSources = 0; // bit c: sources with code c take their offset from the offset converter
};

class TKelLogicSetup : public TKelChannelSetup {
public:
    TKelLogicSetup();
};

class TKelAnalogSetup : public TKelChannelSetup {
public:
    explicit TKelAnalogSetup(int family);
};

// The offset converter's reference: all zero for models without capability 21.
class TKelReferenceSetup {
public:
    TKelReferenceSetup(int family, const TKelCapabilities& capabilities);

    double Scale = 0;  // S, volts
    double Centre = 0; // C, fraction of the converter range
    double Base = 0;
    double Gain = 0;
};

struct TKelCalibrationPosition {
    int32_t Source = 0; // position in the analog setup's Sources
    int32_t Range = 0;
};

// One calibration value: read at the reference position, added to every listed position.
struct TKelCalibrationItem {
    uint8_t Kind = 0; // 0 to 4
    int32_t Source = 0;
    int32_t Range = 0;
    std::vector<TKelCalibrationPosition> Positions;
};

class TKelInputSetupCustom {
public:
    virtual ~TKelInputSetupCustom() = default;

    TKelLogicSetup Logic;
    TKelAnalogSetup Analog;
    TKelReferenceSetup Reference;
    std::vector<TKelCalibrationItem> Calibration;
    double Settling = 0;    // samples
    double OffsetScale = 0; // volts
    uint32_t OffsetMask = 0xFF;
    double OffsetFine = 0;

protected:
    TKelInputSetupCustom(int family, const TKelCapabilities& capabilities);
};

class TKelInputSetup : public TKelInputSetupCustom {
public:
    TKelInputSetup(int family, const TKelCapabilities& capabilities);
};

} // namespace quindral
