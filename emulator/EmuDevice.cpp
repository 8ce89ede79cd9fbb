/*
 * Passes each call of the device's interface on to one TEmuMachine held behind a pointer to an
 * implementation, so the header never needs the machine's definition; the machine is built from
 * the configuration once and lives as long as the device.
 */
#include "emulator/EmuDevice.h"

#include "emulator/EmuMachine.h"

namespace quindral {

struct TEmuDevice::TImpl {
    explicit TImpl(const TEmuConfig& config) : Machine(config) {}
    TEmuMachine Machine;
};

TEmuDevice::TEmuDevice(const TEmuConfig& config) : FImpl(std::make_unique<TImpl>(config)) {}

// Defaulted here, where TImpl is a complete type, so the unique_ptr can destroy it.
TEmuDevice::~TEmuDevice() = default;

std::string TEmuDevice::Receive(std::string_view bytes, TEmuTime now) {
    return FImpl->Machine.Receive(bytes, now);
}

std::string TEmuDevice::Produce(TEmuTime now) {
    return FImpl->Machine.Produce(now);
}

std::optional<TEmuTime> TEmuDevice::NextDue() const {
    return FImpl->Machine.NextDue();
}

const TEmuConfig& TEmuDevice::Config() const {
    return FImpl->Machine.Config();
}

uint8_t TEmuDevice::Register(uint8_t address) const {
    return FImpl->Machine.Register(address);
}

uint8_t TEmuDevice::FlashByte(uint8_t address) const {
    return FImpl->Machine.FlashByte(address);
}

} // namespace quindral
