/*
 * Keeps one process-wide failure handler in an atomic; Fail runs it if set, then reports on stderr
 * and aborts.
 */
#include "fuzz/FuzzCheck.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace quindral::fuzz {

namespace {
std::atomic<TFailureHandler> Handler{nullptr};
}

void SetFailureHandler(TFailureHandler handler) {
    Handler = handler;
}

void Fail(const std::string& what) {
    // One load, so a concurrent SetFailureHandler cannot swap the handler between the test and the
    // call.
    if (TFailureHandler handler = Handler.load()) handler(what);
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
    std::abort();
}

} // namespace quindral::fuzz
