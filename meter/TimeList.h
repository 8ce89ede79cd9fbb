// The driver's lists of time values that the user interface indexes: the chart's time axis, the capture
// timer's frame period and the chart history's span. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "meter/DblList.h"

namespace quindral {

class TTimeList {
public:
    virtual ~TTimeList() = default;

    virtual int32_t Count() const { return Values->Count(); }
    // The entry at Index; 0.0 when the list is empty.
    virtual double Value() const;
    virtual void Fill() = 0;
    // Accepted for 0 <= i < Count().
    virtual void SetIndex(int32_t i);
    virtual void Next();
    virtual void Prev();

    std::unique_ptr<TDblList> Values = std::make_unique<TDblList>();
    int32_t Index = 0;

protected:
    void FillWith(std::initializer_list<double> values);
};

class TTimeTranslate : public TTimeList {
public:
    virtual double Translate(double x) const { return x; }
    double TranslatedValue() const { return Translate(Value()); }
};

// The chart's time axis span, seconds.
class TTimeScale : public TTimeList {
public:
    TTimeScale();
    void Fill() override;
};

// The capture timer's frame period, seconds; translated to the timer's wait.
class TCaptureRate : public TTimeTranslate {
public:
    TCaptureRate();
    void Fill() override;
    double Translate(double x) const override;
};

// The chart history's span, seconds; translated to seconds per stored point.
class TTimeBuffer : public TTimeTranslate {
public:
    TTimeBuffer();
    void Fill() override;
    double Translate(double x) const override;

    int32_t Capacity = 4096;
};

} // namespace quindral
