/*
 * Tests how TDeviceModel clears mode and feature bits from a model's capabilities and from whether
 * its link is public. It also checks the channel counts TDeviceModel totals over the devices a
 * TKelManager opened. Devices come from NIL specs, or from a UDP emulator reached through a public
 * device alias. A last test starts a device model after a TScopeModel and checks that the scope
 * model narrows its own modes, features and options to match.
 */
#include <gtest/gtest.h>
#include <string>

#include "capture/KelManager.h"
#include "emulator/EmuServer.h"
#include "engine/DeviceModel.h"
#include "engine/ScopeModel.h"
#include "link/KelLinkSpec.h"
#include "machine/KelModel.h"
#include "platform/TextUtil.h"
#include "tests/actors/Probe.h"
#include "tests/support/TempDir.h"

namespace quindral {
namespace {

using namespace test;

// True when the given bit of set is clear. For example, Lacks(0x10, 4) is false and Lacks(0x10, 3)
// is true.
bool Lacks(uint32_t set, int bit) {
    return (set & (1u << bit)) == 0;
}

// Over every model of the table: a public demonstration link takes away mode 4 and feature 5 and
// nothing else; the engine's refusals (modes 1, 3, 7) follow the capabilities.
TEST(DeviceModelNarrowing, OnTheModelTable) {
    // Counts the models with capability 11, so the last check can prove the private-link branch
    // ran at least once.
    int withCapability11 = 0;
    for (const TKelModelRow& row : ModelTable()) {
        const TKelModel model(row.Family);
        const std::string what = std::string(row.Id) + " family " + std::to_string(row.Family);
        // Narrow changes both sets through references and only clears bits, so each pass starts
        // from the full sets.
        uint32_t modes = TDeviceModel::AllModes, features = TDeviceModel::AllFeatures;
        TDeviceModel::Narrow(model, false, modes, features);
        uint32_t publicModes = TDeviceModel::AllModes, publicFeatures = TDeviceModel::AllFeatures;
        TDeviceModel::Narrow(model, true, publicModes, publicFeatures);

        EXPECT_TRUE(Lacks(publicModes, 4) && Lacks(publicFeatures, 5)) << what;
        // Setting bit 4 on both sides hides that one bit. The public and private results must then
        // be equal, so a public link differs only in mode 4, and likewise only in feature 5 below.
        EXPECT_EQ(publicModes | (1u << 4), modes | (1u << 4)) << what;
        EXPECT_EQ(publicFeatures | (1u << 5), features | (1u << 5)) << what;
        if (model.Has(11)) {
            ++withCapability11;
            EXPECT_FALSE(Lacks(modes, 4) || Lacks(features, 5)) << what << ": a private link keeps them";
        }
        EXPECT_EQ(Lacks(modes, 1), !model.Has(4)) << what;
        EXPECT_EQ(Lacks(modes, 3), !model.Has(25) && !model.Has(33)) << what;
        EXPECT_EQ(Lacks(modes, 7), !model.Has(32)) << what;
        EXPECT_EQ(Lacks(features, 12), !model.Has(32)) << what;
        EXPECT_FALSE(Lacks(modes, 0) || Lacks(modes, 2) || Lacks(modes, 5) || Lacks(modes, 6)) << what;
        EXPECT_EQ(Lacks(features, 2), !model.Has(37)) << what;
        // The mask 0x1C24 covers bits 2, 5, 10, 11 and 12. Every other bit among 0 to 12 must stay
        // set, and no bit above 12 may be set.
        EXPECT_EQ(features & ~0x1C24u, 0x1FFFu & ~0x1C24u)
            << what << ": only features 2, 5, 10, 11, 12 narrow";
        // Narrowing only ever removes.
        uint32_t again = modes, againFeatures = features;
        // A second pass over sets that are already narrowed must leave them unchanged.
        TDeviceModel::Narrow(model, false, again, againFeatures);
        EXPECT_EQ(again, modes);
        EXPECT_EQ(againFeatures, features);
    }
    EXPECT_GT(withCapability11, 0) << "the table has models that show the public-link rule";
}

// The first model identifier of the table whose family has (or lacks) a capability.
std::string ModelWith(int capability, bool has) {
    // Returns an empty string when no model in the table matches; callers assert that it is
    // non-empty.
    for (const TKelModelRow& row : ModelTable())
        if (TKelModel(row.Family).Has(capability) == has) return row.Id;
    return {};
}

TEST(DeviceModel, SumsTheOpenDevicesAndKeepsWhatAllOfThemSupport) {
    TConfigHome home;
    const std::string with32 = ModelWith(32, true), without32 = ModelWith(32, false);
    ASSERT_FALSE(with32.empty());
    ASSERT_FALSE(without32.empty());
    TKelManager manager;
    // Two NIL specs separated by a newline, one model with capability 32 and one without; the scan
    // must open both.
    ASSERT_EQ(manager.Scan(8, "NIL:" + with32 + "\nNIL:" + without32, true), 2);
    TRoot root;
    TDeviceModel& model = root.Add<TDeviceModel>(&manager);
    EXPECT_EQ(model.DeviceCount, 2);
    // Expected totals: the analog counts are summed, each logic input counts as eight channels,
    // and MaxAnalog is the largest single analog count.
    int32_t analog = 0, logic = 0, most = 0;
    for (int i = 0; i < 2; ++i) {
        const TKelInputSetup& inputs = *manager.Items(i)->Model->InputSetup;
        analog += inputs.Analog.Count;
        logic += inputs.Logic.Count * 8;
        most = std::max(most, inputs.Analog.Count);
    }
    EXPECT_EQ(model.AnalogTotal, analog);
    EXPECT_EQ(model.LogicTotal, logic);
    EXPECT_EQ(model.MaxAnalog, most);
    // Only one device has capability 32, so the combined sets lose mode 7 and feature 12: only
    // what every device supports is kept.
    EXPECT_TRUE(Lacks(model.Modes, 7));
    EXPECT_TRUE(Lacks(model.Features, 12));

    // With no manager there are no devices, so both sets stay full.
    TDeviceModel& none = root.Add<TDeviceModel>(nullptr);
    EXPECT_EQ(none.DeviceCount, 0);
    EXPECT_EQ(none.Modes, TDeviceModel::AllModes);
    EXPECT_EQ(none.Features, TDeviceModel::AllFeatures);
}

// The emulator on the address of a public demonstration device: the device keeps its capability 11,
// yet the link takes mode 4 and feature 5 away.
TEST(DeviceModel, APublicDemonstrationLinkLosesMode4AndFeature5) {
    TConfigHome home;
    const std::string id = ModelWith(11, true);
    ASSERT_FALSE(id.empty());
    TEmuConfig config;
    config.Model = id;
    std::string error;
    // The server binds to a loopback address; its port is read back with Port() to build the spec.
    std::unique_ptr<TEmuServer> server =
        TEmuServer::CreateUdp({"127.0.0.3", 0, 0, false}, config, {}, &error);
    ASSERT_TRUE(server) << error;
    // The demonstration device's alias, at the emulator's port.
    const std::string spec = std::string("UDP:") + PublicDevices[1].Alias + ":" + HexUpper(server->Port(), 4);
    TKelManager manager;
    ASSERT_EQ(manager.Scan(1, spec, true), 1) << spec;
    ASSERT_TRUE(manager.Items(0)->Link->IsPublic());
    ASSERT_TRUE(manager.Items(0)->Model->Has(11));
    TRoot root;
    TDeviceModel& model = root.Add<TDeviceModel>(&manager);
    EXPECT_TRUE(Lacks(model.Modes, 4));
    EXPECT_TRUE(Lacks(model.Features, 5));
    // Drops the manager's devices while the emulator server is still alive.
    manager.Clear();
}

// The scope model narrows its sets when a device model announces itself.
TEST(ScopeModel, NarrowsByTheDeviceModelThatAnnouncesItself) {
    TEventLog log; // outlives the tree, whose teardown still raises events
    TRoot root;
    TScopeModel& scope = root.Add<TScopeModel>();
    TProbe& probe = root.Add<TProbe>(&log, "probe");
    root.Start();
    // The scope model's sets before any device model has started.
    EXPECT_EQ(scope.Options, 0x2Fu);
    EXPECT_EQ(scope.Features, 0x83Cu);
    TDeviceModel& model = root.Add<TDeviceModel>(nullptr);
    // 0x0B sets modes 0, 1 and 3.
    model.Modes = 0x0B;
    model.Features = TDeviceModel::AllFeatures & ~((1u << 11) | (1u << 2) | (1u << 4));
    log.clear();
    model.Start(); // announces itself
    EXPECT_EQ(scope.Modes, 0x0Bu);
    EXPECT_EQ(scope.Features, 0x83Cu & ~((1u << 11) | (1u << 2) | (1u << 4)));
    // 0x2F has bits 0, 1, 2, 3 and 5; clearing bits 5 and 0 leaves 0x0E. Bit 6 was never set.
    EXPECT_EQ(scope.Options, 0x2Fu & ~((1u << 5) | (1u << 0)))
        << "feature 11 carries options 5 and 6, feature 2 option 0";
    EXPECT_EQ(probe.Cue.Actor, &model) << "the last cue was the device model's";
    EXPECT_FALSE(Received(log, stRoot).empty()) << "the scope model raised its initial state";
}

} // namespace
} // namespace quindral
