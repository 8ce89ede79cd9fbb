#include "link/KelStream.h"

#include "link/KelLink.h"
#include "link/KelWire.h"
#include "platform/SerialPort.h"
#include "platform/Trace.h"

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

TKelStreamUDP::TKelStreamUDP(TKelLink& link, int handle, int32_t replyTag)
    : TKelStream(link), Intake(replyTag) {
    Socket.AttachHandle(handle);
    Start();
}

TKelStreamUDP::~TKelStreamUDP() {
    Stop();
}

void TKelStreamUDP::Execute() {
    while (!Terminated()) {
        std::string packet = Socket.RecvPacket(TEvent::Infinite, StopWake.Fd());
        std::string_view data;
        switch (Intake.Take(packet, data)) {
        case TReplyVerdict::Short:
            // A refused send reports once; a socket that fails again and again must not spin.
            if (packet.empty() && Socket.LastError() != TUdpSocket::ErrTimeout && Socket.LastError() != 0)
                WaitTerminate(ErrorPauseMs);
            break;
        case TReplyVerdict::Mismatch:
            if (Link.TraceMask & TKelLink::tmEvents)
                TraceLine(std::string("Mismatch: Cmd ") + packet[0] + "/" + Intake.Tag[0] + " Data " +
                          packet[1] + "/" + Intake.Tag[1]);
            break;
        case TReplyVerdict::Duplicate:
            if (Link.TraceMask & TKelLink::tmEvents)
                TraceLine("Duplicate: " + std::to_string(static_cast<unsigned char>(packet[3])));
            break;
        case TReplyVerdict::Accept:
            Queue.PutReceived(data);
            break;
        }
    }
}

} // namespace quindral
