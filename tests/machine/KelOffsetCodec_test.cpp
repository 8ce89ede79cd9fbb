#include "machine/KelInput.h"
#include "machine/KelModel.h"
#include "machine/KelOffsetCodec.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace quindral {
namespace {

// A model's analog input; the codec works on the offset of channel 0.
struct TCodecBench {
    explicit TCodecBench(int family) : Model(family), Input(TKelAnalog::CreateFor(Model)) {}

    TKelOffset& Offset() { return Input->Offset(0); }
    double Span(int source, int range) const { return Input->AnalogSetup().SpanAt(source, range); }
    std::string Encode() {
        std::string bytes;
        Codec.Encode(Offset(), bytes);
        return bytes;
    }

    TKelModel Model;
    std::unique_ptr<TKelAnalog> Input;
    TKelOffsetCodec Codec;
};

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += static_cast<char>(static_cast<uint8_t>(v));
    return s;
}

TEST(KelOffsetCodec, SelectSetIsClamped) {
    TKelOffsetCodec codec;
    EXPECT_EQ(codec.Factor(2), 2560);
    codec.SelectSet(1);
    EXPECT_EQ(codec.Factor(2), 853.3333333333334);
    EXPECT_EQ(codec.Factor(3), 2560);
    codec.SelectSet(7);
    EXPECT_EQ(codec.CurrentSet(), 1);
    codec.SelectSet(-3);
    EXPECT_EQ(codec.CurrentSet(), 0);
}

TEST(KelOffsetCodec, LengthIsOneBytePerCalibrationItem) {
    const struct {
        int Family;
        int Length;
    } cases[] = {{0, 2}, {5, 2}, {6, 4}, {9, 3}, {13, 5}, {23, 4}};
    for (const auto& c : cases) {
        TCodecBench b(c.Family);
        EXPECT_EQ(TKelOffsetCodec::Length(*b.Model.InputSetup), c.Length) << c.Family;
        EXPECT_EQ(b.Encode().size(), static_cast<std::size_t>(c.Length)) << c.Family;
    }
}

TEST(KelOffsetCodec, Family0StoresTheCorrectionAndTheRatioOfTheFirstRange) {
    TCodecBench b(0);
    b.Offset().Correction = 10.0 / 1024;
    b.Offset().Entry(0, 0) = 2 * 0.52 * (20.0 / 1024);
    b.Offset().Entry(0, 3) = 1; // not a reference position
    EXPECT_EQ(b.Encode(), Bytes({10, 20}));
}

struct TByteCase {
    const char* Name;
    double Correction;
    int Byte;
};

TEST(KelOffsetCodec, CodesKeepTheirLow8Bits) {
    const TByteCase cases[] = {
        {"in range", -5.0 / 1024, -5},
        {"rounded half to even", 2.5 / 1024, 2},
        {"256 wraps to 0", 256.0 / 1024, 0},
        {"200 reads back as -56", 200.0 / 1024, -56},
        {"-129 reads back as 127", -129.0 / 1024, 127},
    };
    for (const TByteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TCodecBench b(0);
        b.Offset().Correction = c.Correction;
        const std::string bytes = b.Encode();
        EXPECT_EQ(static_cast<int8_t>(bytes[0]), c.Byte);
        b.Codec.Decode(b.Offset(), bytes);
        EXPECT_EQ(b.Offset().Correction, c.Byte / 1024.0);
    }
}

TEST(KelOffsetCodec, Set1StoresKind2WithAThirdOfTheResolution) {
    // Family 9: items of kinds 0, 1 and 2; kind 2's reference is the direct source (position 0) at range 1.
    TCodecBench b(9);
    b.Offset().Entry(0, 1) = 3.0 / 2560;
    EXPECT_EQ(static_cast<int8_t>(b.Encode()[2]), 3);
    b.Codec.SelectSet(1);
    EXPECT_EQ(static_cast<int8_t>(b.Encode()[2]), 1);
    // ... and three times the range: 0.1 V overflows a byte in set 0 but not in set 1.
    b.Offset().Entry(0, 1) = 0.1;
    b.Codec.Decode(b.Offset(), b.Encode());
    EXPECT_NEAR(b.Offset().Entry(0, 3), 0.1, 0.5 / 853.3333333333334);
}

// Family 13: codes 1, 0, 4, 6, 2 at positions 0-4. Items: kind 0 (Correction); kind 1 with reference
// 4/0 added to x/0 of every source; kinds 2, 3, 4 with references 0/1, 2/1 and 3/1 added to ranges 0-3
// of sources 0, 2 and 3.
class KelOffsetCodecRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(KelOffsetCodecRoundTrip, GivesEveryPositionItsItemsValue) {
    TCodecBench b(13);
    b.Codec.SelectSet(GetParam());
    TKelOffset& offset = b.Offset();
    for (auto& row : offset.Table)
        for (double& entry : row)
            entry = 0.37; // anything not rebuilt from an item must come back 0
    offset.Correction = 0.05;
    offset.Entry(4, 0) = 0.1;   // kind 1
    offset.Entry(0, 1) = 0.02;  // kind 2
    offset.Entry(2, 1) = 0.03;  // kind 3
    offset.Entry(3, 1) = 0.015; // kind 4

    const std::string bytes = b.Encode();
    b.Codec.Decode(offset, bytes);

    const double k1 = b.Span(4, 0) / 1024; // resolution of a kind-1 entry at the reference span
    const double k2 = 0.5 / b.Codec.Factor(2);
    const double k3 = k2 + 0.5 / 2560; // kinds 3 and 4 are stored relative to kind 2
    EXPECT_NEAR(offset.Correction, 0.05, 0.5 / 1024);
    for (int r = 1; r <= 3; ++r) {
        SCOPED_TRACE("range " + std::to_string(r));
        EXPECT_NEAR(offset.Entry(0, r), 0.02, k2);
        EXPECT_NEAR(offset.Entry(2, r), 0.03, k3);
        EXPECT_NEAR(offset.Entry(3, r), 0.015, k3);
        EXPECT_EQ(offset.Entry(1, r), 0);
        EXPECT_EQ(offset.Entry(4, r), 0);
    }
    // Kind 1 scales with each position's span.
    EXPECT_NEAR(offset.Entry(4, 0), 0.1, k1);
    const double ratio = b.Span(1, 0) / b.Span(4, 0);
    EXPECT_NEAR(offset.Entry(1, 0), 0.1 * ratio, k1 * ratio);
    // Range 0 of sources 0, 2 and 3 takes both its kind-1 share and its own item's value.
    EXPECT_NEAR(offset.Entry(0, 0), 0.1 * b.Span(0, 0) / b.Span(4, 0) + 0.02, 2 * k1 + k2);
    EXPECT_NEAR(offset.Entry(3, 0), 0.1 * b.Span(3, 0) / b.Span(4, 0) + 0.015, k1 + k3);

    // Encoding the decoded table again gives the same bytes.
    EXPECT_EQ(b.Encode(), bytes);
}

INSTANTIATE_TEST_SUITE_P(BothSets, KelOffsetCodecRoundTrip, ::testing::Values(0, 1));

TEST(KelOffsetCodec, RangeWithoutASpanContributesNothing) {
    // Families 2 and 5 list range 4 in their kind-1 item, but their sources have ranges 0-3 only.
    for (int family : {2, 5}) {
        SCOPED_TRACE("family " + std::to_string(family));
        TCodecBench b(family);
        ASSERT_EQ(b.Offset().Table[0].size(), 4u);
        b.Codec.Decode(b.Offset(), Bytes({0, 16}));
        const double v = 16.0 / 1024;
        for (int r = 0; r <= 3; ++r)
            EXPECT_DOUBLE_EQ(b.Offset().Entry(0, r), 2 * b.Span(0, r) * v) << "range " << r;
        EXPECT_EQ(b.Offset().Entry(1, 0), 0);
    }
    // Where range 4 exists it gets its share.
    TCodecBench b(0);
    b.Codec.Decode(b.Offset(), Bytes({0, 16}));
    EXPECT_DOUBLE_EQ(b.Offset().Entry(0, 4), 2 * 11.0 * 16.0 / 1024);
}

TEST(KelOffsetCodec, ShortByteStringReadsAsZeros) {
    TCodecBench b(9);
    b.Offset().Entry(1, 2) = 0.5;
    b.Offset().Correction = 0.2;
    b.Codec.Decode(b.Offset(), Bytes({8}));
    EXPECT_EQ(b.Offset().Correction, 8.0 / 1024);
    for (const auto& row : b.Offset().Table)
        for (double entry : row)
            EXPECT_EQ(entry, 0);
}

} // namespace
} // namespace quindral
