// The meter screen over a paint box on the offscreen platform, driven by the scripted device, with the
// data stores and charts the recorder's store would create on a connection.
#pragma once

#include <gtest/gtest.h>

#include <QMenu>
#include <cmath>
#include <numbers>

#include "display/MeterDisplay.h"
#include "tests/meter/FakeKelLib.h"
#include "tests/support/TempDir.h"

namespace quindral::test {

inline TMouseHandle Mouse(uint8_t kind, int x, int y) {
    TMouseHandle e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    return e;
}

// The meter screen over a 500 x 400 paint box and a scripted device. Frames are loaded straight into
// the driver's channels, one frame per average.
class MeterScreen : public ::testing::Test {
protected:
    static constexpr int BaseW = 500;
    static constexpr int BaseH = 400;

    MeterScreen() {
        auto lib = std::make_unique<TFakeKelLib>();
        Fake = lib.get();
        Driver = std::make_unique<TKelLibDriver>(std::move(lib));
        Driver->AverageFrames = 1;
        Box.resize(BaseW, BaseH);
        Meter.Setup(Driver.get(), DataStores, Charts, &Box, &Menu);
    }

    // As the recorder's store does after a connection: one data store and one chart per channel.
    void Connect() {
        bool demo = false;
        ASSERT_TRUE(Driver->Connect(Dir.WriteFile("quindral.prb", "NIL:QD375000\n"), demo));
        DataStores.clear();
        Charts.clear();
        for (int32_t i = 0; i < Driver->ChannelCount(); ++i) {
            DataStores.push_back(std::make_unique<TDataStore>(*Driver, i));
            Charts.push_back(std::make_unique<TChart>(*DataStores.back()));
        }
        Meter.SetConnected(true);
    }

    // 1000 samples of offset + amplitude sin, ten periods.
    void LoadSine(double offset, double amplitude, int32_t channel = 0) {
        std::vector<double> frame(1000);
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = offset + amplitude * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 100.0);
        Load(frame, channel);
    }

    void Load(const std::vector<double>& frame, int32_t channel = 0) {
        Driver->CollectFrame(Driver->Channel(channel), frame, 1.0e5, 1.0, 5.0);
        Driver->NextFrame();
    }

    // One timer tick's flush, as the main window does it.
    void Tick() {
        Meter.DataUpdate.Request();
        Meter.PaintUpdate.Request();
        Meter.DataUpdate.Flush();
        Meter.PaintUpdate.Flush();
        Meter.FlipUpdate.Flush();
    }

    nlohmann::json Widget(const std::string& name) const {
        for (const auto& w : Meter.Describe())
            if (w["name"] == name) return w;
        ADD_FAILURE() << "no widget " << name;
        return {};
    }
    std::string Text(const std::string& name) const { return Widget(name)["text"]; }
    uint32_t Colour(const std::string& name) const { return Widget(name)["colour"]; }
    std::vector<int> Rect(const std::string& name) const { return Widget(name)["rect"]; }

    // As the main window does: the driver first, then the display from the driver's mode.
    void SetMode(uint8_t mode) {
        Driver->SetMode(mode);
        Meter.SetMode(Driver->Mode);
    }

    // The timer's 200 ms mark and a tick.
    void RefreshTick() {
        Driver->Refresh = true;
        Tick();
    }

    void ResizeTo(int w, int h) {
        Box.resize(w, h);
        Meter.Resize();
    }

    TTempDir Dir;
    TFakeKelLib* Fake = nullptr;
    std::unique_ptr<TKelLibDriver> Driver;
    TDataStores DataStores;
    TCharts Charts;
    TPaintBox Box;
    QMenu Menu;
    TMeterDisplay Meter;
};

} // namespace quindral::test
