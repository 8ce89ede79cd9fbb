/*
 * Stream-backed transports get a reader created on first use, held in Stream under StreamLock.
 * Until EnsureStream creates it, Available and Received return 0 and Reset does nothing.
 * StopStream detaches the reader under the lock, then stops it outside the lock.
 */
#include "link/KelSock.h"

#include "link/KelStream.h"

namespace quindral {

TKelSockStream::TKelSockStream(TKelLink& link) : TKelSock(link) {}

TKelSockStream::~TKelSockStream() = default;

uint32_t TKelSockStream::Available() {
    std::lock_guard lock(StreamLock);
    return Stream ? Stream->Queue.Count() : 0;
}

uint64_t TKelSockStream::Received() {
    std::lock_guard lock(StreamLock);
    return Stream ? Stream->Queue.Received() : 0;
}

void TKelSockStream::Reset(EKelLinkErrno reason) {
    std::lock_guard lock(StreamLock);
    if (Stream) Stream->Queue.Reset(reason);
}

TKelStream& TKelSockStream::EnsureStream() {
    std::lock_guard lock(StreamLock);
    if (!Stream) Stream = CreateStream();
    return *Stream;
}

bool TKelSockStream::StopStream() {
    std::unique_ptr<TKelStream> stream;
    {
        std::lock_guard lock(StreamLock);
        // Moving the reader out lets Stop run without StreamLock held; a later EnsureStream then
        // creates a fresh reader.
        stream = std::move(Stream);
    }
    if (!stream) return false;
    stream->Stop();
    return stream->Finished();
}

} // namespace quindral
