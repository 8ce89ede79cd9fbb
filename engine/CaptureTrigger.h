// The trigger selector: turns the user's choices (request mode, source, type, edge, kind) into one trigger
// configuration of the device family and the trigger object the capture request carries. It remembers
// the last choices per request mode, source and type, and raises evStatus when the configuration in
// force changes. Inert, with no configuration and no trigger, until its device is selected. Server
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "actors/Robot.h"
#include "capture/KelTrigger.h"
#include "machine/KelModel.h"
#include "machine/KelTriggerSetup.h"

namespace quindral {

class TCaptureTrigger : public TRobot {
public:
    static constexpr int ModeCount = TKelTriggerSetup::RequestModeCount;
    static constexpr int SourceCount = 5; // analog channels 0-3, logic inputs 4
    static constexpr int TypeCount = 2;

    explicit TCaptureTrigger(TActor* owner, int32_t index = -1);
    ~TCaptureTrigger() override;

    // On its device's selection (event 11): takes that device's setup and applies the choices.
    void Update(TActor* sender, uint8_t event) override;

    // Copies the model's setup and rebuilds the triggers when the setup differs from the copy.
    void Setup(TKelModel& model);
    // Makes the configuration the choices select the one in force; false when it did not change. A
    // choice nothing matches falls back to the configuration in force before the last change, or to the
    // default one. Does nothing before Setup.
    bool Apply();
    bool SelectMode(int mode);
    bool SelectSource(int source);
    bool SelectType(int type);
    bool SelectEdge(int edge);
    bool SelectKind(int kind);
    // The trigger of the configuration in force; none before Setup.
    TKelTrigger* Current() const;
    double CurrentVolts() const;
    // Every trigger on channel with type takes the scale (offset) in volts.
    void SetScale(double value, int channel, int type);
    void SetOffset(double value, int channel, int type);

    const TKelTriggerSetup* Copy() const { return FSetup.get(); }

    int32_t LastConfig = -1;
    uint8_t Kind = 2;
    uint8_t Edge = 2;
    int32_t Type = 1;
    int32_t Source = 0;
    uint8_t Class = 0;
    std::array<std::unique_ptr<TKelTrigger>, TKelTriggerSetup::RecordCount> Triggers;
    uint8_t ModeKind[ModeCount][SourceCount][TypeCount] = {};
    uint8_t ModeEdge[ModeCount][SourceCount][TypeCount] = {};
    std::array<int32_t, ModeCount> ModeSource{};
    std::array<int32_t, SourceCount> SourceType{};
    uint8_t ModeSel = 0;

private:
    // Fills the selection from the remembered tables, for the current ModeSel and Source.
    void Remembered(bool edge, bool kind);
    const TKelTriggerConfig* Config() const;

    std::unique_ptr<TKelTriggerSetup> FSetup; // none until the first Setup
};

} // namespace quindral
