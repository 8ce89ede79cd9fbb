// A temporary directory removed with everything in it when the object goes.
#pragma once

#include <string>

namespace quindral::test {

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return FPath; }
    // Writes a file below the directory (creating folders) and returns its full path.
    std::string WriteFile(const std::string& relative, const std::string& content) const;

private:
    std::string FPath;
};

// True when this process can reach no network interface but loopback, so multicast and broadcast
// cannot leave the machine.
bool OnlyLoopback();

} // namespace quindral::test
