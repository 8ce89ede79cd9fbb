// How the fuzz entries report a broken invariant: by default the process aborts (the fuzzer keeps the
// input), and the regression test installs a handler that turns it into a test failure. Any thread.
#pragma once

#include <string>

namespace quindral::fuzz {

// Called with the failed condition and what it means; a handler that returns is followed by an abort.
using TFailureHandler = void (*)(const std::string& what);
void SetFailureHandler(TFailureHandler handler);

[[noreturn]] void Fail(const std::string& what);

} // namespace quindral::fuzz

#define FUZZ_CHECK(condition, what)                                                                          \
    do {                                                                                                     \
        if (!(condition)) ::quindral::fuzz::Fail(std::string(#condition) + ": " + (what));                   \
    } while (false)
