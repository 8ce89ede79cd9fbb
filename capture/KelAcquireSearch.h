// Choosing the acquisition for a request, and creating the acquisitions of a device. The searches run
// on the caller's thread during Prepare (driver not busy); they set the candidates' rates, counts and
// clocks as they go and leave the chosen one set up for its Configure.
#pragma once

#include <array>
#include <memory>

#include "capture/KelAcquire.h"

namespace quindral {

class TKelCapture;
class TQuindral;

using TKelAcquireSet = std::array<std::unique_ptr<TKelAcquire>, 24>;

// The newer family's preference order of trace modes. Mode 11, the framed stream of two or more
// channels, comes between the other streams: without it two streamed channels would find no mode.
constexpr std::array<int, 23> NewerSearchOrder{22, 13, 9, 8, 14, 16, 2,  3,  0,  1,  15, 17,
                                               6,  7,  4, 5, 20, 21, 10, 11, 12, 18, 19};

// Newer family: the first mode of the preference order (within GetModeMask) whose clock fits the
// request; the last one examined when none fits; nullptr when no mode is allowed.
TKelAcquire* ChooseNewerAcquisition(TKelCapture& c, const TKelAcquireSet& acquire);
// Older family: the first trace mode in ascending order (within ModeMask) that fits; BufferLimit is
// doubled and the walk repeated while a limit keeps every mode out.
TKelAcquire* ChooseLegacyAcquisition(TKelCapture& c, const TKelAcquireSet& acquire);
// The acquisition of the family for traceMode, or nothing for a mode the model does not support.
std::unique_ptr<TKelAcquire> CreateAcquisition(TQuindral& driver, int traceMode);

} // namespace quindral
