/*
 * Raises evStatus after StatusChanged whenever the status changes or the change is forced.
 */
#include "actors/Robot.h"

namespace quindral {

void TRobot::SetStatus(int32_t value, bool force) {
    if (!force && value == Status) return;
    Status = value;
    StatusChanged();
    SignalMasked(evStatus);
}

} // namespace quindral
