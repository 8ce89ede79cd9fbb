// Trigger descriptions: when the device stops waiting and completes a trace, on a logic pattern or an
// analog level crossing, with an edge sense and a hold-off. Held in device-independent terms (a level in
// -1..+1, per-channel logic states) and written into the logical registers at the start of each trace.
// A trigger is used by one thread at a time (the engine's, then the driver's worker during a capture);
// it has no lock. Nothing here raises: out-of-range levels, channels and hold-offs are clamped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quindral {

class TKelAnalog;
class TKelModel;
class TKelRegister;

class TKelTrigger {
public:
    static constexpr int LogicSource = 4; // Channel of the logic inputs

    // Kinds 0 and 1 give a logic trigger, 2 and 3 the analog trigger of the model's family; any other
    // kind gives nothing. model must outlive the trigger.
    static std::unique_ptr<TKelTrigger> CreateFor(TKelModel& model, int kind);

    virtual ~TKelTrigger();
    TKelTrigger(const TKelTrigger&) = delete;
    TKelTrigger& operator=(const TKelTrigger&) = delete;

    // 0 low, 1 high, 2 don't care.
    virtual int GetState(int channel) const = 0;
    virtual uint32_t GetValue() const = 0;
    virtual uint32_t GetMask() const = 0;
    virtual double GetLevel() const = 0;
    // Channel states and patterns describe logic triggers; an analog trigger ignores them.
    virtual void SetState(int /*channel*/, int /*state*/) {}
    virtual void SetValue(uint32_t /*bits*/) {}
    // edge is limited to 0..3.
    virtual void SetEdge(int edge);
    virtual void SetLevel(double level) = 0;
    virtual void Program(TKelRegister& registers);
    virtual void Toggle(int /*channel*/) {}
    // Copies Kind, Bits, Edge, Channel, Mode, Filter and HoldOff; a trigger of the same class also takes
    // its own state (level, channel states).
    virtual void Assign(const TKelTrigger& source);

    // The sample clock of the trace the trigger belongs to, samples per second.
    void AssignClockRate(double clockRate) { ClockRate = clockRate; }
    // Volts := v, then the level (v + Offset) / Scale.
    void SetVolts(double v);
    // Older family: HoldOff in microseconds, 1..255; newer family: in pairs of sample clocks, 2..65535.
    uint32_t HoldOffTicks() const;

    TKelModel& Model;
    uint8_t Kind = 0;    // 0, 1 logic; 2, 3 analog
    int32_t Bits = 0;    // logic: channels; analog: resolution of the level code
    uint8_t Edge = 0;    // 1 and 3 falling; 2 and 3 the second edge form
    double Scale = 1.0;  // volts per level unit
    double Offset = 0;   // volts added before scaling
    double Volts = 0;    // trigger voltage last set
    int32_t Channel = 0; // 0..3 analog, 4 logic inputs
    uint8_t Mode = 1;
    int32_t Filter = 5;
    double HoldOff = 0;   // seconds
    double ClockRate = 0; // samples per second

protected:
    TKelTrigger(TKelModel& model, uint8_t kind, int32_t bits, int32_t channel);

    // Channel limited to 0..4.
    int Source() const;

private:
    void ProgramSeparateSelect(TKelRegister& registers) const;
    void ProgramWithoutSelect(TKelRegister& registers) const;
    void ProgramSelect(TKelRegister& registers, uint32_t ticks) const;
};

// A pattern of logic channel states; a new one has every channel in the don't-care state and Mode 0.
class TKelTriggerLogic : public TKelTrigger {
public:
    static constexpr int32_t ChannelCount = 8;

    TKelTriggerLogic(TKelModel& model, uint8_t kind);

    int GetState(int channel) const override;
    uint32_t GetValue() const override;
    uint32_t GetMask() const override;
    double GetLevel() const override;
    void SetState(int channel, int state) override;
    void SetValue(uint32_t bits) override;
    // Kind 1 turns the level into a pattern; kind 0 keeps its pattern.
    void SetLevel(double level) override;
    // low -> high -> don't care -> low.
    void Toggle(int channel) override;
    void Assign(const TKelTrigger& source) override;

    std::vector<uint8_t> Values;   // one per channel, Bits long
    std::vector<uint8_t> DontCare; // one per channel, Bits long

private:
    // Channels that fit the 32-bit pattern.
    int PatternWidth() const;
    void FitArrays();
};

class TKelTriggerAnalog : public TKelTrigger {
public:
    int GetState(int channel) const override;
    uint32_t GetValue() const override;
    uint32_t GetMask() const override { return 0; }
    double GetLevel() const override { return Level; }
    // Stores the level limited to -1..+1.
    void SetLevel(double level) override;
    void Program(TKelRegister& registers) override;
    void Assign(const TKelTrigger& source) override;

    // The level as the device's unsigned level code.
    virtual uint32_t GetLevelCode() const = 0;
    // round(Level x 2^(Bits-1)), limited to the signed range of Bits bits.
    virtual int32_t GetSignedLevel() const;

    double Level = 0; // -1..+1

protected:
    TKelTriggerAnalog(TKelModel& model, uint8_t kind, int32_t bits);

    // Level limited to -1..+1.
    double SafeLevel() const;
    // Channel limited to the analog channels 0..3.
    int AnalogChannel() const;
};

// The newer family's analog trigger: its 16-bit level code lies in the converter window of the channel's
// range and offsets, taken from the analog input before each trace.
class TKelTriggerAnalog32 : public TKelTriggerAnalog {
public:
    TKelTriggerAnalog32(TKelModel& model, uint8_t kind);

    uint32_t GetLevelCode() const override;
    void Program(TKelRegister& registers) override;

    using TKelTriggerAnalog::Assign;
    // LevelTop and LevelBottom for Channel (limited to the input's channels); unchanged when the input
    // has no offset reference.
    void Assign(const TKelAnalog& input);

    // Fractions of the converter range at the top and bottom of the channel's range; until the first
    // assignment from the input, the whole converter.
    double LevelTop = 1.0;
    double LevelBottom = 0;
};

// The older families' analog trigger: a level code above the model's level base.
class TKelTriggerAnalogLegacy : public TKelTriggerAnalog {
public:
    TKelTriggerAnalogLegacy(TKelModel& model, uint8_t kind);

    uint32_t GetLevelCode() const override;
};

} // namespace quindral
