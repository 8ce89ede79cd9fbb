// The transports a link talks through. The link's thread or a reading client writes; one thread at a
// time reads; Reset may come from any thread. Read time-outs are in milliseconds.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "link/KelError.h"

namespace quindral {

class TKelLink;
class TKelStream;

class IKelSock {
public:
    virtual ~IKelSock() = default;
    virtual bool Open() = 0;
    virtual void Write(const std::string& text) = 0;
    virtual uint32_t Available() = 0;
    // Exactly count bytes, or EKelLink (leTimeOut, leAbort, leBroken, leReset).
    virtual std::string Read(uint32_t count, int timeoutMs) = 0;
    // Makes a blocked Read fail with reason and drops what was received; a later Read starts afresh.
    virtual void Reset(EKelLinkErrno reason) = 0;
    // Bytes the device sent so far; tells a device that answers nothing from one whose answer was cut.
    virtual uint64_t Received() { return 0; }
    virtual void Close() = 0;
};

class TKelSock : public IKelSock {
public:
    explicit TKelSock(TKelLink& link) : Link(link) {}
    uint32_t Available() override { return 0; }

protected:
    TKelLink& Link; // the owning link
};

// A transport whose received bytes are collected by a reader thread, created on the first Read.
class TKelSockStream : public TKelSock {
public:
    explicit TKelSockStream(TKelLink& link);
    ~TKelSockStream() override;
    uint32_t Available() override;
    void Reset(EKelLinkErrno reason) override;
    uint64_t Received() override;

protected:
    virtual std::unique_ptr<TKelStream> CreateStream() = 0;
    TKelStream& EnsureStream();
    // Terminates and frees the reader; returns whether it had found the line broken.
    bool StopStream();

    std::mutex StreamLock;
    std::unique_ptr<TKelStream> Stream;
};

} // namespace quindral
