// The chart's time cursor: a vertical line the user drags over the chart. Its place is the driver's
// cursor time, seconds back from the newest sample, over one time-scale span; its label shows that time.
#pragma once

#include "display/Cursor.h"

namespace quindral {

class TKelLibDriver;

class TCursorLine : public TCursor {
public:
    explicit TCursorLine(std::string name = {});

    // Also writes the cursor time of the new place.
    void MoveTo(double v) override;
    // Place and label from the driver's cursor time.
    void ReadCursor();
    void Paint() override;
    const char* ClassName() const override { return "TCursorLine"; }

    TKelLibDriver* Driver = nullptr;
    int32_t Statistic = 0;

private:
    double Span() const;
};

} // namespace quindral
