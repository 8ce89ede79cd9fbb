#include "link/KelLinkFlash.h"

#include "link/KelError.h"
#include "link/KelLink.h"
#include "link/KelWire.h"

namespace quindral {

int32_t TKelLinkFlash::Size() {
    if (!FSizeKnown) {
        std::string id = Link.GetModelId(0);
        FSize = FlashSizeForModel(id);
        // An unidentified device may identify later; only a known identifier fixes the size.
        FSizeKnown = !id.empty();
    }
    return FSize;
}

void TKelLinkFlash::CheckAddress(int32_t address) {
    if (address < 0 || address >= Size()) throw EKelLink(leInvalid);
}

uint8_t TKelLinkFlash::ReadByte(int32_t address) {
    CheckAddress(address);
    // Setting the address register and reading the byte can be asked again when the reply is lost.
    const std::string reply = Link.Ask(FlashReadCommand(AddressRegister, static_cast<uint8_t>(address)), 4);
    // A reply out of step with its command must not pass for flash contents: "ff" would read as erased.
    if (!IsByteReport(reply)) throw EKelLink(leProtocol);
    return ByteFromReport(reply);
}

void TKelLinkFlash::WriteByte(int32_t address, uint8_t value) {
    CheckAddress(address);
    Link.Write(FlashWriteCommand(AddressRegister, static_cast<uint8_t>(address), DataRegister, value), 0);
    Link.Read(4, 0);
}

} // namespace quindral
