/*
 * Keeps a bounded queue of text lines that FetchText drains into one string.
 */
#include "engine/Logger.h"

namespace quindral {

void TLogger::AddLine(const std::string& text) {
    // The empty check ends the loop when MaxLines is 0, so one line is then kept.
    while (!Lines.empty() && Lines.size() >= MaxLines)
        Lines.pop_front();
    Lines.push_back(text);
}

void TLogger::FetchText(std::string& text) {
    text.clear();
    for (const std::string& line : Lines)
        text += line + "\n";
    Lines.clear();
}

} // namespace quindral
