// The identity flash of a device, one byte per command round trip over its link. Called from the
// link's client thread only.
#pragma once

#include <cstdint>

namespace quindral {

class TKelLink;

class TKelLinkFlash {
public:
    static constexpr uint8_t DataRegister = 0x10;
    static constexpr uint8_t AddressRegister = 0x11;

    explicit TKelLinkFlash(TKelLink& link) : Link(link) {}
    // Bytes of flash, from the model identifier; 0 when unknown (no flash to use).
    int32_t Size();
    int32_t UserEnd() { return Size() - 16; }
    // The size is found again from the next identifier (another device may answer after a reopen).
    void Forget() {
        FSize = 0;
        FSizeKnown = false;
    }
    // Raise EKelLink: leInvalid outside 0 <= address < Size, leProtocol for a reply that is not a
    // framed byte report, or the link's read errors.
    uint8_t ReadByte(int32_t address);
    void WriteByte(int32_t address, uint8_t value);

private:
    void CheckAddress(int32_t address);

    TKelLink& Link;
    int32_t FSize = 0;
    bool FSizeKnown = false;
};

} // namespace quindral
