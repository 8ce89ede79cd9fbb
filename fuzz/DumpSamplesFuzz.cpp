/*
 * Fuzzes the sample conversion of the dump readers. One input picks a model, a dump source or the
 * detector, the channel layout, counts, trigger settings and the uploaded bytes, then builds the
 * dump on the simulated driver and compares whole-upload conversion with sample-by-sample reading.
 * For the older detector it also checks that refining the trigger keeps the correction within half
 * the window.
 */
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capture/KelAction.h"
#include "capture/KelCapture.h"
#include "capture/KelDump.h"
#include "capture/KelTrigger.h"
#include "capture/Quindral.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzDevices.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTargets.h"
#include "machine/KelModel.h"

namespace quindral::fuzz {

namespace {

// Full scale of a signed 24-bit sample, 2^23 = 8388608.
constexpr int32_t FullScale = 1 << 23;

std::string Described(const TKelDump& dump, const std::string& id) {
    return id + " source " + std::to_string(dump.DumpSource) + " command " + std::to_string(dump.Command) +
           " channel " + std::to_string(dump.Channel) + " sub " + std::to_string(dump.SubChannel) + " of " +
           std::to_string(dump.Stride) + " layout " + std::to_string(dump.Descriptor.DumpMode) + " bytes " +
           std::to_string(dump.Data.size());
}

// The whole-upload conversion agrees with sample-by-sample reading, and every sample is on its scale.
void CheckSamples(const TKelDump& dump, const std::string& which, bool sums, int32_t count) {
    // One extra slot, filled with a marker, catches writes past count.
    std::vector<int32_t> whole(static_cast<std::size_t>(count) + 1, 0x5A5A5A5A);
    dump.GetSamples(whole.data(), count);
    FUZZ_CHECK(whole[static_cast<std::size_t>(count)] == 0x5A5A5A5A, which + ": nothing written past count");
    // On a DS dump, channels 4 and up are read as logic bytes.
    const bool logic = dynamic_cast<const TKelDumpDS*>(&dump) != nullptr && dump.Channel >= 4;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = dump.GetSample(i);
        FUZZ_CHECK(whole[static_cast<std::size_t>(i)] == v,
                   which + ": sample " + std::to_string(i) + " is " + std::to_string(v) + " one by one and " +
                       std::to_string(whole[static_cast<std::size_t>(i)]) + " in the whole upload");
        if (logic)
            FUZZ_CHECK(v >= 0 && v <= 255, which + ": a logic sample is a byte");
        else if (!sums)
            FUZZ_CHECK(std::abs(static_cast<int64_t>(v)) <= FullScale, which + ": on the 24-bit scale");
    }
    // The older detector reads its window through a shift that clamps into the data.
    if (dynamic_cast<const TKelDetectorLegacy*>(&dump) != nullptr) return;
    // Indexes outside the data must read as 0.
    FUZZ_CHECK(dump.GetSample(-1) == 0, which + ": no sample before the first");
    FUZZ_CHECK(dump.GetSample(0x7FFFFFFF) == 0, which + ": no sample past the data");
}

} // namespace

void FuzzDumpSamples(const uint8_t* data, std::size_t size) {
    TFuzzInput input(data, size);
    const auto& models = ModelTable();
    const std::string id = models[input.Byte() % models.size()].Id;
    const int kind = input.Byte() % 9; // sources 0..7, 8 the detector
    const int command = input.Byte() & 1 ? TKelAction::acDumpAlt : TKelAction::acDump;
    const uint8_t shape = input.Byte();
    const int32_t channel = input.Byte() % 6;
    const int32_t sub = input.Byte() % 3;
    const uint8_t layout = input.Byte() % 8;
    // Counts range from 0 to 599; SumCount is raised to at least 1 below.
    const auto sumCount = static_cast<int32_t>(input.Number(2) % 600);
    const auto averaging = static_cast<int32_t>(input.Number(2) % 600);
    const int32_t spread = 1 + input.Byte() % 4;
    const uint8_t options = input.Byte();
    const auto window = static_cast<int32_t>(input.Number(2) % 1024);
    // Spans range from -8 to 503, so negative spans are fuzzed too.
    const auto span = static_cast<int32_t>(input.Number(2) % 512) - 8;
    // Centres the correction around 0, e.g. a number of 0 gives -32768.
    const auto correction = static_cast<int32_t>(input.Number(2)) - 32768;
    const uint8_t triggerKind = input.Byte();
    // Maps the byte into -1 up to just below 1, e.g. 64 gives -0.5.
    const double level = input.Byte() / 128.0 - 1;
    const std::string bytes = input.Rest();

    TQuindral& driver = SimulatedDriver(id);
    TKelCapture& capture = *driver.Capture;
    capture.Options = options & 1;
    // Bit 0 sets the capture options; bit 1 picks dump format 2 over 1.
    capture.DumpFormat = (options & 2) ? 2 : 1;
    std::unique_ptr<TKelTrigger> trigger = TKelTrigger::CreateFor(*driver.Model, triggerKind % 4);
    if (trigger) {
        // Bits 2 and 3 choose the edge; bits 0 and 1 already chose the trigger kind.
        trigger->SetEdge(triggerKind >> 2 & 3);
        trigger->SetLevel(level);
        trigger->SetValue(triggerKind);
    }

    std::unique_ptr<TKelDump> dump = kind < 8 ? CreateDump(driver, command, kind) : CreateDetector(driver);
    dump->Request = &capture;
    dump->Channel = channel;
    // Taking the sub-channel modulo the stride keeps it inside; the max avoids division by a zero
    // stride.
    dump->SubChannel = sub % std::max(1, dump->Stride);
    dump->Descriptor.DumpMode = layout;
    dump->SumCount = std::max(1, sumCount);
    dump->Averaging = averaging;
    // Counts a little beyond the data, or below 0 as a cut dual window can give.
    dump->SetCount(static_cast<int32_t>(bytes.size()) + (shape & 0x0F) - ((shape & 0x40) ? 0x4000 : 0));
    dump->Data.assign(bytes.begin(), bytes.end());
    auto* legacy = dynamic_cast<TKelDumpLegacy*>(dump.get());
    if (legacy) {
        legacy->Spread = spread;
        legacy->SetSubOffset(static_cast<int32_t>(shape));
    }
    const bool sums = dynamic_cast<TKelDumpBurstSum*>(dump.get()) != nullptr ||
                      (dynamic_cast<TKelDumpDS*>(dump.get()) != nullptr && dump->DumpSource == 2);
    // Three samples past the data probe reads beyond the upload.
    const int32_t count = static_cast<int32_t>(bytes.size()) + 3;
    // Built after every setting, so failure messages show the final configuration.
    const std::string which = Described(*dump, id);
    if (auto* detector = dynamic_cast<TKelDetectorLegacy*>(dump.get())) {
        detector->Window = window;
        detector->Span = span;
        // The top bit of shape switches the span on or off.
        detector->UseSpan = shape >> 7;
        detector->Correction = correction;
        detector->Trigger = trigger.get();
        // The window read back moves the trigger point by at most half the window.
        detector->RefineTrigger();
        // With a trigger whose mask is not all ones, the correction may move by at most half the
        // window plus one, e.g. 51 for window 100.
        if (trigger && trigger->GetMask() != 0xFFFFFFFFu)
            FUZZ_CHECK(std::abs(static_cast<int64_t>(detector->Correction)) <= window / 2 + 1,
                       which + ": the correction stays inside the window");
        else
            FUZZ_CHECK(detector->Correction == correction, which + ": nothing to refine by, no refinement");
    }
    // Samples are checked after refinement, so the detector reads with its final correction.
    CheckSamples(*dump, which, sums, count);
}

} // namespace quindral::fuzz
