/*
 * Gives index-checked access to the per-channel capture records. Get returns a copy, and Put
 * overwrites the record in place.
 */
#include "meter/ChannelInfo.h"

#include "meter/DblList.h"

namespace quindral {

TChannelInfo TInfoList::Get(int32_t i) const {
    if (i < 0 || i >= Count()) ThrowOutOfBounds(i);
    return Items[static_cast<std::size_t>(i)];
}

void TInfoList::Put(int32_t i, const TChannelInfo& info) {
    if (i < 0 || i >= Count()) ThrowOutOfBounds(i);
    Items[static_cast<std::size_t>(i)] = info;
}

} // namespace quindral
