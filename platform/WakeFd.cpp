#include "platform/WakeFd.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quindral {

TWakeFd::TWakeFd() : FFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TWakeFd::~TWakeFd() {
    if (FFd >= 0) ::close(FFd);
}

void TWakeFd::Wake() {
    const uint64_t one = 1;
    // A full counter is still readable, which is all a waiter needs.
    if (FFd < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(FFd, &one, sizeof one);
}

void TWakeFd::Clear() {
    uint64_t value = 0;
    if (FFd < 0) return;
    [[maybe_unused]] const ssize_t n = ::read(FFd, &value, sizeof value);
}

} // namespace quindral
