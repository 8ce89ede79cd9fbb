/*
 * Builds a root director that handles its own events, and frees its tree first when destroyed.
 */
#include "agency/Agency.h"

namespace quindral {

TAgency::TAgency() : TDirector(nullptr, 0) {
    OnEvent = this;
}

TAgency::~TAgency() {
    FreeComponents();
}

} // namespace quindral
