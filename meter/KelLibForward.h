// The meter's library calls made on the real library of this process. The object holds the library:
// it is created with the first forwarder and freed (server thread joined) with it, so that nothing of the
// library runs on after its owner. One forwarder at a time.
#pragma once

#include "meter/KelLibApi.h"

namespace quindral {

class TKelLibForward : public IKelLibApi {
public:
    TKelLibForward();
    ~TKelLibForward() override;
    TKelLibForward(const TKelLibForward&) = delete;
    TKelLibForward& operator=(const TKelLibForward&) = delete;

    int LibOpen(const std::string& spec, int count) override;
    void LibClose() override;
    int LibCount(int what) override;
    int LibSelect(int what, int index) override;
    int LibMode(int mode) override;
    double LibTime(double seconds) override;
    double LibRate(double hertz) override;
    int LibSize(int samples) override;
    bool LibEnable(uint8_t flag) override;
    bool LibTrace(double timeout, bool async) override;
    int LibDump(int count, double* buffer) override;
    double LibRange(int index) override;
    std::string LibName() override;
    std::string LibLink() override;
    std::string LibInfo(int what) override;
};

} // namespace quindral
