// A setting with its previous value, and a flag that can be saved and restored.
#pragma once

#include <cstdint>

namespace quindral {

struct TValueStore {
    int32_t Value = 1;
    int32_t Previous = 0;
};

struct TBoolStore {
    void Save() { Saved = Value; }
    void Restore() { Value = Saved; }

    bool Value = false;
    bool Saved = false;
};

} // namespace quindral
