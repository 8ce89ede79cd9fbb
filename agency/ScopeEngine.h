// The capture engine of a scope device: maps the agent's datum writes (mode, time, rate, count, index,
// size, intro) and its trace, dump and halt requests onto the capture engine, and takes the device's
// input objects into its requests. Only the selected device's engine (Traced) follows requests. Server
// thread only.
#pragma once

#include "engine/CaptureEngine.h"

namespace quindral {

class TScopeAgent;

class TScopeEngine : public TCaptureEngine {
public:
    using TCaptureEngine::TCaptureEngine;

    void Update(TActor* sender, uint8_t event) override;

private:
    void Follow(const TScopeAgent& agent);
    void Settings(const TScopeAgent& agent, int32_t index, double x);
};

} // namespace quindral
