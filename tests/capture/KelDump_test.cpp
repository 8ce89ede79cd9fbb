/*
 * Tests turning uploaded device bytes into signed samples: the scale conversions, each dump
 * class's GetSample and GetSamples across sources and layouts, chunk planning, start wrapping, the
 * factory choice by device family, and the older detector's trigger refinement. Devices are opened
 * by OpenAcquireDevice, either from a spec string or from a TScriptedDevice whose script answers
 * commands. Each dump is built over the opened driver, pointed at that driver's capture through
 * Request, and given Data and layout fields before samples are read. Options and DumpFormat live
 * on the shared capture, so tests set them back after changing them.
 */
#include "capture/KelDump.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "capture/KelCapture.h"
#include "capture/KelTrace.h"
#include "capture/KelTrigger.h"
#include "tests/capture/AcquireDevice.h"
#include "tests/capture/ScriptedDevice.h"

namespace quindral {
namespace {

using test::OpenAcquireDevice;

TEST(KelDump, ConversionsReachTheScaleEnds) {
    // The expected values fit subtracting 128 and scaling by 65536: 255 gives 127 * 65536 =
    // 0x7F0000, and 0 gives -128 * 65536 = -8388608.
    EXPECT_EQ(ByteSample(128), 0);
    EXPECT_EQ(ByteSample(255), 0x7F0000);
    EXPECT_EQ(ByteSample(0), -8388608);
    const uint8_t lowest[] = {0x80, 0x00};
    // SignedBigEndian reads the high byte first as a signed value, so 0x8000 is -32768, and the
    // word results fit a scale of 256: -32768 * 256 = -8388608 and 32767 * 256 = 0x7FFF00.
    EXPECT_EQ(WordSample(SignedBigEndian(lowest, 2)), -8388608);
    const uint8_t highest[] = {0x7F, 0xFF};
    EXPECT_EQ(WordSample(SignedBigEndian(highest, 2)), 0x7FFF00);
    const uint8_t sum[] = {0x00, 0x10};
    // 0x0010 is 16, and the result fits 16 * 65536 / 4 = 262144; 0xFFF0 is -16 and gives the
    // negative of that.
    EXPECT_EQ(SumSample(SignedBigEndian(sum, 2), 4), 262144);
    const uint8_t negative[] = {0xFF, 0xF0};
    EXPECT_EQ(SumSample(SignedBigEndian(negative, 2), 4), -262144);
    EXPECT_EQ(SumSample(16, 0), 16 * 65536) << "a zero sum count divides by one";
}

TEST(KelDump, NewerSamplesFollowTheSourceFormat) {
    auto d = OpenAcquireDevice("NIL:QD320003");
    TKelCapture& c = d.Capture();
    struct TCase {
        int Source;
        int32_t Channel;
        std::vector<uint8_t> Data;
        int32_t SumCount;
        int32_t Index;
        int32_t Sample;
    };
    // Each row names the source, channel, raw bytes, sum count, sample index and expected sample.
    // Source 0 converts bytes except on channel 4, source 5 reads two-byte words, source 2 sums,
    // and source 3 steps over max/min pairs.
    const TCase cases[] = {
        {0, 0, {128, 255, 0}, 1, 0, 0},
        {0, 0, {128, 255, 0}, 1, 1, 0x7F0000},
        {0, 0, {128, 255, 0}, 1, 2, -8388608},
        {0, 0, {128, 255, 0}, 1, 3, 0},     // past the data
        {0, 4, {128, 0x5A, 0}, 1, 1, 0x5A}, // logic: the raw byte
        {5, 0, {0x80, 0x00, 0x7F, 0xFF}, 1, 0, -8388608},
        {5, 0, {0x80, 0x00, 0x7F, 0xFF}, 1, 1, 0x7FFF00},
        {5, 0, {0x80, 0x00, 0x7F}, 1, 1, 0},              // half a sample is no sample
        {2, 0, {0x00, 0x10}, 4, 0, 262144},               // summed
        {3, 0, {200, 100, 50, 10}, 1, 1, ByteSample(50)}, // maximum then minimum per step
    };
    for (const TCase& k : cases) {
        // Each row gets a fresh dump, so no state from one row reaches the next.
        TKelDumpDS dump(*d.Driver, 3, k.Source);
        dump.Request = &c;
        dump.Channel = k.Channel;
        dump.Data = k.Data;
        dump.Averaging = 8;
        dump.SumCount = k.SumCount;
        EXPECT_EQ(dump.GetSample(k.Index), k.Sample) << "source " << k.Source << " index " << k.Index;
    }
    TKelDumpDS dump(*d.Driver, 3, 0);
    dump.Request = &c;
    dump.Data = {255, 255};
    // With Options 1 on the capture, odd indices come back negated: both bytes are 255, giving
    // 0x7F0000 and then -0x7F0000.
    c.Options = 1;
    EXPECT_EQ(dump.GetSample(0), 0x7F0000);
    EXPECT_EQ(dump.GetSample(1), -0x7F0000) << "odd samples are negated on request";
    // Options is on the shared capture, so it is put back for later use of the device.
    c.Options = 0;
}

// The whole-upload conversion gives what sample-by-sample reading gives, for every layout and format:
// strides, sub-channels, the half-rate layout, sums, logic bytes, negated odd samples, and indices past
// the data (a ragged last sample included).
TEST(KelDump, WholeUploadConversionMatchesSampleBySample) {
    auto newer = OpenAcquireDevice("NIL:QD320003");
    auto older = OpenAcquireDevice("NIL:QD330000");
    // The 1001 bytes have an odd length, so two-byte layouts end with half a sample.
    std::vector<uint8_t> data(1001);
    uint32_t seed = 12345;
    for (uint8_t& b : data) {
        // A fixed-seed linear congruential step makes the bytes the same on every run, and the top
        // byte of each step is kept.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    data[0] = 0x80; // the lowest 16-bit value and sum, whose negation needs clamping
    data[1] = 0x00;
    const auto compare = [&](TKelDump& dump, const std::string& what) {
        dump.Data = data;
        // 1100 indices run past the 1001 bytes, so both paths must also agree beyond the data.
        const int32_t count = 1100;
        // Entries GetSamples never writes keep 77, and that value would then differ from
        // GetSample.
        std::vector<int32_t> whole(count, 77);
        dump.GetSamples(whole.data(), count);
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(whole[static_cast<std::size_t>(i)], dump.GetSample(i)) << what << " index " << i;
    };
    // Both option settings are run, so negated odd samples are compared too.
    for (uint32_t options : {0u, 1u}) {
        newer.Capture().Options = options;
        older.Capture().Options = options;
        for (int source = 0; source < 8; ++source)
            for (int32_t channel : {0, 2, 4})
                for (int32_t layout : {0, 3})
                    for (int32_t sub : {0, 1}) {
                        // This covers every newer source with three channels, two DumpMode layouts
                        // and both sub-channels, each with sum count 3 and a count of 1100.
                        TKelDumpDS dump(*newer.Driver, 3, source);
                        dump.Request = &newer.Capture();
                        dump.Channel = channel;
                        dump.Descriptor.DumpMode = layout;
                        dump.SubChannel = sub;
                        dump.SumCount = 3;
                        dump.SetCount(1100);
                        compare(dump, "newer source " + std::to_string(source) + " channel " +
                                          std::to_string(channel) + " layout " + std::to_string(layout) +
                                          " sub " + std::to_string(sub) + " options " +
                                          std::to_string(options));
                    }
        // The older family runs both dump formats, commands 3 and 4, two spreads, both channels
        // and both sub-channels, through the legacy dump and the burst dumps of sources 1 to 3.
        // Source 2 uses the summing burst class.
        for (int format : {1, 2})
            for (int command : {3, 4})
                for (int32_t spread : {1, 2})
                    for (int32_t channel : {0, 1})
                        for (int32_t sub : {0, 1}) {
                            older.Capture().DumpFormat = format;
                            const std::string what =
                                " format " + std::to_string(format) + " command " + std::to_string(command) +
                                " spread " + std::to_string(spread) + " channel " + std::to_string(channel) +
                                " sub " + std::to_string(sub) + " options " + std::to_string(options);
                            TKelDumpLegacy legacy(*older.Driver, command, 0);
                            legacy.Request = &older.Capture();
                            legacy.Spread = spread;
                            legacy.Channel = channel;
                            legacy.SubChannel = sub;
                            compare(legacy, "older" + what);
                            for (int source : {1, 2, 3}) {
                                std::unique_ptr<TKelDumpBurst> burst =
                                    source == 2
                                        ? std::make_unique<TKelDumpBurstSum>(*older.Driver, command, 2)
                                        : std::make_unique<TKelDumpBurst>(*older.Driver, command, source);
                                burst->Request = &older.Capture();
                                burst->SubChannel = sub;
                                burst->SumCount = 3;
                                compare(*burst, "burst source " + std::to_string(source) + what);
                            }
                        }
    }
    // Options and DumpFormat are put back on both captures after the loops.
    newer.Capture().Options = 0;
    older.Capture().Options = 0;
    older.Capture().DumpFormat = 2;
}

// Crafted device data at the ends of the scale: results stay in range instead of overflowing (the
// address build traps any signed overflow).
TEST(KelDump, NegatedSumAtTheLowestValueStaysInRange) {
    auto d = OpenAcquireDevice("NIL:QD320003");
    TKelCapture& c = d.Capture();
    // Source 2 with sum count 1 and Options 1: index 0 reads -32768 scaled to the int32 minimum,
    // and index 1 is negated, which would be 2^31, so it clamps to the int32 maximum.
    TKelDumpDS dump(*d.Driver, 3, 2);
    dump.Request = &c;
    dump.Channel = 0;
    dump.Data = {0x80, 0x00, 0x80, 0x00}; // -32768 summed once: -2^31
    dump.SumCount = 1;
    c.Options = 1;
    EXPECT_EQ(dump.GetSample(0), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(dump.GetSample(1), std::numeric_limits<int32_t>::max()) << "negated, clamped";
    c.Options = 0;
}

TEST(KelDump, NewerDetectorStartNearTheInt32EndsStaysInTheBuffer) {
    // The script answers two 'A' commands, each with a window of 0x80 bytes, and 0x80 (128)
    // converts to sample 0.
    test::TScriptedDevice device("QD320003");
    device.With([](test::TScriptVM& vm) {
        for (int i = 0; i < 2; ++i)
            vm.Add('A', std::string(TKelDetectorDS::WindowSamples, '\x80'));
        return 0;
    });
    auto d = OpenAcquireDevice(device.Spec());
    ASSERT_TRUE(d.Driver);
    TKelCapture& c = d.Capture();
    auto* trace = d.Acquire<TKelTrace>(0);
    ASSERT_NE(trace, nullptr);
    trace->PreCount = 1000;
    c.Acquisition = trace;
    TKelDetectorDS detector(*d.Driver, 3);
    detector.Request = &c;
    detector.Descriptor = trace->Descriptor;
    detector.SetAveraging(0);
    detector.SetCount(TKelDetectorDS::WindowSamples);
    const int32_t length = detector.GetBufferLength();
    ASSERT_GT(length, 0);
    // Dump at either int32 end must leave Start inside [0, length) and still read the scripted
    // bytes.
    for (int32_t position : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        detector.Dump(position);
        EXPECT_GE(detector.Start, 0) << position;
        EXPECT_LT(detector.Start, length) << position;
        EXPECT_EQ(detector.GetSample(0), 0) << position;
    }
    // The capture's acquisition is cleared so it no longer points at the trace.
    c.Acquisition = nullptr;
}

TEST(KelDump, OlderSamplesConvertOnlyInTheAnalogFormat) {
    auto d = OpenAcquireDevice("NIL:QD330000");
    TKelCapture& c = d.Capture();
    TKelDumpLegacy dump(*d.Driver, 3, 0);
    dump.Request = &c;
    dump.Data = {0, 128, 255};
    // Index 2 holds 255: format 2 converts it to 0x7F0000, and format 1 returns the raw byte.
    c.DumpFormat = 2;
    EXPECT_EQ(dump.GetSample(2), 0x7F0000);
    c.DumpFormat = 1;
    EXPECT_EQ(dump.GetSample(2), 255) << "logic format: the raw byte";
    // Command 4 gives a stride of two bytes per step, so sub-channel 1 at index 0 reads byte 1,
    // 128, which converts to 0.
    dump.SetCommand(4);
    EXPECT_EQ(dump.Stride, 2);
    dump.SubChannel = 1;
    EXPECT_EQ(dump.GetSample(0), 0) << "command 4, second sub-channel: byte 1 converted";

    TKelDumpBurstSum sum(*d.Driver, 3, 2);
    sum.Request = &c;
    sum.Data = {0x00, 0x10, 0x80, 0x00};
    // With sum count 4, 0x0010 gives 16 * 65536 / 4 = 262144 and 0x8000 gives -32768 * 65536 / 4.
    sum.SumCount = 4;
    EXPECT_EQ(sum.GetSample(0), 262144);
    EXPECT_EQ(sum.GetSample(1), -32768 * 65536 / 4);
    // The capture is put back in format 2.
    c.DumpFormat = 2;
}

TEST(KelDump, ChunksFollowTheDeviceLimits) {
    // Each row gives a sample count, the largest chunk, whether the device walks chunks, the
    // expected chunk sizes and which chunks get their own command.
    struct TCase {
        int64_t N;
        int32_t MaxChunk;
        bool Walking;
        std::vector<int32_t> Sizes;
        std::vector<bool> Issued;
    };
    // 600 samples in chunks of 256 give 256, 256 and 88. When walking, the second full chunk needs
    // no command, but the ragged last one does.
    const TCase cases[] = {
        {600, 256, false, {256, 256, 88}, {true, true, true}},
        {600, 256, true, {256, 256, 88}, {true, false, true}}, // the device walks full chunks itself
        {512, 256, true, {256, 256}, {true, false}},
        {100, 256, true, {100}, {true}},
        {0, 256, true, {}, {}},
    };
    for (const TCase& k : cases) {
        const TKelChunkPlan plan = PlanChunks(k.N, k.MaxChunk, 256, k.Walking);
        EXPECT_EQ(plan.Sizes, k.Sizes) << k.N;
        EXPECT_EQ(plan.Issued, k.Issued) << k.N;
    }
    // More chunks than one command covers: a second group starts with its own command.
    const TKelChunkPlan plan = PlanChunks(257 * 4 + 3, 4, 256, true);
    // 1031 samples in chunks of 4 make 257 full chunks and one of 3. The first command covers 256
    // chunks, a second starts at chunk 256 and covers one, and the last chunk of 3 has its own,
    // which makes three commands.
    ASSERT_EQ(plan.Sizes.size(), 258u);
    EXPECT_TRUE(plan.Issued[256]);
    EXPECT_EQ(plan.Counts[0], 256);
    EXPECT_EQ(plan.Counts[256], 1);
    EXPECT_EQ(plan.Sizes.back(), 3);
    EXPECT_EQ(std::count(plan.Issued.begin(), plan.Issued.end(), true), 3);
}

TEST(KelDump, OlderDumpUploadsInThreeChunks) {
    test::TScriptedDevice device("QD330000"); // family 6: 256 samples per command
    std::vector<int> sizes;
    int next = 0;
    // There are three scripted 'A' answers, one for each expected chunk.
    for (int i = 0; i < 3; ++i) {
        device.With([&](test::TScriptVM& vm) {
            vm.Add('A', [&](const test::TScriptVM& v) {
                // A register value of 0 stands for 256 bytes. Each byte comes from a running
                // counter mod 256, so the upload shows whether the chunks arrive in order without
                // gaps.
                const int n = v.Register(0x0f) == 0 ? 256 : v.Register(0x0f);
                sizes.push_back(n);
                std::string bytes;
                for (int k = 0; k < n; ++k)
                    bytes += static_cast<char>(next++ & 0xFF);
                return bytes;
            });
            return 0;
        });
    }
    auto d = OpenAcquireDevice(device.Spec());
    ASSERT_TRUE(d.Driver);
    TKelCapture& c = d.Capture();
    TKelDump& dump = *c.Dumps[0];
    dump.Request = &c;
    dump.SetAveraging(0);
    dump.SetCount(600);
    // 600 samples with averaging 0 take three commands of 256, 256 and 88, the same split as
    // PlanChunks gives.
    dump.Dump(100);
    EXPECT_EQ(device.With([](test::TScriptVM& vm) { return vm.Seen('A'); }), 3);
    EXPECT_EQ(sizes, (std::vector<int>{256, 256, 88}));
    ASSERT_EQ(dump.Data.size(), 600u);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(dump.Data[static_cast<std::size_t>(i)], i & 0xFF) << i;
}

TEST(KelDump, StartWrapsIntoTheBufferRegion) {
    auto d = OpenAcquireDevice("NIL:QD330000");
    TKelCapture& c = d.Capture();
    TKelDumpLegacy dump(*d.Driver, 3, 0);
    dump.Request = &c;
    c.BufferBase = 16384; // the upper half of a 32768-sample buffer
    // The region runs from the base 16384 up to 32768, a length of 16384.
    ASSERT_EQ(dump.GetBufferLength(), 16384);
    struct TCase {
        int32_t Position;
        int32_t Start;
    };
    // Positions wrap by the region's length into [16384, 32768): 16374 becomes 32758, 32773
    // becomes 16389, and 100 becomes 16484.
    const TCase cases[] = {
        {16384 + 5, 16384 + 5},
        {16384 - 10, 32768 - 10}, // below the base: the top of the region
        {32768 + 5, 16384 + 5},   // past the region
        {100, 16384 + 100},       // far below
    };
    for (const TCase& k : cases) {
        dump.SetStart(k.Position);
        EXPECT_EQ(dump.Start, k.Start) << k.Position;
        // SetStart marks the start as changed in every case here.
        EXPECT_TRUE(dump.StartChanged);
    }
    c.BufferBase = 0;

    auto newer = OpenAcquireDevice("NIL:QD320003");
    TKelDumpDS ds(*newer.Driver, 3, 0);
    ds.Start = 1000;
    ds.Channel = 0;
    ds.Descriptor.DumpMode = 1;
    // DumpMode 1 doubles the start, so 1000 becomes word 2000.
    EXPECT_EQ(ds.GetStart(), 2000u) << "two words per time step";
    ds.Start = 1001;
    // DumpMode 3 rounds an analog channel's start down to an even step, 1001 to 1000, while
    // channel 4 keeps 1001.
    ds.Descriptor.DumpMode = 3;
    EXPECT_EQ(ds.GetStart(), 1000u) << "analog samples on even steps";
    ds.Channel = 4;
    EXPECT_EQ(ds.GetStart(), 1001u);
}

TEST(KelDump, FamilyFactoryPicksTheClassAndFormat) {
    auto older = OpenAcquireDevice("NIL:QD330000");
    // Sources 5 to 7 fall back to the legacy class with source 0. Sources 1, 3 and 4 use the burst
    // class, and 2 uses its summing variant.
    const char* olderClasses[] = {"TKelDumpLegacy", "TKelDumpBurst",  "TKelDumpBurstSum", "TKelDumpBurst",
                                  "TKelDumpBurst",  "TKelDumpLegacy", "TKelDumpLegacy",   "TKelDumpLegacy"};
    const int olderSources[] = {0, 1, 2, 3, 4, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        auto dump = CreateDump(*older.Driver, 3, i);
        ASSERT_TRUE(dump);
        // typeid names are implementation-defined, so the class name is only searched for inside
        // them.
        EXPECT_NE(std::string(typeid(*dump).name()).find(olderClasses[i]), std::string::npos) << i;
        EXPECT_EQ(dump->DumpSource, olderSources[i]) << i;
    }
    auto newer = OpenAcquireDevice("NIL:QD320003");
    struct TFormat {
        int32_t Bytes;
        int32_t Stride;
    };
    // These are the bytes per sample and the stride for each of sources 0 to 7 on the newer
    // family.
    const TFormat formats[] = {{1, 1}, {1, 1}, {2, 1}, {1, 2}, {1, 2}, {2, 1}, {2, 1}, {2, 2}};
    for (int i = 0; i < 8; ++i) {
        auto dump = CreateDump(*newer.Driver, 3, i);
        ASSERT_NE(dynamic_cast<TKelDumpDS*>(dump.get()), nullptr);
        EXPECT_EQ(dump->DumpSource, i);
        EXPECT_EQ(dump->BytesPerSample, formats[i].Bytes) << i;
        EXPECT_EQ(dump->Stride, formats[i].Stride) << i;
    }
    EXPECT_NE(dynamic_cast<TKelDetectorDS*>(CreateDetector(*newer.Driver).get()), nullptr);
    auto detector = CreateDetector(*older.Driver);
    ASSERT_NE(dynamic_cast<TKelDetectorLegacy*>(detector.get()), nullptr);
    // The older family's detector is the legacy class, using command 4.
    EXPECT_EQ(detector->Command, 4);
}

// The older detector's window: the sample bytes at 1 + k (sub-channel 1 of an analog trigger).
class KelDetectorRefine : public ::testing::Test {
protected:
    // Builds the legacy detector over the older device, with an analog trigger at level 0 and a
    // 128-sample window whose middle is 64.
    void SetUp() override {
        d = OpenAcquireDevice("NIL:QD330000");
        ASSERT_TRUE(d.Driver);
        detector = std::make_unique<TKelDetectorLegacy>(*d.Driver, 3);
        detector->Request = &d.Capture();
        trigger = TKelTrigger::CreateFor(*d.Driver->Model, 2);
        trigger->SetLevel(0); // threshold 128
        detector->Trigger = trigger.get();
        detector->Window = 128;
        detector->SetAveraging(0);
        detector->SetCount(128);
        detector->Span = 10; // search 30 samples either side of 64
        detector->UseSpan = 0;
        detector->Refine = 1;
    }
    // Low before the step at index edge, high from it on.
    void Step(int edge, uint8_t low = 100, uint8_t high = 160) {
        // All 200 bytes start low, then bytes 1 + edge to 199 are set high, matching the window's
        // 1 + k layout.
        detector->Data.assign(200, low);
        for (int k = edge; k < 199; ++k)
            detector->Data[static_cast<std::size_t>(1 + k)] = high;
    }

    test::TAcquireDevice d;
    std::unique_ptr<TKelDetectorLegacy> detector;
    std::unique_ptr<TKelTrigger> trigger;
};

TEST_F(KelDetectorRefine, CrossingNearestTheMiddleCorrectsTheTrigger) {
    struct TCase {
        int Edge;
        int Correction;
    };
    // The third sample past the step makes the crossing.
    const TCase cases[] = {
        {70, 64 - 72}, {60, 64 - 62}, {40, 64 - 42}, // still within three spans
        {35, 0},                                     // rises before the search is armed
        {100, 0},                                    // beyond the search
    };
    // Each case rebuilds the data and reruns RefineTrigger. The correction is 64 minus the
    // crossing at edge + 2, and GetOffset returns the same value: edge 70 gives 64 - 72 = -8.
    for (const TCase& k : cases) {
        Step(k.Edge);
        detector->RefineTrigger();
        EXPECT_EQ(detector->Correction, k.Correction) << k.Edge;
        EXPECT_EQ(detector->GetOffset(), k.Correction) << k.Edge;
    }
}

TEST_F(KelDetectorRefine, FallingEdgeLooksForTheFall) {
    // Edge 1 makes the trigger look for a fall, so a high-to-low step at 66 crosses at 68 and
    // gives 64 - 68; the rising step finds no crossing and gives 0.
    trigger->SetEdge(1);
    Step(66, 160, 100);
    detector->RefineTrigger();
    EXPECT_EQ(detector->Correction, 64 - 68);
    Step(66); // a rise is no falling crossing
    detector->RefineTrigger();
    EXPECT_EQ(detector->Correction, 0);
}

TEST_F(KelDetectorRefine, ShiftedIndexStaysInsideTheWindow) {
    detector->UseSpan = 1;
    detector->Settle = 3;
    // With UseSpan 1, Span 10 and Settle 3, index 0 shifts to 10 - 3 = 7. Results clamp to 0 below
    // and to Window + Span = 138 above.
    EXPECT_EQ(detector->ShiftedIndex(0), 10 - 3);
    EXPECT_EQ(detector->ShiftedIndex(-50), 0);
    EXPECT_EQ(detector->ShiftedIndex(1000), 128 + 10);
}

} // namespace
} // namespace quindral
