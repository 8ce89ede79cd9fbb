// The one library object behind the procedural interface (Lib.h): the agent (the proxy with the server
// thread and the actor tree) and a mirror of the values callers ask for most, so that they are answered
// without a request. EnsureLib and FreeLib may be called from any thread at any time, also while other
// threads are inside the interface's functions; the object is created on the first LibOpen.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agency/CaptureAgentState.h"
#include "agency/Proxy.h"

namespace quindral {

// The mirror: device count (exact: 0 when closed), the selected device and its values, and per device
// the channel and source the caller chose (-1: none yet). Choices always holds DeviceCount entries.
class TMyState : public TCaptureAgentState {
public:
    struct TChoice {
        int32_t Reserved = -1;
        int32_t Channel = -1;
        int32_t Source = -1;
    };

    // A device count also sizes Choices and forgets every choice (also when it is 0).
    void SetValue(int32_t index, int32_t value) override;
    // The selected device's choices; nullptr when no device inside the count is selected.
    TChoice* Choice();

    std::vector<TChoice> Choices;
};

class TKelLib {
public:
    // Interface mode index -> value of the mode datum; interface source index -> value of the source datum.
    static constexpr uint8_t ModeMap[5] = {0, 1, 2, 3, 7};
    static constexpr uint8_t SourceMap[6] = {0, 1, 4, 5, 6, 3};

    // Starts the server thread with a new capture agency. Throws when it cannot.
    TKelLib();
    // Stops and joins the server thread, then frees the agency (the proxy's order), then the mirror.
    ~TKelLib();

    bool Closed() const { return State->DeviceCount == 0; }
    // Each selects on the selected device and returns the selection in effect, -1 on failure. A device
    // index at or above the count changes nothing and returns the current device.
    int32_t SelectDevice(int32_t index);
    int32_t SelectChannel(int32_t index);
    int32_t SelectSource(int32_t index);

    // Whole calls of the interface hold it, so the mirror stays consistent with the replies.
    std::mutex CallLock;
    std::unique_ptr<TMyState> State;
    // Declared after State so that it goes first: its server thread must end before anything it may
    // still touch. The proxy joins the thread before it frees the agency.
    std::unique_ptr<TProxy> Agent;
    // Link texts of posted opens, kept until a later call shows that the server has taken them.
    std::vector<std::unique_ptr<std::string>> OpenTexts;
};

// The library object, created when there is none; nullptr when it cannot be created. The object stays
// valid for the caller until FreeLib.
TKelLib* EnsureLib();
// Stops the server thread (calls in flight then fail at once), waits for them to leave, and frees the
// object. Nothing happens when there is none.
void FreeLib();

} // namespace quindral
