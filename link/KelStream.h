// Reader threads of serial lines: each owns the reply queue of one transport and is its only producer.
// A reader sleeps until bytes arrive or its owner stops it (an idle open link costs nothing); readers of
// the queue time out on their own. The owning transport stops it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "link/KelQueue.h"
#include "platform/Thread.h"
#include "platform/WakeFd.h"

namespace quindral {

class TKelLink;
class TSerialPort;

class TKelStream : public TThread {
public:
    // Pause after a receive error, so that a line that keeps failing does not spin.
    static constexpr int ErrorPauseMs = 5;

    explicit TKelStream(TKelLink& link);
    ~TKelStream() override;
    // Stops the thread (idempotent); the owner calls it before freeing what the thread uses.
    void Stop();
    // The line broke, or the link is no longer open: nothing more will be received.
    bool Finished() const;

    // One byte larger than the link's largest read: a ring holds one byte less than its size.
    TKelQueueTimed Queue;

protected:
    TKelLink& Link;
    std::atomic<bool> Broken{false};
    // Watched next to the line: Stop makes it readable.
    TWakeFd StopWake;
};

class TKelStreamTTY : public TKelStream {
public:
    TKelStreamTTY(TKelLink& link, TSerialPort& port);
    ~TKelStreamTTY() override;

protected:
    void Execute() override;

private:
    void CheckError();
    TSerialPort& Port;
};

} // namespace quindral
