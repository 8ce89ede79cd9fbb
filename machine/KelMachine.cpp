/*
 * Runs the arm/commit cycle of a machine over its register map and sends command texts through the
 * driver's link. A nested machine copies its owner's map pointer and settings at construction. It
 * reads and writes status on the root, found by following Owner, so Reset, Arm and Commit on any
 * machine of a tree act on one status.
 */
#include "machine/KelMachine.h"

#include <stdexcept>

#include "link/KelLink.h"
#include "machine/KelDriver.h"

namespace quindral {

// A nested machine takes its owner's settings, after which an explicit driver replaces the
// owner's; only a root creates and owns a map.
TKelMachine::TKelMachine(TKelMachine* owner, TKelDriver* driver) : Owner(owner), Driver(driver) {
    if (Owner) {
        Assign(*Owner);
        if (driver) Driver = driver;
        return;
    }
    FOwnMap = std::make_unique<TKelVMRMap>();
    Map = FOwnMap.get();
}

void TKelMachine::Assign(const TKelMachine& m) {
    Map = m.Map;
    Programs = m.Programs;
    Level = m.Level;
    Driver = m.Driver;
    Mode = m.Mode;
    Select = m.Select;
    Memory = m.Memory;
}

TKelMachine& TKelMachine::Root() {
    TKelMachine* m = this;
    while (m->Owner)
        m = m->Owner;
    return *m;
}

const TKelMachine& TKelMachine::Root() const {
    const TKelMachine* m = this;
    while (m->Owner)
        m = m->Owner;
    return *m;
}

// A single disabled ancestor disables every machine below it.
bool TKelMachine::IsEnabled() const {
    return Enabled && (!Owner || Owner->IsEnabled());
}

uint32_t TKelMachine::GetStatus() const {
    return Root().Status;
}

void TKelMachine::SetStatus(uint32_t status) {
    Root().Status = status;
}

void TKelMachine::Reset() {
    Map->ResetKnown();
    SetStatus(0);
}

// Raises status 0 or 1 to 2 and leaves 2, 3 and 4 alone.
void TKelMachine::Arm() {
    if (GetStatus() < 2) SetStatus(2);
}

// Does nothing unless armed, so a second Commit without another Arm is ignored.
void TKelMachine::Commit() {
    if (GetStatus() != 2) return;
    Map->SetReg(0, Select);
    Map->SetReg(1, Mode);
    if (IsEnabled()) {
        RunProgram(CommitProgram);
        SetStatus(3);
    } else {
        SetStatus(4);
    }
}

void TKelMachine::RunProgram(int i) {
    if (i >= 0 && static_cast<std::size_t>(i) < Programs.size()) Send(Programs[static_cast<std::size_t>(i)]);
}

void TKelMachine::Send(const std::string& text) {
    // Throws before Flush is called, so the map is not touched when there is no driver or link.
    if (!Driver || !Driver->Link) throw std::logic_error("TKelMachine::Send without a driver");
    Driver->Link->Write(Map->Flush() + text, Level);
}

} // namespace quindral
