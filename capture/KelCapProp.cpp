/*
 * Default capture property: always ready, and nothing to do after a step.
 */
#include "capture/KelCapProp.h"

namespace quindral {

bool TKelCapProp::IsReady() const {
    return true;
}

void TKelCapProp::Update() {}

} // namespace quindral
