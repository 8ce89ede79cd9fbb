// The vocabulary of requests to the scope agent: message kinds, the operations of a datum request, the
// datum table's indices and types, the agent values a status request reads, the agent states, and the
// failure reply every refused or unanswered request gets. Plain constants; any thread.
//
// Request and reply fields, by kind (A, B, C are the message's datums; "int" is Value as a 32-bit
// integer, "real" a double, "addr" a pointer as 64 bits):
//   do      A int operation (doSet, doGet, doMod), B int datum index, C the value, typed by the datum
//           (DatumIsReal). Reply: C = the datum after the request (for doGet and doMod).
//   open    A int devices wanted (1..MaxDevices), B int replace flag, C addr of a NUL-terminated link
//           specification or link list. The server copies the text when it executes the request: a
//           caller that posts it keeps the text alive until the reply of a later Call (the scope agent
//           executes requests in order).
//   close   nothing.
//   select  A int device index, -1 for the current one. Reply: A = the device now selected.
//   status  A int agent value index (avDevice ... avState). Reply: B = the value.
//   trigger A, B int trigger setting bytes (0..255).
//   trace   A int 0 (posted) or 2 (called), B real time-out in seconds, C int time-out class (tcPositive,
//           tcZero, tcNegative; it must agree with B's sign). Reply: B = the agent state afterwards.
//   dump    A addr of the caller's buffer of doubles, B int count of doubles it holds. Reply: B = the
//           number of samples copied (0 when no completed trace is held); the size datum stores the
//           same. Only a Call may carry a buffer (a posted dump is refused): the server writes into it
//           before it replies, so the buffer must be in this process and live until the reply.
//   halt, cache, flush, idle, load: nothing.
//   log     A int 1 to fetch, B int capacity of the buffer in bytes, C addr of a char buffer. Reply: B =
//           the length of the whole log text; the buffer holds as much as fits, NUL-terminated.
// Every reply has the request's Kind. Its Reply byte is rpAnswered, or rpFailed when the request was
// refused (bad arguments, no device for a device operation), failed on the server, or was never answered
// (the server ended, the time limit passed); a failed reply carries FailedReply's values.
#pragma once

#include <cstdint>

#include "actors/Msg.h"

namespace quindral {

// Message kinds.
enum : uint8_t {
    mkNone = 0,
    mkIdle = 1,
    mkDo = 2,
    mkOpen = 3,
    mkClose = 4,
    mkSelect = 5,
    mkStatus = 6,
    mkLoad = 7,
    mkTrigger = 8,
    mkTrace = 9,
    mkDump = 10,
    mkHalt = 11,
    mkCache = 12,
    mkFlush = 13,
    mkLog = 14,
    mkLast = mkLog,
};

// The Reply byte: in a request, whether the sender waits; in a reply, how the request ended.
enum : uint8_t {
    rpNone = 0,
    rpWanted = 1,
    rpAnswered = 1,
    rpFailed = 2,
};

// Operations of a do request.
enum : int32_t { doSet = 0, doGet = 1, doMod = 2 };

// Datum indices.
enum : int32_t {
    dtMode = 0,
    dtTime = 1,
    dtRate = 2,
    dtCount = 3,
    dtFactor = 4,
    dtIndex = 5,
    dtSize = 6,
    dtIntro = 7,
    dtDelay = 8,
    dtFilter = 9,
    dtChannel = 10,
    dtEnable = 11,
    dtSource = 12,
    dtLevel = 13,
    dtRange = 14,
    dtScale = 15,
    dtOffset = 16,
    dtCoupling = 17,
    DatumCount = 18,
};

// Agent values a status request reads.
enum : int32_t { avDevice = 0, avAnalog = 1, avLogic = 2, avRange = 3, avState = 4, AgentValueCount = 5 };

// Agent states (the engine's phases).
enum : uint8_t {
    asIdle = 0,
    asActive = 1,
    asTracing = 2,
    asDumping = 3,
    asComplete = 4,
    asError = 5,
    asAbort = 6,
    asTimeout = 7,
    asDone = 8,
};

// Trace time-out classes.
enum : int32_t { tcPositive = 0, tcZero = 1, tcNegative = 2 };

constexpr int32_t MaxDevices = 32;
constexpr int32_t ChannelCount = 12; // analog 0-3, logic 4-11
constexpr int32_t SourceCodeCount = 6;
// The longest trace time-out a request may carry: its milliseconds fit a 32-bit integer.
constexpr double MaxTraceSeconds = 2147483.0;

// Datums holding a double; the others hold a 32-bit integer.
constexpr bool DatumIsReal(int32_t index) {
    return index == dtTime || index == dtRate || index == dtFactor || index == dtFilter || index == dtLevel ||
           index == dtScale || index == dtOffset;
}

// A do request (operation op on datum index) carrying an integer or a real value.
TMsg DoMsg(int32_t op, int32_t index, int32_t value);
TMsg DoMsg(int32_t op, int32_t index, double value);
TMsg KindMsg(uint8_t kind, int32_t a = 0);

// The reply a request gets when it fails: its kind and fields, Reply rpFailed, and the failure values
// in the result fields: do C = -1 (or -1.0 for a real datum), select A = -1, status B = -1, trace B =
// -1, dump B = 0, log B = 0.
TMsg FailedReply(const TMsg& request);

} // namespace quindral
