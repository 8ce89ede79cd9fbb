// The gopher: the robot that executes requests on the server thread. It takes requests one at a time
// (its own internal queue first, then Requests), executes them against the tree, keeps the datum table
// that requests read and write, and puts the replies into Replies. Status 0 idle, 1 busy (an operation
// runs; further requests wait), 2 done (replies pending). Requests, Replies and Alive are shared with
// caller threads; everything else belongs to the server thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "actors/MsgQueue.h"
#include "actors/Robot.h"

namespace quindral {

class TGopher : public TRobot {
public:
    static constexpr uint8_t stGopher = 9;
    enum : int32_t { gsIdle = 0, gsBusy = 1, gsDone = 2 };

    explicit TGopher(TActor* owner, int32_t index = -1);
    ~TGopher() override;

    // Entries outside the table read as zero and are not stored.
    virtual TDatum GetDatum(int32_t index) const;
    virtual void SetDatum(int32_t index, const TDatum& datum);
    // State values reported in replies.
    virtual TDatum GetValue(int32_t index) = 0;
    // Takes and executes one request; false when none was taken (busy, none queued, Work full).
    virtual bool RequestStep();
    // Takes one executed request from Work, fills its reply and puts it into Replies; false when none.
    virtual bool ReplyStep();
    // Runs Current; false skips the generic datum store.
    virtual bool Execute() { return true; }
    // Whether msg's arguments may be executed at all; a refused request is answered as failed at once.
    virtual bool Accept(const TMsg& /*msg*/) const { return true; }
    // Fills the reply to a request taken from Work (a copy of the request).
    virtual void FillReply(TMsg& /*reply*/) {}

    // The server-side pump: replies first, then one request at a time. Takes nothing while the director
    // is delivering events: the server runs it again once the script has drained, so that each request's
    // events are all delivered before its reply is built or the next request is taken.
    void Run();
    // Writes an integer (double) into entry index when it differs, keeping the tag.
    void PutInt(int32_t index, int32_t value);
    void PutReal(int32_t index, double value);
    // A request of the gopher's own, taken before any caller's request; never blocks the server.
    bool QueueInternal(const TMsg& msg);
    // Puts reply into Replies without blocking: when the queue is full, its oldest reply (abandoned by its
    // caller, since callers take theirs in turn) is dropped.
    void PutReply(TMsg reply);
    // Answers every request in progress or awaiting its reply as failed and returns to idle: the server
    // does this when an exception left an operation unfinished.
    void Abandon();

    // Clock ticks ask the director to settle; settling runs the gopher.
    void Update(TActor* sender, uint8_t event) override;

    std::unique_ptr<TMsgQueueAsync> Requests; // 16, caller threads put
    std::unique_ptr<TMsgQueue> Work;          // 16, executed requests awaiting their reply
    std::unique_ptr<TMsgQueueAsync> Replies;  // 16, caller threads take
    // Set by a caller thread that needs the operations in progress ended (a close while a trace waits
    // for its trigger without limit) until it clears it; the subclass ends them at its clock ticks.
    std::atomic<bool> CancelAsked{false};
    std::unique_ptr<TMsgQueue> Internal;      // 16, the gopher's own requests
    int32_t LastIndex = -1;
    TMsg Current;
    TMsg Completed;
    std::vector<TDatum> Table;
    uint32_t CommitSet = 0; // datum indices whose doMod write starts a device operation
    uint32_t Written = 0;   // datum indices written and not yet consumed

private:
    bool TakeRequest(TMsg& msg);
    void ExecuteCurrent();
};

} // namespace quindral
