// A ring of doubles that doubles its capacity when full, up to MaxCapacity slots (4096 by default);
// from there on it drops its oldest values like TDblRingBuf. User-interface thread only.
#pragma once

#include "meter/DblRingBuf.h"

namespace quindral {

class TExpandRingBuf : public TDblRingBuf {
public:
    void Add(double v) override;
    // A limit below the present capacity stops the growth; the ring does not shrink.
    void SetMaxCapacity(int32_t n) { FMaxCapacity = n; }
    int32_t MaxCapacity() const { return FMaxCapacity; }

private:
    int32_t FMaxCapacity = 4096;
};

} // namespace quindral
