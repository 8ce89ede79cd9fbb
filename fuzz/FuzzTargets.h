// The fuzz entries: each takes one input of any bytes, runs a reader of untrusted text or device bytes
// on it and checks what that reader promises, reporting a broken promise through Fail. The libFuzzer
// programs and the regression test (which replays the kept inputs with the plain build) call the same
// entries. Entries that need a driver open simulated devices once per process and keep them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quindral::fuzz {

using TEntry = void (*)(const uint8_t* data, std::size_t size);

struct TTarget {
    const char* Name; // also the folder of its seeds and kept findings
    TEntry Entry;
};

// Link specification text and its round trip through the formatter.
void FuzzLinkSpec(const uint8_t* data, std::size_t size);
// Comma texts and line splitting.
void FuzzCommaText(const uint8_t* data, std::size_t size);
// Dictionaries and word lists set from comma text.
void FuzzWordList(const uint8_t* data, std::size_t size);
// The link-list file's rows, and their round trip through saving.
void FuzzProbeFile(const uint8_t* data, std::size_t size);
// Identifier, register and flash reports, status lines, trace end addresses, model patterns.
void FuzzDeviceReplies(const uint8_t* data, std::size_t size);
// UDP reply packets through the intake (tag, sequence, duplicates) and command packets.
void FuzzUdpIntake(const uint8_t* data, std::size_t size);
// Uploaded dump bytes as samples, in every dump class and format.
void FuzzDumpSamples(const uint8_t* data, std::size_t size);
// Stream frames: sync words, framed chunks, stored frames and reduced samples.
void FuzzStreamFrames(const uint8_t* data, std::size_t size);
// Command and reply exchanges of a link over a scripted transport: wrong, short and late echoes, short
// and late replies.
void FuzzLinkExchange(const uint8_t* data, std::size_t size);

inline constexpr TTarget Targets[] = {
    {"link_spec", FuzzLinkSpec},           {"comma_text", FuzzCommaText},
    {"word_list", FuzzWordList},           {"probe_file", FuzzProbeFile},
    {"device_replies", FuzzDeviceReplies}, {"udp_intake", FuzzUdpIntake},
    {"dump_samples", FuzzDumpSamples},     {"stream_frames", FuzzStreamFrames},
    {"link_exchange", FuzzLinkExchange},
};

} // namespace quindral::fuzz
