// The agency: the root director of the server thread's actor tree. It owns the tree; Agent is the gopher
// that executes requests and Clock the clock actor whose interval paces the server. Server thread only,
// once the server runs.
#pragma once

#include <cstdint>
#include <memory>

#include "actors/Director.h"

namespace quindral {

class TClock;
class TGopher;

class TAgency : public TDirector {
public:
    // A root director whose events go to itself.
    TAgency();
    ~TAgency() override;

    TGopher* Agent = nullptr; // owned as a child
    TClock* Clock = nullptr;  // owned as a child
};

// The agency of kind 0 (a TCaptureAgency with its tree); nullptr for any other kind.
std::unique_ptr<TAgency> NewAgency(int kind = 0);

} // namespace quindral
