/*
 * Configures one meter channel and applies its changes. Setup puts every setting back to its
 * default for a device and index. Each change that must reach the instrument goes to the call
 * queue as a closure rather than being made on the spot.
 */
#include "meter/Channel.h"

#include "meter/Palette.h"

namespace quindral::meter {

namespace {
constexpr int32_t AnalogColour = 28;
constexpr int32_t LogicColour = 89;
constexpr int32_t DimColourIndex = 79;
} // namespace

TChannel::TChannel(IKelLibApi& lib, TLibCallQueue& calls, const TDblList& rates)
    : TimeBase(std::make_unique<TTimeBaseObj>(&rates)), Lib(lib), Calls(calls) {}

void TChannel::Setup(int32_t device, int32_t index) {
    Detector = TFrequencyDetector{};
    Range->SetDevice(device);
    Index = index;
    // Indices 4 and up are logic lines. The colour below depends on this, so it must be set first.
    IsLogic = index >= 4;
    Probe = 1;
    Focus = Threshold = 0.5;
    Units = 4;
    Connector = {1, 0};
    Coupling = {1, 0};
    TimeBase->Reset();
    Name = "Ch" + std::to_string(index);
    // Logic lines count their colours from LogicColour and analog inputs from AnalogColour: index
    // 5 takes LogicColour + 1, and index 2 takes AnalogColour + 2.
    Colour = PaletteColour(IsLogic ? LogicColour + index - 4 : AnalogColour + index);
    DimColour = PaletteColour(DimColourIndex);
}

void TChannel::SetConnector(int32_t v) {
    if (v != Connector.Value) {
        Connector.Previous = Connector.Value;
        Connector.Value = v;
    }
    // The range list is reloaded even when v equals the stored value.
    Calls.Run([this, v] { Range->Load(Lib, Index, v); });
}

void TChannel::Reset() {
    SetConnector(1);
    Coupling.Value = 1;
}

void TChannel::SetEnabled(bool flag) {
    if (flag != Enabled) Store->ResetAverages();
    Enabled = flag;
    Calls.Run([this, flag] {
        Lib.LibSelect(1, Index);
        // The closure reads Connector.Value through this when it runs, not when it is queued.
        Lib.LibSelect(2, Connector.Value == 1 ? 1 : 0);
        Lib.LibEnable(flag ? 1 : 0);
    });
}

void TChannel::Restart(int32_t start) {
    if (start == 0)
        TimeBase->Slowest();
    else
        TimeBase->Fastest();
    TimeBase->RestoreSize();
    Detector.Manual = false;
}

} // namespace quindral::meter
