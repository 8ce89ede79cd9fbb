// A pseudo-terminal pair that stands in for a serial adapter: the master side plays the device, the
// slave path is what a host opens as its serial line.
#pragma once

#include <string>

namespace quindral {

struct TPseudoTerminal {
    int Master = -1; // non-blocking
    int Slave = -1;
    std::string SlavePath;
};

// Opens a pair with the line in raw mode (the device must see the host's bytes as sent, not as a
// terminal would edit them), both descriptors closed on exec. Returns 0 or the errno value.
int OpenPseudoTerminal(TPseudoTerminal& pty);

} // namespace quindral
