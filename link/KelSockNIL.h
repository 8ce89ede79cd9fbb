// Transport to the simulated device: the device runs inside the program, so writes are executed at
// once and replies wait in the device until read.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "link/KelSock.h"
#include "link/KelVM.h"
#include "platform/Event.h"

namespace quindral {

class TKelSockNIL : public TKelSock {
public:
    // The device answers "?" with the link's model pattern as its identifier.
    explicit TKelSockNIL(TKelLink& link);
    bool Open() override { return true; }
    void Write(const std::string& text) override;
    uint32_t Available() override;
    // With fewer than count bytes held, waits the whole time-out (as a real device would make the
    // caller wait) and raises leTimeOut; a Reset during that wait raises its reason.
    std::string Read(uint32_t count, int timeoutMs) override;
    void Reset(EKelLinkErrno reason) override;
    void Close() override {}

    TKelVM& VM() { return *FVM; }

private:
    std::mutex FLock;
    std::unique_ptr<TKelVM> FVM;
    TEvent FAborted{false, false};
    std::atomic<EKelLinkErrno> FAbortReason{leAbort};
};

} // namespace quindral
