/*
 * Drives a serial line through a non-blocking descriptor held in FFd, waiting with poll rather
 * than blocking reads or writes. Every call that uses the descriptor holds FLock shared, while
 * Open and Close take it exclusive, so a close waits for calls in progress and never closes a
 * descriptor under them. Open must come before Config, SendString, WaitingData or RecvBuffer,
 * which otherwise fail with ErrPortNotOpen.
 */
#include "platform/SerialPort.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/DateTime.h"

namespace quindral {

TSerialPort::~TSerialPort() {
    Close();
}

bool TSerialPort::Open(const std::string& path) {
    // Reopening closes any descriptor already held.
    Close();
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        FLastError = errno;
        return false;
    }
    // Another program on the same line would steal bytes from us.
    ::ioctl(fd, TIOCEXCL);
    std::unique_lock lock(FLock);
    FFd = fd;
    FLastError = 0;
    return true;
}

bool TSerialPort::Config(int baud, int dataBits, char parity, int stopBits, bool softFlow, bool hardFlow) {
    std::shared_lock lock(FLock);
    int fd = FFd;
    if (fd < 0) {
        FLastError = ErrPortNotOpen;
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        FLastError = errno;
        return false;
    }
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on; the size, parity,
    // stop and flow bits are cleared so that only the requested ones end up set.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (dataBits) {
    case 5:
        tio.c_cflag |= CS5;
        break;
    case 6:
        tio.c_cflag |= CS6;
        break;
    case 7:
        tio.c_cflag |= CS7;
        break;
    // Any data-bit count other than 5, 6 or 7 gives 8.
    default:
        tio.c_cflag |= CS8;
        break;
    }
    if (parity == 'E' || parity == 'O') tio.c_cflag |= PARENB;
    if (parity == 'O') tio.c_cflag |= PARODD;
    if (stopBits == 2) tio.c_cflag |= CSTOPB;
    if (hardFlow) tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (softFlow) tio.c_iflag |= IXON | IXOFF;
    // VMIN and VTIME at 0 make read return at once with whatever is there; waiting is left to
    // poll.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        FLastError = errno;
        return false;
    }
    // The speed goes last, through its own interface, and its result becomes LastError.
    int rc = SetSerialSpeed(fd, baud);
    FLastError = rc;
    return rc == 0;
}

int TSerialPort::SendString(std::string_view text, int timeoutMs) {
    std::shared_lock lock(FLock);
    int fd = FFd;
    if (fd < 0) return ErrPortNotOpen;
    // The deadline covers the whole text, not each write.
    int64_t deadline = SteadyMs() + timeoutMs;
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return errno == EIO ? ErrHangUp : errno;
        // Flow control or a full output buffer: wait for room, but not for ever.
        int64_t left = deadline - SteadyMs();
        if (left <= 0) return ErrTxFull;
        pollfd p{fd, POLLOUT, 0};
        // A poll time-out loops back to write once more; the next pass then finds no time left and
        // returns ErrTxFull.
        int rc = ::poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno != EINTR) return errno;
        if (rc > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return ErrHangUp;
    }
    return 0;
}

int TSerialPort::WaitingData() {
    std::shared_lock lock(FLock);
    int fd = FFd;
    if (fd < 0) {
        FLastError = ErrPortNotOpen;
        return -1;
    }
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) {
        FLastError = errno;
        return -1;
    }
    FLastError = 0;
    return n;
}

int TSerialPort::RecvBuffer(char* buffer, int len, int timeoutMs, int wakeFd) {
    std::shared_lock lock(FLock);
    int fd = FFd;
    if (fd < 0) {
        FLastError = ErrPortNotOpen;
        return 0;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // The shared lock is held through this wait, so a Close on another thread waits for it; a
    // readable wakeFd ends it early.
    int rc = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (rc < 0) {
        FLastError = errno == EINTR ? ErrTimeout : errno;
        return 0;
    }
    // Also the path taken when only wakeFd reported.
    if (rc == 0 || p[0].revents == 0) {
        FLastError = ErrTimeout;
        return 0;
    }
    // Readiness without POLLIN means POLLHUP, POLLERR or POLLNVAL on the line.
    if (!(p[0].revents & POLLIN)) {
        FLastError = ErrHangUp;
        return 0;
    }
    ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(len));
    if (n > 0) {
        FLastError = 0;
        return static_cast<int>(n);
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        FLastError = ErrTimeout;
        return 0;
    }
    // Readable with nothing to read, or EIO: the line is gone.
    FLastError = (n == 0 || errno == EIO) ? ErrHangUp : errno;
    return 0;
}

void TSerialPort::Close() {
    std::unique_lock lock(FLock);
    // exchange makes a second Close a no-op.
    int fd = FFd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

bool TSerialPort::IsTransientError(int code) {
    switch (code) {
    case 0:
    case ErrTimeout:
    case ErrFrame:
    case ErrOverrun:
    case ErrRxOverflow:
    case ErrParity:
    case ErrTxFull:
        return true;
    default:
        return false;
    }
}

} // namespace quindral
