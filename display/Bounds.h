// A widget's pixel rectangle, the same edges as fractions of the canvas size, and its insets.
#pragma once

#include <array>

#include "display/Canvas.h"

namespace quindral {

class TBounds {
public:
    virtual ~TBounds() = default;

    // Also stores the edges as fractions of the canvas (and, the first time, a copy of them).
    virtual void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    virtual void SetRelative(double left, double top, double right, double bottom);

    const TCanvas* Canvas = nullptr;
    TRect Rect;
    std::array<double, 4> Relative{};
    std::array<double, 4> InitialRelative{};
    bool InitialTaken = false;
    TRect Insets;

private:
    void TakeInitial();
};

} // namespace quindral
