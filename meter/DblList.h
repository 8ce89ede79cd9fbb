// A growable list of doubles that keeps the sum of its values. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quindral {

// The message of every list's index check: "Index %d is out of bounds.".
std::string OutOfBoundsText(int64_t i);
[[noreturn]] void ThrowOutOfBounds(int64_t i);

class TDblList {
public:
    TDblList();
    virtual ~TDblList() = default;

    virtual int32_t Count() const { return FCount; }
    // The newest value; 0.0 when empty.
    virtual double LastValue() const;
    // std::out_of_range "Index %d is out of bounds." outside 0 .. Count() - 1.
    virtual double Get(int32_t i) const;
    virtual void Add(double v);
    // i from 0 to Count() (the end); outside that the index check raises. A full list grows first.
    virtual void Insert(double v, int32_t i);
    virtual void Delete(int32_t i);
    virtual void Clear();
    // Shrinking below Count() drops the values beyond the new capacity; n below 0 counts as 0.
    virtual void SetCapacity(int32_t n);

    int32_t Capacity() const { return static_cast<int32_t>(FItems.size()); }
    double Sum() const { return FSum; }

protected:
    void Grow();

    double FSum = 0.0;
    int32_t FCount = 0;
    std::vector<double> FItems;
};

} // namespace quindral
