// Capture properties: data actors that the older family's capture controller asks whether it may go on
// and tells after each step (around Prepare and Run). Used on the controller's threads as the controller
// itself is.
#pragma once

#include "capture/KelData.h"

namespace quindral {

class TKelCapProp : public TKelActor {
public:
    using TKelActor::TKelActor;

    // Always ready: the properties this program has need no preparation.
    virtual bool IsReady() const;
    // Nothing to do after a step.
    virtual void Update();
};

// The sample memory of the older family's devices, as the controller's property.
class TKelSRAM : public TKelCapProp {
public:
    using TKelCapProp::TKelCapProp;
};

} // namespace quindral
