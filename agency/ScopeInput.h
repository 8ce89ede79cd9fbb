// The input actors of a scope device: they map the input datums of the agent's requests (mode, channel,
// enable, source, range, offset, coupling) onto the device's analog or logic input object and report
// the input's state with events 9-11 (10 after a change, 11 after a channel selection, 14 when first
// bound, 15 when the mode changed). Only the selected device's inputs (Traced) follow requests. Server
// thread only.
#pragma once

#include <array>
#include <cstdint>

#include "actors/Actor.h"
#include "agency/ScopeKinds.h"

namespace quindral {

class TKelInput;
class TScopeDevice;

class TScopeInput : public TActor {
public:
    using TActor::TActor;

    void Update(TActor* sender, uint8_t event) override;

    // Stores the mode; raises 15 when it changed.
    virtual void SetMode(int32_t mode);
    // The source channel of the input object (its channel index); -1 when none.
    virtual int32_t GetSource() const { return Source; }
    // Takes a channel number of the channel datum; clears Assigned when it is not one of this input's.
    virtual void SelectSource(int32_t channel) = 0;
    // Clamped to the ranges of the source channel's source.
    virtual void SelectRange(int32_t range);
    // Code 0-5 through the code map; a code the device does not offer changes nothing.
    virtual void SelectCode(int32_t code);
    // Creates the input object for device on first use and fills the code map; true when created.
    virtual bool Bind(TScopeDevice& device) = 0;
    // The input object; none before Bind.
    virtual TKelInput* Input() const = 0;

    // What the agent reads back from the assigned input.
    int32_t SourceCode() const;
    int32_t RangeCount() const;
    double Offset() const;
    double Scale() const;

    int32_t Mode = -1;
    int32_t Source = -1;
    std::array<int32_t, SourceCodeCount> CodeMap{-1, -1, -1, -1, -1, -1};

protected:
    void FillCodeMap();

private:
    void Follow(const TMsg& request);
};

} // namespace quindral
