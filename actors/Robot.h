// An actor with an integer status whose changes are raised as evStatus. Server thread only.
#pragma once

#include <cstdint>

#include "actors/Actor.h"

namespace quindral {

class TRobot : public TActor {
public:
    using TActor::TActor;

    virtual int32_t GetStatus() const { return Status; }
    virtual void StatusChanged() {}
    // Stores value and raises evStatus (masked) when it differs from Status or force is set.
    virtual void SetStatus(int32_t value, bool force = false);

    int32_t Status = 0; // 0 idle
};

} // namespace quindral
