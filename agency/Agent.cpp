#include "agency/Agent.h"

#include <cmath>
#include <limits>

namespace quindral {

int TAgent::ReplyLimitMs(const TMsg& msg) {
    if (msg.Kind != mkTrace) return DefaultReplyLimitMs;
    const double seconds = msg.B.AsReal();
    if (msg.C.AsInt() == tcNegative) return NoLimit;
    if (!std::isfinite(seconds) || seconds <= 0) return DefaultReplyLimitMs;
    // A time-out the server accepts fits 32-bit milliseconds; the sum saturates.
    // The engine may wait twice: once more with the trigger that fires at once.
    const double total = 2 * seconds * 1000.0 + DefaultReplyLimitMs;
    return total >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                    : static_cast<int>(total);
}

} // namespace quindral
