/*
 * Fuzzes the reply parsers of the device link. One input picks a model, a digit count, an end
 * address, counts and a model pattern, and the rest is used as a device reply. Each check
 * recomputes the expected result on its own, mostly through HexValue, and compares it with the
 * parser's. The trace check also runs every acquisition mode the simulated driver has through
 * TakeEnd and requires the resulting position to lie in the device's ring or buffer.
 */
#include <memory>
#include <optional>
#include <string>

#include "capture/KelAcquireSearch.h"
#include "capture/KelTrace.h"
#include "capture/Quindral.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzDevices.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTargets.h"
#include "link/KelError.h"
#include "link/KelWire.h"
#include "machine/KelModel.h"

namespace quindral::fuzz {

namespace {

constexpr char CR = '\r';

// The value of a text of hexadecimal digits only, read the long way; nothing for anything else.
std::optional<uint64_t> HexValue(const std::string& text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        // Upper and lower case share a value through at % 16, e.g. 'B' is found at 27 and gives
        // 11.
        const std::string digits = "0123456789abcdef0123456789ABCDEF";
        const std::size_t at = digits.find(c);
        if (c == '\0' || at == std::string::npos) return std::nullopt;
        value = value * 16 + at % 16;
        if (value > 0xFFFFFFFFFFull) value = 0xFFFFFFFFFFull; // stays above any 8-digit value
    }
    return value;
}

void CheckIdentity(const std::string& reply) {
    const std::optional<std::string> id = ModelIdFromReply(reply);
    // A framed reply is CR, 8 characters, CR; ModelIdFromReply must agree on both the yes and the
    // no.
    const bool framed = reply.size() == 10 && reply.front() == CR && reply.back() == CR;
    FUZZ_CHECK(id.has_value() == framed, "only a 10-byte reply framed by CRs gives an identifier");
    if (id) FUZZ_CHECK(*id == reply.substr(1, 8), "the identifier is the framed text");
}

void CheckByteReports(const std::string& reply) {
    const bool report = IsByteReport(reply);
    // Digits are only taken from replies of at least three bytes, so a lone CR gives no value.
    const std::optional<uint64_t> value = reply.size() >= 3 ? HexValue(reply.substr(1, 2)) : std::nullopt;
    FUZZ_CHECK(report == (reply.size() == 4 && reply[0] == CR && reply[3] == CR && value.has_value()),
               "a byte report is CR, two hexadecimal digits, CR");
    // A reply that is no byte report must read as 0.
    FUZZ_CHECK(ByteFromReport(reply) == (value ? *value : 0), "the reported byte is its two digits, else 0");
    const std::string trace = ReplyTraceText(reply);
    if (trace != "(unprintable)") {
        FUZZ_CHECK(trace.size() <= 80 && trace.find_first_not_of("0123456789abcdef") == std::string::npos,
                   "a reply's trace text is its hexadecimal digits");
    }
}

// Status and value lines of the newer family's trace: digits hexadecimal digits, then CR.
void CheckHexLines(const std::string& line, int digits) {
    const std::optional<uint32_t> plain = ParseHex(line);
    // More than 8 digits do not fit uint32_t, so ParseHex must reject them, e.g. nine 'f' digits.
    const std::optional<uint64_t> expected = line.size() <= 8 ? HexValue(line) : std::nullopt;
    FUZZ_CHECK(plain.has_value() == expected.has_value(), "1 to 8 hexadecimal digits and nothing else");
    if (plain) FUZZ_CHECK(*plain == *expected, "the value of '" + line + "'");
    const std::optional<uint32_t> status = ParseHexLine(line, digits);
    // digits ranges from 1 to 9; at 9 the body cannot fit 32 bits, so no line of that width may
    // parse.
    const bool shaped = line.size() == static_cast<std::size_t>(digits) + 1 && line.back() == CR;
    const std::optional<uint64_t> body =
        shaped && digits <= 8 ? HexValue(line.substr(0, line.size() - 1)) : std::nullopt;
    FUZZ_CHECK(status.has_value() == body.has_value(), "a status line is its digits and a CR");
    if (status) FUZZ_CHECK(*status == *body, "the value of a status line");
}

// The end address a trace reports, and the position the dumps take from it, for every trace of a model.
void CheckTraceEnds(const std::string& id, const std::string& reply, int64_t end, int32_t count,
                    int32_t pre) {
    TQuindral& driver = SimulatedDriver(id);
    const TKelModel& model = *driver.Model;
    for (int mode = 0; mode < TQuindral::TraceModeCount; ++mode) {
        if (!driver.Acquire[static_cast<std::size_t>(mode)]) continue;
        std::unique_ptr<TKelAcquire> acquire = CreateAcquisition(driver, mode);
        const std::string which = id + " mode " + std::to_string(mode);
        acquire->SetCount(count);
        if (auto* legacy = dynamic_cast<TKelTraceLegacy*>(acquire.get())) {
            std::optional<uint32_t> parsed;
            // A thrown protocol error leaves parsed empty, which the expected value must then
            // match.
            try {
                parsed = legacy->ParseReply(reply);
            } catch (const EKelLink& e) {
                FUZZ_CHECK(e.Errno() == leProtocol, which + ": a bad end address is a protocol error");
            }
            const bool framed = reply.size() >= 3 && reply.front() == CR && reply.back() == CR;
            std::string digits = framed ? reply.substr(1, reply.size() - 2) : "";
            // For a family 7 model that has 10, a reply longer than 6 bytes carries two characters
            // before the address, which the expectation drops.
            if (framed && model.Family == 7 && model.Has(10) && reply.size() > 6) digits.erase(0, 2);
            // e.g. CR, 'ffffffff', CR gives 0xffffffff, while nine digits give nothing.
            const std::optional<uint64_t> expected = digits.size() <= 8 ? HexValue(digits) : std::nullopt;
            FUZZ_CHECK(parsed.has_value() == expected.has_value(), which + ": the reply is CR, address, CR");
            if (parsed) FUZZ_CHECK(*parsed == *expected, which + ": the end address's value");
            legacy->PreCount = pre;
            // An unparsed reply still feeds the fuzzed end, so TakeEnd runs every time.
            legacy->TakeEnd(parsed ? *parsed : end);
            const int64_t length = legacy->RingLength();
            // A zero ring length leaves no range to hold the position, so it is not checked.
            if (length > 0)
                FUZZ_CHECK(legacy->Position >= 0 && legacy->Position < length,
                           which + ": the position lies in the device's ring");
        } else if (auto* newer = dynamic_cast<TKelTraceDS*>(acquire.get())) {
            newer->TakeEnd(end);
            const int64_t length = newer->GetBufferLength();
            if (length > 0)
                FUZZ_CHECK(newer->Position >= 0 && newer->Position < length,
                           which + ": the position lies in the buffer");
        }
    }
}

} // namespace

void FuzzDeviceReplies(const uint8_t* data, std::size_t size) {
    TFuzzInput input(data, size);
    const auto& models = ModelTable();
    const std::string id = models[input.Byte() % models.size()].Id;
    // Gives 1 to 9 digits, one past the 8 that a uint32_t holds, so the overlong case is fuzzed
    // too.
    const int digits = 1 + input.Byte() % 9;
    // An odd byte subtracts 0x80000000, so negative end addresses are fuzzed as well.
    const int64_t end = static_cast<int64_t>(input.Number(4)) - (input.Byte() & 1 ? 0x80000000ll : 0);
    const auto count = static_cast<int32_t>(input.Number(3));
    const auto pre = static_cast<int32_t>(input.Number(3));
    const std::string pattern = input.Piece('\0');
    const std::string reply = input.Rest();

    // Every parser sees the same reply whatever the model picked, so one input covers all of them.
    CheckIdentity(reply);
    CheckByteReports(reply);
    CheckHexLines(reply, digits);
    CheckTraceEnds(id, reply, end, count, pre);

    // A user's model pattern never throws and never stalls identification, whatever the identifier.
    const bool usable = ModelPatternError(pattern).empty();
    const bool accepted = ModelAccepted(reply, pattern);
    if (!usable) FUZZ_CHECK(!accepted, "a pattern that does not compile accepts nothing");
    if (reply.empty()) FUZZ_CHECK(!accepted, "no identifier is never accepted");
    if (pattern.empty()) FUZZ_CHECK(accepted == !reply.empty(), "an empty pattern accepts any identifier");
    // The raw reply is used as the identifier here; any text must still give one of the table's
    // sizes.
    const int32_t flash = FlashSizeForModel(reply);
    FUZZ_CHECK(flash == 0 || flash == 64 || flash == 256, "a flash size of the table");
}

} // namespace quindral::fuzz
