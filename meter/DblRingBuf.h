// A ring of doubles of fixed capacity C that holds at most C - 1 values, dropping the oldest when a new
// one comes; index 0 is the oldest value. It keeps no Sum. User-interface thread only.
#pragma once

#include "meter/DblList.h"

namespace quindral {

class TDblRingBuf : public TDblList {
public:
    int32_t Count() const override;
    double LastValue() const override; // 0.0 when empty
    double Get(int32_t i) const override;
    void Add(double v) override;
    // A ring takes values only at its newest end: std::logic_error, nothing changes.
    void Insert(double v, int32_t i) override;
    void Delete(int32_t i) override;
    void Clear() override;
    // Resizes the ring (at least 2 slots, so that it holds a value) and empties it.
    void SetCapacity(int32_t n) override;

    // Drops the k oldest values, always keeping the newest one.
    void Advance(int32_t k);

    int32_t Head() const { return FHead; }
    int32_t Tail() const { return FTail; }

protected:
    int32_t Slot(int32_t i) const { return (FHead + i) % Capacity(); }

    int32_t FHead = 0;
    int32_t FTail = 0; // one past the newest value, where the next one is written
};

} // namespace quindral
