// One libFuzzer program per target: QUINDRAL_FUZZ_TARGET names the entry it runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzTargets.h"

namespace {

quindral::fuzz::TEntry FindEntry() {
    for (const quindral::fuzz::TTarget& target : quindral::fuzz::Targets)
        if (std::strcmp(target.Name, QUINDRAL_FUZZ_TARGET) == 0) return target.Entry;
    std::fprintf(stderr, "no fuzz entry named %s\n", QUINDRAL_FUZZ_TARGET);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const quindral::fuzz::TEntry entry = FindEntry();
    entry(data, size);
    return 0;
}
