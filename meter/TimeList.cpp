/*
 * Indexed lists of fixed time values: each subclass fills Values in its constructor, the user
 * interface moves Index within them, and the translating subclasses map the chosen value to
 * another quantity.
 */
#include "meter/TimeList.h"

#include <algorithm>

namespace quindral {

double TTimeList::Value() const {
    // Covers an empty list, where Count() is 0 and even the default Index 0 is out of range.
    if (Index < 0 || Index >= Count()) return 0.0;
    return Values->Get(Index);
}

void TTimeList::SetIndex(int32_t i) {
    if (i >= 0 && i < Count()) Index = i;
}

void TTimeList::Next() {
    if (Index < Count() - 1) ++Index;
}

void TTimeList::Prev() {
    if (Index > 0) --Index;
}

void TTimeList::FillWith(std::initializer_list<double> values) {
    Values->Clear();
    for (double v : values)
        Values->Add(v);
}

TTimeScale::TTimeScale() {
    TTimeScale::Fill();
}

void TTimeScale::Fill() {
    FillWith({10, 20, 60, 120, 300, 600, 1200, 3600, 7200, 18000, 36000, 86400});
}

TCaptureRate::TCaptureRate() {
    TCaptureRate::Fill();
}

void TCaptureRate::Fill() {
    FillWith({0.01, 0.1, 0.2, 0.5, 1.0});
}

double TCaptureRate::Translate(double x) const {
    return std::max(x / 2.2, 0.01);
}

TTimeBuffer::TTimeBuffer() {
    TTimeBuffer::Fill();
}

void TTimeBuffer::Fill() {
    FillWith({600, 1200, 3600, 7200, 18000, 36000, 86400});
}

double TTimeBuffer::Translate(double x) const {
    if (x < 780.0) return 0.02;
    // Example: 3600 with Capacity 4096 gives 3600 / 16384 = 0.22 s per point; 600 lies below 780
    // and gives 0.02.
    return x / (4.0 * Capacity);
}

} // namespace quindral
