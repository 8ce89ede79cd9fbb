// The device commands a capture issues, each sent in one link write behind the register writes it
// depends on. Used on the driver's thread.
#pragma once

#include <array>
#include <string>

namespace quindral {

class TKelDriver;
class TKelRegister;

class TKelAction {
public:
    static constexpr int CommandCount = 8;
    // Indexes into Commands.
    static constexpr int acTrace = 0;
    static constexpr int acStream = 2;
    static constexpr int acDump = 3;
    static constexpr int acDumpAlt = 4;
    static constexpr int acUpload = 5;
    static constexpr int acDrain = 6;
    static constexpr int acFlush = 7;

    // driver and registers are not owned and must outlive the action.
    TKelAction(TKelDriver& driver, TKelRegister& registers);

    // Pending register writes, then command i (nothing for an index outside the table). Raises
    // EKelLink when the link cannot queue the text.
    void Issue(int i);
    // As Issue, but the command goes out only once the device has echoed every register write, so
    // that Confirmed tells afterwards whether the device holds what the registers say.
    void IssueConfirmed(int i);

    // The device holds every register value written so far: no register write went out unechoed.
    bool Confirmed = false;

    TKelDriver& Driver;
    TKelRegister& Registers;
    std::array<std::string, CommandCount> Commands{"D", "L", "T", "A", "M", "W", "!", ""};
};

} // namespace quindral
