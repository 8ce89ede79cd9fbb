// The user's settings for one group of device inputs (enabled channels, source, range and offset per
// channel) and how they become logical register values before a capture. TKelLogic covers the logic
// channels; TKelAnalog's variants cover the kinds of analog front end. An input belongs to one device
// and is used on the thread that drives it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/KelInputSetup.h"
#include "machine/KelOffset.h"
#include "machine/KelOffsetCodec.h"

namespace quindral {

class TKelModel;
class TKelRegister;

struct TKelInputChannel {
    int32_t Range = 0;  // index into the Spans of the channel's source
    int32_t Source = 0; // position in the setup's Sources
    double Value = 0;   // offset setting, volts
    uint8_t Enabled = 0;
    int32_t Spare = 0; // second setting number
    uint8_t Flag = 0;  // the older families' front-end bit 4
};
static_assert(sizeof(TKelInputChannel) == 32);
static_assert(offsetof(TKelInputChannel, Range) == 0);
static_assert(offsetof(TKelInputChannel, Source) == 4);
static_assert(offsetof(TKelInputChannel, Value) == 8);
static_assert(offsetof(TKelInputChannel, Enabled) == 16);
static_assert(offsetof(TKelInputChannel, Spare) == 20);
static_assert(offsetof(TKelInputChannel, Flag) == 24);

class TKelInput {
public:
    // model must outlive the input; setup is one of the model's channel setups.
    TKelInput(TKelModel& model, const TKelChannelSetup& setup, int channelCount);
    virtual ~TKelInput();
    TKelInput(const TKelInput&) = delete;
    TKelInput& operator=(const TKelInput&) = delete;

    virtual double Scale() const { return 1.0; }
    // Brings derived state in line with the fields; the class operations call it once after creation.
    virtual void SetUp() {}
    virtual int SourceFlag(int ch) const;
    // Volts covered by the converter's full scale.
    virtual double Span(int ch) const;
    // s is limited to the setup's sources.
    virtual void SetSource(int ch, int s);
    virtual int GetRange(int ch) const;
    // r is limited to the ranges of the channel's source.
    virtual void SetRange(int ch, int r);
    virtual void SetEnabled(int ch, bool on);
    // The channel's two offset values, volts.
    virtual double GetValue(int ch) const;
    virtual double ZeroLevel(int ch) const;
    virtual void WriteRegisters(TKelRegister& registers) = 0;
    // Takes the settings of an input of the same model: channels and offsets; variants add their own.
    virtual void Assign(const TKelInput& source);

    int ChannelCount() const { return static_cast<int>(Channels.size()); }
    // Raises std::out_of_range "Index %d is out of bounds." for a channel the input does not have.
    TKelInputChannel& Channel(int ch);
    const TKelInputChannel& Channel(int ch) const;
    TKelOffset& Offset(int ch) const;
    bool AnyEnabled() const;
    int EnabledCount() const;
    bool IsEnabled(int ch) const {
        return ch >= 0 && ch < ChannelCount() && Channels[Index(ch)].Enabled != 0;
    }

    TKelModel& Model;
    const TKelChannelSetup& Setup;
    std::vector<TKelInputChannel> Channels;
    std::vector<std::unique_ptr<TKelOffset>> Offsets; // one per channel

protected:
    static std::size_t Index(int ch) { return static_cast<std::size_t>(ch); }
    void CheckChannel(int ch) const;
    const TKelSourceRecord& SourceOf(int ch) const;
};

class TKelLogic : public TKelInput {
public:
    static constexpr int GroupSize = 8;

    // Every model has the same kind of logic inputs.
    static std::unique_ptr<TKelLogic> CreateFor(TKelModel& model);
    explicit TKelLogic(TKelModel& model);

    // Bit 5 of registers 82, 83, ... (one per group of 8 channels): any logic channel enabled.
    void WriteRegisters(TKelRegister& registers) override;
};

class TKelAnalog : public TKelInput {
public:
    static constexpr int ModeCount = 5;

    // The variant of the model's analog front end, chosen by capabilities 34, 4 and 27.
    static std::unique_ptr<TKelAnalog> CreateFor(TKelModel& model);

    void SetUp() override { UpdateSelection(); }
    void Assign(const TKelInput& source) override;
    int SourceFlag(int ch) const override;
    double Span(int ch) const override;
    void SetSource(int ch, int s) override;
    void SetEnabled(int ch, bool on) override;
    double ZeroLevel(int ch) const override;

    // mode is limited to 0..4; each setter recomputes the selected and second channels.
    void SetMode(int mode);
    // -1 chooses automatically.
    void SetRequestedChannel(int ch);
    // ch is limited to the input's channels.
    void SetSecondChannel(int ch);

    const TKelAnalogSetup& AnalogSetup() const;
    const TKelReferenceSetup& Reference() const;
    const TKelInputSetup& InputSetup() const;

    uint8_t Mode = 0;
    bool Pairing = true; // set at creation
    int32_t RequestedChannel = -1;
    int32_t SelectedChannel = -1; // -1 while automatic outside modes 2 and 3
    int32_t SecondChannel = 0;
    std::array<std::array<double, 2>, 4> Factors{{{1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}}};
    std::unique_ptr<TKelOffsetCodec> Codec; // packs the channels' offsets for the flash store

protected:
    explicit TKelAnalog(TKelModel& model);
    void UpdateSelection();
    // Whether the channel's source takes its offset from the offset converter.
    bool UsesOffsetConverter(int ch) const;
};

// Front end of the newer family: one pair of 16-bit converter window codes for the second channel.
class TKelAnalog32 : public TKelAnalog {
public:
    explicit TKelAnalog32(TKelModel& model);

    double GetValue(int ch) const override;
    void WriteRegisters(TKelRegister& registers) override;
    void Assign(const TKelInput& source) override;

    // Sets HighCode and LowCode for channel ch.
    void UpdateOffsetCodes(int ch);

    bool Quadratic = false; // the converter window of families 2 and 5 is bent
    int32_t HighCode = 0;
    int32_t LowCode = 0;
};

// Front end of the older families with a shared front-end register (6) and per-channel registers.
class TKelAnalogLegacy : public TKelAnalog {
public:
    explicit TKelAnalogLegacy(TKelModel& model);

    double GetValue(int ch) const override;
    void WriteRegisters(TKelRegister& registers) override;

    // 16-bit code of the channel's offset converter (registers 76-79); 0 without a converter.
    int32_t OffsetDacCode(int ch) const;
    // 8-bit offset code of the older families, limited to 0..255.
    int32_t OffsetCode(int ch) const;

protected:
    // The channels register 6 describes: (selected, second).
    std::array<int, 2> FrontEndChannels() const;
};

class TKelAnalog33 : public TKelAnalogLegacy {
public:
    using TKelAnalogLegacy::TKelAnalogLegacy;

    void WriteRegisters(TKelRegister& registers) override;
};

// Front end with one register per channel and no shared front-end register.
class TKelAnalogMulti : public TKelAnalogLegacy {
public:
    using TKelAnalogLegacy::TKelAnalogLegacy;

    void WriteRegisters(TKelRegister& registers) override;
};

} // namespace quindral
