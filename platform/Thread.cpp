/*
 * Runs a derived class's Execute on a pthread through a static trampoline, keeps the message of
 * any exception that ended it, then marks it finished. Start creates the thread at most once, and
 * WaitFor joins it at most once. Terminate sets an atomic flag and signals the event that
 * WaitTerminate sleeps on, so a waiting Execute wakes at once. Data crossing threads is published
 * with release stores and read with acquire loads.
 */
#include "platform/Thread.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace quindral {

TThread::TThread(bool createSuspended, std::size_t stackSize) : FStackSize(stackSize) {
    // With createSuspended false the thread is created here, so a pthread_create failure throws
    // out of the constructor.
    if (!createSuspended) Start();
}

TThread::~TThread() {
    // The derived part is gone by now, so the owner must have stopped the thread already; this only
    // guards against leaking a joinable thread.
    Terminate();
    WaitFor();
}

void TThread::Start() {
    if (FStarted) return;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (FStackSize > 0) pthread_attr_setstacksize(&attr, FStackSize);
    // The thread receives this object's address, so the object must outlive it; the destructor's
    // join holds it until then.
    int rc = pthread_create(&FHandle, &attr, &TThread::Trampoline, this);
    pthread_attr_destroy(&attr);
    // FStarted stays false after a failure, so Start may be tried again.
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_create");
    FStarted = true;
}

void TThread::Terminate() {
    FTerminated.store(true, std::memory_order_release);
    FTerminateEvent.SetEvent();
}

void TThread::WaitFor() {
    if (!FStarted || FJoined) return;
    pthread_join(FHandle, nullptr);
    FJoined = true;
}

std::string TThread::FatalException() const {
    // FFatal is read only once Ended is true: the release store in Trampoline follows the last
    // write to FFatal, so the message is complete when read.
    return Ended() ? FFatal : std::string();
}

bool TThread::WaitTerminate(int ms) {
    // The event's own result is ignored; a time-out and a wake are told apart only by the
    // terminate flag.
    FTerminateEvent.WaitFor(ms);
    return Terminated();
}

void* TThread::Trampoline(void* self) {
    auto* thread = static_cast<TThread*>(self);
    try {
        thread->Execute();
    } catch (const std::exception& e) {
        thread->FFatal = e.what();
    } catch (...) {
        thread->FFatal = "unknown exception";
    }
    if (!thread->FFatal.empty())
        std::fprintf(stderr, "thread ended by exception: %s\n", thread->FFatal.c_str());
    // Set after FFatal is written and reported, so Ended's acquire load also makes the message
    // visible.
    thread->FFinished.store(true, std::memory_order_release);
    return nullptr;
}

} // namespace quindral
