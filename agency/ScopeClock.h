// The agency's clock: besides the clock's own ticks, every gopher and capture engine that announces
// itself becomes one of its listeners, so that ticks reach them wherever they sit in the tree. Server
// thread only.
#pragma once

#include "engine/Clock.h"

namespace quindral {

class TScopeClock : public TClock {
public:
    using TClock::TClock;

    void Update(TActor* sender, uint8_t event) override;
};

} // namespace quindral
