/*
 * Keeps a widget's pixel rectangle and its edges as fractions of the canvas size in step,
 * whichever of the two is set, and records the first fractions once for later use.
 */
#include "display/Bounds.h"

#include "platform/Rounding.h"

namespace quindral {

namespace {
double Fraction(int32_t pixels, int size) {
    // A missing canvas or one without size gives fractions of 0 instead of a division by zero.
    return size > 0 ? static_cast<double>(pixels) / size : 0.0;
}
} // namespace

void TBounds::TakeInitial() {
    if (InitialTaken) return;
    // Only the first call of either setter records InitialRelative; later calls leave it as it is.
    InitialRelative = Relative;
    InitialTaken = true;
}

void TBounds::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Rect = {left, top, right, bottom};
    const int w = Canvas ? Canvas->Width() : 0;
    const int h = Canvas ? Canvas->Height() : 0;
    Relative = {Fraction(left, w), Fraction(top, h), Fraction(right, w), Fraction(bottom, h)};
    TakeInitial();
}

void TBounds::SetRelative(double left, double top, double right, double bottom) {
    Relative = {left, top, right, bottom};
    TakeInitial();
    const int w = Canvas ? Canvas->Width() : 0;
    const int h = Canvas ? Canvas->Height() : 0;
    // Example: a left fraction of 0.25 on a canvas 640 pixels wide gives a left edge of 160.
    Rect = {static_cast<int32_t>(Round(left * w)), static_cast<int32_t>(Round(top * h)),
            static_cast<int32_t>(Round(right * w)), static_cast<int32_t>(Round(bottom * h))};
}

} // namespace quindral
