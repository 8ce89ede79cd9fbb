/*
 * Checks, with GoogleTest, how the capture data types behave: an actor calling its listener, data
 * keeping Count tied to Values, Assign between data, vectors, samples and frames, and a capture
 * device building frames of linked channels. The data and sample tests build their objects
 * directly. The frame and device tests build a TKelDeviceCapture over a TKelModel and reach
 * channels through Channel, which reads the frame chosen by SelectFrame. Fill is the shared helper
 * that sets rate, time and values.
 */
#include "capture/KelCapProp.h"
#include "capture/KelData.h"
#include "machine/KelModel.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace quindral {
namespace {

// A data of the given kind with values and vector fields.
void Fill(TKelData& data, double rate, double time, std::vector<double> values) {
    data.SetRate(rate);
    data.Time = time;
    // SetValues is used rather than writing Values, so Count follows the new values, as
    // CountAlwaysMatchesTheValues checks.
    data.SetValues(std::move(values));
}

// ---- actor ----

TEST(KelData, ActorChangedTellsItsListenerWhoChanged) {
    // The actor is built with index 7, which the listener later reads back from the sender.
    TKelSRAM property(7);
    EXPECT_TRUE(property.IsReady());
    property.Changed(); // nobody listens: nothing happens
    std::vector<int> seen;
    // The listener receives the actor itself, so each Changed call records its Index: two calls
    // give {7, 7}.
    property.OnChange = [&](TKelActor& sender) { seen.push_back(sender.Index); };
    property.Changed();
    property.Changed();
    EXPECT_EQ(seen, (std::vector<int>{7, 7}));
}

// ---- data ----

TEST(KelData, CountAlwaysMatchesTheValues) {
    TKelData data(1);
    // Growing pads with zeros, so a count of 5 gives five 0.0 values.
    data.SetCount(5);
    EXPECT_EQ(data.Values, std::vector<double>(5, 0.0));
    data.SetValues({1, 2, 3});
    EXPECT_EQ(data.Count, 3);
    // Shrinking keeps the leading values: {1, 2, 3} cut to 2 gives {1, 2}.
    data.SetCount(2);
    EXPECT_EQ(data.Values, (std::vector<double>{1, 2}));
    // A negative count clamps to zero and empties the values.
    data.SetCount(-4);
    EXPECT_EQ(data.Count, 0);
    EXPECT_TRUE(data.Values.empty());
    data.SetValues({4});
    data.SetValues({});
    EXPECT_EQ(data.Count, 0);
    // With no values IsValid is false, while the two-value copy below is valid.
    EXPECT_FALSE(data.IsValid());
}

TEST(KelData, AssignCopiesValuesAndVectorButKeepsItsPosition) {
    TKelData source(2);
    Fill(source, 1000, -0.25, {0.5, -0.5});
    TKelData copy(1);
    // The copy was built with kind 1 and keeps it: Assign takes rate, time, count and values but
    // not Kind, the data's position.
    copy.Assign(source);
    EXPECT_EQ(copy.Kind, 1);
    EXPECT_EQ(copy.Rate, 1000.0);
    EXPECT_EQ(copy.Time, -0.25);
    EXPECT_EQ(copy.Count, 2);
    EXPECT_EQ(copy.Values, source.Values);
    EXPECT_TRUE(copy.IsValid());

    // From a plain vector the values follow its count.
    TKelVector vector;
    vector.SetRate(10);
    vector.SetCount(4);
    // A bare TKelVector has a rate and a count but no values, so the copy's values are resized to
    // 4, keeping {0.5, -0.5} and padding with zeros.
    copy.Assign(vector);
    EXPECT_EQ(copy.Values, (std::vector<double>{0.5, -0.5, 0, 0}));
}

// ---- sample ----

TEST(KelSample, AssignFromDataFillsItsPositionAndScalesTheFactor) {
    // Each row gives the sample's rate before, the data's kind, rate and value count, the position
    // expected to be filled, and the sample's rate, count, time and factor afterwards.
    struct TCase {
        const char* Rule;
        double SampleRate; // before
        uint8_t Kind;
        double DataRate;
        int Values;
        int Filled;  // position expected to hold the values, -1 none
        double Rate; // sample after
        int32_t Count;
        double Time;
        double Factor;
    };
    // In the second row the sample already runs at 2000 and the envelope data (kind 1) at 500, so
    // Factor becomes 2000 / 500 = 4 while the sample keeps its rate. Only a sample with rate 0
    // takes the data's rate 1000, count 3 and time 0.5. Kind 5 has no position, and zero values
    // fill nothing.
    const TCase cases[] = {
        {"a sample without a rate takes the data's vector", 0, 0, 1000, 3, 0, 1000, 3, 0.5, 1.0},
        {"envelope data of a faster sample sets the factor", 2000, 1, 500, 3, 1, 2000, 0, 0, 4.0},
        {"data without a rate leaves the factor", 2000, 2, 0, 3, 2, 2000, 0, 0, 1.0},
        {"empty data changes nothing", 0, 0, 1000, 0, -1, 0, 0, 0, 1.0},
        {"data of no position is ignored", 0, 5, 1000, 3, -1, 0, 0, 0, 1.0},
    };
    for (const TCase& c : cases) {
        TKelSample sample;
        sample.SetRate(c.SampleRate);
        TKelData data(c.Kind);
        // Every data gets time 0.5 and copies of 1.5, so a filled slot must equal data.Values
        // exactly.
        Fill(data, c.DataRate, 0.5, std::vector<double>(static_cast<std::size_t>(c.Values), 1.5));
        sample.Assign(data);
        for (int k = 0; k < TKelSample::DataCount; ++k) {
            const TKelData& slot = sample.Data[static_cast<std::size_t>(k)];
            // Each slot keeps a kind equal to its index, whatever data was assigned.
            EXPECT_EQ(slot.Kind, k);
            EXPECT_EQ(slot.Count, k == c.Filled ? c.Values : 0) << c.Rule << ", position " << k;
            if (k == c.Filled) {
                EXPECT_EQ(slot.Values, data.Values) << c.Rule;
            }
        }
        EXPECT_EQ(sample.Rate, c.Rate) << c.Rule;
        EXPECT_EQ(sample.Count, c.Count) << c.Rule;
        EXPECT_EQ(sample.Time, c.Time) << c.Rule;
        EXPECT_EQ(sample.Factor, c.Factor) << c.Rule;
    }
}

TEST(KelSample, AssignFromSampleCopiesFactorAndAllThreeData) {
    TKelSample source;
    source.SetRate(4000);
    source.SetCount(2);
    source.Time = -1e-3;
    source.Factor = 2.0;
    Fill(source.Data[0], 4000, 0, {1, 2});
    Fill(source.Data[2], 2000, 0, {3});

    TKelSample copy;
    Fill(copy.Data[1], 10, 0, {9, 9, 9}); // stale envelope from an earlier capture
    // Assign replaces all three slots, so the stale slot 1 is cleared to empty with count 0
    // because the source's slot 1 is empty.
    copy.Assign(source);
    EXPECT_EQ(copy.Factor, 2.0);
    EXPECT_EQ(copy.Rate, 4000.0);
    EXPECT_EQ(copy.Count, 2);
    EXPECT_EQ(copy.Time, -1e-3);
    EXPECT_EQ(copy.Data[0].Values, (std::vector<double>{1, 2}));
    EXPECT_TRUE(copy.Data[1].Values.empty());
    EXPECT_EQ(copy.Data[1].Count, 0);
    EXPECT_EQ(copy.Data[2].Values, (std::vector<double>{3}));
    EXPECT_EQ(copy.Data[2].Rate, 2000.0);
    source.Data[0].Values[0] = 7;
    EXPECT_EQ(copy.Data[0].Values[0], 1.0) << "the copy owns its values";
}

// ---- frame ----

TEST(KelData, FrameAssignCopiesScalingAndLinks) {
    // Channel(2) is taken from the current frame, and its Frame holds the scaling fields set
    // below.
    TKelModel model(3);
    TKelDeviceCapture device(0, model);
    TKelFrame& source = *device.Channel(2).Frame;
    source.Range = 10;
    source.OffsetA = 0.25;
    source.OffsetB = -0.125;
    TKelFrame copy;
    copy.Assign(source);
    EXPECT_EQ(copy.Range, 10.0);
    EXPECT_EQ(copy.OffsetA, 0.25);
    EXPECT_EQ(copy.OffsetB, -0.125);
    // Time and Channel are links, so the copy shares the device's time record and points at the
    // source's channel rather than at copies.
    EXPECT_EQ(copy.Time, device.Time.get());
    EXPECT_EQ(copy.Channel, &device.Channel(2));
}

// ---- device ----

TEST(KelDevice, CaptureDeviceBuildsTwoFramesOfTwelveLinkedChannels) {
    TKelModel model(16);
    TKelDeviceCapture device(3, model);
    EXPECT_EQ(device.Index, 3);
    EXPECT_EQ(&device.Model, &model);
    // The device holds two frames of twelve channels each, stored as Channels[frame][channel].
    ASSERT_EQ(device.GetFrameCount(), 2);
    ASSERT_EQ(device.GetChannelCount(), 12);
    ASSERT_EQ(device.Channels.size(), 2u);
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(device.Channels[static_cast<std::size_t>(f)].size(), 12u);
        // Channel(i) indexes the selected frame, so SelectFrame must come before reading each
        // frame's channels.
        device.SelectFrame(f);
        for (int i = 0; i < 12; ++i) {
            TKelChannel& channel = device.Channel(i);
            const std::string where = "frame " + std::to_string(f) + " channel " + std::to_string(i);
            EXPECT_EQ(typeid(channel), typeid(TKelChannelCapture)) << where;
            EXPECT_EQ(typeid(*channel.Frame), typeid(TKelFrameCapture)) << where;
            EXPECT_EQ(typeid(*channel.Sample), typeid(TKelSampleCapture)) << where;
            EXPECT_EQ(channel.Index, i) << where;
            EXPECT_EQ(channel.FrameNo, f) << where;
            // The first four channels are kind 2 with 8 bits, the other eight kind 0 with 1 bit.
            EXPECT_EQ(channel.Kind, i < 4 ? 2 : 0) << where;
            EXPECT_EQ(channel.Bits, i < 4 ? 8 : 1) << where;
            EXPECT_EQ(channel.Present, 0) << where;
            // The links run from the channel to its frame to its sample and back: the frame points
            // at its channel and at the device's time record, and the sample points at its frame.
            EXPECT_EQ(channel.Frame->Channel, &channel) << where;
            EXPECT_EQ(channel.Frame->Time, device.Time.get()) << where;
            EXPECT_EQ(channel.Sample->Frame, channel.Frame.get()) << where;
            EXPECT_EQ(channel.Frame->Range, 1.0) << where;
            EXPECT_EQ(channel.Sample->Factor, 1.0) << where;
        }
    }
    // ChannelCapture and FrameCapture give typed access to the same objects, not to copies.
    EXPECT_EQ(&device.ChannelCapture(5).FrameCapture(), device.Channel(5).Frame.get());
}

TEST(KelDevice, SelectFrameIgnoresFramesTheDeviceLacks) {
    TKelModel model(3);
    TKelDeviceCapture device(0, model);
    device.Channel(0).Value = 1; // frame 0
    // Only frame 1 exists besides frame 0, so 2, -1 and 5 leave CurrentFrame unchanged while 1
    // switches to it.
    for (int f : {2, -1, 1, 5}) {
        const int before = device.CurrentFrame;
        device.SelectFrame(f);
        EXPECT_EQ(device.CurrentFrame, f == 1 ? 1 : before) << f;
    }
    // Channel(0) now reads frame 1's channel, which never received the Value 1 written in frame 0.
    EXPECT_EQ(device.Channel(0).FrameNo, 1);
    EXPECT_EQ(device.Channel(0).Value, 0.0);
}

TEST(KelDevice, ChannelOutsideTheFrameRaisesIndexOutOfBounds) {
    TKelModel model(3);
    TKelDeviceCapture device(0, model);
    // 12 is one past the last channel and -1 is below the first, and the error message names the
    // index.
    for (int i : {12, -1}) {
        try {
            device.Channel(i);
            ADD_FAILURE() << "no error for channel " << i;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "Index " + std::to_string(i) + " is out of bounds.");
        }
    }
}

TEST(KelDevice, TimeRecordCopiesCounterAndStamp) {
    TKelModel model(3);
    TKelDeviceCapture device(0, model);
    TKelTimeCapture result;
    result.Count = 41;
    result.Stamp = 45000.5;
    // Every frame links to device.Time itself, so assigning into it shows through channel 11's
    // frame.
    device.Time->Assign(result);
    EXPECT_EQ(device.Channel(11).Frame->Time->Count, 41);
    EXPECT_EQ(device.Channel(11).Frame->Time->Stamp, 45000.5);
}

} // namespace
} // namespace quindral
