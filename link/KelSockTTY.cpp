#include "link/KelSockTTY.h"

#include "link/KelLink.h"
#include "link/KelStream.h"
#include "platform/Rounding.h"

namespace quindral {

TKelSockTTY::~TKelSockTTY() {
    Close();
}

bool TKelSockTTY::Open() {
    const TKelLinkSpec& spec = *Link.Spec;
    // A reader left from a read before opening sleeps on the old port and has marked its queue broken.
    StopStream();
    if (!Serial.Open(spec.AsAddress())) return false;
    return Serial.Config(spec.BaudRate, 8, 'N', 1, false, spec.Kind == lkUSB);
}

void TKelSockTTY::Write(const std::string& text) {
    // A failed send shows up as a missing echo, which the link reports.
    Serial.SendString(text);
}

std::string TKelSockTTY::Read(uint32_t count, int timeoutMs) {
    return EnsureStream().Queue.ReadTimed(count, Link.WaitWithLatency(timeoutMs));
}

void TKelSockTTY::Close() {
    StopStream();
    Serial.Close();
}

std::unique_ptr<TKelStream> TKelSockTTY::CreateStream() {
    return std::make_unique<TKelStreamTTY>(Link, Serial);
}

} // namespace quindral
