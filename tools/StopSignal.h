#pragma once
// SIGINT and SIGTERM as a readable descriptor, so a tool's main thread can wait for them in poll()
// beside its other work and stop cleanly. The handler only writes a byte.

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quindral {

inline int StopSignalPipe[2] = {-1, -1};

inline void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    const ssize_t written = ::write(StopSignalPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

// False (errno set) when the pipe or a handler could not be made.
inline bool InstallStopSignals() {
    if (::pipe2(StopSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// The descriptor that becomes readable once a stop signal came.
inline int StopSignalFd() {
    return StopSignalPipe[0];
}

} // namespace quindral
