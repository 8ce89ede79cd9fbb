// Sample-clock descriptions: the rates a device's clock can produce and how each is set. One per model,
// shared by that device's clocks; one thread at a time (the driver's work step).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quindral {

struct TKelClockRate {
    double Rate = 0;        // Hz
    int32_t Divisor = 0;    // modal: the mode's smallest divisor, or the chosen one in a read record
    int32_t Select = 0;     // modal: the mode's largest divisor; table: clock source code
    int32_t Aux = 0;        // modal: divisor of the mode's fixed rate, 0 for none
    int32_t Prescale = 1;   // table: prescaler; modal: the largest prescale the mode accepts
    int32_t Multiplier = 0; // table: PLL bits; modal: a factor of the divisor
    uint8_t Pad[4] = {};
};
static_assert(sizeof(TKelClockRate) == 32);
static_assert(offsetof(TKelClockRate, Rate) == 0);
static_assert(offsetof(TKelClockRate, Divisor) == 8);
static_assert(offsetof(TKelClockRate, Select) == 12);
static_assert(offsetof(TKelClockRate, Aux) == 16);
static_assert(offsetof(TKelClockRate, Prescale) == 20);
static_assert(offsetof(TKelClockRate, Multiplier) == 24);

using TKelClockTable = std::vector<TKelClockRate>;

class TKelClocks {
public:
    // Modal description for families 0-5, rate table for the others.
    static std::unique_ptr<TKelClocks> CreateFor(int family);
    virtual ~TKelClocks() = default;

    virtual int DefaultIndex() const { return 0; }
    virtual int GetMode() const { return 0; }
    virtual int Count() const = 0;
    virtual int GetPrescale() const { return 1; }
    // index is limited to 0 .. Count() - 1.
    virtual TKelClockRate GetRecord(int index) const = 0;
    virtual int NominalIndex() const { return 0; }
    virtual void SetMode(int) {}
    virtual void SetPrescale(int) {}
    virtual void SetMaster(double hz) { Master = hz; }
    virtual double MinRate() const { return GetRecord(0).Rate; }
    virtual double MaxRate() const { return GetRecord(Count() - 1).Rate; }
    virtual double NominalRate() const { return MaxRate(); }
    virtual double FixedRate() const { return NominalRate(); }

    double Master = 500000; // Hz
    double SubRate = 1000;  // Hz
    TKelClockTable Records;
    bool Restricted = false;

protected:
    int LimitIndex(int index) const;
};

// Newer family: each mode divides a 40 MHz master clock by a range of divisors.
class TKelClocksModal : public TKelClocks {
public:
    static constexpr int ModeCount = 14;

    explicit TKelClocksModal(int family);

    int GetMode() const override { return Mode; }
    int Count() const override;
    int GetPrescale() const override;
    // Rates rise with the index: the divisor falls from the mode's largest.
    TKelClockRate GetRecord(int index) const override;
    void SetMode(int m) override;
    void SetPrescale(int p) override { Prescale = p; }
    void SetMaster(double hz) override;
    double FixedRate() const override;

    int32_t Mode = 0;
    int32_t Prescale = 1;
    uint8_t Family = 0;
};

// Older families: a fixed list of base clocks and prescalers, ordered by ascending rate.
class TKelClocksTable : public TKelClocks {
public:
    explicit TKelClocksTable(int family);

    int DefaultIndex() const override { return FDefaultIndex; }
    int Count() const override { return static_cast<int>(Records.size()); }
    TKelClockRate GetRecord(int index) const override { return Records[LimitIndex(index)]; }
    int NominalIndex() const override { return FNominalIndex; }
    double NominalRate() const override { return GetRecord(NominalIndex()).Rate; }

private:
    int32_t FDefaultIndex = 0;
    int32_t FNominalIndex = 0;
};

} // namespace quindral
