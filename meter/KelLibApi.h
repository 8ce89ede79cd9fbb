// The fifteen calls of the library's procedural interface that the meter makes, behind one interface so
// that the meter runs against the real library (TKelLibForward) or a scripted device in its tests. The
// contract of each call is the library's: it never throws and answers a failure with its failure value.
#pragma once

#include <cstdint>
#include <string>

namespace quindral {

class IKelLibApi {
public:
    virtual ~IKelLibApi() = default;

    virtual int LibOpen(const std::string& spec, int count) = 0;
    virtual void LibClose() = 0;
    virtual int LibCount(int what) = 0;
    virtual int LibSelect(int what, int index) = 0;
    virtual int LibMode(int mode) = 0;
    virtual double LibTime(double seconds) = 0;
    virtual double LibRate(double hertz) = 0;
    virtual int LibSize(int samples) = 0;
    virtual bool LibEnable(uint8_t flag) = 0;
    virtual bool LibTrace(double timeout, bool async) = 0;
    virtual int LibDump(int count, double* buffer) = 0;
    virtual double LibRange(int index) = 0;
    virtual std::string LibName() = 0;
    // The selected device's link specification (at most 128 characters).
    virtual std::string LibLink() = 0;
    virtual std::string LibInfo(int what) = 0;
};

} // namespace quindral
