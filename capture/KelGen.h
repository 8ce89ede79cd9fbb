// The waveform generators some devices carry. Only what the driver needs of them: creation with the
// driver and a variant, the output levels a model takes over, a machine that recovery resets, and the
// manager the capture controller keeps in step. Programming waveforms is not part of this program.
#pragma once

#include <memory>

#include "machine/KelMachine.h"
#include "machine/KelModel.h"

namespace quindral {

class TKelDriver;
class TKelGen;

// Handed to the capture controller, which keeps the generator in step with each capture.
class TKelGenManager {
public:
    explicit TKelGenManager(TKelGen& generator) : Generator(generator) {}

    TKelGen& Generator; // the owner
};

class TKelGen : public TKelGenerator {
public:
    // driver is not owned and must outlive the generator.
    TKelGen(TKelDriver& driver, int variant);
    ~TKelGen() override;

    int Variant;
    TKelMachine Machine;
    std::unique_ptr<TKelGenManager> Manager;
};

// Built into the newer family's devices, on one of the device's output channels.
class TKelGen_DS : public TKelGen {
public:
    TKelGen_DS(TKelDriver& driver, int channel);

    int Channel;
};

// A separate generator reached through the device, identified by its own model identifier.
class TKelGenDWG : public TKelGen {
public:
    TKelGenDWG(TKelDriver& driver, int variant) : TKelGen(driver, variant) {}
};

} // namespace quindral
