#include "machine/KelFlash.h"

#include <mutex>
#include <stdexcept>

#include "link/KelLink.h"

namespace quindral {

namespace {

void CheckIndex(int i) {
    if (i < 0 || i >= TKelFlash::MaxItems)
        throw std::out_of_range("Index " + std::to_string(i) + " is out of bounds.");
}

uint32_t Bit(int i) {
    return 1u << i;
}

} // namespace

TKelFlash::TKelFlash(TKelLink& link) : Link(link) {
    Items[0] = link.LabelString.get();
    Items[1] = link.CodeString.get();
    AddItem(2, 1);
    AddItem(3, 15);
}

void TKelFlash::AddItem(int i, int32_t length) {
    CheckIndex(i);
    std::lock_guard lock(Lock);
    Pending[i].clear();
    Dirty &= ~Bit(i);
    if (length <= 0) return;
    FOwned[i] = std::make_unique<TKelLinkData>(*Link.Flash, length, NextOffset);
    Items[i] = FOwned[i].get();
    NextOffset += length;
}

std::string TKelFlash::Get(int i) {
    CheckIndex(i);
    std::lock_guard lock(Lock);
    Changed &= ~Bit(i);
    if (!Items[i]) return {};
    if (Dirty & Bit(i)) return Pending[i];
    return Items[i]->ReadText();
}

void TKelFlash::Set(int i, const std::string& text) {
    CheckIndex(i);
    std::lock_guard lock(Lock);
    Pending[i] = text;
    Dirty |= Bit(i);
}

bool TKelFlash::IsDirty() {
    std::lock_guard lock(Lock);
    return Dirty != 0;
}

bool TKelFlash::HasSignature() {
    if (!Items[1]) return false;
    return ((Dirty & Bit(1)) ? Pending[1] : Items[1]->ReadText()) == Signature;
}

bool TKelFlash::ReadItem(int i) {
    TKelLinkData* item = Items[i];
    // A text set but not yet saved is newer than the device's: the next Save writes it.
    if (item && (Dirty & Bit(i))) return true;
    if (item) {
        item->ClearCache();
        item->Failed = false;
        std::string text = item->ReadText();
        if (item->Failed) return false;
        if (!text.empty()) {
            Pending[i] = text;
            Changed |= Bit(i);
        }
    }
    Dirty &= ~Bit(i);
    return true;
}

bool TKelFlash::WriteItem(int i, bool force) {
    TKelLinkData* item = Items[i];
    if (item && ((Dirty & Bit(i)) || force)) {
        // Failed is left over from the last operation when the text's length rules the write out.
        item->Failed = false;
        item->WriteText(Pending[i]);
        if (item->Failed) return false;
    }
    Dirty &= ~Bit(i);
    return true;
}

// A failure on items 0 or 1 means the device is not answering, so the blocks are not tried either.
bool TKelFlash::Load() {
    std::lock_guard lock(Lock);
    Changed = 0;
    bool ok = ReadItem(0) && ReadItem(1);
    if (ok && HasSignature())
        for (int i = 2; ok && i < MaxItems; ++i)
            ok = ReadItem(i);
    if (ok) NeedsLoad = false;
    return ok;
}

bool TKelFlash::Save(bool force) {
    std::lock_guard lock(Lock);
    bool ok = WriteItem(0, force) && WriteItem(1, force);
    if (ok && HasSignature())
        for (int i = 2; ok && i < MaxItems; ++i)
            ok = WriteItem(i, force);
    return ok;
}

} // namespace quindral
