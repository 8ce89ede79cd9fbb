#include "link/KelStream.h"

#include <algorithm>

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
            if (WaitTerminate(PollMs)) break;
            Queue.Poll(leBroken);
            continue;
        }
        int waiting = Port.WaitingData();
        CheckError();
        int wanted = std::clamp(waiting, 1, static_cast<int>(sizeof buffer));
        int got = Port.RecvBuffer(buffer, wanted, PollMs);
        CheckError();
        if (got <= 0)
            Queue.Poll(leOK);
        else
            Queue.PutReceived(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

TKelStreamUDP::TKelStreamUDP(TKelLink& link, int handle, int32_t replyTag)
    : TKelStream(link), Tag(TagBytes(replyTag)) {
    Socket.AttachHandle(handle);
    Start();
}

TKelStreamUDP::~TKelStreamUDP() {
    Stop();
}

void TKelStreamUDP::Execute() {
    while (!Terminated()) {
        std::string packet = Socket.RecvPacket(PollMs);
        switch (ClassifyReply(packet, Tag, LastSequence)) {
        case TReplyVerdict::Short:
            Queue.Poll(leOK);
            break;
        case TReplyVerdict::Mismatch:
            if (Link.TraceMask & TKelLink::tmEvents)
                TraceLine(std::string("Mismatch: Cmd ") + packet[0] + "/" + Tag[0] + " Data " + packet[1] +
                          "/" + Tag[1]);
            break;
        case TReplyVerdict::Duplicate:
            if (Link.TraceMask & TKelLink::tmEvents)
                TraceLine("Duplicate: " + std::to_string(static_cast<unsigned char>(packet[3])));
            break;
        case TReplyVerdict::Accept:
            LastSequence = static_cast<unsigned char>(packet[3]);
            Queue.PutReceived(std::string_view(packet).substr(4));
            break;
        }
    }
}

} // namespace quindral
