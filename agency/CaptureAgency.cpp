/*
 * Builds the capture tree in delivery order: model, manager, clock, scope agent and logger. It
 * wires the agent to the manager, sets the clock's interval, and starts and traces the agency.
 * Teardown closes the manager before the children are freed.
 */
#include "agency/CaptureAgency.h"

#include "agency/ScopeAgent.h"
#include "agency/ScopeClock.h"
#include "agency/ScopeLogger.h"
#include "agency/ScopeManager.h"
#include "engine/ScopeModel.h"

namespace quindral {

TCaptureAgency::TCaptureAgency() {
    // Index -1 takes the agency's index, 0.
    Add<TScopeModel>(-1);
    Manager = &Add<TScopeManager>(1);
    Clock = &Add<TScopeClock>(0);
    Scope = &Add<TScopeAgent>(-1);
    Scope->Manager = Manager;
    Agent = Scope;
    Add<TScopeLogger>(-1);
    Clock->SetInterval(ClockInterval);
    Start();
    SetTraced(true);
}

TCaptureAgency::~TCaptureAgency() {
    // Devices first, while the agent and the clock still hear them go.
    Manager->Close();
    FreeComponents();
}

std::unique_ptr<TAgency> NewAgency(int kind) {
    if (kind != 0) return nullptr;
    return std::make_unique<TCaptureAgency>();
}

} // namespace quindral
