// An in-process device that speaks the command language for NIL links: it echoes what it is fed and
// answers identity, register-report and flash commands. Not thread-safe: the owning transport serialises.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quindral {

class TKelVM {
public:
    // Operation numbers; 0-15 are the values of the hexadecimal digits.
    static constexpr uint8_t opSelect = 0x11;
    static constexpr uint8_t opNext = 0x12;
    static constexpr uint8_t opStore = 0x13;
    static constexpr uint8_t opPrint = 0x14;
    static constexpr uint8_t opFlashRead = 0x15;
    static constexpr uint8_t opFlashWrite = 0x16;
    static constexpr uint8_t opIdentify = 0x17;
    static constexpr uint8_t opIgnore = 0x7E;
    static constexpr uint8_t opStop = 0x7F;

    // Register roles.
    static constexpr uint8_t regValue = 0x00;
    static constexpr uint8_t regAddress = 0x01;
    static constexpr uint8_t regFlashData = 0x10;
    static constexpr uint8_t regFlashAddress = 0x11;

    static constexpr const char* DefaultId = "VM000000";

    // Reports id to "?" (DefaultId when empty); starts reset with the flash erased.
    explicit TKelVM(const std::string& id);
    virtual ~TKelVM();
    TKelVM(const TKelVM&) = delete;
    TKelVM& operator=(const TKelVM&) = delete;

    static std::unique_ptr<TKelVM> CreateFor(const std::string& id);

    // Clears the registers and any unread reply; the flash keeps its contents.
    void Reset();
    // Runs text until it ends or a character stops it; returns the rest from that character on.
    std::string Feed(const std::string& text);
    // Runs all of text as a device does: a character it stops at is dropped so that the rest still runs.
    void Run(const std::string& text);
    std::size_t Available() const { return Reply.size(); }
    // The first n bytes of the reply when 0 < n < Available(), otherwise all of it.
    std::string Take(std::size_t n);

    const std::string& Id() const { return FId; }
    uint8_t Register(uint8_t index) const { return Registers[index]; }
    uint8_t FlashByte(uint8_t address) const { return Flash[address]; }

protected:
    // Performs one operation; false means op is unknown here and feeding stops after its character.
    virtual bool Execute(uint8_t op);

    std::array<uint8_t, 256> Flash{};
    std::string Reply;
    std::string FId;
    std::array<uint8_t, 256> Opcodes{}; // operation number per received character
    std::array<uint8_t, 256> Registers{};

private:
    void BuildOpcodes();
    void AppendReport(const std::string& text);
};

} // namespace quindral
