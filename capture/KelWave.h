// The generator's waveform: one parameter record as the generator takes it, what changed at the last
// updates, and (in the wave table) one cycle of points that playback and the records are sampled from.
// Owned by the engine and used on one thread at a time; no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/KelData.h"

namespace quindral {

class TKelRecord;

// 21 eight-byte words.
struct TKelWaveParams {
    static constexpr int ExtraCount = 15;
    static constexpr int PlaySpanWord = 3; // in Extra: the playback level span and centre, volts
    static constexpr int PlayCentreWord = 4;

    uint8_t Shape = 0; // 0 sine-like, 1 square, 2 triangle
    uint8_t Pad0[7] = {};
    double Frequency = 0;                   // cycles per second
    double Duty = 0;                        // 0..1
    double Phase = 0;                       // cycles
    std::array<double, ExtraCount> Extra{}; // the generator's further level and timing parameters
    uint32_t Flags = 0;                     // bit 0: playback
    uint32_t Pad1 = 0;
    int32_t Points = 0; // per cycle
    uint32_t Pad2 = 0;
};
static_assert(sizeof(TKelWaveParams) == 21 * 8);
static_assert(offsetof(TKelWaveParams, Frequency) == 8);
static_assert(offsetof(TKelWaveParams, Duty) == 16);
static_assert(offsetof(TKelWaveParams, Phase) == 24);
static_assert(offsetof(TKelWaveParams, Extra) == 32);
static_assert(offsetof(TKelWaveParams, Flags) == 19 * 8);
static_assert(offsetof(TKelWaveParams, Points) == 20 * 8);

class TKelWave : public TKelVector {
public:
    // Bits of Changes.
    static constexpr uint32_t ChangedWord = 1u << 0;     // any parameter word
    static constexpr uint32_t ChangedShape = 1u << 1;    // Shape, Points or Duty
    static constexpr uint32_t ChangedPlayback = 1u << 2; // the playback flag
    static constexpr uint32_t ChangedFlags = 1u << 3;    // other flag bits
    static constexpr uint32_t ChangedLevels = 1u << 4;   // the playback levels
    static constexpr uint32_t ChangedTable = 1u
                                             << 5; // a new table is needed: Shape, Points, Duty or Frequency

    const TKelWaveParams& Params() const { return FParams; }
    // Adds what differs from the current parameters to Changes; Count := Points when Count is 0; Rate :=
    // round(Count x Frequency).
    void SetParams(const TKelWaveParams& params);
    void ClearChanges() { Changes = 0; }
    bool IsPlayback() const { return (FParams.Flags & 1u) != 0; }
    // Flags or unflags the wave for playback, through SetParams.
    void SetPlayback(bool on);
    // From another wave also its parameters.
    void Assign(const TKelVector& source) override;

    uint32_t Changes = 0;

protected:
    // Called after every change of the parameters.
    virtual void ParamsChanged() {}

private:
    TKelWaveParams FParams;
};

// A wave with one cycle of Count points, kept built while playback is selected.
class TKelWaveTable : public TKelWave {
public:
    void SetCount(int32_t count) override;
    // From another wave table also its table.
    void Assign(const TKelVector& source) override;

    // count points at rate: the table itself at the wave's own Rate and Count, otherwise every
    // (Rate / rate)-th point of the cycle from its start. Empty without a valid table, for a count below
    // 1 or for a rate that is not above 0.
    std::vector<double> Sample(double rate, int32_t count) const;
    // The data takes the rate and the sampled values.
    void Render(TKelData& data, double rate, int32_t count) const;
    // The record takes the rate, the sampled values and their count.
    void Render(TKelRecord& record, double rate, int32_t count) const;

    uint8_t Valid = 0;
    std::vector<double> Table; // one cycle, rotated by the phase; empty while not valid

protected:
    void ParamsChanged() override;

private:
    // What the table depends on.
    struct TCycle {
        uint8_t Shape = 0;
        double Duty = 0;
        double Phase = 0;
        int32_t Count = 0;
        bool operator==(const TCycle&) const = default;
    };

    TCycle Wanted() const;
    void Refresh();
    void Build(const TCycle& cycle);

    std::optional<TCycle> FBuiltFor;
};

} // namespace quindral
