// Up to eight numbered texts kept in a device's identity flash: items 0 and 1 are the link's label and
// code strings (not owned), items 2-7 blocks reserved from flash address 0 upward (owned). Every
// operation takes Lock; device traffic happens in Load and Save, run on the driver thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "link/KelLinkData.h"
#include "platform/CriticalSection.h"

namespace quindral {

class TKelLink;

class TKelFlash {
public:
    static constexpr int MaxItems = 8;

    // link must outlive the store; blocks 2 (1 byte at 0) and 3 (15 bytes at 1) are reserved at once.
    explicit TKelFlash(TKelLink& link);
    TKelFlash(const TKelFlash&) = delete;
    TKelFlash& operator=(const TKelFlash&) = delete;

    // Reserves length bytes at NextOffset for item i (nothing when length is 0); raises
    // std::out_of_range "Index %d is out of bounds." for i outside 0-7, as do Get and Set.
    void AddItem(int i, int32_t length);
    // The text not yet written when item i is dirty, else the device's text; empty without an item.
    std::string Get(int i);
    // Keeps text for item i until the next Save writes it.
    void Set(int i, const std::string& text);
    // Reads items 0 and 1, then 2-7 when item 1 holds Signature; stops at the first failed read. An
    // item set but not yet saved keeps its pending text.
    bool Load();
    // Writes the dirty items (every item when force) in the same order and under the same rule as Load.
    bool Save(bool force = false);
    bool IsDirty();

    TCriticalSection Lock;
    TKelLink& Link;
    const std::string Signature = "MCPL";
    std::array<std::string, MaxItems> Pending;
    std::array<TKelLinkData*, MaxItems> Items{};
    uint32_t Dirty = 0;   // bit i: Pending[i] is not yet on the device
    uint32_t Changed = 0; // bit i: loaded since it was last read through Get
    int32_t NextOffset = 0;
    bool NeedsLoad = true;

private:
    bool ReadItem(int i);
    bool WriteItem(int i, bool force);
    // As Get(1), but without taking the change notice from the caller.
    bool HasSignature();

    std::array<std::unique_ptr<TKelLinkData>, MaxItems> FOwned;
};

} // namespace quindral
