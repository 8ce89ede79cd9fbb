/*
 * Extends the clock so that any gopher or capture engine that registers, other than the clock
 * itself, is added as one of its listeners.
 */
#include "agency/ScopeClock.h"

#include "agency/Gopher.h"
#include "engine/CaptureEngine.h"

namespace quindral {

void TScopeClock::Update(TActor* sender, uint8_t event) {
    TClock::Update(sender, event);
    if (event == evRegister && sender && sender != this &&
        (dynamic_cast<TGopher*>(sender) || dynamic_cast<TCaptureEngine*>(sender)))
        AddListener(sender);
}

} // namespace quindral
