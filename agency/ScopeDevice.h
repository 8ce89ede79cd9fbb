// The device actor of one open device: it builds its sub-tree (one channel actor per capture channel,
// the logic and analog input actors, the trigger selector and the engine, which drives the device's
// driver) and takes every capture the engine delivers into its records. Server thread only.
#pragma once

#include <cstdint>

#include "engine/CaptureEngine.h"

namespace quindral {

class TScopeAnalog;
class TScopeEngine;
class TScopeLogic;
class TScopeTrigger;

class TScopeDevice : public TCaptureDevice {
public:
    // index: 4 + the device's number; driver must outlive the device.
    TScopeDevice(TActor* owner, int32_t index, TQuindral& driver);
    ~TScopeDevice() override;

    TScopeLogic* Logic = nullptr; // owned as children
    TScopeAnalog* Analog = nullptr;
    TScopeTrigger* Trigger = nullptr;
    TScopeEngine* Engine = nullptr;
};

} // namespace quindral
