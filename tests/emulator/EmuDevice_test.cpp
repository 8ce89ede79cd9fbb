/*
 * Tests an emulated measuring device by feeding it host-style command bytes and decoding the bytes
 * it sends back. Receive takes a command string at a given instant and returns the echo plus any
 * answer. NextDue and Produce carry the device forward in time and return output it makes by
 * itself, such as the end of a trace or stream frames. Most tests follow the same order: program a
 * trace with Receive at T0, let it finish with Produce, then upload the record with a later
 * Receive. The helpers here build the register writes (Set, Window, NewerUpload, the Program
 * methods) and turn uploaded bytes back into volts (From8, From16, FromSum, Volts), so results can
 * be compared with the configured signals.
 */
#include "emulator/EmuDevice.h"
#include "emulator/EmuFamily.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace quindral {
namespace {

using namespace std::chrono_literals;

// Every instant is T0 plus an offset. Sample times follow the same offsets: at 1 MHz, a trace's
// last word plus one equals the microseconds from T0 to its due time.
const TEmuTime T0 = TEmuTime(1000s);

// Two lower-case hex digits of the low byte: Hh(0x2a) is "2a" and Hh(0x12a) is also "2a". Upper
// case is not used because the device treats it as ordinary characters.
std::string Hh(unsigned v) {
    // Without the inner mask, >> binds tighter than &, so the first digit is (v >> 4) & 15.
    const char* digits = "0123456789abcdef";
    return {digits[v >> 4 & 15], digits[v & 15]};
}

// What the host's register cache sends for one register: each byte selected and stored.
std::string Set(unsigned address, int width, uint32_t value) {
    std::string text;
    // Bytes go out low byte first, each at address + i. Set(0x22, 4, 0x12345678) gives
    // [22]@[78]s[23]@[56]s[24]@[34]s[25]@[12]s, which the register-file test reads back at 0x22
    // and 0x25.
    for (int i = 0; i < width; ++i)
        text += "[" + Hh(address + i) + "]@[" + Hh(value >> (8 * i) & 0xFF) + "]s";
    return text;
}

uint32_t Hex(const std::string& text) {
    // Reads hex text in either case. Callers only pass substrings whose length has already been
    // checked.
    return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

// The host's conversions of uploaded bytes to its 24-bit scale, and of that scale to volts.
int32_t From8(uint8_t b) {
    // Offset binary: byte 128 is zero, 0 is -128 * 65536 and 255 is 127 * 65536. That is the most
    // negative and most positive code that the clipping test counts.
    return (b - 128) * 65536;
}
int32_t From16(uint8_t hi, uint8_t lo) {
    // Two's complement hi:lo. For example, 0x80 0x00 becomes -32768 * 256, which is the 16-bit
    // lower limit.
    return static_cast<int16_t>(hi << 8 | lo) * 256;
}
int32_t FromSum(uint8_t hi, uint8_t lo, int sumCount) {
    // A sum of several 8-bit codes arrives as one signed 16-bit value. Scaling by 65536 and
    // dividing by the count turns it into the mean on the 24-bit scale.
    return static_cast<int16_t>(hi << 8 | lo) * 65536 / sumCount;
}
double Volts(int32_t value, double span) {
    // The 24-bit scale covers the whole span, so a full-scale positive code is just under +span /
    // 2.
    return value * span / 16777216.0;
}

double Sine(const TEmuSignal& s, double t) {
    // Same sine model the device is configured with: offset plus amplitude times sin(2 pi f t),
    // with t in seconds from T0.
    return s.Offset + s.Amplitude * std::sin(2 * std::numbers::pi * s.Frequency * t);
}

// The window codes the host writes for a range span with no offset.
std::string Window(double span) {
    // Worked through: scale is 1000 * 3.3 / 180 and centre comes out at 2706 / 6600 = 0.41. For
    // span 3.5, the half-width is 630 / 6600, so hi = 0.50545 and lo = 0.31455.
    const double scale = (180.0 + 820.0) * 3.3 / 180.0;
    const double centre = (scale - 3.3) / (2 * scale);
    const double lo = centre - span / (2 * scale);
    const double hi = centre + span / (2 * scale);
    // The same numbers become codes: 65536 * hi rounds to 33125 and minus one gives 33124 at 0x66,
    // while 65536 * lo rounds to 20615 at 0x64. The upper code is one less so the top edge stays
    // inside 16 bits at full scale.
    return Set(0x66, 2, static_cast<uint32_t>(std::nearbyint(65536 * hi) - 1)) +
           Set(0x64, 2, static_cast<uint32_t>(std::nearbyint(65536 * lo)));
}

// Each case is sent in full to a fresh device. No register, address or flash state carries over
// from one case to the next.
TEST(EmuDevice, CommandLanguageEchoesAndAnswers) {
    struct TCase {
        const char* why;
        std::string sent;
        std::string reply;
    };
    // Selects 0x11 with 05, stores 4b at 0x10, then writes. The reply shows the written byte, and
    // in the next case an unwritten location reads ff.
    const std::string flashWrite = "[11]@[05]s[10]@[4b]sw";
    const TCase cases[] = {
        {"identity is framed by CR", "?", "?\rQD320003\r"},
        {"print reports the selected register", "[2a]@[c3]sp", "[2a]@[c3]sp\rc3\r"},
        {"compact literals work as bracketed ones", "2a@c3sp", "2a@c3sp\rc3\r"},
        {"next register advances the address", "[40]@[11]sn[22]sp", "[40]@[11]sn[22]sp\r22\r"},
        {"flash write reports the byte", flashWrite, flashWrite + "\r4b\r"},
        {"erased flash reads ff", "[11]@[06]sr", "[11]@[06]sr\rff\r"},
        {"action characters and unused commands are only echoed", "[07]@[01]s>UL[33]W", "[07]@[01]s>UL[33]W"},
        {"upper-case hex digits are not digits", "[1F]p", "[1F]p\r01\r"},
        {"quiet is echoed and says nothing more", "!!", "!!"},
        {"nothing behind: the extra byte after | is the byte handed on", "[21]|", "[21]|!"},
        {"nothing behind: an identity question gets ten bytes of no identifier at once", "[3f]|",
         "[3f]|?" + std::string(10, '\xff')},
    };
    // Table-driven, so a failing case is named by its why text through SCOPED_TRACE.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TEmuDevice device(TEmuConfig{});
        EXPECT_EQ(device.Receive(c.sent, T0), c.reply);
    }
}

// Nested names a second model answering behind the first. Only the | prefix routes a question to
// it; a bare "?" still gets the outer identity.
TEST(EmuDevice, NestedMachineAnswersBehindTheDevice) {
    TEmuConfig config;
    config.Model = "QD375000";
    config.Nested = "GX510000";
    TEmuDevice device(config);
    // "?" for the machine at level 1: the echo, the one extra byte, then the inner identity.
    EXPECT_EQ(device.Receive("[3f]|", T0), "[3f]|?\rGX510000\r");
    // Asked after the nested exchange, this shows the routing does not stick to the inner machine.
    EXPECT_EQ(device.Receive("?", T0), "?\rQD375000\r");
}

// An empty string is the answer both for models with the generator built in and for identifiers
// that are not recognised.
TEST(EmuFamily, ModelsWithASeparateGeneratorCarryOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"QD340000", "GX510000"}, {"QD350000", "GX510000"}, {"QD375000", "GX510000"},
        {"QD376000", "GX510000"}, {"QD320003", ""}, // built in, not behind the device
        {"QD380000", ""},         {"QD000000", ""}, // unknown: newer family
    };
    for (const auto& [model, generator] : cases)
        EXPECT_EQ(EmuGenerator(model), generator) << model;
}

// The label and identity are plain ASCII. 0x28 is 40, the first label byte 'M' (4d). Byte 47 is
// its last character '1'. 0x30 is 48, the identity's first 'O' (4f). 0x37 is 55, its last '1'
// (31). 0x38 is 56, the first erased byte.
TEST(EmuDevice, IdentityAndLabelArePrewrittenInTheFlash) {
    TEmuConfig config;
    config.Identity = "ORVALE01";
    config.Label = "MYLABEL1";
    TEmuDevice device(config);
    // 64 bytes of flash: the label lives at 40-47, the identity at 48-55, and the rest stays erased.
    EXPECT_EQ(device.Receive("[11]@[28]sr", T0), "[11]@[28]sr\r4d\r");
    EXPECT_EQ(device.FlashByte(47), '1');
    EXPECT_EQ(device.Receive("[11]@[30]sr", T0), "[11]@[30]sr\r4f\r");
    EXPECT_EQ(device.Receive("[11]@[37]sr", T0), "[11]@[37]sr\r31\r");
    EXPECT_EQ(device.Receive("[11]@[38]sr", T0), "[11]@[38]sr\rff\r");
}

// The trailing > is an action character that is only echoed. The test reads the register file
// directly rather than through a print command.
TEST(EmuDevice, RegisterWritesLandInTheRegisterFile) {
    TEmuDevice device(TEmuConfig{});
    device.Receive(Set(0x22, 4, 0x12345678) + ">", T0);
    EXPECT_EQ(device.Register(0x22), 0x78);
    EXPECT_EQ(device.Register(0x25), 0x12);
    // Compact form: select 2e and store 28, then n moves to 2f and stores 01, so one selection
    // fills two neighbouring registers.
    device.Receive("2e@28sn01s", T0);
    EXPECT_EQ(device.Register(0x2e), 0x28);
    EXPECT_EQ(device.Register(0x2f), 0x01);
}

// A newer-family trace as the host programs it: mode 0 (one channel), 1 MHz, analog trigger on channel 0.
struct TNewerTrace {
    double Span = 3.5;
    uint32_t Divisor = 40;
    uint32_t Prescale = 1;
    uint32_t Code = 0;
    uint32_t DumpMode = 0;
    // 200 words before the trigger plus 800 after makes 1000 words, which is the rawSize the
    // upload tests derive.
    uint32_t PreWords = 200;
    uint32_t PostWords = 800;
    // Zero disables the self-ending timeout. A value of 7 is worked through in the auto-trigger
    // test.
    uint32_t AutoTicks = 0;
    uint32_t DelayMicros = 0;
    double Level = 0.5; // volts
    bool Falling = false;
    bool Analog = true;

    std::string Program() const {
        // The level is scaled to a signed 16-bit fraction of half the span. With 0.5 V on 3.5 V,
        // that is 0.5 / 1.75 * 32768 = 9362.3, which rounds to 9362. The mask at 0x44 keeps a
        // negative level as its two's complement.
        const int level = static_cast<int>(std::nearbyint(Level / (Span / 2) * 32768));
        // Register order follows this sequence: window, mode, dump layout, rate, prescale,
        // pre/post/auto/delay, trigger control, level, start address 0. The final >D starts the
        // trace.
        return Window(Span) + Set(0x21, 1, Code) + Set(0x31, 1, DumpMode) + Set(0x2e, 2, Divisor) +
               Set(0x14, 2, Prescale) + Set(0x26, 2, PreWords) + Set(0x2a, 2, PostWords) +
               Set(0x2c, 2, AutoTicks) + Set(0x22, 4, DelayMicros) +
               Set(0x07, 1, (Analog ? 0x01 : 0x00) | (Falling ? 0x40 : 0x00)) +
               Set(0x7b, 1, Analog ? 0x80 : 0) + Set(0x44, 2, static_cast<uint32_t>(level) & 0xFFFF) +
               Set(0x08, 3, 0) + ">D";
    }
};

// Defaults of -1 and zeros are what ParseStatus returns for a reply of the wrong shape.
struct TStatus {
    int Status = -1;
    uint32_t Trigger = 0;
    uint32_t Last = 0;
};

// A status reply is 21 bytes: two hex digits of status, CR, eight hex digits of trigger word, CR,
// eight hex digits of last word, CR. Any other shape records a test failure and returns the
// defaults, so no substring is taken out of range.
TStatus ParseStatus(const std::string& reply) {
    EXPECT_EQ(reply.size(), 21u) << reply;
    if (reply.size() != 21 || reply[2] != '\r' || reply[11] != '\r' || reply[20] != '\r') return {};
    return {static_cast<int>(Hex(reply.substr(0, 2))), Hex(reply.substr(3, 8)), Hex(reply.substr(12, 8))};
}

// Channel 0 is the 1 kHz sine of 1.2 V about 0.3 V, and channel 1 is a 700 Hz triangle of 1.0 V
// about -0.2 V. The Sine helper reads the second and third fields as frequency and amplitude and
// the fourth as offset.
TEmuConfig SineConfig() {
    TEmuConfig config;
    config.Channels[0] = {TEmuSignal::esSine, 1000, 1.2, 0.3, 0.5};
    config.Channels[1] = {TEmuSignal::esTriangle, 700, 1.0, -0.2, 0.5};
    return config;
}

TEST(EmuDevice, NewerTraceReportsTriggerAndEndWhenDone) {
    TEmuDevice device(SineConfig());
    const TNewerTrace trace;
    const std::string program = trace.Program();
    // The device stays silent apart from the echo while the trace runs; the status comes later
    // through Produce.
    ASSERT_EQ(device.Receive(program, T0), program); // nothing but the echo until the trace ends
    const auto due = device.NextDue();
    ASSERT_TRUE(due.has_value());
    // One microsecond before the due time, Produce returns nothing. This pins the status to
    // exactly NextDue.
    EXPECT_EQ(device.Produce(*due - 1us), "");
    const TStatus s = ParseStatus(device.Produce(*due));
    EXPECT_EQ(s.Status, 0);
    // The trace ends post-trigger words after the trigger and is due when its last sample is taken.
    EXPECT_EQ(s.Last + 1 - s.Trigger, trace.PostWords);
    // At 1 MHz a word is one microsecond. The due time rounded up to whole microseconds equals the
    // last word's index plus one: here 1827 us for a last word of 1826.
    EXPECT_EQ(std::chrono::ceil<std::chrono::microseconds>(*due - T0).count(), s.Last + 1);
    // The first rising crossing of 0.5 V after the 200 armed samples: 1 kHz, 0.3 V + 1.2 V sine.
    const double crossing = 1e-3 + std::asin((0.5 - 0.3) / 1.2) / (2 * std::numbers::pi * 1000);
    // Rounded up to the next whole word, the crossing gives trigger 1027, so Last is 1027 + 800 -
    // 1 = 1826.
    EXPECT_EQ(s.Trigger, static_cast<uint32_t>(std::ceil(crossing * 1e6)));
    // Once the status has been produced, nothing more is scheduled, even a second later.
    EXPECT_FALSE(device.NextDue().has_value());
    EXPECT_EQ(device.Produce(*due + 1s), "");
}

TEST(EmuDevice, NewerTraceWaitsForKAndRepeatsItsStatus) {
    TEmuConfig config;
    config.Channels[0] = {TEmuSignal::esDC, 0, 0, 0.1, 0.5};
    TEmuDevice device(config);
    device.Receive(TNewerTrace{}.Program(), T0);
    // No crossing and no auto time means no due time at all, so only a K can end the trace.
    EXPECT_FALSE(device.NextDue().has_value()); // a DC level never crosses the trigger level
    const std::string reply = device.Receive("K", T0 + 10ms);
    ASSERT_EQ(reply.substr(0, 1), "K");
    const TStatus s = ParseStatus(reply.substr(1));
    EXPECT_EQ(s.Status, 1);
    // Words 0 to 9999 have been taken by 10 ms at one word per microsecond.
    EXPECT_EQ(s.Last, 9999u); // 10 ms at 1 MHz
    // A second "K" finds the device idle and says the last status again.
    EXPECT_EQ(device.Receive("K", T0 + 20ms), reply);
}

TEST(EmuDevice, NewerTraceEndsByItselfAfterTheAutoTriggerTime) {
    TEmuConfig config;
    config.Channels[0] = {TEmuSignal::esDC, 0, 0, 0.1, 0.5};
    TEmuDevice device(config);
    TNewerTrace trace;
    // 7 ticks of 1.6384 ms is 11468.8 us, which becomes word 11469 in the test's expectation.
    trace.AutoTicks = 7; // 11.4688 ms in 1.6384 ms ticks
    device.Receive(trace.Program(), T0);
    const auto due = device.NextDue();
    ASSERT_TRUE(due.has_value());
    const TStatus s = ParseStatus(device.Produce(*due));
    // Status 3 marks the end through the auto time, unlike status 0 for a real crossing and 1 for
    // a K.
    EXPECT_EQ(s.Status, 3);
    EXPECT_EQ(s.Trigger, 11469u); // at 1 MHz
    // The record still runs its 800 post-trigger words after the forced trigger: 11469 + 800 - 1 =
    // 12268.
    EXPECT_EQ(s.Last, 11469u + trace.PostWords - 1);
}

TEST(EmuDevice, QuietStopsAWaitingTraceForGood) {
    TEmuConfig config;
    config.Channels[0] = {TEmuSignal::esDC, 0, 0, 0.1, 0.5};
    TEmuDevice device(config);
    TNewerTrace trace;
    trace.AutoTicks = 7;
    device.Receive(trace.Program(), T0);
    // The quiet character arrives before the 11.47 ms auto time and cancels the trace. No status
    // follows, even well past that time.
    EXPECT_EQ(device.Receive("!", T0 + 1ms), "!");
    EXPECT_FALSE(device.NextDue().has_value());
    EXPECT_EQ(device.Produce(T0 + 1s), "");
}

TEST(EmuDevice, NewerTraceDelayMovesTheTrigger) {
    TEmuDevice plain(SineConfig());
    TEmuDevice delayed(SineConfig());
    TNewerTrace trace;
    plain.Receive(trace.Program(), T0);
    trace.DelayMicros = 250;
    delayed.Receive(trace.Program(), T0);
    // Both devices are read at T0 + 1s, long after either trace is due, so Produce returns each
    // status at once.
    const TStatus a = ParseStatus(plain.Produce(T0 + 1s));
    const TStatus b = ParseStatus(delayed.Produce(T0 + 1s));
    EXPECT_EQ(b.Trigger - a.Trigger, 250u); // 250 us at 1 MHz
}

// Upload registers as the host's dump programs them (newer family).
std::string NewerUpload(uint32_t source, uint32_t dumpMode, uint32_t channel, uint32_t sum, uint32_t skip,
                        uint32_t chunkSamples, uint32_t start, uint32_t chunks = 1) {
    // Skip and chunk size are masked to 16 bits to fit their two-byte registers. The start address
    // takes three bytes and the chunk count two. >A starts the upload.
    return Set(0x1e, 1, source) + Set(0x31, 1, dumpMode) + Set(0x30, 1, channel) + Set(0x18, 2, sum) +
           Set(0x1a, 2, skip & 0xFFFF) + Set(0x1c, 2, chunkSamples & 0xFFFF) + Set(0x08, 3, start) +
           Set(0x16, 2, chunks) + ">A";
}

// Sum of every Group consecutive time steps feeds one output sample, and the other Group - Sum
// steps are skipped. For envelopes, Expect uses the whole group.
struct TUploadCase {
    const char* why;
    uint32_t Source;
    uint32_t Sum;
    uint32_t Group;
    int BytesPerSample;
    // Volts of output sample i from its bytes, and the volts expected from the signal at the steps it
    // covers (all of the group, the summed ones first).
    std::function<double(const std::string&, std::size_t, double)> Decode;
    std::function<double(const std::vector<double>&, uint32_t)> Expect;
    // The tolerance is one step of span * Lsb, matching the width of the bytes that Decode reads.
    double Lsb; // quantisation step as a fraction of the span
};

// Averages only the first n entries, which are the summed steps of a group.
double Mean(const std::vector<double>& v, uint32_t n) {
    double total = 0;
    for (uint32_t i = 0; i < n; ++i)
        total += v[i];
    return total / n;
}

TEST(EmuDevice, UploadDecodesToTheConfiguredSignal) {
    // Bytes are taken as unsigned before any arithmetic, so codes above 127 keep their value.
    const auto u8 = [](const std::string& b, std::size_t at) { return static_cast<uint8_t>(b[at]); };
    const TUploadCase cases[] = {
        {"raw 8-bit samples", 0, 1, 1, 1,
         [&](const std::string& b, std::size_t i, double w) { return Volts(From8(u8(b, i)), w); },
         [](const std::vector<double>& v, uint32_t) { return v[0]; }, 1.0 / 256},
        {"decimated 8-bit: mean of the summed samples of each group", 1, 2, 4, 1,
         [&](const std::string& b, std::size_t i, double w) { return Volts(From8(u8(b, i)), w); },
         [](const std::vector<double>& v, uint32_t sum) { return Mean(v, sum); }, 1.0 / 256},
        {"summed 16-bit: sum of 8-bit codes over the sum count", 2, 3, 4, 2,
         [&](const std::string& b, std::size_t i, double w) {
             // Sum 3 of group 4: the 16-bit value is the sum of three 8-bit codes, and FromSum
             // divides it by 3 to match Mean over the first three steps.
             return Volts(FromSum(u8(b, 2 * i), u8(b, 2 * i + 1), 3), w);
         },
         [](const std::vector<double>& v, uint32_t sum) { return Mean(v, sum); }, 1.0 / 256},
        {"raw 16-bit samples", 5, 1, 1, 2,
         [&](const std::string& b, std::size_t i, double w) {
             // Two bytes a sample, high byte first, each read as two's complement through From16.
             return Volts(From16(u8(b, 2 * i), u8(b, 2 * i + 1)), w);
         },
         [](const std::vector<double>& v, uint32_t) { return v[0]; }, 1.0 / 65536},
        {"decimated 16-bit", 6, 4, 4, 2,
         [&](const std::string& b, std::size_t i, double w) {
             return Volts(From16(u8(b, 2 * i), u8(b, 2 * i + 1)), w);
         },
         [](const std::vector<double>& v, uint32_t sum) { return Mean(v, sum); }, 1.0 / 65536},
        {"8-bit envelope: the maximum of each pair", 3, 1, 4, 2,
         [&](const std::string& b, std::size_t i, double w) { return Volts(From8(u8(b, 2 * i)), w); },
         [](const std::vector<double>& v, uint32_t) { return *std::max_element(v.begin(), v.end()); },
         1.0 / 256},
        {"8-bit envelope: the minimum of each pair", 3, 1, 4, 2,
         [&](const std::string& b, std::size_t i, double w) { return Volts(From8(u8(b, 2 * i + 1)), w); },
         [](const std::vector<double>& v, uint32_t) { return *std::min_element(v.begin(), v.end()); },
         1.0 / 256},
        {"16-bit envelope: the maximum of each pair", 7, 1, 8, 4,
         [&](const std::string& b, std::size_t i, double w) {
             // Four bytes a sample: the first pair is the group's maximum as a 16-bit word. Source
             // 3 covers the 8-bit pair in the two cases above.
             return Volts(From16(u8(b, 4 * i), u8(b, 4 * i + 1)), w);
         },
         [](const std::vector<double>& v, uint32_t) { return *std::max_element(v.begin(), v.end()); },
         1.0 / 65536},
    };
    const TEmuConfig config = SineConfig();
    const TNewerTrace trace;
    // The record length is 1000 words for this trace.
    const uint32_t rawSize = trace.PreWords + trace.PostWords;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TEmuDevice device(config);
        device.Receive(trace.Program(), T0);
        const TStatus s = ParseStatus(device.Produce(T0 + 1s));
        // This is the index of the record's first word, taken modulo 12288. Adding 12288 before
        // subtracting keeps the unsigned arithmetic from going below zero. With Last 1826: (1827 +
        // 12288 - 1000) % 12288 = 827.
        const uint32_t position = (s.Last + 1 + 12288 - rawSize) % 12288;
        // Group 4 gives 250 output samples, and group 8 gives 125.
        const uint32_t count = rawSize / c.Group;
        // Dump mode 0, channel 0, and skip set to Group - Sum so each output sample covers exactly
        // one group.
        const std::string command = NewerUpload(c.Source, 0, 0, c.Sum, c.Group - c.Sum, count, position);
        const std::string reply = device.Receive(command, T0 + 2s);
        // The reply is the echoed command followed by count * BytesPerSample data bytes and
        // nothing else.
        ASSERT_EQ(reply.size(), command.size() + count * c.BytesPerSample);
        const std::string data = reply.substr(command.size());
        for (uint32_t i = 0; i < count; ++i) {
            std::vector<double> volts;
            for (uint32_t g = 0; g < c.Group; ++g)
                volts.push_back(Sine(config.Channels[0], (position + i * c.Group + g) * 1e-6));
            ASSERT_NEAR(c.Decode(data, i, trace.Span), c.Expect(volts, c.Sum), trace.Span * c.Lsb)
                << "sample " << i;
        }
    }
}

TEST(EmuDevice, TriggerSampleSitsAtThePreTriggerPosition) {
    for (const bool falling : {false, true}) {
        SCOPED_TRACE(falling ? "falling" : "rising");
        TEmuDevice device(SineConfig());
        TNewerTrace trace;
        trace.Falling = falling;
        device.Receive(trace.Program(), T0);
        const TStatus s = ParseStatus(device.Produce(T0 + 1s));
        const uint32_t rawSize = trace.PreWords + trace.PostWords;
        // Same record start as in the decoding test. The full record is uploaded as raw 16-bit
        // words.
        const uint32_t position = (s.Last + 1 + 12288 - rawSize) % 12288;
        const std::string command = NewerUpload(5, 0, 0, 1, 0, rawSize, position);
        const std::string data = device.Receive(command, T0 + 2s).substr(command.size());
        const auto at = [&](uint32_t i) {
            return Volts(From16(static_cast<uint8_t>(data[2 * i]), static_cast<uint8_t>(data[2 * i + 1])),
                         trace.Span);
        };
        // The word just before PreWords must be on the untriggered side of the level, and the word
        // at PreWords on or past it. That places the trigger word exactly at the pre-trigger
        // position.
        const double before = at(trace.PreWords - 1);
        const double after = at(trace.PreWords);
        if (falling) {
            EXPECT_GT(before, trace.Level);
            EXPECT_LE(after, trace.Level);
        } else {
            EXPECT_LT(before, trace.Level);
            EXPECT_GE(after, trace.Level);
        }
    }
}

TEST(EmuDevice, DualChannelTraceInterleavesWordsAndUploadsEachChannel) {
    const TEmuConfig config = SineConfig();
    TEmuDevice device(config);
    TNewerTrace trace;
    trace.Code = 2; // two channels, one word each per time step
    trace.DumpMode = 1;
    trace.PreWords = 256;
    trace.PostWords = 1000;
    device.Receive(trace.Program(), T0);
    const TStatus s = ParseStatus(device.Produce(T0 + 1s));
    // With two channels the words come in pairs, so the number of words taken is even.
    EXPECT_EQ((s.Last + 1) % 2, 0u);
    // Each channel holds half the record, 628 time steps for 1256 words. For the same reason, the
    // step index below is taken modulo 6144, half of 12288.
    const uint32_t rawSize = (trace.PreWords + trace.PostWords) / 2;
    // Worked as for the single-channel start, but in time steps: (Last + 1) / 2 steps have passed.
    const uint32_t position = ((s.Last + 1) / 2 + 6144 - rawSize) % 6144;
    // The host doubles the start for this layout and reads one channel at a time.
    const std::string command = NewerUpload(0, 1, 1, 1, 0, rawSize, 2 * position);
    const std::string data = device.Receive(command, T0 + 2s).substr(command.size());
    // With dump mode 1 and channel 1, each data byte is one 8-bit sample of the triangle channel.
    ASSERT_EQ(data.size(), rawSize);
    for (uint32_t i = 0; i < rawSize; ++i) {
        const double t = (position + i) * 1e-6;
        const TEmuSignal& tri = config.Channels[1];
        // The fractional part of f * t. The triangle rises from -1 to +1 over the first half
        // period and falls back over the second.
        const double phase = tri.Frequency * t - std::floor(tri.Frequency * t);
        const double expected = tri.Offset + tri.Amplitude * (phase < 0.5 ? -1 + 4 * phase : 3 - 4 * phase);
        ASSERT_NEAR(Volts(From8(static_cast<uint8_t>(data[i])), trace.Span), expected, trace.Span / 256) << i;
    }
}

TEST(EmuDevice, ChunkGroupWalksConsecutiveChunks) {
    const TNewerTrace trace;
    TEmuDevice grouped(SineConfig());
    TEmuDevice single(SineConfig());
    grouped.Receive(trace.Program(), T0);
    single.Receive(trace.Program(), T0);
    // Only the upload is compared, so the status text from Produce is dropped.
    grouped.Produce(T0 + 1s);
    single.Produce(T0 + 1s);
    // Three chunks of 100 samples from word 50 in one command.
    const std::string group = NewerUpload(0, 0, 0, 1, 0, 100, 50, 3);
    const std::string whole = grouped.Receive(group, T0 + 2s).substr(group.size());
    // One chunk per command: the start is sent once and the device carries on where it stopped.
    const std::string first = NewerUpload(0, 0, 0, 1, 0, 100, 50, 1);
    std::string pieces = single.Receive(first, T0 + 2s).substr(first.size());
    for (int i = 0; i < 2; ++i)
        pieces += single.Receive("A", T0 + 2s).substr(1);
    // Three chunks of 100 one-byte samples make 300 bytes.
    EXPECT_EQ(whole.size(), 300u);
    EXPECT_EQ(whole, pieces);
}

TEST(EmuDevice, SamplesClipAtTheConverterLimits) {
    TEmuConfig config;
    // A 5 V square on a span of 1.1 V lies far outside the ±0.55 V range at every instant.
    config.Channels[0] = {TEmuSignal::esSquare, 1000, 5.0, 0, 0.5};
    TEmuDevice device(config);
    TNewerTrace trace;
    trace.Span = 1.1;
    // With the analog trigger off, the trace triggers as soon as it is armed.
    trace.Analog = false; // at once
    device.Receive(trace.Program(), T0);
    device.Produce(T0 + 1s);
    for (uint32_t source : {0u, 5u}) {
        const std::string command = NewerUpload(source, 0, 0, 1, 0, 1000, 0);
        const std::string data = device.Receive(command, T0 + 2s).substr(command.size());
        const int width = source == 0 ? 1 : 2;
        int low = 0, high = 0;
        for (std::size_t i = 0; i < data.size(); i += width) {
            const int32_t v = width == 1
                                  ? From8(static_cast<uint8_t>(data[i]))
                                  : From16(static_cast<uint8_t>(data[i]), static_cast<uint8_t>(data[i + 1]));
            // Bool-to-int adds count the samples pinned at each converter limit. Every sample must
            // be at one of them, and a 1 kHz square must reach both.
            low += v == (width == 1 ? -128 * 65536 : -32768 * 256);
            high += v == (width == 1 ? 127 * 65536 : 32767 * 256);
        }
        EXPECT_EQ(low + high, 1000) << "source " << source;
        EXPECT_GT(low, 0);
        EXPECT_GT(high, 0);
    }
}

// An uncalibrated input: its zero error adds to whatever it carries, and the sum meets the converter's
// limits like any signal.
TEST(EmuDevice, AnInputsZeroErrorAddsToItsSignalBeforeTheConverterClips) {
    const struct {
        double level;
        double zeroError;
        double reads;
    } cases[] = {{0.0, 0.2, 0.2}, {0.0, -0.125, -0.125}, {0.5, 0.2, 0.55}, {0.3, 0.0, 0.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zeroError);
        TEmuConfig config;
        config.Channels[0] = {TEmuSignal::esDC, 0, 0, c.level, 0.5};
        config.ZeroError[0] = c.zeroError;
        TEmuDevice device(config);
        TNewerTrace trace;
        trace.Span = 1.1;
        trace.Analog = false; // at once
        device.Receive(trace.Program(), T0);
        device.Produce(T0 + 1s);
        const std::string command = NewerUpload(5, 0, 0, 1, 0, 100, 0);
        const std::string data = device.Receive(command, T0 + 2s).substr(command.size());
        // Source 5 gives two bytes a sample, so 100 samples make 200 bytes.
        ASSERT_EQ(data.size(), 200u);
        for (std::size_t i = 0; i < data.size(); i += 2)
            ASSERT_NEAR(
                Volts(From16(static_cast<uint8_t>(data[i]), static_cast<uint8_t>(data[i + 1])), trace.Span),
                c.reads, 2 * trace.Span / 65536)
                << "sample " << i / 2;
    }
}

TEST(EmuDevice, LogicLinesCountAtTheSampleRate) {
    TEmuDevice device(SineConfig());
    TNewerTrace trace;
    trace.Analog = false;
    device.Receive(trace.Program(), T0);
    device.Produce(T0 + 1s);
    // Channel code 0x80 selects the logic lines rather than an analog input.
    const std::string command = NewerUpload(0, 0, 0x80, 1, 0, 600, 0);
    const std::string data = device.Receive(command, T0 + 2s).substr(command.size());
    ASSERT_EQ(data.size(), 600u);
    // On the logic lines, each sample is one more than the last, wrapping from 255 to 0 through
    // the uint8_t cast.
    for (std::size_t i = 1; i < data.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(data[i]), static_cast<uint8_t>(data[i - 1] + 1)) << i;
}

TEST(EmuDevice, LogicPatternTriggerFiresWhereTheLinesMatch) {
    TEmuDevice device(SineConfig());
    // Register 0x05 sets the pattern 0x5a and 0x7b clears the analog trigger. The same rate and
    // prescale as the newer trace give 1 MHz, with 300 words armed before the trigger and 100
    // after.
    device.Receive(Set(0x05, 1, 0x5a) + Set(0x06, 1, 0x00) + Set(0x07, 1, 0x01) + Set(0x7b, 1, 0) +
                       Set(0x21, 1, 0) + Set(0x2e, 2, 40) + Set(0x14, 2, 1) + Set(0x26, 2, 300) +
                       Set(0x2a, 2, 100) + ">D",
                   T0);
    const TStatus s = ParseStatus(device.Produce(T0 + 1s));
    // The counter shows 0x5a at sample 90 and again every 256 samples; the first after arming is 346.
    EXPECT_EQ(s.Trigger, 346u);
}

// An older-family trace as the host programs it for family 16: 40 MHz base clock, prescale 4.
struct TOlderTrace {
    uint32_t FrontEnd = 0x06; // range 2, route 1 (direct)
    uint32_t PostTicks = 51;  // 2 us ticks
    uint32_t HoldOffMs = 1;
    uint32_t LevelCode = 154;
    bool Chop = false;

    // The front end is written to both 0x60 and 0x61. The chop flag is the only conditional bit.
    // Start address 0 and >D begin the trace as in the newer family.
    std::string Program() const {
        return Set(0x60, 1, FrontEnd) + Set(0x61, 1, FrontEnd) + Set(0x31, 1, 7) + Set(0x15, 1, 0xFC) +
               Set(0x7d, 1, Chop ? 0x08 : 0x00) + Set(0x21, 1, 0x10) + Set(0x26, 4, PostTicks) +
               Set(0x3b, 2, HoldOffMs) + Set(0x07, 1, 0x01) + Set(0x34, 1, 0) + Set(0x68, 1, LevelCode) +
               Set(0x08, 3, 0) + ">D";
    }
};

TEST(EmuDevice, OlderTraceRepliesWithItsEndAddress) {
    TEmuConfig config = SineConfig();
    config.Model = "QD375000";
    config.Channels[0] = {TEmuSignal::esSine, 20000, 3.0, 0, 0.5};
    TEmuDevice device(config);
    const TOlderTrace trace;
    const std::string program = trace.Program();
    ASSERT_EQ(device.Receive(program, T0), program);
    const auto due = device.NextDue();
    ASSERT_TRUE(due.has_value());
    const std::string reply = device.Produce(*due);
    // The older-family reply is CR, six hex digits of end address, CR, with no status digits.
    ASSERT_EQ(reply.size(), 8u);
    ASSERT_EQ(reply.front(), '\r');
    ASSERT_EQ(reply.back(), '\r');
    const uint32_t end = Hex(reply.substr(1, 6));
    // 10 MHz: post-trigger samples are the host's round(2 us x rate x ticks).
    const uint32_t post = 1020;
    const uint32_t pre = 500;
    const uint32_t position = end - (pre + post);
    // Upload the record in 256-sample chunks, three per command (chunk groups).
    const double span = 5.217391304347826 * 2;
    // Chunk count 3 at 0x17 gives three chunks of 256 in one command, so 768 bytes are expected.
    const std::string command = Set(0x18, 1, 0) + Set(0x30, 1, 0) + Set(0x0f, 1, 0) + Set(0x17, 1, 3) +
                                Set(0x15, 1, 0xFF) + Set(0x08, 3, position) + ">A";
    const std::string data = device.Receive(command, T0 + 2s).substr(command.size());
    ASSERT_EQ(data.size(), 768u);
    for (uint32_t i = 0; i < data.size(); ++i) {
        // Word n of the record was sampled at n / 10 MHz after T0.
        const double expected = Sine(config.Channels[0], (position + i) / 10e6);
        ASSERT_NEAR(Volts(From8(static_cast<uint8_t>(data[i])), span), expected, span / 256) << i;
    }
    // The trigger: level code 154 over base 0x33 is just above 0 V, crossed upward at index pre.
    const double level = (2.0 * (154 - 0x33) / (256 - 0x33) - 1) * span / 2;
    EXPECT_LT(Volts(From8(static_cast<uint8_t>(data[pre - 1])), span), level + span / 256);
    EXPECT_GE(Volts(From8(static_cast<uint8_t>(data[pre])), span), level - span / 256);
}

TEST(EmuDevice, OlderPairsCarryLogicAndAnalog) {
    TEmuConfig config = SineConfig();
    config.Model = "QD375000";
    TEmuDevice device(config);
    device.Receive(TOlderTrace{}.Program(), T0);
    device.Produce(T0 + 1s);
    const std::string command =
        Set(0x18, 1, 0) + Set(0x30, 1, 0) + Set(0x0f, 1, 100) + Set(0x17, 1, 1) + Set(0x08, 3, 1000) + ">M";
    const std::string data = device.Receive(command, T0 + 2s).substr(command.size());
    // Each of the 100 pairs is two bytes: a logic byte then an analog byte.
    ASSERT_EQ(data.size(), 200u);
    // Even bytes are the logic counter, one up per pair.
    for (std::size_t i = 2; i < data.size(); i += 2)
        ASSERT_EQ(static_cast<uint8_t>(data[i]), static_cast<uint8_t>(data[i - 2] + 1)) << i;
    const double span = 5.217391304347826 * 2;
    // The first pair's analog byte is channel 0 at word 1000, that is 100 us after T0.
    EXPECT_NEAR(Volts(From8(static_cast<uint8_t>(data[1])), span), Sine(config.Channels[0], 1000 / 10e6),
                span / 256);
}

TEST(EmuDevice, OlderBurstOfAnAnalogChannelStartsOneWordEarly) {
    TEmuConfig config = SineConfig();
    config.Model = "QD375000";
    TEmuDevice device(config);
    device.Receive(TOlderTrace{}.Program(), T0);
    device.Produce(T0 + 1s);
    const auto upload = [&](uint32_t source, uint32_t channel, uint32_t start) {
        const std::string command = Set(0x18, 1, source) + Set(0x30, 1, channel) + Set(0x0f, 1, 100) +
                                    Set(0x17, 1, 1) + Set(0x08, 3, start) + ">A";
        return device.Receive(command, T0 + 2s).substr(command.size());
    };
    // The host asks a burst for one word past the first it wants.
    EXPECT_EQ(upload(8, 0, 1001), upload(0, 0, 1000)) << "analog channel 0";
    EXPECT_EQ(upload(8, 1, 1001), upload(0, 1, 1000)) << "analog channel 1";
    // The logic lines have no such offset: the same start gives the same bytes for both sources.
    EXPECT_EQ(upload(8, 0x80, 1000), upload(0, 0x80, 1000)) << "the logic lines";
    // Neighbouring words differ, so the equalities above cannot pass just because every word is
    // alike.
    EXPECT_NE(upload(0, 0, 1001), upload(0, 0, 1000)) << "the sine moves from word to word";
}

TEST(EmuDevice, OlderChopModeAlternatesChannelsWordByWord) {
    TEmuConfig config = SineConfig();
    config.Model = "QD375000";
    TEmuDevice device(config);
    TOlderTrace trace;
    trace.Chop = true;
    device.Receive(trace.Program(), T0);
    device.Produce(T0 + 1s);
    // Every second word from an odd start: channel 1, each word 1/10 MHz after the one before.
    const std::string command =
        Set(0x18, 1, 0x10) + Set(0x30, 1, 0) + Set(0x0f, 1, 200) + Set(0x17, 1, 1) + Set(0x08, 3, 401) + ">A";
    const std::string data = device.Receive(command, T0 + 2s).substr(command.size());
    ASSERT_EQ(data.size(), 200u);
    const double span = 5.217391304347826 * 2;
    const TEmuSignal& tri = config.Channels[1];
    for (uint32_t i = 0; i < data.size(); ++i) {
        // Word 401 + 2i was taken at (401 + 2i) / 10 MHz after T0.
        const double t = (401 + 2 * i) / 10e6;
        const double phase = tri.Frequency * t - std::floor(tri.Frequency * t);
        const double expected = tri.Offset + tri.Amplitude * (phase < 0.5 ? -1 + 4 * phase : 3 - 4 * phase);
        ASSERT_NEAR(Volts(From8(static_cast<uint8_t>(data[i])), span), expected, span / 256) << i;
    }
}

// Slow trace modes of an older family (13: a 131072-word buffer) as the host programs them: mode, rate
// divisor, samples after the trigger, hold-off, delay 1, a trigger at once.
struct TSlowCase {
    uint32_t Mode;
    uint32_t Divisor; // rate divisor register; ignored by the fixed and sample-clock modes
    double Rate;      // Hz the mode must sample at
    uint32_t HoldOffMs;
    double Speed; // device seconds per caller second
    const char* Guard;
};

TEST(EmuDevice, OlderSlowTraceSamplesAtItsModesRateAndWrapsIn16Bits) {
    // Case 1 worked: 100 ms at 1 MHz is 100000 armed words, plus 7 words of delay and 200 samples,
    // giving 100207. That is 34671 modulo 65536. The last case runs the same program with the
    // device clock 25 times faster, so it is due after 216 / 15625 / 25 s.
    const TSlowCase cases[] = {
        {1, 0, 1e6, 100, 1, "timing clock; 100 ms of hold-off wraps the 65536-word ring, not the buffer"},
        {2, 7, 5e5, 1, 1, "timing clock halved, the divisor register not used"},
        {3, 0, 2.5e5, 1, 1, "timing clock quartered"},
        {6, 0, 1e6, 1, 1, "timing clock"},
        {4, 61, 1e9 / 64000, 1, 1, "(divisor + 3) ticks a sample"},
        {5, 36, 1e9 / 40000, 1, 1, "(divisor + 4) ticks a sample"},
        {8, 61, 10e6, 1, 1, "the sample clock (select 2: 10 MHz)"},
        {4, 61, 1e9 / 64000, 1, 25, "a device clock 25 times faster than the caller's"},
    };
    constexpr uint32_t samples = 200;
    constexpr double span = 4.705882352941177; // range 1, direct route
    for (const TSlowCase& c : cases) {
        SCOPED_TRACE(c.Guard);
        TEmuConfig config;
        config.Model = "QD360000";
        // Frequency rate / 40 gives 40 samples a period at every rate, so the sine is tested
        // equally finely in each mode.
        config.Channels[0] = {TEmuSignal::esSine, c.Rate / 40, 2.0, 0, 0.5};
        config.Speed = c.Speed;
        TEmuDevice device(config);
        const std::string program = Set(0x60, 1, 0x01) + Set(0x31, 1, 2) + Set(0x21, 1, c.Mode) +
                                    Set(0x26, 4, c.Divisor) + Set(0x2a, 2, samples) +
                                    Set(0x3b, 2, c.HoldOffMs) + Set(0x07, 1, 0) + Set(0x34, 1, 0) +
                                    Set(0x22, 4, 1) + Set(0x08, 3, 0) + ">D";
        ASSERT_EQ(device.Receive(program, T0), program);
        // Armed after the hold-off, triggered at once, 7.4 us of delay, then the samples asked for.
        const auto end = static_cast<int64_t>(std::ceil(c.HoldOffMs / 1000.0 * c.Rate)) +
                         std::llround(7.4e-6 * c.Rate) + samples;
        const auto due = device.NextDue();
        ASSERT_TRUE(due.has_value());
        // Device time divided by Speed is the caller's elapsed time at which the trace ends.
        EXPECT_NEAR(std::chrono::duration<double>(*due - T0).count(), end / c.Rate / c.Speed, 1e-6);
        const std::string reply = device.Produce(*due);
        ASSERT_EQ(reply.size(), 8u);
        const uint32_t address = Hex(reply.substr(1, 6));
        // The end address wraps in 16 bits even when the hold-off alone is longer than 65536
        // words.
        EXPECT_EQ(address, end % 65536);
        const std::string upload = Set(0x18, 1, 0) + Set(0x30, 1, 0) + Set(0x0f, 1, samples) +
                                   Set(0x08, 3, address - samples) + ">A";
        const std::string data = device.Receive(upload, *due).substr(upload.size());
        ASSERT_EQ(data.size(), samples);
        for (uint32_t i = 0; i < samples; ++i) {
            // Sample i of the upload was taken at word end - 200 + i, counted from T0 at the
            // mode's rate.
            const double t = static_cast<double>(end - samples + i) / c.Rate;
            ASSERT_NEAR(Volts(From8(static_cast<uint8_t>(data[i])), span), Sine(config.Channels[0], t),
                        span / 256)
                << i;
        }
    }
}

// A base address other than 0 gives the trace the half of the buffer from there; the upload's channel
// register picks the channel of each word.
TEST(EmuDevice, OlderSplitTraceKeepsToTheHalfFromItsBase) {
    TEmuConfig config = SineConfig();
    config.Model = "QD360000";
    TEmuDevice device(config);
    // The trace uses the half of the buffer that starts here, and its end address is given
    // relative to this base.
    constexpr uint32_t base = 196608;
    // Mode 0 at 4 MHz, 12500 ticks of 2 us after the trigger: 100000 samples wrap the 65536-word half.
    device.Receive(Set(0x60, 1, 0x01) + Set(0x61, 1, 0x01) + Set(0x31, 1, 0) + Set(0x21, 1, 0x10) +
                       Set(0x26, 4, 12500) + Set(0x3b, 2, 0) + Set(0x07, 1, 0) + Set(0x34, 1, 0) +
                       Set(0x08, 3, base) + ">D",
                   T0);
    const std::string reply = device.Produce(T0 + 1s);
    ASSERT_EQ(reply.size(), 8u);
    // 12500 ticks of 2 us is 25 ms, and 25 ms at 4 MHz is 100000 samples.
    constexpr uint32_t end = 100000;
    // 100000 % 65536 is 34464, so the reply is base + 34464 = 231072.
    EXPECT_EQ(Hex(reply.substr(1, 6)), base + end % 65536);
    constexpr double span = 4.705882352941177; // range 1 on both channels
    const auto triangle = [](const TEmuSignal& s, double t) {
        const double phase = s.Frequency * t - std::floor(s.Frequency * t);
        return s.Offset + s.Amplitude * (phase < 0.5 ? -1 + 4 * phase : 3 - 4 * phase);
    };
    for (uint32_t channel : {0u, 1u}) {
        SCOPED_TRACE(channel);
        // The last 100 samples, read from below the wrap in the half.
        const uint32_t start = base + (end - 100) % 65536;
        const std::string upload =
            Set(0x18, 1, 0) + Set(0x30, 1, channel) + Set(0x0f, 1, 100) + Set(0x08, 3, start) + ">A";
        const std::string data = device.Receive(upload, T0 + 2s).substr(upload.size());
        ASSERT_EQ(data.size(), 100u);
        const TEmuSignal& s = config.Channels[channel];
        for (uint32_t i = 0; i < data.size(); ++i) {
            // Word n of this trace was taken at n / 4 MHz after T0.
            const double t = (end - 100 + i) / 4e6;
            const double expected = channel == 0 ? Sine(s, t) : triangle(s, t);
            ASSERT_NEAR(Volts(From8(static_cast<uint8_t>(data[i])), span), expected, span / 256) << i;
        }
    }
}

TEST(EmuDevice, TraceReplyTakesTheFormOfTheModelsFamily) {
    struct TCase {
        const char* model;
        std::size_t replyLength;
    };
    const TCase cases[] = {
        {"QD320003", 21}, // status line with two 8-digit values
        {"QD999999", 21}, // an unknown identifier is served as the newer family
        {"QD375000", 8},  // CR, 6-digit end address, CR
        {"QD330000", 6},  // CR, 4-digit end address, CR
        {"QX420000", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        TEmuConfig config;
        config.Model = c.model;
        TEmuDevice device(config);
        // Triggered at once: no analog trigger, a logic pattern that does not care.
        device.Receive(Set(0x07, 1, 0) + Set(0x34, 1, 0) + Set(0x06, 1, 0xFF) + ">D", T0);
        const std::string reply = device.Produce(T0 + 1s);
        EXPECT_EQ(reply.size(), c.replyLength) << reply;
        EXPECT_EQ(reply.back(), '\r');
    }
}

// Streams: frames arrive at the programmed rate until the host sends anything.
TEST(EmuDevice, FramedStreamCarriesSyncAndCounter) {
    const TEmuConfig config = SineConfig();
    TEmuDevice device(config);
    const std::string program = Window(3.5) + Set(0x21, 1, 1) + Set(0x37, 1, 0x03) + Set(0x38, 1, 0x01) +
                                Set(0x36, 1, 0xA5) + Set(0x2e, 2, 320) + "T";
    // T starts the stream, and the echo is the whole reply.
    ASSERT_EQ(device.Receive(program, T0), program);
    ASSERT_TRUE(device.NextDue().has_value());
    std::string stream;
    // Output is collected in 1 ms steps. Each Produce returns every frame that has fallen due
    // since the last call.
    for (int ms = 1; ms <= 10; ++ms)
        stream += device.Produce(T0 + std::chrono::milliseconds(ms));
    // 125 kHz for 10 ms; each frame: sync, counter, channel 0, channel 1, logic.
    ASSERT_EQ(stream.size(), 1250u * 5);
    for (std::size_t f = 0; f < 1250; ++f) {
        const std::string frame = stream.substr(f * 5, 5);
        // The sync byte is the value written to 0x36. Bytes 1 and 4 both count frames modulo 256.
        ASSERT_EQ(static_cast<uint8_t>(frame[0]), 0xA5) << f;
        ASSERT_EQ(static_cast<uint8_t>(frame[1]), f % 256) << f;
        ASSERT_EQ(static_cast<uint8_t>(frame[4]), f % 256) << f;
        ASSERT_NEAR(Volts(From8(static_cast<uint8_t>(frame[2])), 3.5), Sine(config.Channels[0], f / 125e3),
                    3.5 / 256)
            << f;
    }
    // Frames due before a byte arrives still go out first; then the stream stops.
    EXPECT_EQ(device.Receive("!", T0 + 11ms).size(), 125u * 5 + 1);
    EXPECT_FALSE(device.NextDue().has_value());
    EXPECT_EQ(device.Produce(T0 + 20ms), "");
}

TEST(EmuDevice, WordStreamHidesTheSyncInTheLowNibbles) {
    const TEmuConfig config = SineConfig();
    TEmuDevice device(config);
    device.Receive(Window(3.5) + Set(0x21, 1, 3) + Set(0x37, 1, 0x03) + Set(0x36, 1, 0xA5) +
                       Set(0x2e, 2, 300) + "T",
                   T0);
    const std::string stream = device.Produce(T0 + 3ms);
    // 40 MHz / 300 is 133.3 kHz, and 3 ms of it is 400 frames. Each frame is two 16-bit samples,
    // four bytes in all.
    ASSERT_EQ(stream.size(), 400u * 4); // 133.3 kHz, two 16-bit samples per frame
    for (std::size_t at = 0; at < stream.size(); at += 4) {
        const auto b = [&](std::size_t i) { return static_cast<uint8_t>(stream[at + i]); };
        // The low nibble of byte 0 becomes the high nibble and the low nibble of byte 2 the low
        // nibble. Together they must give the sync 0xA5.
        ASSERT_EQ(((b(2) & 0x0F) | (b(0) << 4)) & 0xFF, 0xA5) << at;
        const double t = static_cast<double>(at / 4) * 300 / 40e6;
        // Byte 1 is the high byte of channel 0's signed word, byte 0 the low byte. Times 256, that
        // puts it on the 24-bit scale that Volts expects.
        const int16_t word = static_cast<int16_t>(b(1) << 8 | b(0));
        // The tolerance is half of span / 4096. The low nibble of byte 0 carries sync bits rather
        // than sample bits, so a finer match is not required.
        ASSERT_NEAR(Volts(word * 256, 3.5), Sine(config.Channels[0], t), 3.5 / 4096 / 2) << at;
    }
}

} // namespace
} // namespace quindral
