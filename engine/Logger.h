// A journal log with a bounded list of text lines handed out (and emptied) by FetchText. Server thread
// only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "engine/JournalLog.h"

namespace quindral {

class TLogger : public TJournalLog {
public:
    static constexpr uint32_t DefaultMaxLines = 10000;

    using TJournalLog::TJournalLog;

    // Appends text, dropping the oldest line when MaxLines are held.
    virtual void AddLine(const std::string& text);
    // Every line, each ended by a line break; the lines are gone afterwards.
    void FetchText(std::string& text);

    uint32_t MaxLines = DefaultMaxLines;
    uint8_t Stamping = 0;
    std::deque<std::string> Lines;
};

} // namespace quindral
