#include "tests/support/PtyPair.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#include "platform/PseudoTerminal.h"

namespace quindral::test {

TPtyPair::TPtyPair() {
    TPseudoTerminal pty;
    if (OpenPseudoTerminal(pty) != 0) throw std::runtime_error("openpty failed");
    FMaster = pty.Master;
    FSlavePath = pty.SlavePath;
    // Only the code under test holds the slave: an extra slave descriptor would keep the line alive
    // after the master closes for some readers.
    ::close(pty.Slave);
}

TPtyPair::~TPtyPair() {
    CloseMaster();
}

void TPtyPair::Send(const std::string& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::write(FMaster, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("pty write failed");
        pollfd p{FMaster, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
}

std::string TPtyPair::Receive(std::size_t max, int timeoutMs) const {
    using namespace std::chrono;
    auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    std::string out;
    while (out.size() < max) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{FMaster, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buffer[4096];
        ssize_t n = ::read(FMaster, buffer, std::min(sizeof buffer, max - out.size()));
        if (n <= 0) {
            // EIO while no slave is open yet: wait for the code under test to open it.
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 1);
            continue;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

void TPtyPair::CloseMaster() {
    if (FMaster >= 0) ::close(FMaster);
    FMaster = -1;
}

} // namespace quindral::test
