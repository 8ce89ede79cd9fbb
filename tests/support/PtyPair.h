// A pseudo-terminal pair standing in for a serial adapter: the code under test opens SlavePath(), the
// test plays the device on the master side. Closing the master is an unplugged adapter.
#pragma once

#include <string>

namespace quindral::test {

class TPtyPair {
public:
    TPtyPair();
    ~TPtyPair();
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    const std::string& SlavePath() const { return FSlavePath; }
    int Master() const { return FMaster; }
    void Send(const std::string& bytes) const;
    // Up to max bytes, waiting at most timeoutMs for them all.
    std::string Receive(std::size_t max, int timeoutMs) const;
    void CloseMaster();

private:
    int FMaster = -1;
    std::string FSlavePath;
};

} // namespace quindral::test
