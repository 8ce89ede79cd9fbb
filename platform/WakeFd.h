// A descriptor that a thread sleeping in poll() watches next to its line, so that its owner can wake it
// at once (to stop it) instead of the thread waking on a timer to look. Any thread may Wake; the
// sleeper Clears. Closed by the destructor.
#pragma once

namespace quindral {

class TWakeFd {
public:
    TWakeFd();
    ~TWakeFd();
    TWakeFd(const TWakeFd&) = delete;
    TWakeFd& operator=(const TWakeFd&) = delete;

    // Readable from now until Clear.
    void Wake();
    void Clear();
    // -1 when the system gave no descriptor: a waiter then sees nothing from Wake.
    int Fd() const { return FFd; }

private:
    int FFd = -1;
};

} // namespace quindral
