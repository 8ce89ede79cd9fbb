// The option, feature and mode sets the scope offers, narrowed by each device model that announces
// itself. Server thread only.
#pragma once

#include <cstdint>

#include "actors/Actor.h"

namespace quindral {

class TScopeModel : public TActor {
public:
    using TActor::TActor;

    // On evRegister or 10 from a device model: takes its modes, keeps only the features both have, drops
    // the options those features carry, and raises its initial state.
    void Update(TActor* sender, uint8_t event) override;

    uint32_t Options = 0x2F;   // {0, 1, 2, 3, 5}
    uint32_t Features = 0x83C; // {2, 3, 4, 5, 11}
    uint32_t Modes = 1;
    int32_t Reserved = 1;
};

} // namespace quindral
