/*
 * Checks the free helpers that build and read the link's text and packet formats. Command bytes
 * are nested into bracketed hex, and the model identifier is cut from a CR-framed reply and
 * matched against a user pattern. That matcher must refuse unsupported syntax with an explanation
 * and finish quickly on nested stars. The identifier also gives the flash size. Flash commands and
 * their reports share the simulated device's format, command text is split into sequenced 64-byte
 * packets, and reply packets are sorted by length, tag and repeated sequence.
 */
#include "link/KelWire.h"

#include <gtest/gtest.h>
#include <string>

#include "platform/DateTime.h"

namespace quindral {
namespace {

TEST(KelWire, NestedCommandsWrapEveryByteAndEndWithABar) {
    // Each byte becomes two lower-case hex digits in brackets followed by x, the last one by |
    // instead; no bytes give an empty string, not a lone |.
    EXPECT_EQ(NestCommand("?"), "[3f]|");
    EXPECT_EQ(NestCommand("!?"), "[21]x[3f]|");
    // Bytes are taken as unsigned and an embedded zero byte is kept, which is why the input string
    // is built with an explicit length.
    EXPECT_EQ(NestCommand(std::string("\xff\x00", 2)), "[ff]x[00]|");
    EXPECT_EQ(NestCommand(""), "");
}

TEST(KelWire, ModelIdentifierNeedsTenReplyBytesFramedByCRs) {
    // Only an exact ten-byte reply counts: CR, eight identifier characters, CR.
    EXPECT_EQ(ModelIdFromReply("\rQD320003\r"), "QD320003");
    EXPECT_FALSE(ModelIdFromReply("\rQD\r"));
    EXPECT_FALSE(ModelIdFromReply(""));
    EXPECT_FALSE(ModelIdFromReply("\rQD3200031\r"));
    // Right length but misaligned, so only the framing check refuses it.
    EXPECT_FALSE(ModelIdFromReply("3\r\rQD32000")) << "late bytes of an earlier reply";
    EXPECT_FALSE(ModelIdFromReply("\rQD320003\n"));
}

TEST(KelWire, ModelPatternAcceptsMatchingIdentifiersOnly) {
    // A match need not cover the whole identifier, as the prefix rows show; an empty pattern
    // accepts any identifier except the empty one.
    struct Row {
        const char* id;
        const char* pattern;
        bool accepted;
    } rows[] = {
        {"QD375000", "", true},         {"", "", false}, // no answer is never a device
        {"QD375000", "QD37", true},     {"QD320003", "QD37", false},
        {"QD320003", "qd32", false},                                 // case-sensitive
        {"QD320003", "^QD3.*3$", true}, {"QD320003", "QD3[", false}, // a broken pattern must not throw
        {"QD320003", "(?i)qd32", true},                              // case ignored when asked
        {"QD320003", "QD3[12]0{3}", true},  {"QD375000", "QD(32|33)", false},
        {"QX420000", "\\AQX4", true},      {"QD320003", "(?=QD)", false}, // look-ahead is refused
    };
    for (const Row& row : rows)
        EXPECT_EQ(ModelAccepted(row.id, row.pattern), row.accepted) << row.id << " / " << row.pattern;
}

TEST(KelWire, RefusedPatternsAreExplained) {
    // An empty message means the pattern is usable; the empty pattern counts as usable.
    EXPECT_EQ(ModelPatternError(""), "");
    EXPECT_EQ(ModelPatternError("^QD3.*3$"), "");
    EXPECT_EQ(ModelPatternError("(?i)qd32"), "");
    // A broken class, a look-ahead, a back-reference and an oversized repeat count are each
    // refused, and the message must quote the pattern in single quotes and carry a (code part.
    for (const char* bad : {"QD3[", "(?=QD)", "(QD)\\1", "a{2000}"}) {
        const std::string error = ModelPatternError(bad);
        EXPECT_NE(error.find(std::string("'") + bad + "'"), std::string::npos) << error;
        EXPECT_NE(error.find("(code "), std::string::npos) << error;
    }
}

// A pattern that makes a backtracking engine take exponential time must not stall identification.
TEST(KelWire, NestedStarPatternDoesNotHang) {
    // A long run of one letter with no x gives a backtracking matcher exponentially many ways to
    // split it among the nested stars.
    const std::string id(100000, 'Q');
    const int64_t start = SteadyMs();
    EXPECT_FALSE(ModelAccepted(id, "((.*)*)*x"));
    // Both outcomes are checked, so a matcher that merely gives up early fails this line.
    EXPECT_TRUE(ModelAccepted(id + "x", "((.*)*)*x"));
    EXPECT_LT(SteadyMs() - start, 10000) << "generous: a backtracking engine takes minutes";
}

TEST(KelWire, FlashSizeComesFromTheModelIdentifier) {
    struct Row {
        const char* id;
        int32_t size;
    } rows[] = {{"QZ0000AB", 256}, {"QD375000", 64}, {"QX420000", 64},
                {"QD37500A", 0},   {"VM000000", 0},  {"", 0}};
    // Only these identifiers are pinned; the simulator's default identifier, a near miss of a
    // known one and an empty one all give 0, no known flash size.
    for (const Row& row : rows)
        EXPECT_EQ(FlashSizeForModel(row.id), row.size) << row.id;
}

TEST(KelWire, FlashCommandsAndReports) {
    // The same command text the simulated device runs in its own tests, so commands built here can
    // be fed to it.
    EXPECT_EQ(FlashReadCommand(0x11, 5), "[11]@[05]sr");
    EXPECT_EQ(FlashWriteCommand(0x11, 5, 0x10, 0x4b), "[11]@[05]s[10]@[4b]sw");
    EXPECT_EQ(ByteFromReport("\r4b\r"), 0x4b);
    EXPECT_EQ(ByteFromReport("\rff\r"), 0xff);
    // Non-hex digits and empty input both give 0 rather than throwing.
    EXPECT_EQ(ByteFromReport("\rzz\r"), 0); // garbage is not a crash
    EXPECT_EQ(ByteFromReport(""), 0);
}

TEST(KelWire, ReplyTraceKeepsHexDigitsOrSaysUnprintable) {
    EXPECT_EQ(ReplyTraceText("\r4b\r"), "(unprintable)");
    EXPECT_EQ(ReplyTraceText("\r4b"), "4b");
    // Long text is cut to its first 80 characters.
    EXPECT_EQ(ReplyTraceText(std::string(100, 'a')), std::string(80, 'a'));
}

TEST(KelWire, CommandTextGoesOutInPacketsOf64BytesWithASequenceByte) {
    uint8_t sequence = 7;
    std::string text(130, 'x');
    // Each packet holds one sequence byte and up to 64 text bytes, and the caller's sequence
    // advances once per packet: 130 bytes make 64, 64 and 2 with sequences 7, 8 and 9, leaving 10.
    auto packets = CommandPackets(text, sequence);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0], "\x07" + std::string(64, 'x'));
    EXPECT_EQ(packets[1], "\x08" + std::string(64, 'x'));
    EXPECT_EQ(packets[2], "\x09xx");
    EXPECT_EQ(sequence, 10);

    sequence = 0;
    // 256 single-packet calls bring the uint8_t sequence back to where it started.
    for (int i = 0; i < 256; ++i)
        CommandPackets("?", sequence);
    EXPECT_EQ(sequence, 0) << "the sequence byte wraps from 255 to 0";
}

TEST(KelWire, ReplyPacketsAreFilteredByLengthTagAndRepeatedSequence) {
    // The tag is two bytes, high byte first; a zero tag gives no bytes, which the rows treat as no
    // tag to check.
    const std::string tag = TagBytes(0xABCD);
    EXPECT_EQ(tag, "\xAB\xCD");
    EXPECT_EQ(TagBytes(0), "");
    struct Row {
        std::string packet;
        std::string tag;
        int32_t last;
        TReplyVerdict verdict;
    } rows[] = {
        {std::string("\0\0\0\1", 4), "", -1, TReplyVerdict::Short}, // header only
        {std::string("\0\0\0\1x", 5), "", -1, TReplyVerdict::Accept},
        {std::string("\0\0\0\1x", 5), "", 1, TReplyVerdict::Duplicate},
        {std::string("\0\0\0\2x", 5), "", 1, TReplyVerdict::Accept},
        {std::string("\xAB\xCD\0\1x", 5), tag, -1, TReplyVerdict::Accept},
        {std::string("\xAB\xCE\0\1x", 5), tag, -1, TReplyVerdict::Mismatch},
        {std::string("\0\0\0\1x", 5), tag, -1, TReplyVerdict::Mismatch},
        {std::string("\xAB\xCD\0\xff", 4), tag, -1, TReplyVerdict::Short},
    };
    // A packet with nothing past its four header bytes is Short; with a tag its first two bytes
    // must equal it, zeros included; a fourth byte equal to last is a Duplicate, and -1 means none
    // seen yet.
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(ClassifyReply(rows[i].packet, rows[i].tag, rows[i].last), rows[i].verdict) << "row " << i;
}

} // namespace
} // namespace quindral
