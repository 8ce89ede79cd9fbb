// The tree's time base: each Refresh is a tick, raised as the clock's state code to its listeners while
// the clock runs (its Traced flag). At most one tick waits in the director's script; ticks that come
// meanwhile are only counted. Not TKelClock, a device's sample clock. Server thread only.
#pragma once

#include <cstdint>

#include "actors/Actor.h"

namespace quindral {

class TClock : public TActor {
public:
    static constexpr int32_t DefaultInterval = 20; // ms

    explicit TClock(TActor* owner, int32_t index = -1);

    void Start() override;
    void Stop() override;
    void Refresh() override;
    void Update(TActor* sender, uint8_t event) override;
    virtual void SetInterval(int32_t ms) { Interval = ms; }
    int32_t GetInterval() const { return Interval; }

    int32_t Refreshes = 0; // ticks since the last tick was delivered
    int32_t Interval = DefaultInterval;
};

} // namespace quindral
