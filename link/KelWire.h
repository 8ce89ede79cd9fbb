// The link's wire rules as pure functions on byte strings: nested commands, identity and flash
// replies, UDP command and reply packets. Nothing here blocks or throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindral {

// Command text for a device reached through this one: each byte as "[hh]x", the last as "[hh]|".
std::string NestCommand(std::string_view text);

// The 8-character model identifier of a 10-byte "?" reply framed by CRs; nullopt for anything else.
std::optional<std::string> ModelIdFromReply(std::string_view reply);
// True when id is non-empty and matches pattern (a regular expression searched in id, in linear time;
// "(?i)" ignores case; empty pattern accepts all). A pattern that does not compile accepts nothing.
bool ModelAccepted(const std::string& id, const std::string& pattern);
// Why pattern cannot be used to identify a device, for the user; empty when it can.
std::string ModelPatternError(const std::string& pattern);
// Flash size in bytes for a model identifier: "QZ......" 256, "Q[DX][0-9]{6}" 64, else 0.
int32_t FlashSizeForModel(const std::string& id);

std::string FlashReadCommand(uint8_t addressRegister, uint8_t address);
std::string FlashWriteCommand(uint8_t addressRegister, uint8_t address, uint8_t dataRegister, uint8_t value);
// The byte in characters 2-3 of a 4-byte register or flash report (CR, hh, CR); 0 when not hexadecimal.
uint8_t ByteFromReport(std::string_view reply);
// True for exactly CR, two hexadecimal digits, CR.
bool IsByteReport(std::string_view reply);

// Trace text of a reply: its first 80 bytes reduced to hexadecimal digits, or "(unprintable)" when
// the reduction dropped more than one byte.
std::string ReplyTraceText(std::string_view reply);

// UDP command packets: one sequence byte then at most 64 command bytes. sequence advances per packet
// and wraps from 255 to 0.
constexpr std::size_t UdpPayload = 64;
std::vector<std::string> CommandPackets(std::string_view text, uint8_t& sequence);

// A reply packet: bytes 0-1 the tag, byte 3 a sequence number, bytes 4.. data.
enum class TReplyVerdict { Short, Mismatch, Duplicate, Accept };
// tag: empty (accept any) or the two tag bytes; lastSequence: -1 before the first accepted packet.
TReplyVerdict ClassifyReply(std::string_view packet, std::string_view tag, int32_t lastSequence);
// The two tag bytes of a reply tag (high, low), or empty for 0.
std::string TagBytes(int32_t replyTag);

// A UDP reader's filter: it remembers the last accepted sequence number, so a repeated packet is dropped.
struct TReplyIntake {
    explicit TReplyIntake(int32_t replyTag = 0) : Tag(TagBytes(replyTag)) {}
    // The verdict on packet; the data of an accepted one (its bytes 4 on) are left in data.
    TReplyVerdict Take(std::string_view packet, std::string_view& data);

    std::string Tag;
    int32_t LastSequence = -1;
};

} // namespace quindral
