/*
 * Checks the UDP reply intake and the command packet splitter. A two-byte reply tag and a first
 * sequence byte open the input. The rest is read as packets, each a length byte and up to that
 * many bytes, and each packet is fed to Take. Its verdict, its remembered sequence and its kept
 * data are checked against a model kept here. The whole input, taken as command text, is then cut
 * by CommandPackets and checked for packet size, sequence bytes that advance by one, and
 * reassembly.
 */
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTargets.h"
#include "link/KelWire.h"

namespace quindral::fuzz {

void FuzzUdpIntake(const uint8_t* data, std::size_t size) {
    TFuzzInput input(data, size);
    const auto replyTag = static_cast<int32_t>(input.Number(2));
    const auto firstSequence = input.Byte();
    TReplyIntake intake(replyTag);
    // Tag 0 means untagged, and every packet then passes the tag test.
    FUZZ_CHECK(intake.Tag.size() == (replyTag == 0 ? 0u : 2u), "a tag is two bytes, or none for 0");

    // Packets as they arrive, each preceded by its length byte; what the reader keeps is checked
    // against the rules packet by packet.
    std::string received;
    std::string expected;
    // -1 equals no byte value, so the first tagged packet is always new.
    int32_t last = -1;
    while (!input.Empty()) {
        const std::size_t length = input.Byte();
        std::string packet;
        // A length past the input's end gives a shorter packet, which may then be judged short.
        for (std::size_t i = 0; i < length && !input.Empty(); ++i)
            packet += static_cast<char>(input.Byte());
        std::string_view kept;
        const TReplyVerdict verdict = intake.Take(packet, kept);
        received += kept;
        const bool tagged =
            intake.Tag.empty() || (packet.size() >= 2 && packet.compare(0, 2, intake.Tag) == 0);
        if (packet.size() < 5) {
            FUZZ_CHECK(verdict == TReplyVerdict::Short, "a packet without data is short");
        } else if (!tagged) {
            FUZZ_CHECK(verdict == TReplyVerdict::Mismatch, "another device's tag is refused");
        } else if (static_cast<unsigned char>(packet[3]) == last) {
            FUZZ_CHECK(verdict == TReplyVerdict::Duplicate, "a repeated packet is dropped");
        } else {
            FUZZ_CHECK(verdict == TReplyVerdict::Accept, "a new packet of ours is taken");
            last = static_cast<unsigned char>(packet[3]);
            expected += packet.substr(4);
        }
        FUZZ_CHECK(intake.LastSequence == last, "the intake remembers the last packet it took");
        FUZZ_CHECK(verdict == TReplyVerdict::Accept || kept.empty(), "only a taken packet gives data");
    }
    FUZZ_CHECK(received == expected, "the reply bytes are the data of the packets taken, in order");

    // Command text goes out in packets of one sequence byte and at most 64 bytes that rebuild it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    // CommandPackets advances this sequence through its reference parameter.
    uint8_t sequence = firstSequence;
    const std::vector<std::string> packets = CommandPackets(text, sequence);
    std::string sent;
    uint8_t expectedSequence = firstSequence;
    for (const std::string& packet : packets) {
        FUZZ_CHECK(packet.size() >= 2 && packet.size() <= 1 + UdpPayload, "a command packet's size");
        FUZZ_CHECK(static_cast<uint8_t>(packet[0]) == expectedSequence++, "sequence bytes advance by one");
        sent += packet.substr(1);
    }
    FUZZ_CHECK(sent == text, "the packets carry the command text");
    FUZZ_CHECK(sequence == expectedSequence, "the sequence moves on by the packets sent");
}

} // namespace quindral::fuzz
