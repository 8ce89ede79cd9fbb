/*
 * SetManual also marks the manual value as set, so a later Effective in manual mode returns it
 * instead of copying the automatic value.
 */
#include "meter/ChannelScale.h"

namespace quindral {

void TScaleObj::SetManual(double v) {
    ManualValue = v;
    HasManual = true;
}

double TScaleObj::Effective() {
    if (Auto) return AutoValue;
    if (!HasManual) SetManual(AutoValue);
    return ManualValue;
}

} // namespace quindral
