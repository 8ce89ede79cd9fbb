// Transport to the simulated device: the device runs inside the program, so writes are executed at
// once and replies wait in the device until read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "link/KelSock.h"
#include "link/KelVM.h"

namespace quindral {

class TKelSockNIL : public TKelSock {
public:
    // The device answers "?" with the link's model pattern as its identifier.
    explicit TKelSockNIL(TKelLink& link);
    bool Open() override { return true; }
    void Write(const std::string& text) override;
    uint32_t Available() override;
    // With fewer than count bytes held, waits the whole time-out (as a real device would make the
    // caller wait) and raises leTimeOut; a Reset during that wait raises its reason. A Reset while no
    // read waits leaves nothing pending.
    std::string Read(uint32_t count, int timeoutMs) override;
    void Reset(EKelLinkErrno reason) override;
    void Close() override {}

    TKelVM& VM() { return *FVM; }

private:
    std::mutex FLock;
    std::condition_variable FResetSignal;
    std::unique_ptr<TKelVM> FVM;
    uint64_t FResets = 0; // guarded by FLock
    EKelLinkErrno FResetReason = leAbort;
};

} // namespace quindral
