#include "link/KelStream.h"

#include "link/KelLink.h"
#include "platform/SerialPort.h"

namespace quindral {

TKelStream::TKelStream(TKelLink& link) : TThread(true, LargeStack), Queue(link.MaxRead + 1), Link(link) {}

TKelStream::~TKelStream() {
    Stop();
}

void TKelStream::Stop() {
    Terminate();
    StopWake.Wake();
    WaitFor();
}

bool TKelStream::Finished() const {
    return Broken.load() || !Link.IsOpen.load();
}

TKelStreamTTY::TKelStreamTTY(TKelLink& link, TSerialPort& port) : TKelStream(link), Port(port) {
    Start();
}

TKelStreamTTY::~TKelStreamTTY() {
    Stop();
}

void TKelStreamTTY::CheckError() {
    int error = Port.LastError();
    if (TSerialPort::IsTransientError(error)) return;
    if (error != TSerialPort::ErrPortNotOpen) Port.Close();
    Broken = true;
}

void TKelStreamTTY::Execute() {
    char buffer[4096];
    while (!Terminated()) {
        if (Finished()) {
            // From now on every read fails with leBroken instead of waiting out its time-out.
            Queue.Break(leBroken);
            WaitTerminate(TEvent::Infinite);
            break;
        }
        // The port does not block: whatever waits is taken at once, up to the buffer's size.
        int got = Port.RecvBuffer(buffer, static_cast<int>(sizeof buffer), TEvent::Infinite, StopWake.Fd());
        CheckError();
        if (got > 0) Queue.PutReceived(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

} // namespace quindral
