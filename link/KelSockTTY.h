// Serial transport (TTY and USB kinds): raw 8N1 at the link's speed, RTS/CTS flow control for USB.
#pragma once

#include "link/KelSock.h"
#include "platform/SerialPort.h"

namespace quindral {

class TKelSockTTY : public TKelSockStream {
public:
    explicit TKelSockTTY(TKelLink& link) : TKelSockStream(link) {}
    ~TKelSockTTY() override;
    bool Open() override;
    void Write(const std::string& text) override;
    std::string Read(uint32_t count, int timeoutMs) override;
    void Close() override;

protected:
    std::unique_ptr<TKelStream> CreateStream() override;

private:
    TSerialPort Serial;
};

} // namespace quindral
