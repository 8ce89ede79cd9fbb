#include "capture/KelAction.h"

#include <string>

#include "link/KelLink.h"
#include "machine/KelDriver.h"
#include "machine/KelModel.h"

namespace quindral {

TKelAction::TKelAction(TKelDriver& driver, TKelRegister& registers) : Driver(driver), Registers(registers) {}

void TKelAction::Issue(int i) {
    if (i < 0 || i >= CommandCount) return;
    // Register writes start from an absolute address and commits apply the same values again, so the
    // link may send them twice; the command itself goes once.
    const std::string writes = Registers.Flush();
    if (!writes.empty()) Confirmed = false;
    Driver.Link->WriteRepeatable(writes);
    Driver.Link->Write(Commands[static_cast<std::size_t>(i)]);
}

void TKelAction::IssueConfirmed(int i) {
    if (i < 0 || i >= CommandCount) return;
    Confirmed = false;
    Driver.Link->WriteRepeatable(Registers.Flush());
    // Raises the failure of a write whose echo never came; the link bounds each wait itself.
    Driver.Link->WaitSent(-1);
    Confirmed = true;
    Driver.Link->Write(Commands[static_cast<std::size_t>(i)]);
}

} // namespace quindral
