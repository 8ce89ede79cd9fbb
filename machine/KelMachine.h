// A machine reached through a device driver: its register map, command programs and the state of its
// arm/commit cycle. A machine inside another (Owner) shares the root's map, driver and status. Not
// locked: used on the driver's thread, or by a caller that holds the driver idle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/KelVMRMap.h"

namespace quindral {

class TKelDriver;

// Command texts indexed from 0.
using TKelMachineMemory = std::vector<std::string>;

class TKelMachine {
public:
    // Program run by Commit when the machine is enabled.
    static constexpr int CommitProgram = 4;

    // owner: the machine this one sits in (not owned; must outlive this one), or nullptr for a root,
    // which owns an empty register map (give it a table through Map->Table). driver (not owned) defaults
    // to the owner's.
    explicit TKelMachine(TKelMachine* owner = nullptr, TKelDriver* driver = nullptr);
    virtual ~TKelMachine() = default;
    TKelMachine(const TKelMachine&) = delete;
    TKelMachine& operator=(const TKelMachine&) = delete;

    // Takes m's map (shared, not owned), programs, level, driver, mode, select and memory.
    void Assign(const TKelMachine& m);
    bool IsEnabled() const;
    void SetEnabled(bool b) { Enabled = b; }
    // The root machine's status (0 reset, 2 armed, 3 committed and running, 4 committed while disabled).
    uint32_t GetStatus() const;
    void SetStatus(uint32_t status);
    void Reset();
    void Arm();
    // When armed: writes Select and Mode to logical registers 0 and 1 and, if enabled, runs program 4.
    void Commit();
    // Sends Programs[i]; nothing for an index out of range.
    void RunProgram(int i);
    // Queues the pending register writes followed by text, as one text at this machine's level.
    void Send(const std::string& text);

    TKelMachine* const Owner;
    uint32_t Mode = 0;
    uint32_t Status = 0; // meaningful on the root only: use GetStatus / SetStatus
    TKelVMRMap* Map = nullptr;
    TKelMachineMemory Programs;
    int32_t Level = 0;
    TKelDriver* Driver = nullptr;
    uint32_t Select = 0;
    TKelMachineMemory Memory;
    bool Enabled = false;

private:
    TKelMachine& Root();
    const TKelMachine& Root() const;

    std::unique_ptr<TKelVMRMap> FOwnMap;
};

} // namespace quindral
