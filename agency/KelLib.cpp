#include "agency/KelLib.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <shared_mutex>
#include <stdexcept>

#include "agency/Lib.h"
#include "agency/LinkList.h"
#include "agency/ScopeKinds.h"

namespace quindral {

void TMyState::SetValue(int32_t index, int32_t value) {
    TCaptureAgentState::SetValue(index, value);
    if (index == avDevice) Choices.assign(DeviceCount, TChoice{});
}

TMyState::TChoice* TMyState::Choice() {
    if (Selected < 0 || static_cast<std::size_t>(Selected) >= Choices.size()) return nullptr;
    return &Choices[static_cast<std::size_t>(Selected)];
}

TKelLib::TKelLib() : State(std::make_unique<TMyState>()), Agent(NewProxy(0)) {
    if (!Agent) throw std::runtime_error("the library's agency could not be created");
}

TKelLib::~TKelLib() {
    Agent.reset();
    State.reset();
}

int32_t TKelLib::SelectDevice(int32_t index) {
    if (index < -1) return -1;
    if (index >= static_cast<int32_t>(State->DeviceCount)) return State->Selected;
    TMsg reply;
    if (!Agent->Call(reply, KindMsg(mkSelect, index))) return -1;
    State->Selected = reply.A.AsInt();
    for (int32_t value : {avAnalog, avLogic})
        if (Agent->Call(reply, KindMsg(mkStatus, value))) State->SetValue(value, reply.B.AsInt());
    return State->Selected;
}

int32_t TKelLib::SelectChannel(int32_t index) {
    if (index < -1) return -1;
    TMyState::TChoice* choice = State->Choice();
    if (!choice) return -1;
    if (index >= ChannelCount) return choice->Channel;
    TMsg reply;
    if (!Agent->Call(reply, DoMsg(doMod, dtChannel, index))) return -1;
    choice->Channel = reply.C.AsInt();
    return choice->Channel;
}

int32_t TKelLib::SelectSource(int32_t index) {
    if (index < -1 || index >= SourceCodeCount) return -1;
    TMyState::TChoice* choice = State->Choice();
    if (!choice) return -1;
    const int32_t value = index == -1 ? -1 : SourceMap[index];
    TMsg reply;
    if (!Agent->Call(reply, DoMsg(doMod, dtSource, value))) return -1;
    // A code with no interface index leaves the choice as it was.
    const auto* found = std::find(std::begin(SourceMap), std::end(SourceMap), reply.C.AsInt());
    if (found != std::end(SourceMap)) choice->Source = static_cast<int32_t>(found - std::begin(SourceMap));
    return choice->Source;
}

namespace {

// Calls of the interface hold Life shared for their whole run; EnsureLib and FreeLib take it alone to
// create or free the object, so no call ever meets a half-made or freed one.
std::shared_mutex Life;
std::unique_ptr<TKelLib> Lib;
// One EnsureLib or FreeLib at a time: FreeLib stops the server before it waits for Life.
std::mutex Making;

// Runs body on the open library, or gives failure: when there is no library, when it is closed, and
// on any exception (the interface never raises).
template <typename T, typename F>
T WithOpenLib(T failure, F body) {
    try {
        std::shared_lock life(Life);
        TKelLib* lib = Lib.get();
        if (!lib) return failure;
        std::lock_guard call(lib->CallLock);
        if (lib->Closed()) return failure;
        return body(*lib);
    } catch (...) {
        return failure;
    }
}

// The datum after a do request, or nothing when the request failed.
bool CallDo(TKelLib& lib, TMsg& reply, int32_t op, int32_t index, double value) {
    return lib.Agent->Call(reply, DoMsg(op, index, value));
}

bool CallDo(TKelLib& lib, TMsg& reply, int32_t op, int32_t index, int32_t value) {
    return lib.Agent->Call(reply, DoMsg(op, index, value));
}

// LibTime and LibRate: -1.0 reads the datum, anything else writes it and commits.
double RealDatum(int32_t index, double value) {
    return WithOpenLib(-1.0, [&](TKelLib& lib) {
        TMsg reply;
        const bool read = value == -1.0;
        if (!CallDo(lib, reply, read ? doGet : doMod, index, read ? 0.0 : value)) return -1.0;
        return reply.C.AsReal();
    });
}

// Returned texts: each caller thread has its own buffer, so another thread's call cannot change the
// text under it. The empty text when making it fails.
template <typename F>
const char* Keep(std::string& buffer, F make) {
    try {
        buffer = make();
    } catch (...) {
        buffer.clear();
    }
    return buffer.c_str();
}

} // namespace

TKelLib* EnsureLib() {
    try {
        std::lock_guard making(Making);
        {
            std::shared_lock life(Life);
            if (Lib) return Lib.get();
        }
        std::unique_lock life(Life);
        Lib = std::make_unique<TKelLib>();
        return Lib.get();
    } catch (...) {
        return nullptr;
    }
}

void FreeLib() {
    std::lock_guard making(Making);
    {
        // Calls waiting on the server fail at once once it has stopped, and leave.
        std::shared_lock life(Life);
        if (!Lib) return;
        Lib->Agent->StopServer();
    }
    std::unique_ptr<TKelLib> freed;
    {
        std::unique_lock life(Life);
        freed = std::move(Lib);
    }
    freed.reset();
}

int LibOpen(const char* spec, int count) {
    try {
        if (!EnsureLib()) return 0;
        std::shared_lock life(Life);
        TKelLib* lib = Lib.get();
        if (!lib) return 0; // freed meanwhile by another thread
        std::lock_guard call(lib->CallLock);
        TMyState& state = *lib->State;
        // The server reads the text when it executes the request, after this call may have returned.
        lib->OpenTexts.push_back(std::make_unique<std::string>(spec ? spec : ""));
        TMsg open = KindMsg(mkOpen, std::clamp(count, 1, MaxDevices));
        open.B.SetInt(0);
        open.C.SetText(lib->OpenTexts.back()->c_str());
        TMsg reply;
        const bool answered =
            lib->Agent->Post(false, open) && lib->Agent->Call(reply, KindMsg(mkStatus, avDevice));
        if (answered) lib->OpenTexts.clear(); // requests run in order: the open has been taken
        state.SetValue(avDevice, answered ? reply.B.AsInt() : 0);
        if (state.DeviceCount != 0) lib->SelectDevice(0);
        return static_cast<int>(state.DeviceCount);
    } catch (...) {
        return 0;
    }
}

void LibClose() {
    try {
        std::shared_lock life(Life);
        TKelLib* lib = Lib.get();
        if (!lib) return;
        // A trace that waits for its trigger without limit holds the call lock until it is ended: whatever
        // runs is ended until the close holds the call.
        lib->Agent->Cancel(true);
        std::unique_lock call(lib->CallLock);
        lib->Agent->Cancel(false);
        if (lib->Closed()) return;
        // Closed here at once: no later call sends anything until the next open.
        lib->State->SetValue(avDevice, 0);
        lib->Agent->Post(false, KindMsg(mkClose));
    } catch (...) {
        // The interface never raises.
    }
}

int LibCount(int what) {
    if (what < avDevice || what > avRange) return -1;
    return WithOpenLib(-1, [&](TKelLib& lib) {
        TMsg reply;
        if (!lib.Agent->Call(reply, KindMsg(mkStatus, what))) return -1;
        const int32_t value = reply.B.AsInt();
        lib.State->SetValue(what, value);
        return value;
    });
}

int LibSelect(int what, int index) {
    return WithOpenLib(-1, [&](TKelLib& lib) {
        switch (what) {
        case 0:
            return lib.SelectDevice(index);
        case 1:
            return lib.SelectChannel(index);
        case 2:
            return lib.SelectSource(index);
        default:
            return -1;
        }
    });
}

int LibMode(int mode) {
    constexpr int modes = static_cast<int>(std::size(TKelLib::ModeMap));
    if (mode < -1 || mode >= modes) return -1;
    return WithOpenLib(-1, [&](TKelLib& lib) {
        TMsg reply;
        const int32_t value = mode == -1 ? -1 : TKelLib::ModeMap[mode];
        if (!CallDo(lib, reply, doMod, dtMode, value)) return -1;
        const auto* found =
            std::find(std::begin(TKelLib::ModeMap), std::end(TKelLib::ModeMap), reply.C.AsInt());
        return found == std::end(TKelLib::ModeMap) ? -1
                                                   : static_cast<int>(found - std::begin(TKelLib::ModeMap));
    });
}

double LibTime(double seconds) {
    if (!std::isfinite(seconds)) return -1.0;
    return RealDatum(dtTime, seconds);
}

double LibRate(double hertz) {
    // Rates below 0 other than "read" have no meaning.
    if (!std::isfinite(hertz) || (hertz < 0 && hertz != -1.0)) return -1.0;
    return RealDatum(dtRate, hertz);
}

int LibSize(int samples) {
    if (samples < -1) return 0;
    return WithOpenLib(0, [&](TKelLib& lib) {
        TMsg reply;
        const bool read = samples == -1;
        if (!CallDo(lib, reply, read ? doGet : doMod, dtCount, read ? 0 : samples)) return 0;
        return std::max(0, reply.C.AsInt());
    });
}

bool LibEnable(uint8_t flag) {
    return WithOpenLib(false, [&](TKelLib& lib) {
        return lib.Agent->Post(false, DoMsg(doSet, dtEnable, static_cast<int32_t>(flag)));
    });
}

bool LibTrace(double timeout, bool async) {
    // The server waits for the trigger in whole milliseconds of 32 bits.
    if (!std::isfinite(timeout) || timeout * 1000 > std::numeric_limits<int32_t>::max()) return false;
    return WithOpenLib(false, [&](TKelLib& lib) {
        TMsg trace = KindMsg(mkTrace, async ? 0 : 2);
        trace.B.SetReal(timeout);
        trace.C.SetInt(timeout == 0 ? tcZero : timeout > 0 ? tcPositive : tcNegative);
        if (async) return lib.Agent->Post(false, trace);
        TMsg reply;
        return lib.Agent->Call(reply, trace) && reply.B.AsInt() == asDone;
    });
}

int LibDump(int count, double* buffer) {
    if (count <= 0 || buffer == nullptr) return 0;
    return WithOpenLib(0, [&](TKelLib& lib) {
        // The count travels with the buffer it belongs to: no other request can change it in between.
        TMsg dump = KindMsg(mkDump);
        dump.A.Value = reinterpret_cast<uintptr_t>(buffer);
        dump.B.SetInt(count);
        TMsg reply;
        if (!lib.Agent->Call(reply, dump)) return 0;
        return std::clamp(reply.B.AsInt(), 0, count);
    });
}

double LibRange(int index) {
    if (index < -1) return -1.0;
    return WithOpenLib(-1.0, [&](TKelLib& lib) {
        if (!lib.Agent->Post(false, DoMsg(doSet, dtRange, static_cast<int32_t>(index)))) return -1.0;
        TMsg reply;
        if (!CallDo(lib, reply, doGet, dtScale, 0.0)) return -1.0;
        return reply.C.AsReal();
    });
}

const char* LibName() {
    thread_local std::string nameText;
    return Keep(nameText, [] {
        return WithOpenLib(std::string(), [](TKelLib& lib) { return LinkIdentText(lib.State->Selected); });
    });
}

char* LibLink(char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0) return nullptr;
    buffer[0] = '\0';
    try {
        const std::string text =
            WithOpenLib(std::string(), [](TKelLib& lib) { return LinkSpecText(lib.State->Selected); });
        const std::size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    } catch (...) {
        buffer[0] = '\0';
    }
    return buffer;
}

const char* LibInfo(int what) {
    thread_local std::string infoText;
    return Keep(infoText, [what] {
        return WithOpenLib(std::string(), [what](TKelLib& lib) -> std::string {
            switch (what) {
            case 0:
                return LinkModelId(lib.State->Selected);
            case 3:
                return "quindral-chart 0.1"; // source revision
            case 4:
                return "1"; // revision number
            case 5:
                return "main RI22Z"; // branch and build code
            default:
                return "2.0 RI22Z";
            }
        });
    });
}

} // namespace quindral
