// A channel's offset corrections: one value per source and range of its input, plus the channel's
// Correction. Owned by the input; read and written on the thread that drives the device.
#pragma once

#include <cstdint>
#include <vector>

namespace quindral {

class TKelInput;
class TKelOffsetCodec;

class TKelOffset {
public:
    // input must outlive the offset; the table is sized to the input's sources and ranges.
    TKelOffset(TKelInput& input, int channel);
    virtual ~TKelOffset() = default;
    TKelOffset(const TKelOffset&) = delete;
    TKelOffset& operator=(const TKelOffset&) = delete;

    // Copies the table whole.
    void Assign(const TKelOffset& source);
    // The entry at [source][range], both limited to the table.
    double& Entry(int source, int range);
    double Entry(int source, int range) const;
    void ClearTable();

    TKelInput& Input;
    int32_t Channel = 0;
    double Correction = 0;
    std::vector<std::vector<double>> Table; // [source][range], volts
};

// The offset of an analog channel, which the input's codec packs for the flash store.
class TKelAnalogOffset : public TKelOffset {
public:
    TKelAnalogOffset(TKelInput& input, int channel, TKelOffsetCodec& codec);

    TKelOffsetCodec& Codec; // the input's
};

} // namespace quindral
