/*
 * Simulates a device with 256 registers and 256 bytes of flash: each fed character is mapped
 * through a 256-entry opcode table, echoed into Reply and executed. Hex digits shift into the
 * value register, other characters select, store, report or touch flash, and reports land in the
 * same Reply that Take drains.
 */
#include "link/KelVM.h"

#include "platform/TextUtil.h"

#include <utility>

namespace quindral {

namespace {
constexpr char CR = '\r';
constexpr uint8_t ErasedByte = 0xFF;
} // namespace

TKelVM::TKelVM(const std::string& id) : FId(id.empty() ? DefaultId : id) {
    BuildOpcodes();
    Reset();
    Flash.fill(ErasedByte);
}

TKelVM::~TKelVM() = default;

std::unique_ptr<TKelVM> TKelVM::CreateFor(const std::string& id) {
    return std::make_unique<TKelVM>(id);
}

void TKelVM::BuildOpcodes() {
    // Characters not assigned below stay opIgnore: they are echoed and change nothing, as the
    // brackets of the command builders do.
    Opcodes.fill(opIgnore);
    for (uint8_t digit = 0; digit < 10; ++digit)
        Opcodes[static_cast<uint8_t>('0' + digit)] = digit;
    for (uint8_t digit = 10; digit < 16; ++digit)
        Opcodes[static_cast<uint8_t>('a' + digit - 10)] = digit;
    Opcodes[static_cast<uint8_t>('@')] = opSelect;
    Opcodes[static_cast<uint8_t>('n')] = opNext;
    Opcodes[static_cast<uint8_t>('s')] = opStore;
    Opcodes[static_cast<uint8_t>('p')] = opPrint;
    Opcodes[static_cast<uint8_t>('r')] = opFlashRead;
    Opcodes[static_cast<uint8_t>('w')] = opFlashWrite;
    Opcodes[static_cast<uint8_t>('?')] = opIdentify;
}

void TKelVM::Reset() {
    Registers.fill(0);
    Reply.clear();
}

std::string TKelVM::Feed(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const uint8_t op = Opcodes[static_cast<uint8_t>(c)];
        // A stopping character is not echoed; it heads the returned rest.
        if (op == opStop) return text.substr(i);
        Reply += c;
        if (!Execute(op)) return text.substr(i);
    }
    return {};
}

void TKelVM::Run(const std::string& text) {
    std::string rest = text;
    while (!rest.empty()) {
        rest = Feed(rest);
        // Dropping the first character skips the one Feed stopped at, so an unknown operation is
        // echoed once and never retried.
        if (!rest.empty()) rest.erase(0, 1);
    }
}

std::string TKelVM::Take(std::size_t n) {
    if (n == 0 || n >= Reply.size()) return std::exchange(Reply, std::string());
    std::string head = Reply.substr(0, n);
    Reply.erase(0, n);
    return head;
}

void TKelVM::AppendReport(const std::string& text) {
    Reply += CR;
    Reply += text;
    Reply += CR;
}

bool TKelVM::Execute(uint8_t op) {
    if (op < 16) {
        // Truncated to 8 bits, so only the last two digits count: feeding 1, 2, 3 gives 0x01,
        // 0x12, then 0x23.
        Registers[regValue] = static_cast<uint8_t>(Registers[regValue] * 16 + op);
        return true;
    }
    switch (op) {
    case opSelect:
        Registers[regAddress] = Registers[regValue];
        return true;
    case opNext:
        Registers[regAddress] = static_cast<uint8_t>(Registers[regAddress] + 1);
        return true;
    case opStore:
        // uint8_t indices keep every access inside the 256-entry arrays; address 0 or 1 overwrites
        // the value or address register itself.
        Registers[Registers[regAddress]] = Registers[regValue];
        return true;
    case opPrint:
        AppendReport(HexByte(Registers[Registers[regAddress]]));
        return true;
    case opFlashRead:
        AppendReport(HexByte(Flash[Registers[regFlashAddress]]));
        return true;
    case opFlashWrite:
        Flash[Registers[regFlashAddress]] = Registers[regFlashData];
        AppendReport(HexByte(Flash[Registers[regFlashAddress]]));
        return true;
    case opIdentify:
        AppendReport(FId);
        return true;
    case opIgnore:
        return true;
    default:
        return false;
    }
}

} // namespace quindral
