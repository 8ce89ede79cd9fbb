// The lock and search rule of one channel: from the correlation peaks of each new frame it decides
// whether the channel is locked (3 to 8 peaks: the capture holds 3 to 8 periods) or which way the time
// base must step to get there. Manual suspends it. User-interface thread only.
#pragma once

namespace quindral {

enum class TTimeBaseStep { None, Slower, Faster }; // Slower: a longer capture

class TFrequencyDetector {
public:
    static constexpr int MinPeaks = 3;
    static constexpr int MaxPeaks = 8;

    // peakCount is the frame's peak count (statistic 14), rounded half to even. Call it only for a
    // channel with a new frame. In manual mode nothing changes and no step is asked.
    TTimeBaseStep Update(double peakCount);
    // Manual clears Locked; leaving manual starts searching again.
    void SetManual(bool manual);

    bool Locked = false;
    bool Manual = false;
};

} // namespace quindral
