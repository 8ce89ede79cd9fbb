#include "agency/ScopeAnalog.h"

#include "agency/ScopeDevice.h"
#include "capture/Quindral.h"

namespace quindral {

namespace {

// How the analog input samples its channels.
constexpr int Single = 0;
constexpr int Chopped = 1;     // two inputs in turn on one converter within one trace
constexpr int Paired = 2;      // two inputs as two traces, one after the other
constexpr int BesideLogic = 3; // one input beside the logic inputs

} // namespace

TScopeAnalog::~TScopeAnalog() = default;

void TScopeAnalog::SetMode(int32_t mode) {
    TScopeInput::SetMode(mode);
    if (!Analog) return;
    const TKelModel& model = Analog->Model;
    switch (mode) {
    case 1:
        // Without capability 6 but with 5 the device has a converter per input: both sample at once.
        Analog->SetMode(model.Has(6) ? Chopped : model.Has(5) ? Single : Paired);
        break;
    case 2:
        Analog->SetMode(BesideLogic);
        break;
    default:
        Analog->SetMode(Single);
        break;
    }
}

void TScopeAnalog::SelectSource(int32_t channel) {
    if (Analog && channel >= 0 && channel < Analog->ChannelCount()) {
        Source = channel;
        SetAssigned(true);
    } else {
        SetAssigned(false);
    }
}

bool TScopeAnalog::Bind(TScopeDevice& device) {
    if (Analog || !device.Driver) return false;
    Analog = TKelAnalog::CreateFor(*device.Driver->Model);
    FillCodeMap();
    const int32_t mode = Mode;
    Mode = -1;
    SetMode(mode); // a mode written before the device was bound
    return true;
}

} // namespace quindral
