#include "link/KelSockNIL.h"

#include "link/KelError.h"
#include "link/KelLink.h"

namespace quindral {

TKelSockNIL::TKelSockNIL(TKelLink& link) : TKelSock(link), FVM(TKelVM::CreateFor(link.Spec->ModelPattern)) {}

void TKelSockNIL::Write(const std::string& text) {
    std::lock_guard lock(FLock);
    FVM->Run(text);
}

uint32_t TKelSockNIL::Available() {
    std::lock_guard lock(FLock);
    return static_cast<uint32_t>(FVM->Available());
}

std::string TKelSockNIL::Read(uint32_t count, int timeoutMs) {
    {
        std::lock_guard lock(FLock);
        if (FVM->Available() >= count) return FVM->Take(count);
    }
    if (FAborted.WaitFor(timeoutMs) == TWaitResult::wrSignaled) throw EKelLink(FAbortReason.load());
    throw EKelLink(leTimeOut);
}

void TKelSockNIL::Reset(EKelLinkErrno reason) {
    FAbortReason = reason;
    {
        std::lock_guard lock(FLock);
        FVM->Reset();
    }
    FAborted.SetEvent();
}

} // namespace quindral
