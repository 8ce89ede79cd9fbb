// The identity strings kept in the last bytes of a device's identity flash (label, code, identity,
// vendor), cached after the first read. A device without usable flash keeps them in memory only.
// Called from the link's client thread only.
#pragma once

#include <cstdint>
#include <string>

namespace quindral {

class TKelLinkFlash;

class TKelLinkData {
public:
    TKelLinkData(TKelLinkFlash& flash, int32_t length, int32_t offset)
        : Flash(flash), Length(length), Offset(offset) {}
    virtual ~TKelLinkData() = default;

    // First byte's flash address; negative when there is no flash to hold it.
    virtual int32_t GetAddress();
    // Writes a text of exactly Length characters (others are ignored); failures set Failed.
    virtual void WriteText(const std::string& text);
    virtual std::string ReadText();
    void ClearCache() { Cache.clear(); }
    // What the last successful read left, without asking the device; empty when none.
    const std::string& CachedText() const { return Cache; }
    bool Failed = false;

protected:
    std::string ReadRaw();

    TKelLinkFlash& Flash;
    int32_t Length;
    int32_t Offset;
    std::string Cache;
};

class TKelLinkString : public TKelLinkData {
public:
    TKelLinkString(TKelLinkFlash& flash, int32_t length, int32_t offset, std::string defaultText = "")
        : TKelLinkData(flash, length, offset), Default(std::move(defaultText)) {}
    // Erased flash (any 0xFF byte) reads as empty, or is first filled with Default once.
    std::string ReadText() override;
    virtual bool IsBlank(const std::string& text) const;
    std::string Default;
};

// Addressed from the end of the user area rather than from the start of flash.
class TKelLinkStringWorm : public TKelLinkString {
public:
    using TKelLinkString::TKelLinkString;
    int32_t GetAddress() override;
};

class TKelLinkStringIdent : public TKelLinkStringWorm {
public:
    static constexpr const char* Pattern = "AANNAANN"; // A: letter A-Z, N: digit 0-9

    using TKelLinkStringWorm::TKelLinkStringWorm;
    // A blank identity is generated and stored once; if it cannot be stored it is kept in memory. A
    // failed read gives the empty text (Failed set) and writes nothing.
    std::string ReadText() override;
    virtual std::string Generate();
};

class TKelLinkStringVendor : public TKelLinkStringIdent {
public:
    using TKelLinkStringIdent::TKelLinkStringIdent;
    std::string Generate() override { return Default; }
};

// Length characters after Pattern, from the process-wide generator seeded once at first use.
std::string RandomIdentity(const std::string& pattern);

} // namespace quindral
