/*
 * Reads and writes fixed-length identity texts in device flash one byte per round trip through
 * TKelLinkFlash, caching a complete read so later reads skip the device. A negative address keeps
 * the text in Cache only. Blank flash is filled once from Default, and an identity with no Default
 * gets a random one.
 */
#include "link/KelLinkData.h"

#include <mutex>
#include <random>

#include "link/KelError.h"
#include "link/KelLinkFlash.h"

namespace quindral {

int32_t TKelLinkData::GetAddress() {
    // A negative Offset counts back from UserEnd: with 256 bytes of flash and Offset -8, the
    // address is 240 - 8 = 232.
    return Offset >= 0 ? Offset : Flash.UserEnd() + Offset;
}

std::string TKelLinkData::ReadRaw() {
    if (!Cache.empty()) return Cache;
    int32_t address = GetAddress();
    if (address < 0) return Cache;
    Failed = false;
    std::string text;
    try {
        for (int32_t i = 0; i < Length; ++i)
            text += static_cast<char>(Flash.ReadByte(address + i));
    } catch (const EKelError&) {
        Failed = true;
        // Part of a text is not the text: the next read asks the device again.
        return text;
    }
    Cache = text;
    return Cache;
}

std::string TKelLinkData::ReadText() {
    return ReadRaw();
}

void TKelLinkData::WriteText(const std::string& text) {
    if (static_cast<int32_t>(text.size()) != Length) return;
    Cache.clear();
    Failed = false;
    int32_t address = GetAddress();
    // With no flash the text lives in Cache only; a failed write below leaves Cache empty, so the
    // next read asks the device.
    if (address < 0) {
        Cache = text;
        return;
    }
    try {
        for (int32_t i = 0; i < Length; ++i)
            Flash.WriteByte(address + i, static_cast<uint8_t>(text[i]));
    } catch (const EKelError&) {
        Failed = true;
    }
}

bool TKelLinkString::IsBlank(const std::string& text) const {
    return static_cast<int32_t>(text.size()) == Length && text.find('\xFF') != std::string::npos;
}

std::string TKelLinkString::ReadText() {
    std::string text = ReadRaw();
    if (!Failed && IsBlank(text)) {
        // ReadRaw cached the blank bytes; dropping them makes the reread ask the device.
        Cache.clear();
        if (Default.empty()) return {};
        WriteText(Default);
        // Cleared only on success, so a failed write of Default is tried again at the next read.
        if (!Failed) Default.clear();
        text = ReadRaw();
        if (IsBlank(text)) text.clear();
    }
    if (static_cast<int32_t>(text.size()) != Length) {
        Cache.clear();
        return Failed ? std::string() : text;
    }
    return text;
}

int32_t TKelLinkStringWorm::GetAddress() {
    // For Offset 4 on a 256-byte flash: 4 + 240 = 244.
    return TKelLinkData::GetAddress() + Flash.UserEnd();
}

std::string TKelLinkStringIdent::ReadText() {
    std::string text = TKelLinkString::ReadText();
    // Only flash read back blank gets a new identity; a failed read leaves the identity unknown.
    if (!text.empty() || Failed) return text;
    std::string generated = Generate();
    if (generated.empty()) return {};
    WriteText(generated);
    text = TKelLinkString::ReadText();
    if (text.empty() && static_cast<int32_t>(generated.size()) == Length) {
        // Could not be stored: keep it for this session rather than invent a new one per read.
        Cache = generated;
        text = generated;
    }
    return text;
}

std::string TKelLinkStringIdent::Generate() {
    return Default.empty() ? RandomIdentity(Pattern) : Default;
}

std::string RandomIdentity(const std::string& pattern) {
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard guard(lock);
    std::string text;
    for (char c : pattern) {
        // Each 'A' gives a letter and any other character a digit.
        if (c == 'A')
            text += static_cast<char>('A' + std::uniform_int_distribution<int>(0, 25)(generator));
        else
            text += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(generator));
    }
    return text;
}

} // namespace quindral
