// The autocorrelation sums out[k] = sum over j + k < n of a[j] * a[j + k] (no normalisation) through
// real FFTs of the zero-padded signal, so that the circular wrap never reaches a lag below n.
// Sums smaller than NoiseFloor times the lag-0 sum come out as exactly 0.0: the transforms leave
// rounding noise of about 1e-15 of lag 0 where every product is zero (lags across the gaps of a gated
// signal), and the peak search, which on a first frame counts every value above 0, must not see it.
// The plans are shared by every correlator, made once per padded length under a mutex (planning is
// not thread-safe) and kept until the program ends; each correlator has its own work arrays, so
// correlators may run on different threads at once. One correlator is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace quindral {

class TFftCorrelator {
public:
    TFftCorrelator();
    ~TFftCorrelator();
    TFftCorrelator(const TFftCorrelator&) = delete;
    TFftCorrelator& operator=(const TFftCorrelator&) = delete;

    // out must have the length of a; its values are replaced.
    void Correlate(const std::vector<double>& a, std::vector<double>& out);

    static constexpr double NoiseFloor = 1e-11;

    // The transform length used for n samples: at least 2n - 1 and a product of 2, 3, 5 and 7.
    static std::size_t PaddedLength(std::size_t n);

private:
    struct TWork;
    std::unique_ptr<TWork> Work;
};

} // namespace quindral
