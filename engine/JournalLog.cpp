/*
 * Keeps the records the base journal accepts in a fixed ring: Head is the next slot to write, Tail
 * the oldest record and FCount how many are held.
 */
#include "engine/JournalLog.h"

#include <stdexcept>

namespace quindral {

TJournalLog::TJournalLog(TActor* owner, int32_t index) : TJournal(owner, index) {
    SetSize(DefaultSize);
}

bool TJournalLog::Log(uint8_t kind, const TActor* actor, uint8_t event, const TActor* other,
                      const std::string& text) {
    if (!TJournal::Log(kind, actor, event, other, text)) return false;
    FRing[static_cast<std::size_t>(Head)] = {kind, GetElapsed(), actor, event, other, text};
    Head = (Head + 1) % Size;
    // Once full, the write just overwrote the oldest record, so Tail follows Head; e.g. with Size
    // 3, after the fourth record Head and Tail are both 1.
    if (FCount == Size)
        Tail = Head;
    else
        ++FCount;
    return true;
}

void TJournalLog::SetSize(int32_t n) {
    n = std::max(n, 1);
    // An unchanged size keeps the records; any other size resets the ring.
    if (n == Size) return;
    Size = n;
    FRing.assign(static_cast<std::size_t>(n), TJournalRecord{});
    Head = Tail = FCount = 0;
}

const TJournalRecord& TJournalLog::Item(int32_t i) const {
    if (i < 0 || i >= FCount) throw std::out_of_range("Index " + std::to_string(i) + " is out of bounds.");
    return FRing[static_cast<std::size_t>((Tail + i) % Size)];
}

} // namespace quindral
