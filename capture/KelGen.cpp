#include "capture/KelGen.h"

namespace quindral {

namespace {

// Output range of the generators: +-5 V into the playback levels of a model without its own output.
constexpr double OutputTopVolts = 5.0;
constexpr double OutputBottomVolts = -5.0;

} // namespace

TKelGen::TKelGen(TKelDriver& driver, int variant)
    : Variant(variant), Machine(nullptr, &driver), Manager(std::make_unique<TKelGenManager>(*this)) {
    OutputTop = OutputTopVolts;
    OutputBottom = OutputBottomVolts;
    OutputSpan = OutputTopVolts - OutputBottomVolts;
}

TKelGen::~TKelGen() = default;

TKelGen_DS::TKelGen_DS(TKelDriver& driver, int channel) : TKelGen(driver, 0), Channel(channel) {}

} // namespace quindral
