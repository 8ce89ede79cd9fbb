/*
 * Tests the two record kinds through their TKelRecord base: a new record's defaults and time
 * stamp, the validity rule, how SetCount differs between TKelRecordMeta and TKelRecordData, and
 * that Assign copies every field except Trigger into a record that owns its own data.
 */
#include "capture/KelRecord.h"

#include <gtest/gtest.h>
#include <vector>

#include "platform/DateTime.h"

namespace quindral {
namespace {

TEST(KelRecord, NewRecordNamesNoChannelAndIsStampedNow) {
    // Now is read before and after construction, so the stamp must fall between the two readings.
    const TDateTime before = Now();
    TKelRecordData record;
    const TDateTime after = Now();
    EXPECT_EQ(record.Index, -1);
    EXPECT_EQ(record.Channel, -1);
    EXPECT_EQ(record.Rate, 1.0);
    EXPECT_EQ(record.Factor, 1.0);
    EXPECT_EQ(record.Range, 1.0);
    EXPECT_GE(record.Stamp, before);
    EXPECT_LE(record.Stamp, after);
    EXPECT_FALSE(record.IsValid()) << "no data yet";
}

TEST(KelRecord, ValidNeedsRateCountAndExactlyCountValues) {
    struct TCase {
        double Rate;
        int32_t Count;
        std::size_t Values;
        bool Valid;
    };
    // A record is valid here only with a positive rate, a positive count and exactly that many
    // values. A rate of 0 or -1, a count of 0, or 2 or 4 values for a count of 3 each fail.
    const TCase cases[] = {
        {1, 3, 3, true},  {1e6, 1, 1, true}, {1, 0, 0, false}, // count 0 with a rate
        {0, 3, 3, false}, {-1, 3, 3, false}, {1, 3, 2, false}, {1, 3, 4, false},
    };
    for (const TCase& c : cases) {
        TKelRecordMeta record;
        record.Rate = c.Rate;
        record.SetCount(c.Count);
        record.Data.assign(c.Values, 0.5);
        EXPECT_EQ(record.IsValid(), c.Valid) << c.Rate << " " << c.Count << " " << c.Values;
    }
}

TEST(KelRecord, SetCountResizesOnlyTheDataRecord) {
    TKelRecordMeta meta;
    TKelRecordData data;
    for (TKelRecord* record : {static_cast<TKelRecord*>(&meta), static_cast<TKelRecord*>(&data)}) {
        record->Data = {1, 2, 3};
        // A negative count clamps to 0 on both kinds.
        record->SetCount(-5);
        EXPECT_EQ(record->Count, 0);
        record->SetCount(4);
        EXPECT_EQ(record->Count, 4);
    }
    // The meta record keeps its three values, so a count of 4 no longer matches and it is invalid;
    // the data record resizes to four zeros and is valid.
    EXPECT_EQ(meta.Data, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(data.Data, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_TRUE(data.IsValid());
    EXPECT_FALSE(meta.IsValid());
}

TEST(KelRecord, AssignCopiesEverythingButTheTrigger) {
    TKelRecordData source;
    source.Type = 2;
    source.Index = 17;
    source.Stamp = 45123.25;
    source.Device = 1;
    source.Channel = 5;
    source.Trigger = 9;
    source.Delay = 1e-3;
    source.Rate = 1e5;
    source.Count = 2;
    source.Factor = 4;
    source.Offset = -0.5;
    source.Range = 10;
    source.Data = {0.25, -0.25};

    TKelRecordMeta copy;
    // The copy's own Trigger of 3 must survive Assign, and the source's 9 is not taken.
    copy.Trigger = 3;
    copy.Assign(source);
    EXPECT_EQ(copy.Type, 2);
    EXPECT_EQ(copy.Index, 17);
    EXPECT_EQ(copy.Stamp, 45123.25);
    EXPECT_EQ(copy.Device, 1);
    EXPECT_EQ(copy.Channel, 5);
    EXPECT_EQ(copy.Trigger, 3);
    EXPECT_EQ(copy.Delay, 1e-3);
    EXPECT_EQ(copy.Rate, 1e5);
    EXPECT_EQ(copy.Count, 2);
    EXPECT_EQ(copy.Factor, 4.0);
    EXPECT_EQ(copy.Offset, -0.5);
    EXPECT_EQ(copy.Range, 10.0);
    EXPECT_EQ(copy.Data, source.Data);
    EXPECT_TRUE(copy.IsValid());
    source.Data[0] = 1;
    EXPECT_EQ(copy.Data[0], 0.25) << "the copy owns its data";
}

} // namespace
} // namespace quindral
