// Recursive lock; also usable with std::lock_guard / std::unique_lock.
#pragma once

#include <mutex>

namespace quindral {

class TCriticalSection {
public:
    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }
    void lock() { FMutex.lock(); }
    void unlock() { FMutex.unlock(); }
    bool try_lock() { return FMutex.try_lock(); }

private:
    std::recursive_mutex FMutex;
};

} // namespace quindral
