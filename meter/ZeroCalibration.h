// Zero-point calibration of the analog inputs. With every input held at 0 V, one frame is taken per input
// and range; its mean is that range's zero error, which is subtracted from the range's frames from then
// on. All or nothing: a run that fails anywhere keeps the corrections in force before it. The table
// belongs to one device; a connection to another starts without corrections. User-interface thread
// only, and only while the capture thread leaves the library alone (its cycle idle or complete).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "meter/KelLibApi.h"
#include "meter/RangeSelector.h"

namespace quindral {

class TZeroCalibration {
public:
    // Codes after the words of Error.
    enum TFault : int32_t {
        zcNone = 0,
        zcNotConnected = 1,
        zcBusy = 2,
        zcTrace = 3,
        zcShortFrame = 4,
        zcNotZero = 5,
        zcNoInput = 6,
    };

    // One input of the device on one of its ranges, with the timing of its frame.
    struct TTarget {
        std::string Name; // the meter channel's, for the user
        int32_t Index = 0;
        int32_t Connector = 0;
        TRangeInfo Range;
        double Rate = 0;     // Hz
        double Duration = 0; // seconds
    };
    // An input of the device as the capture selects it (library channel and connector flag).
    struct TInput {
        int32_t Index = 0;
        int32_t Connector = 0;
    };

    // A reading further from 0 V than this fraction of the range's full scale is a signal on the input,
    // not a zero error.
    static constexpr double NotZeroFraction = 0.2;

    // Volts to subtract from frames of input index on source and range (0 when not calibrated).
    double ZeroError(int32_t index, int32_t source, int32_t range) const;
    // Keeps the table when identity names the device it was measured on, else clears it.
    void ForDevice(const std::string& identity);
    // Switches every input of inputs off, then measures each target with only its own input on. True
    // and the table replaced when every target gave a whole frame near 0 V; otherwise Error says why.
    bool Measure(IKelLibApi& lib, int32_t device, const std::vector<TInput>& inputs,
                 const std::vector<TTarget>& targets);
    // Fails a run before it starts (no device, a capture that would not finish).
    void Fail(TFault fault, const std::string& words);
    bool Empty() const { return Table.empty(); }

    TFault Fault = zcNone;
    std::string Error; // words and the code; empty after a success

private:
    using TKey = std::tuple<int32_t, int32_t, int32_t>; // input index, source, range index
    bool MeasureOne(IKelLibApi& lib, const TTarget& t, double& zero);

    std::map<TKey, double> Table;
    std::string Device;
};

} // namespace quindral
