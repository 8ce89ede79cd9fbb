#include "platform/WakeFd.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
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

TWakeTimer::TWakeTimer() : FFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

TWakeTimer::~TWakeTimer() {
    if (FFd >= 0) ::close(FFd);
}

void TWakeTimer::Arm(int afterUs) {
    if (FFd < 0) return;
    itimerspec when{};
    // A zero time would disarm it instead.
    const long ns = afterUs > 0 ? static_cast<long>(afterUs) * 1000 : 1;
    when.it_value.tv_sec = ns / 1000000000;
    when.it_value.tv_nsec = ns % 1000000000;
    ::timerfd_settime(FFd, 0, &when, nullptr);
}

void TWakeTimer::Clear() {
    uint64_t expirations = 0;
    if (FFd < 0) return;
    [[maybe_unused]] const ssize_t n = ::read(FFd, &expirations, sizeof expirations);
}

void SleepUntilWoken(TWakeFd& wake, TWakeTimer& timer) {
    pollfd p[2] = {{wake.Fd(), POLLIN, 0}, {timer.Fd(), POLLIN, 0}};
    // A descriptor below 0 is left out by poll.
    ::poll(p, 2, -1);
    wake.Clear();
    timer.Clear();
}

} // namespace quindral
