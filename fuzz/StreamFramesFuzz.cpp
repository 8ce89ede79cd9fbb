/*
 * Runs a stream acquisition of a simulated driver on fuzzed settings and on a fuzzed chunk of
 * device bytes, which is the input left after eight leading choices. Modes whose acquisition is
 * not a TKelStream, and an empty channel set, end the run early. The checks cover sync-word
 * detection, framed-chunk acceptance, the ranges of the stored frame samples, and the samples of
 * one chosen channel.
 */
#include <bit>
#include <memory>
#include <string>

#include "capture/KelAcquireSearch.h"
#include "capture/KelStream.h"
#include "capture/Quindral.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzDevices.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTargets.h"

namespace quindral::fuzz {

namespace {

// 1 << 23 = 8388608: samples of channels 0 to 3 must lie in [-8388608, 8388608) unless the
// reduction is raw.
constexpr int32_t FullScale = 1 << 23;
// Models of both families whose tables offer stream modes.
const char* const StreamModels[] = {"QD320003", "QD380000", "QD330000", "QX440000"};

} // namespace

void FuzzStreamFrames(const uint8_t* data, std::size_t size) {
    TFuzzInput input(data, size);
    const std::string id = StreamModels[input.Byte() % std::size(StreamModels)];
    const int mode = input.Byte() % TQuindral::TraceModeCount;
    // Five bits, channels 0 to 4; Stride is the count of set bits, so 0b10101 gives 3.
    const uint32_t channelSet = input.Byte() & 0x1F;
    const uint8_t reduce = input.Byte() % 11;
    const auto averaging = static_cast<int32_t>(input.Number(2) % 512);
    const uint8_t syncByte = input.Byte();
    const int ch = input.Byte() % 6;
    const auto extraFrames = static_cast<int32_t>(input.Byte() % 4);
    const std::string chunk = input.Rest();

    TQuindral& driver = SimulatedDriver(id);
    std::unique_ptr<TKelAcquire> acquire = CreateAcquisition(driver, mode);
    auto* stream = dynamic_cast<acquisition::TKelStream*>(acquire.get());
    if (stream == nullptr || channelSet == 0) return;
    const std::string which =
        id + " mode " + std::to_string(mode) + " channels " + std::to_string(channelSet);
    stream->ChannelSet = channelSet;
    stream->Stride = std::popcount(channelSet);
    stream->Reduce = reduce;
    stream->Averaging = averaging;
    stream->SyncByte = syncByte;

    // Sync words: the low nibbles of the first and the third byte make the sync byte.
    for (std::size_t at = 0; at < 8; ++at) {
        const bool sync = stream->SyncWords(chunk, at);
        if (chunk.size() < at + 4) {
            FUZZ_CHECK(!sync, which + ": no sync word past the end");
            continue;
        }
        const auto b0 = static_cast<uint8_t>(chunk[at]);
        const auto b2 = static_cast<uint8_t>(chunk[at + 2]);
        // For example, with a sync byte of 0xA5, a chunk whose bytes at and at + 2 are 0x3A and
        // 0x05 gives (0xA << 4) | 0x5 = 0xA5, a match.
        FUZZ_CHECK(sync == (((b0 & 0x0F) << 4 | (b2 & 0x0F)) == syncByte), which + ": the sync nibbles");
    }

    const int32_t frameBytes = stream->FrameBytes();
    FUZZ_CHECK(frameBytes >= 1, which + ": a frame has bytes");
    // Counts only frames wholly inside the chunk; a trailing partial frame is dropped.
    const int32_t whole = static_cast<int32_t>(chunk.size() / static_cast<std::size_t>(frameBytes));
    // A framed chunk is whole only when it ends with the sync byte and its counters count its frames.
    if (stream->FramedChunkOK(chunk, whole)) {
        FUZZ_CHECK(static_cast<uint8_t>(chunk.back()) == syncByte, which + ": a whole chunk ends in sync");
        std::string cut = chunk;
        // Flipping the lowest bit always gives a byte that differs from the sync byte.
        cut.back() = static_cast<char>(syncByte ^ 1);
        FUZZ_CHECK(!stream->FramedChunkOK(cut, whole), which + ": a chunk without its sync is not whole");
        // 257 is chosen so that the count differs from whole even modulo 256.
        FUZZ_CHECK(!stream->FramedChunkOK(chunk, whole + 256 + 1), which + ": counted against other frames");
    }

    // A block of the frames the device sent, and maybe a few the line did not deliver.
    const int32_t frames = whole + extraFrames;
    // Zero-filled, so the slots of the extra frames, which the chunk cannot fill, must stay 0.
    stream->Samples.assign(static_cast<std::size_t>(frames) * static_cast<std::size_t>(stream->Stride), 0);
    stream->StoreFrames(chunk, 0, frames);
    for (std::size_t i = 0; i < stream->Samples.size(); ++i) {
        const int32_t v = stream->Samples[i];
        if (i >= static_cast<std::size_t>(whole) * static_cast<std::size_t>(stream->Stride))
            FUZZ_CHECK(v == 0, which + ": nothing stored for a frame that did not come");
        else if (frameBytes == 2 * stream->Stride)
            FUZZ_CHECK(v >= -32768 && v <= 32767, which + ": a word is 16 bits");
        else
            FUZZ_CHECK(v >= 0 && v <= 255, which + ": a byte sample");
    }

    // Asks for two frames more than were stored, so the result must be capped by Available.
    const TKelChannelSamples samples = stream->ChannelSamples(ch, frames + 2);
    // Channels 4 and 5 both test bit 4 of the set.
    const bool member = (channelSet >> std::min(ch, 4) & 1u) != 0;
    if (!member) FUZZ_CHECK(samples.empty(), which + ": a channel outside the stream has no samples");
    FUZZ_CHECK(static_cast<int32_t>(samples.size()) <= stream->Available(),
               which + ": only what was streamed");
    const bool wide = frameBytes == 2 * stream->Stride;
    for (std::size_t j = 0; j < samples.size(); ++j) {
        const int32_t v = samples[j];
        const bool raw = reduce == 5 || reduce == 6 || reduce == 10;
        // Channels 4 and 5 of a byte stream are logic samples; in a 16-bit stream they get no
        // range check.
        if (raw || (ch >= 4 && !wide))
            FUZZ_CHECK(v >= 0 && v <= 255, which + ": a raw or logic sample is a byte");
        else if (ch < 4)
            FUZZ_CHECK(v >= -FullScale && v < FullScale,
                       which + ": on the 24-bit scale, sample " + std::to_string(j));
    }
}

} // namespace quindral::fuzz
