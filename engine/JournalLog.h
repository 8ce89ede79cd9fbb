// A journal that keeps the records it accepts in a ring of the most recent Size. Server thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "actors/Journal.h"

namespace quindral {

struct TJournalRecord {
    uint8_t Kind = 0;
    int64_t Elapsed = 0;           // microseconds, at most TJournal::MaxElapsed
    const TActor* Actor = nullptr; // not owned; may be gone by the time the record is read
    uint8_t Event = 0;
    const TActor* Other = nullptr;
    std::string Text;
};

class TJournalLog : public TJournal {
public:
    static constexpr int32_t DefaultSize = 10000;

    explicit TJournalLog(TActor* owner, int32_t index = -1);

    // Keeps an accepted record, dropping the oldest when the ring is full.
    bool Log(uint8_t kind, const TActor* actor, uint8_t event, const TActor* other,
             const std::string& text) override;
    // A new size (at least 1) empties the ring.
    void SetSize(int32_t n);
    int32_t GetSize() const { return Size; }
    int32_t Count() const { return FCount; }
    // i from 0 (oldest) to Count() - 1.
    const TJournalRecord& Item(int32_t i) const;

private:
    int32_t Size = 0;
    int32_t Head = 0;
    int32_t Tail = 0;
    int32_t FCount = 0; // tells a full ring from an empty one
    std::vector<TJournalRecord> FRing;
};

} // namespace quindral
