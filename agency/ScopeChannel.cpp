/*
 * Constructs a source channel with index -1 over one capture channel of the device, marked traced
 * from construction.
 */
#include "agency/ScopeChannel.h"

namespace quindral {

TScopeChannel::TScopeChannel(TActor* owner, TKelChannel* source) : TSourceChannel(owner, source, -1) {
    Traced = true;
}

} // namespace quindral
