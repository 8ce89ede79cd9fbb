/*
 * Builds a scope device's child actors in a fixed order: one channel actor per source channel,
 * then the logic input, analog input, trigger and engine. The engine is attached to the device's
 * driver and marked owned.
 */
#include "agency/ScopeDevice.h"

#include "agency/ScopeAnalog.h"
#include "agency/ScopeChannel.h"
#include "agency/ScopeEngine.h"
#include "agency/ScopeLogic.h"
#include "agency/ScopeTrigger.h"

namespace quindral {

TScopeDevice::TScopeDevice(TActor* owner, int32_t index, TQuindral& driver)
    : TCaptureDevice(owner, index, driver) {
    for (int i = 0; i < Source->GetChannelCount(); ++i)
        Add<TScopeChannel>(&Source->Channel(i));
    Logic = &Add<TScopeLogic>(-1);
    Analog = &Add<TScopeAnalog>(-1);
    Trigger = &Add<TScopeTrigger>(-1);
    Engine = &Add<TScopeEngine>(-1);
    Engine->Attach(driver);
    Engine->Owned = true;
}

// The children are freed here, while the object is still a complete TScopeDevice.
TScopeDevice::~TScopeDevice() {
    FreeComponents();
}

} // namespace quindral
