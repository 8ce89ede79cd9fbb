/*
 * Opens a pseudo-terminal pair, records the slave's path, sets the slave line raw, marks both
 * descriptors close-on-exec and makes the master non-blocking.
 */
#include "platform/PseudoTerminal.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace quindral {

int OpenPseudoTerminal(TPseudoTerminal& pty) {
    char name[256] = {};
    // On failure the errno value is returned and no path is recorded.
    if (::openpty(&pty.Master, &pty.Slave, name, nullptr, nullptr) != 0) return errno;
    pty.SlavePath = name;
    termios tio{};
    ::tcgetattr(pty.Slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(pty.Slave, TCSANOW, &tio);
    ::fcntl(pty.Slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(pty.Master, F_SETFD, FD_CLOEXEC);
    ::fcntl(pty.Master, F_SETFL, ::fcntl(pty.Master, F_GETFL) | O_NONBLOCK);
    return 0;
}

} // namespace quindral
