// The request and result of one channel's capture, exchanged between the meter's user-interface thread
// and its capture thread (80 bytes, fixed layout), and the list that holds one per channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/DateTime.h"

namespace quindral {

struct TChannelInfo {
    double Rate = 0.0;     // Hz asked; after the capture, the rate in effect
    double Duration = 0.0; // seconds asked; after the capture, the time in effect
    uint8_t Connector = 0; // 1 analog connector, 0 pod or logic
    uint8_t Coupling = 0;
    uint8_t Pad0[2] = {};
    int32_t Channel = 0;
    uint8_t Unused[8] = {};
    double FullScale = 0.0; // the selected range
    int32_t Source = 0;
    int32_t RangeIndex = 0;
    uint8_t HighRange = 0;
    uint8_t Pad1[7] = {};
    int32_t Device = 0;
    uint8_t Pad2[4] = {};
    TDateTime Stamp = 0.0; // when the capture started
    uint8_t Valid = 0;     // request: channel enabled; result: a whole frame came back
    uint8_t Pad3[7] = {};
};
static_assert(sizeof(TChannelInfo) == 80);
static_assert(offsetof(TChannelInfo, Rate) == 0);
static_assert(offsetof(TChannelInfo, Duration) == 8);
static_assert(offsetof(TChannelInfo, Connector) == 16);
static_assert(offsetof(TChannelInfo, Coupling) == 17);
static_assert(offsetof(TChannelInfo, Channel) == 20);
static_assert(offsetof(TChannelInfo, FullScale) == 32);
static_assert(offsetof(TChannelInfo, Source) == 40);
static_assert(offsetof(TChannelInfo, RangeIndex) == 44);
static_assert(offsetof(TChannelInfo, HighRange) == 48);
static_assert(offsetof(TChannelInfo, Device) == 56);
static_assert(offsetof(TChannelInfo, Stamp) == 64);
static_assert(offsetof(TChannelInfo, Valid) == 72);

class TInfoList {
public:
    TInfoList() { Items.reserve(10); }

    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    void Add(const TChannelInfo& info) { Items.push_back(info); }
    // Both raise std::out_of_range "Index %d is out of bounds." outside 0 .. Count() - 1.
    TChannelInfo Get(int32_t i) const;
    void Put(int32_t i, const TChannelInfo& info);
    void Clear() { Items.clear(); }

private:
    std::vector<TChannelInfo> Items;
};

} // namespace quindral
