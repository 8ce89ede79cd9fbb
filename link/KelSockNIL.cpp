/*
 * A simulated device is built from the link's model pattern and run in-process. FLock serialises
 * writes, reads and resets on the device. Read returns at once when enough reply bytes are held;
 * otherwise it sleeps on FResetSignal for the whole time-out, and only a Reset, counted in
 * FResets, ends that sleep early.
 */
#include "link/KelSockNIL.h"

#include <chrono>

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
    std::unique_lock lock(FLock);
    if (FVM->Available() >= count) return FVM->Take(count);
    // Only a Reset made during this wait changes the counter. Bytes written meanwhile do not end
    // the wait, because the predicate checks resets only.
    const uint64_t resets = FResets;
    if (FResetSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return FResets != resets; }))
        throw EKelLink(FResetReason);
    throw EKelLink(leTimeOut);
}

void TKelSockNIL::Reset(EKelLinkErrno reason) {
    {
        std::lock_guard lock(FLock);
        FVM->Reset();
        FResetReason = reason;
        ++FResets;
    }
    FResetSignal.notify_all();
}

} // namespace quindral
