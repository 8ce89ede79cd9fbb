#include <string>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"
#include "link/KelLinkSpec.h"

namespace quindral::fuzz {

namespace {

// Every field a parse fills; two parses that agree here open the same link.
std::string Fields(const TKelLinkSpec& s) {
    return std::to_string(s.Kind) + "|" + std::to_string(s.Port) + "|" + s.IPAddress + "|" + s.HostName +
           "|" + std::to_string(s.ReplyTag) + "|" + std::to_string(s.BaudRate) + "|" + s.ModelPattern + "|" +
           s.Separator + "|" + s.DevicePath + "|" + std::to_string(s.Valid) + "|" + s.IdentDefault + "|" +
           s.VendorDefault + "|" + std::to_string(s.PublicHost);
}

} // namespace

void FuzzLinkSpec(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TKelLinkSpec spec;
    const bool valid = spec.Parse(text);
    FUZZ_CHECK(valid == spec.Valid, "Parse answers what Valid holds");
    if (text.size() > MaxLinkSpecText) FUZZ_CHECK(!valid, "over-long texts are invalid");
    if (!valid) {
        FUZZ_CHECK(spec.AsText().empty() && spec.AsAddress().empty(), "an invalid link has no text");
        return;
    }
    const std::string full = spec.AsText();
    FUZZ_CHECK(!full.empty(), "a valid link has a text");
    FUZZ_CHECK(spec.MethodIndex() >= 0 && spec.MethodIndex() <= 3, "method index of " + full);
    FUZZ_CHECK(spec.Kind <= lkNIL, "kind of " + full);
    // The full text names the link everywhere (lists, files, the open-link keys): read back, it must give
    // the same fields and the same text.
    TKelLinkSpec again(full);
    FUZZ_CHECK(again.Valid, "the full text '" + full + "' reads back");
    FUZZ_CHECK(Fields(again) == Fields(spec),
               "'" + full + "' reads back as " + Fields(again) + ", not " + Fields(spec));
    FUZZ_CHECK(again.AsText() == full, "'" + full + "' is written back as '" + again.AsText() + "'");
    // A parse leaves nothing behind for the next one.
    TKelLinkSpec reused("UDP:ORVALE:4001:ABCD:QD.*");
    reused.Parse(full);
    FUZZ_CHECK(Fields(reused) == Fields(spec), "a reused spec reads '" + full + "' as " + Fields(reused));
}

} // namespace quindral::fuzz
