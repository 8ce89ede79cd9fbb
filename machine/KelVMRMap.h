// Logical registers of a device and the cache that turns writes to them into the shortest command
// text. A device model supplies the table; no lock: used by the driver's work step only.
#pragma once

#include <array>
#include <bitset>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quindral {

// One row of a register table: where a logical register lives in the device's register file.
struct TKelVMREntry {
    uint8_t Action = 0; // action character to send after the batch: 0 none, 1 ">", 2 "U"
    uint8_t Pad1[3] = {};
    int32_t Width = 1;   // bytes, 1 to 4, little-endian from Address
    int32_t Address = 0; // first register address; 0 means not mapped
    uint8_t Volatile = 0; // 1: written even when the cached value is the same
    uint8_t Pad2[3] = {};
};
static_assert(sizeof(TKelVMREntry) == 16);
static_assert(offsetof(TKelVMREntry, Width) == 4);
static_assert(offsetof(TKelVMREntry, Address) == 8);
static_assert(offsetof(TKelVMREntry, Volatile) == 12);

// Indexed by logical register number.
using TKelVMRTable = std::vector<TKelVMREntry>;

class TKelVMRCache {
public:
    TKelVMRCache() { Reset(0); }
    void Reset(uint8_t fill);
    uint32_t Get(int address, int width) const;
    void Put(int address, int width, uint32_t value);
    // Command text for every dirty address in increasing order, then the pending actions; clears both.
    std::string Flush();

    std::array<uint8_t, 256> Image{};
    std::bitset<256> Dirty;
    bool Compact = false;
    bool NoIncrement = false;
    std::array<std::string, 3> Actions{"", ">", "U"};
    uint32_t Pending = 0;
};

class TKelVMRMap {
public:
    // cache: shared with another map when given, else the map owns its own.
    explicit TKelVMRMap(TKelVMRTable table = {}, TKelVMRCache* cache = nullptr);

    void ResetKnown() { Known.reset(); }
    uint32_t GetReg(uint32_t k) const;
    // Writes through the cache; redundant writes of known, non-volatile registers are dropped.
    void SetReg(uint32_t k, uint32_t v);
    void SetBit(uint32_t k, int bit, bool on);
    // Replaces bits shift .. shift + width - 1 of register k by v.
    void SetField(uint32_t k, int shift, int width, uint32_t v);
    std::string Flush() { return Cache->Flush(); }

    TKelVMRCache* Cache; // not owned when shared
    TKelVMRTable Table;
    std::bitset<256> Known;

private:
    std::unique_ptr<TKelVMRCache> FOwnCache;
};

} // namespace quindral
