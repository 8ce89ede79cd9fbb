/*
 * Implements the byte cache and the logical register map over it. SetReg looks up the register's
 * table row, masks the value to the row's width and stores its bytes into the cache image, marking
 * them dirty and setting the row's action bit in Pending. SetBit and SetField read the register
 * back through GetReg and then write it with SetReg. Flush turns the dirty bytes and pending
 * actions into one command string and clears both.
 */
#include "machine/KelVMRMap.h"

#include <algorithm>

#include "platform/TextUtil.h"

namespace quindral {

namespace {

int ClampWidth(int width) {
    return std::clamp(width, 1, 4);
}

// The register file is 256 bytes and the device's address register is 8 bits wide, so a multi-byte
// register that runs past the top wraps around just as "n" does on the device.
std::size_t Slot(int address) {
    return static_cast<std::size_t>(address) & 0xFF;
}

uint32_t WidthMask(int width) {
    // Width 4 is handled apart because 1u << 32 is undefined; width 2 gives (1 << 16) - 1 =
    // 0xFFFF.
    return ClampWidth(width) == 4 ? 0xFFFFFFFFu : (1u << (8 * ClampWidth(width))) - 1;
}

} // namespace

void TKelVMRCache::Reset(uint8_t fill) {
    Image.fill(fill);
    Dirty.reset();
    Pending = 0;
}

uint32_t TKelVMRCache::Get(int address, int width) const {
    uint32_t value = 0;
    // Reads from the highest byte down, so Image[address] ends up lowest: width 2 at 0x10 gives
    // Image[0x11] << 8 | Image[0x10].
    for (int i = ClampWidth(width) - 1; i >= 0; --i)
        value = (value << 8) | Image[Slot(address + i)];
    return value;
}

void TKelVMRCache::Put(int address, int width, uint32_t value) {
    for (int i = 0; i < ClampWidth(width); ++i) {
        Image[Slot(address + i)] = static_cast<uint8_t>(value >> (8 * i));
        Dirty.set(Slot(address + i));
    }
}

std::string TKelVMRCache::Flush() {
    std::string text;
    bool previous = false;
    for (std::size_t a = 0; a < Image.size(); ++a) {
        if (!Dirty.test(a)) {
            previous = false;
            continue;
        }
        // A dirty address right after another dirty one is reached with "n"; a clean gap clears
        // previous, so the next address is written out again.
        if (previous && !NoIncrement)
            text += 'n';
        else
            text += Compact ? HexByte(static_cast<unsigned>(a)) + "@"
                            : "[" + HexByte(static_cast<unsigned>(a)) + "]@";
        previous = true;
        text += Compact ? HexByte(Image[a]) + "s" : "[" + HexByte(Image[a]) + "]s";
    }
    // Pending actions with no dirty byte are dropped by the reset below.
    if (!text.empty()) {
        for (std::size_t i = 0; i < Actions.size(); ++i)
            if ((Pending & (1u << i)) && !Actions[i].empty()) text += Actions[i];
    }
    Dirty.reset();
    Pending = 0;
    return text;
}

TKelVMRMap::TKelVMRMap(TKelVMRTable table, TKelVMRCache* cache) : Cache(cache), Table(std::move(table)) {
    if (!Cache) {
        FOwnCache = std::make_unique<TKelVMRCache>();
        Cache = FOwnCache.get();
    }
}

// A logical register beyond the model's table is treated like an unmapped one.
uint32_t TKelVMRMap::GetReg(uint32_t k) const {
    if (k >= Table.size()) return 0;
    const TKelVMREntry& entry = Table[k];
    return Cache->Get(entry.Address, entry.Width);
}

void TKelVMRMap::SetReg(uint32_t k, uint32_t v) {
    if (k >= Table.size()) return;
    const TKelVMREntry& entry = Table[k];
    if (entry.Address == 0) return;
    const uint32_t mask = WidthMask(entry.Width);
    const bool known = k < Known.size() && Known.test(k);
    // A register not yet written since ResetKnown is always sent, even when the cache already
    // holds its value.
    if ((Cache->Get(entry.Address, entry.Width) & mask) == (v & mask) && entry.Volatile == 0 && known) return;
    Cache->Put(entry.Address, entry.Width, v & mask);
    if (entry.Action < 32) Cache->Pending |= 1u << entry.Action;
    if (k < Known.size()) Known.set(k);
}

void TKelVMRMap::SetBit(uint32_t k, int bit, bool on) {
    if (bit < 0 || bit > 31) return;
    const uint32_t flag = 1u << bit;
    SetReg(k, on ? GetReg(k) | flag : GetReg(k) & ~flag);
}

void TKelVMRMap::SetField(uint32_t k, int shift, int width, uint32_t v) {
    if (shift < 0 || shift > 31 || width <= 0) return;
    const uint64_t mask = width >= 32 ? 0xFFFFFFFFull : (1ull << width) - 1;
    // Computed in 64 bits so that width 32 does not overflow; shift 4 and width 3 give 0x70.
    const uint64_t placed = (mask << shift) & 0xFFFFFFFFull;
    const uint64_t value = (GetReg(k) & ~placed) | ((static_cast<uint64_t>(v) & mask) << shift & placed);
    SetReg(k, static_cast<uint32_t>(value));
}

} // namespace quindral
