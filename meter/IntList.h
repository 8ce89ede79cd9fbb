// A growable list of 32-bit integers (correlation peak positions). User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace quindral {

class TIntList {
public:
    TIntList();

    int32_t Count() const { return FCount; }
    // std::out_of_range "Index %d is out of bounds." outside 0 .. Count() - 1.
    int32_t Get(int32_t i) const;
    void Add(int32_t v);
    void Clear() { FCount = 0; }
    // Shrinking below Count() drops the values beyond the new capacity; n below 0 counts as 0.
    void SetCapacity(int32_t n);
    int32_t Capacity() const { return static_cast<int32_t>(FItems.size()); }

private:
    int32_t FCount = 0;
    std::vector<int32_t> FItems;
};

} // namespace quindral
