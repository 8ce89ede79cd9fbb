/*
 * Tests for the streaming acquisition class TKelStream, run against a test device opened from a
 * specification string. Helper functions build framed 8-bit chunks: a counter byte, the sample
 * bytes, then the sync byte 0xA5. The tests check frame validation, detection of the word-mode
 * sync, choice of the clock divisor and how samples are reduced over averaging. A final test
 * drives Run against a scripted device to show that a lost frame sends the stream back to looking
 * for sync without adding samples.
 */
#include "capture/KelStream.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "capture/KelCapture.h"
#include "capture/KelDump.h"
#include "tests/capture/AcquireDevice.h"
#include "tests/capture/ScriptedDevice.h"

namespace quindral {
namespace {

using acquisition::TKelStream;
using test::OpenAcquireDevice;

// One frame of the framed 8-bit mode as the host reads it after the sync: counter, samples, sync.
std::string Frame(int counter, std::vector<uint8_t> samples) {
    // Only the low 8 bits of the counter are kept, so counter 256 is written as 0. This is what
    // lets the wrap case below pass.
    std::string f(1, static_cast<char>(counter & 0xFF));
    for (uint8_t s : samples)
        f += static_cast<char>(s);
    f += static_cast<char>(0xA5);
    return f;
}

// Builds count frames with consecutive counters starting at first, each carrying the same samples.
// For example, Frames(7, 3, {1, 2}) gives 7,1,2,A5, 8,1,2,A5, 9,1,2,A5.
std::string Frames(int first, int count, std::vector<uint8_t> samples) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += Frame(first + i, samples);
    return out;
}

TEST(KelStream, FramedChunkChecksSyncAndCounter) {
    auto d = OpenAcquireDevice("NIL:QD320003");
    auto* stream = d.Acquire<TKelStream>(11);
    ASSERT_NE(stream, nullptr);
    // Stride 2 means each frame carries two sample bytes, so a frame is 4 bytes long and three
    // frames are 12.
    stream->Stride = 2;
    struct TCase {
        std::string Chunk;
        int32_t Frames;
        bool OK;
    };
    // The last sync byte is overwritten with 0, so the chunk fails on sync while its counters are
    // still correct.
    std::string noSync = Frames(7, 3, {1, 2});
    noSync.back() = 0x00;
    // Counters 7, 8, 10: the third frame skips 9.
    std::string skipped = Frames(7, 2, {1, 2}) + Frame(10, {1, 2});
    const TCase cases[] = {
        {Frames(7, 3, {1, 2}), 3, true},
        {Frames(254, 3, {1, 2}), 3, true}, // the counter wraps at 256
        {skipped, 3, false},               // a frame lost: the counter is one ahead
        {Frames(7, 3, {1, 2}), 2, false},  // counted against the wrong number of frames
        {noSync, 3, false},
        {"", 1, false},
    };
    // FramedChunkOK checks that the chunk is exactly Frames frames long, that every frame ends in
    // the sync byte, and that each counter is one more than the previous modulo 256. An empty
    // chunk cannot hold one frame.
    for (const TCase& c : cases)
        EXPECT_EQ(stream->FramedChunkOK(c.Chunk, c.Frames), c.OK);
}

TEST(KelStream, WordSyncNibbles) {
    auto d = OpenAcquireDevice("NIL:QD320003");
    auto* stream = d.Acquire<TKelStream>(19);
    ASSERT_NE(stream, nullptr);
    // The second case changes only the high nibbles of the first and third bytes and is still
    // accepted. The third swaps those two bytes and is rejected. Three bytes are too short for a
    // sync word.
    EXPECT_TRUE(stream->SyncWords(std::string("\x0A\x12\x05\x34", 4)));
    EXPECT_TRUE(stream->SyncWords(std::string("\xFA\x12\x75\x34", 4))) << "only the low nibbles count";
    EXPECT_FALSE(stream->SyncWords(std::string("\x05\x12\x0A\x34", 4))) << "nibbles in the wrong order";
    EXPECT_FALSE(stream->SyncWords(std::string("\x0A\x12\x05", 3)));
}

TEST(KelStream, RawRateIsADivisorOfTheClock) {
    auto d = OpenAcquireDevice("NIL:QD320003");
    auto* stream = d.Acquire<TKelStream>(11); // divisors 320 .. 16384 of 40 MHz
    ASSERT_NE(stream, nullptr);
    struct TCase {
        double Asked;
        int32_t Divisor;
    };
    // The divisor is 40e6 / asked, held to 320..16384. For 1e9 the quotient of 0.04 is raised to
    // 320. For 1 it is capped at 16384. 100000 gives exactly 400. 99000 gives 404.04, which
    // becomes 404. RawRate is then recomputed from the divisor.
    const TCase cases[] = {{1e9, 320}, {1, 16384}, {100000, 400}, {99000, 404}};
    for (const TCase& c : cases) {
        stream->SetRawRate(c.Asked);
        EXPECT_EQ(stream->Divisor, c.Divisor) << c.Asked;
        EXPECT_DOUBLE_EQ(stream->RawRate, 40e6 / c.Divisor) << c.Asked;
    }
}

TEST(KelStream, SamplesAreReducedOverTheAveraging) {
    auto d = OpenAcquireDevice("NIL:QD320003");
    auto* stream = d.Acquire<TKelStream>(12); // 8-bit, one member
    ASSERT_NE(stream, nullptr);
    stream->ChannelSet = 1;
    stream->Stride = 1;
    stream->Averaging = 2;
    // Four raw bytes with averaging 2 make two output samples per channel: one from 128 and 192,
    // one from 0 and 255.
    stream->Samples = {128, 192, 0, 255};
    struct TCase {
        uint8_t Reduce;
        int32_t First;
        int32_t Second;
    };
    // Each byte is taken as offset binary around 128 and shifted into bits 16-23, so 0 becomes
    // -128 * 65536 = -8388608. Reduce 2 averages each pair: (0 + 64) * 65536 / 2. Reduce 1 and 3
    // give 0 and -8388608. Reduce 4 gives 64 and 127 shifted. For these data each pair's first
    // byte is also its smaller.
    const TCase cases[] = {
        {1, 0, -8388608}, {2, 64 * 65536 / 2, (-128 + 127) * 65536 / 2},
        {3, 0, -8388608}, {4, 64 * 65536, 127 * 65536},
        {5, 128, 0}, // the raw low byte
    };
    for (const TCase& c : cases) {
        stream->Reduce = c.Reduce;
        // A third sample was not streamed: none is made up.
        const TKelChannelSamples samples = stream->ChannelSamples(0, 3);
        EXPECT_EQ(samples, (TKelChannelSamples{c.First, c.Second})) << int(c.Reduce);
    }
    // ChannelSet 1 contains only channel 0, so channel 2 gives nothing.
    EXPECT_EQ(stream->ChannelSamples(2, 2), TKelChannelSamples{}) << "not a member";
    // The Reduce values that average report the averaging count; Reduce 0 reports 1, because no
    // averaging is applied.
    stream->Reduce = 0;
    EXPECT_EQ(stream->GetAveraging(), 1);
    stream->Reduce = 2;
    EXPECT_EQ(stream->GetAveraging(), 2);
}

// The script answers the 'T' start command with two leading bytes and a 0xA5 sync, followed by the
// good block of counters 7-10. Then comes a bad block with counters 11-13 and 15, where 14 is
// missing.
TEST(KelStream, LostFrameSendsTheStreamBackToSync) {
    test::TScriptedDevice device("QD320003");
    // Noise before the first sync, one whole block, then a block whose last counter is one ahead.
    const std::string good = Frames(7, 4, {128, 255});
    const std::string bad = Frames(11, 3, {128, 255}) + Frame(15, {128, 255});
    device.With([&](test::TScriptVM& vm) {
        vm.Add('T', std::string("\x11\x22\xA5", 3) + good + bad);
        return 0;
    });
    auto d = OpenAcquireDevice(device.Spec());
    ASSERT_TRUE(d.Driver);
    auto* stream = d.Acquire<TKelStream>(11);
    ASSERT_NE(stream, nullptr);
    TKelCapture& c = d.Capture();
    // Run reports through the capture object: it clears DataFresh only after a whole valid block.
    stream->Request = &c;
    stream->ChannelSet = 0x3;
    stream->Stride = 2;
    stream->SetAveraging(1);
    // SetCount(4) makes a block of four frames. With stride 2 and both channels in ChannelSet 0x3,
    // each frame holds one byte per channel.
    stream->SetCount(4);
    stream->Reduce = 1;
    stream->MinTimeout = 500;

    c.DataFresh = 1;
    stream->Run();
    EXPECT_EQ(stream->StreamState, TKelStream::ssStreaming);
    EXPECT_TRUE(stream->EndedNormally());
    EXPECT_EQ(stream->TotalSamples, 4);
    EXPECT_EQ(c.DataFresh, 0);
    // Channel 0 bytes are 128, which maps to 0. Channel 1 bytes are 255, which maps to 127 << 16 =
    // 0x7F0000.
    EXPECT_EQ(stream->ChannelSamples(0, 4), TKelChannelSamples(4, 0));
    EXPECT_EQ(stream->ChannelSamples(1, 4), TKelChannelSamples(4, 0x7F0000));

    // The second Run reads the bad block from the same device stream without sending another
    // start.
    c.DataFresh = 1;
    stream->Run();
    EXPECT_EQ(stream->StreamState, TKelStream::ssSeeking);
    EXPECT_FALSE(stream->EndedNormally());
    EXPECT_EQ(stream->TotalSamples, 4) << "a lost block adds nothing";
    EXPECT_EQ(c.DataFresh, 1) << "the data are still due";
    EXPECT_EQ(device.With([](test::TScriptVM& vm) { return vm.Seen('T'); }), 1) << "started once";
}

} // namespace
} // namespace quindral
