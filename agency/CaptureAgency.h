// The capture agency: builds the scope tree in its order (scope model, scope manager, clock, scope
// agent), sets the clock to 5 ms and starts. Server thread only once the server runs.
#pragma once

#include "agency/Agency.h"

namespace quindral {

class TScopeAgent;
class TScopeManager;
class TScopeClock;

class TCaptureAgency : public TAgency {
public:
    static constexpr int32_t ClockInterval = 5; // ms

    TCaptureAgency();
    ~TCaptureAgency() override;

    TScopeManager* Manager = nullptr; // owned as a child
    TScopeAgent* Scope = nullptr;     // the Agent, as what it is
};

} // namespace quindral
