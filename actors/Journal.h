// An actor that filters trace records (events and texts of the tree) and time-stamps those it accepts;
// subclasses keep them. It attaches itself to its master director for its lifetime. Server thread only.
#pragma once

#include <cstdint>
#include <string>

#include "actors/Actor.h"

namespace quindral {

class TJournal : public TActor {
public:
    // Record kinds: 2 and 3 name a second actor.
    static constexpr uint8_t rkEvent = 5;
    static constexpr uint8_t rkText = 6;
    static constexpr int64_t MaxElapsed = 10000000; // microseconds

    explicit TJournal(TActor* owner, int32_t index = -1);
    ~TJournal() override;

    // Logs the event, then delivers it through the tree.
    void Update(TActor* sender, uint8_t event) override;
    // Stamp := wall-clock microseconds, Elapsed := time since the previous stamp; returns Stamp.
    virtual int64_t Tick();
    // Whether the record passes the filters; an accepted record is stamped.
    virtual bool Log(uint8_t kind, const TActor* actor, uint8_t event, const TActor* other,
                     const std::string& text);
    virtual void Print(const TActor* actor, const std::string& text);
    int64_t GetElapsed() const { return Elapsed < MaxElapsed ? Elapsed : MaxElapsed; }

    uint32_t Events = 0; // bit n: event n is recorded
    uint32_t Kinds = 0;  // bit n: records of kind n are recorded
    bool TracedOnly = false;
    bool ActiveOnly = true;
    int64_t Elapsed = 0; // microseconds
    int64_t Stamp = 0;   // wall-clock microseconds of the last accepted record
};

} // namespace quindral
