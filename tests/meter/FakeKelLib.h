// A scripted device behind the library's calls: its channels, sources and ranges, the rates it reaches,
// traces that fail and dumps that come back short on demand, and a signal per channel. Every call is
// logged with the thread that made it. Only the log is locked: the device's own state is not, so the
// thread sanitizer reports any call the meter makes from two threads at once.
#pragma once

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "meter/KelLibApi.h"

namespace quindral::test {

class TFakeKelLib : public IKelLibApi {
public:
    struct TCall {
        std::thread::id Thread;
        std::string Text;
    };

    // Device description.
    int Analog = 2;
    int Logic = 8;
    // Source value -> spans (volts) of its ranges; a source absent here cannot be selected.
    std::map<int, std::vector<double>> Ranges{{0, {2.0, 20.0}}, {1, {2.0, 8.0, 20.0}}, {2, {80.0, 200.0}}};
    double MaxRate = 1.0e5;
    // Achievable rates, ascending: a request gets the highest at or below it (the lowest below them all),
    // as a device that divides its clock down does. Empty: every whole rate up to MaxRate.
    std::vector<double> RateGrid;
    // Rate requests answered before the rate starts failing (-1.0); negative: never fails.
    int RateFailsAfter = -1;
    // A time write moves the device to a clock this much slower, as a real one may (1: the clock stays).
    double TimeClockFactor = 1.0;
    bool OpenWorks = true;
    // Outcomes of the next traces and the counts of the next dumps (-1: as asked); empty: success.
    std::deque<bool> TraceOutcomes;
    std::deque<int> DumpCounts;
    // Volts at time t (seconds) on a channel.
    std::function<double(int channel, double t)> Signal = [](int, double t) {
        return std::sin(2.0 * std::numbers::pi * 1000.0 * t);
    };

    int LibOpen(const std::string& spec, int count) override {
        Log("Open " + spec + " " + std::to_string(count));
        Opened = OpenWorks;
        return Opened ? 1 : 0;
    }
    void LibClose() override {
        Log("Close");
        Opened = false;
    }
    int LibCount(int what) override {
        Log("Count " + std::to_string(what));
        if (!Opened) return -1;
        switch (what) {
        case 0:
            return 1;
        case 1:
            return Analog;
        case 2:
            return Logic;
        case 3: {
            const auto it = Ranges.find(Source);
            return it == Ranges.end() ? 0 : static_cast<int>(it->second.size());
        }
        default:
            return -1;
        }
    }
    int LibSelect(int what, int index) override {
        Log("Select " + std::to_string(what) + " " + std::to_string(index));
        if (!Opened) return -1;
        if (what == 0) return 0;
        if (what == 1) {
            if (index >= 0 && index < 12) Channel = index;
            return Channel;
        }
        if (what == 2) {
            if (Ranges.count(index) != 0) Source = index;
            return Source;
        }
        return -1;
    }
    int LibMode(int mode) override {
        Log("Mode " + std::to_string(mode));
        return Opened ? mode : -1;
    }
    double LibTime(double seconds) override {
        Log("Time");
        if (!Opened) return -1.0;
        if (seconds > 0.0) {
            Rate *= TimeClockFactor;
            Size = std::max(1, static_cast<int>(std::lround(seconds * Rate)));
        }
        return Size / Rate;
    }
    double LibRate(double hertz) override {
        Log("Rate");
        if (!Opened) return -1.0;
        if (hertz < 0.0) return Rate;
        if (RateFailsAfter >= 0 && RateCalls++ >= RateFailsAfter) return -1.0;
        Rate = hertz == 0.0 ? MaxRate : std::min(std::round(hertz), MaxRate);
        if (!RateGrid.empty()) {
            auto above = std::upper_bound(RateGrid.begin(), RateGrid.end(), hertz);
            Rate = hertz == 0.0                ? RateGrid.back()
                   : above == RateGrid.begin() ? RateGrid.front()
                                               : *(above - 1);
        }
        return Rate;
    }
    int LibSize(int samples) override {
        Log("Size " + std::to_string(samples));
        if (!Opened) return 0;
        if (samples == 0) Size = 1000;
        if (samples > 0) Size = samples;
        return Size;
    }
    bool LibEnable(uint8_t flag) override {
        Log("Enable " + std::to_string(flag));
        if (!Opened) return false;
        Enabled[Channel] = flag != 0;
        return true;
    }
    bool LibTrace(double, bool) override {
        Log("Trace " + std::to_string(Channel));
        if (!Opened) return false;
        ++Traces;
        if (TraceOutcomes.empty()) return true;
        const bool ok = TraceOutcomes.front();
        TraceOutcomes.pop_front();
        return ok;
    }
    int LibDump(int count, double* buffer) override {
        Log("Dump " + std::to_string(count));
        if (!Opened || count < 0 || buffer == nullptr) return 0;
        int n = std::min(count, Size);
        if (!DumpCounts.empty()) {
            if (DumpCounts.front() >= 0) n = std::min(n, DumpCounts.front());
            DumpCounts.pop_front();
        }
        for (int k = 0; k < n; ++k)
            buffer[k] = Signal(Channel, k / Rate);
        return n;
    }
    double LibRange(int index) override {
        Log("Range " + std::to_string(index));
        const auto it = Ranges.find(Source);
        if (!Opened || it == Ranges.end()) return -1.0;
        if (index >= 0 && index < static_cast<int>(it->second.size())) RangeIndex = index;
        return it->second.at(static_cast<std::size_t>(RangeIndex));
    }
    std::string LibName() override { return Opened ? "Fake scope" : ""; }
    std::string LibLink() override { return Opened ? LinkText : ""; }
    std::string LibInfo(int what) override { return Opened && what == 0 ? "QD375000" : ""; }

    std::vector<TCall> Calls() {
        std::lock_guard<std::mutex> lock(LogLock);
        return FCalls;
    }
    int CountCalls(const std::string& prefix, std::thread::id thread = {}) {
        int n = 0;
        for (const TCall& c : Calls())
            if (c.Text.rfind(prefix, 0) == 0 && (thread == std::thread::id{} || c.Thread == thread)) ++n;
        return n;
    }
    // A call of another thread after `thread` made its first one; empty when none.
    std::string OtherThreadCallAfter(std::thread::id thread) {
        const std::vector<TCall> calls = Calls();
        bool begun = false;
        for (const TCall& c : calls) {
            begun = begun || c.Thread == thread;
            if (begun && c.Thread != thread) return c.Text;
        }
        return {};
    }
    void ClearLog() {
        std::lock_guard<std::mutex> lock(LogLock);
        FCalls.clear();
    }

    std::string LinkText = "NIL:QD375000";
    bool Opened = false;
    int Channel = -1;
    int Source = -1;
    int RangeIndex = 0;
    double Rate = 1000.0;
    int Size = 1000;
    int RateCalls = 0;
    int Traces = 0;
    std::map<int, bool> Enabled;

private:
    void Log(std::string text) {
        std::lock_guard<std::mutex> lock(LogLock);
        FCalls.push_back({std::this_thread::get_id(), std::move(text)});
    }

    std::mutex LogLock;
    std::vector<TCall> FCalls;
};

} // namespace quindral::test
