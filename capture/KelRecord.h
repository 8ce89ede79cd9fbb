// A self-describing record of one channel's data with its identifying fields (which device, channel and
// capture, when, and how the values scale). A record has no lock; it belongs to the thread that fills it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/DateTime.h"

namespace quindral {

class TKelRecord {
public:
    // Stamp: the current date and time.
    TKelRecord();
    virtual ~TKelRecord();
    TKelRecord(const TKelRecord&) = delete;
    TKelRecord& operator=(const TKelRecord&) = delete;

    // A negative count becomes 0.
    virtual void SetCount(int32_t n);
    // rate above 0, count above 0 and exactly count values.
    bool IsValid() const;
    // Every field but Trigger; the data by value.
    void Assign(const TKelRecord& source);

    uint8_t Type = 0;
    int32_t Index = -1;
    TDateTime Stamp;
    int32_t Device = 0;
    int32_t Channel = -1;
    int32_t Trigger = 0;
    double Delay = 0;  // seconds
    double Rate = 1.0; // samples per second
    int32_t Count = 0;
    double Factor = 1.0;
    double Offset = 0;
    double Range = 1.0;
    std::vector<double> Data;
};

// A record that describes data without holding it.
class TKelRecordMeta : public TKelRecord {};

// A record whose data always holds count values.
class TKelRecordData : public TKelRecord {
public:
    // Also resizes Data to the new count (new values are 0).
    void SetCount(int32_t n) override;
};

} // namespace quindral
