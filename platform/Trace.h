// Diagnostic lines on standard output; whole lines from several threads never interleave.
#pragma once

#include <string_view>

namespace quindral {

void TraceLine(std::string_view line);

} // namespace quindral
