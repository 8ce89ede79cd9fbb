/*
 * Builds and parses the byte strings exchanged with a device: nested and flash commands,
 * identifier and byte reports, and UDP packets. Patterns are compiled by RE2 in Latin-1, so
 * identifiers match byte for byte. Outgoing text is split by CommandPackets; incoming packets pass
 * ClassifyReply through TReplyIntake, which carries the last accepted sequence number from one
 * packet to the next.
 */
#include "link/KelWire.h"

#include <re2/re2.h>

#include "platform/TextUtil.h"

namespace quindral {

std::string NestCommand(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 5);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += '[';
        out += HexByte(static_cast<unsigned char>(text[i]));
        out += i + 1 < text.size() ? "]x" : "]|";
    }
    return out;
}

std::optional<std::string> ModelIdFromReply(std::string_view reply) {
    // A reply out of step with its question (late bytes of an earlier one) must not pass as an identifier.
    if (reply.size() != 10 || reply.front() != '\r' || reply.back() != '\r') return std::nullopt;
    return std::string(reply.substr(1, 8));
}

namespace {
// Identifiers are bytes, not UTF-8 text; a bad pattern is reported by ModelPatternError, not logged.
RE2::Options PatternOptions() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
}
} // namespace

std::string ModelPatternError(const std::string& pattern) {
    const RE2 re(pattern, PatternOptions());
    if (re.ok()) return {};
    return "the model pattern '" + pattern + "' cannot be matched: " + re.error() +
           " (write it without back-references or look-around; add (?i) to ignore case) (code " +
           std::to_string(static_cast<int>(re.error_code())) + ")";
}

bool ModelAccepted(const std::string& id, const std::string& pattern) {
    if (id.empty()) return false;
    if (pattern.empty()) return true;
    // Matching takes time linear in the identifier whatever the pattern, so no pattern stalls opening.
    const RE2 re(pattern, PatternOptions());
    // PartialMatch searches anywhere in id, so a pattern needs ^ and $ to require the whole
    // identifier.
    return re.ok() && RE2::PartialMatch(id, re);
}

int32_t FlashSizeForModel(const std::string& id) {
    // Compiled once on first use; the 256-byte family is tested first.
    static const RE2 large("QZ......", PatternOptions());
    static const RE2 small("Q[DX][0-9]{6}", PatternOptions());
    if (id.empty()) return 0;
    if (RE2::PartialMatch(id, large)) return 256;
    if (RE2::PartialMatch(id, small)) return 64;
    return 0;
}

std::string FlashReadCommand(uint8_t addressRegister, uint8_t address) {
    // Each bracketed pair loads the value register, since two hex digits replace all its 8 bits;
    // "@" makes addressRegister current, "s" stores address into it, and "r" reports flash. On
    // TKelVM this reads the intended byte when addressRegister is its flash address register 0x11.
    return "[" + HexByte(addressRegister) + "]@[" + HexByte(address) + "]sr";
}

std::string FlashWriteCommand(uint8_t addressRegister, uint8_t address, uint8_t dataRegister, uint8_t value) {
    return "[" + HexByte(addressRegister) + "]@[" + HexByte(address) + "]s[" + HexByte(dataRegister) + "]@[" +
           HexByte(value) + "]sw";
}

uint8_t ByteFromReport(std::string_view reply) {
    if (reply.size() < 3) return 0;
    auto value = ParseHex(reply.substr(1, 2));
    // A report "00" and an unparsable one both give 0; IsByteReport tells them apart.
    return value ? static_cast<uint8_t>(*value) : 0;
}

bool IsByteReport(std::string_view reply) {
    return reply.size() == 4 && reply[0] == '\r' && reply[3] == '\r' &&
           ParseHex(reply.substr(1, 2)).has_value();
}

std::string ReplyTraceText(std::string_view reply) {
    std::string_view head = reply.substr(0, 80);
    std::string digits;
    for (char c : head) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) digits += c;
    }
    // One dropped byte is tolerated, such as a single trailing CR; uppercase digits count as
    // dropped.
    if (head.size() - digits.size() > 1) return "(unprintable)";
    return digits;
}

std::vector<std::string> CommandPackets(std::string_view text, uint8_t& sequence) {
    std::vector<std::string> packets;
    for (std::size_t at = 0; at < text.size(); at += UdpPayload) {
        // sequence advances per packet: 130 bytes give packets of 64, 64 and 2 bytes numbered s,
        // s+1, s+2, leaving s+3; empty text gives none.
        std::string packet(1, static_cast<char>(sequence++));
        packet += text.substr(at, UdpPayload);
        packets.push_back(std::move(packet));
    }
    return packets;
}

TReplyVerdict ClassifyReply(std::string_view packet, std::string_view tag, int32_t lastSequence) {
    if (packet.size() < 5) return TReplyVerdict::Short;
    if (tag.size() == 2 && (packet[0] != tag[0] || packet[1] != tag[1])) return TReplyVerdict::Mismatch;
    // Only the last accepted number is compared; -1 never equals a byte, so the first packet
    // always passes.
    if (static_cast<unsigned char>(packet[3]) == lastSequence) return TReplyVerdict::Duplicate;
    return TReplyVerdict::Accept;
}

std::string TagBytes(int32_t replyTag) {
    if (replyTag == 0) return {};
    return {static_cast<char>((replyTag >> 8) & 0xFF), static_cast<char>(replyTag & 0xFF)};
}

TReplyVerdict TReplyIntake::Take(std::string_view packet, std::string_view& data) {
    const TReplyVerdict verdict = ClassifyReply(packet, Tag, LastSequence);
    // Cleared first so a rejected packet leaves no data; an accepted view points into packet's own
    // storage.
    data = {};
    if (verdict != TReplyVerdict::Accept) return verdict;
    LastSequence = static_cast<unsigned char>(packet[3]);
    data = packet.substr(4);
    return verdict;
}

} // namespace quindral
