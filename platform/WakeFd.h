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

// A descriptor that becomes readable once a set time has passed: a thread sleeping in poll() on it is
// woken then, and not at all when the time is moved away first. Arming it wakes nobody now. Any thread
// may Arm; the sleeper Clears. Closed by the destructor.
class TWakeTimer {
public:
    TWakeTimer();
    ~TWakeTimer();
    TWakeTimer(const TWakeTimer&) = delete;
    TWakeTimer& operator=(const TWakeTimer&) = delete;

    // Readable once afterUs microseconds from now have passed (replacing any earlier time).
    void Arm(int afterUs);
    void Clear();
    // -1 when the system gave no descriptor: a waiter then sees nothing from Arm.
    int Fd() const { return FFd; }

private:
    int FFd = -1;
};

// Sleeps, without limit, until wake or timer is readable, then clears both.
void SleepUntilWoken(TWakeFd& wake, TWakeTimer& timer);

} // namespace quindral
