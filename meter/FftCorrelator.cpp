/*
 * Computes the autocorrelation in steps. Correlate picks the padded length, the work arrays are
 * sized for it, the signal is copied in and zero-filled, and the forward transform runs. Each
 * spectrum bin is then replaced by its squared magnitude, the backward transform runs, and the
 * result is scaled and cut at the noise floor. Plans come from a process-wide cache keyed by
 * padded length. The work arrays are reallocated only when that length changes.
 */
#include "meter/FftCorrelator.h"

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <map>
#include <mutex>
#include <stdexcept>

namespace quindral {

namespace {

struct TPlans {
    fftw_plan Forward = nullptr;
    fftw_plan Backward = nullptr;
};

// Estimated plans: they are made quickly, never time the machine, and so give the same sums on every
// run (measured plans may choose differently from run to run and change the last bits).
class TPlanCache {
public:
    // The cache is a function-local static, so this runs once, as the program ends.
    ~TPlanCache() {
        for (auto& [length, plans] : Plans) {
            fftw_destroy_plan(plans.Forward);
            fftw_destroy_plan(plans.Backward);
        }
    }

    TPlans Get(std::size_t length) {
        std::lock_guard<std::mutex> lock(Lock);
        auto it = Plans.find(length);
        if (it != Plans.end()) return it->second;
        const int n = static_cast<int>(length);
        // Planning needs arrays of the right size. These are freed right after planning, because
        // execution passes each correlator's own arrays to the plans.
        double* real = fftw_alloc_real(length);
        fftw_complex* spectrum = fftw_alloc_complex(length / 2 + 1);
        if (!real || !spectrum) {
            fftw_free(real);
            fftw_free(spectrum);
            throw std::bad_alloc();
        }
        TPlans plans;
        plans.Forward = fftw_plan_dft_r2c_1d(n, real, spectrum, FFTW_ESTIMATE);
        plans.Backward = fftw_plan_dft_c2r_1d(n, spectrum, real, FFTW_ESTIMATE);
        fftw_free(real);
        fftw_free(spectrum);
        // Nothing is cached on failure, so a later call for the same length plans again.
        if (!plans.Forward || !plans.Backward)
            throw std::runtime_error("The FFT library could not plan a transform of " + std::to_string(n) +
                                     " points; the autocorrelation cannot be computed.");
        Plans.emplace(length, plans);
        return plans;
    }

private:
    std::mutex Lock;
    std::map<std::size_t, TPlans> Plans;
};

TPlanCache& Cache() {
    static TPlanCache cache;
    return cache;
}

} // namespace

struct TFftCorrelator::TWork {
    std::size_t Length = 0;
    double* Real = nullptr;
    fftw_complex* Spectrum = nullptr;
    TPlans Plans;

    ~TWork() { Release(); }

    void Release() {
        fftw_free(Real);
        fftw_free(Spectrum);
        Real = nullptr;
        Spectrum = nullptr;
        Length = 0;
    }

    // fftw_alloc gives the alignment the shared plans were made with, as new-array execution needs.
    void Prepare(std::size_t length) {
        // For a length seen before, the arrays and plans are kept.
        if (length == Length) return;
        // Released first, so a failed allocation leaves Length at 0 and the next call tries again.
        Release();
        Plans = Cache().Get(length);
        Real = fftw_alloc_real(length);
        Spectrum = fftw_alloc_complex(length / 2 + 1);
        if (!Real || !Spectrum) {
            Release();
            throw std::bad_alloc();
        }
        Length = length;
    }
};

TFftCorrelator::TFftCorrelator() : Work(std::make_unique<TWork>()) {}

TFftCorrelator::~TFftCorrelator() = default;

std::size_t TFftCorrelator::PaddedLength(std::size_t n) {
    // Padding to 2n - 1 keeps the circular wrap off every lag below n. For example, n = 5 starts
    // at 9 = 3 * 3 and keeps it, and n = 6 rejects 11 and takes 12 = 2 * 2 * 3. n = 0 gives 1.
    std::size_t length = n > 0 ? 2 * n - 1 : 1;
    for (;; ++length) {
        std::size_t rest = length;
        for (std::size_t f : {2, 3, 5, 7})
            while (rest % f == 0)
                rest /= f;
        if (rest == 1) return length;
    }
}

void TFftCorrelator::Correlate(const std::vector<double>& a, std::vector<double>& out) {
    const std::size_t n = a.size();
    // An empty signal leaves out untouched.
    if (n == 0) return;
    const std::size_t length = PaddedLength(n);
    Work->Prepare(length);
    std::copy(a.begin(), a.end(), Work->Real);
    std::fill(Work->Real + n, Work->Real + length, 0.0);
    fftw_execute_dft_r2c(Work->Plans.Forward, Work->Real, Work->Spectrum);
    for (std::size_t i = 0; i < length / 2 + 1; ++i) {
        double* c = Work->Spectrum[i];
        // Multiplying the spectrum by its own conjugate leaves only the real power, and the
        // backward transform of the power is the autocorrelation.
        c[0] = c[0] * c[0] + c[1] * c[1];
        c[1] = 0.0;
    }
    fftw_execute_dft_c2r(Work->Plans.Backward, Work->Spectrum, Work->Real);
    // FFTW transforms are unnormalised, so forward then backward multiplies by length, and the
    // result is divided by it.
    const double scale = 1.0 / static_cast<double>(length);
    // Lag 0 is the sum of squares, so the floor scales with the signal. A lag-0 sum of 1e4 gives a
    // floor of 1e-7.
    const double floor = NoiseFloor * Work->Real[0] * scale;
    for (std::size_t k = 0; k < n; ++k) {
        const double v = Work->Real[k] * scale;
        out[k] = std::fabs(v) <= floor ? 0.0 : v;
    }
}

} // namespace quindral
