/*
 * Checks that TQuindral::Open picks a model description from the identifier a link reports and
 * attaches the matching generator, and that TKelManager opens, lists and releases devices. Tests
 * first connect a TKelLink from a spec text, either a NIL simulated device or a TFakeUdpDevice,
 * and then build the driver on it with TQuindral::Open. Manager tests write the probe file through
 * TConfigHome. They read LinkCount(-1) to see how many links are published.
 */
#include "capture/KelManager.h"
#include "capture/Quindral.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "link/KelLink.h"
#include "link/KelLinkSpec.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/TempDir.h"

namespace quindral {
namespace {

// ADD_FAILURE records the failure but lets the test go on, so callers still assert on the returned
// pointer before using it.
std::unique_ptr<TKelLink> OpenLink(const std::string& text) {
    auto link = TKelLink::Connect(TKelLinkSpec(text));
    if (!link) ADD_FAILURE() << "no device on " << text;
    return link;
}

TEST(Quindral, IdentifierSelectsTheFamily) {
    struct TCase {
        const char* Spec;
        int Family;
        const char* Name;
        bool Newer;
    };
    // QD320002 resolves to the QD320003 description of family 3, so two identifiers can share one
    // entry. An unknown identifier gives family 0, an empty name and the newer behaviour.
    const TCase cases[] = {
        {"NIL:QD320002", 3, "QD320003", true},
        {"NIL:QD320003", 3, "QD320003", true},
        {"NIL:QD375000", 16, "QD375000", false},
        {"NIL:QD999999", 0, "", true}, // not in the table: still opened, as the newer family
    };
    for (const TCase& c : cases) {
        auto link = OpenLink(c.Spec);
        ASSERT_TRUE(link);
        auto device = TQuindral::Open(*link);
        ASSERT_TRUE(device) << c.Spec;
        EXPECT_EQ(device->Model->Family, c.Family) << c.Spec;
        EXPECT_EQ(device->Model->Id, c.Name) << c.Spec;
        EXPECT_EQ(device->Model->IsNewer(), c.Newer) << c.Spec;
        // Ident 0 is the identifier the link read when it connected.
        EXPECT_EQ(device->GetIdent(0), link->ModelId) << c.Spec;
    }
}

TEST(Quindral, NoIdentifierNoDriver) {
    test::TFakeOptions options;
    options.Silent = true;
    test::TFakeUdpDevice fake(options);
    TKelLinkSpec spec(fake.Spec(":-")); // opened without identification
    ASSERT_TRUE(spec.Valid);
    auto link = TKelLink::Connect(spec);
    ASSERT_TRUE(link);
    // Open returns null when there is no identifier, even though the link itself connected.
    EXPECT_EQ(TQuindral::Open(*link), nullptr);
}

TEST(Quindral, NewerFamilyCarriesItsBuiltInGenerator) {
    auto link = OpenLink("NIL:QD320003");
    auto device = TQuindral::Open(*link);
    ASSERT_TRUE(device);
    // The family-3 device carries a TKelGen_DS on channel 2, and the model points at the same
    // generator object that the device owns.
    auto* generator = dynamic_cast<TKelGen_DS*>(device->Generator.get());
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(generator->Channel, 2);
    EXPECT_EQ(device->Model->Generator, generator);
    EXPECT_TRUE(device->Model->Has(13));
    EXPECT_EQ(device->AuxCount, 0);
    EXPECT_DOUBLE_EQ(device->Model->PlaySpan, generator->OutputSpan); // no playback output of its own
    EXPECT_EQ(device->GetIdent(1), "") << "no auxiliary parts to ask";
}

TEST(Quindral, SeparateGeneratorIsFoundByItsIdentifier) {
    struct TCase {
        const char* AuxId;
        int Variant; // -1: no generator
    };
    // Each known auxiliary identifier yields a TKelGenDWG of the listed variant. GX999999 leaves
    // the device with no generator and with Has(12) false.
    const TCase cases[] = {{"GX510000", 0}, {"GX510001", 1}, {"GX520000", 3}, {"GX999999", -1}};
    for (const TCase& c : cases) {
        test::TFakeOptions options;
        options.Model = "QD340000"; // family 7
        options.AuxId = c.AuxId;
        test::TFakeUdpDevice fake(options);
        auto link = OpenLink(fake.Spec());
        ASSERT_TRUE(link);
        auto device = TQuindral::Open(*link);
        ASSERT_TRUE(device);
        EXPECT_EQ(device->AuxCount, 1);
        EXPECT_EQ(device->GetIdent(2), "") << "beyond the auxiliary parts";
        if (c.Variant < 0) {
            EXPECT_EQ(device->Generator, nullptr) << c.AuxId;
            EXPECT_FALSE(device->Model->Has(12)) << c.AuxId;
            continue;
        }
        auto* generator = dynamic_cast<TKelGenDWG*>(device->Generator.get());
        ASSERT_NE(generator, nullptr) << c.AuxId;
        EXPECT_EQ(generator->Variant, c.Variant);
        EXPECT_TRUE(device->Model->Has(12));
        EXPECT_EQ(device->GetIdent(1), c.AuxId);
    }
}

TEST(Quindral, SilentGeneratorIsPoweredForTheQuestionThenLeftOff) {
    test::TFakeOptions options;
    options.Model = "QD340000"; // family 7: generator behind the device
    test::TFakeUdpDevice fake(options);
    auto link = OpenLink(fake.Spec());
    ASSERT_TRUE(link);
    auto device = TQuindral::Open(*link);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Generator, nullptr);
    for (int c : {12, 13, 14})
        EXPECT_FALSE(device->Model->Has(c)) << c;
    // Register 87 reads 0 after Open, and an empty Flush result means no write is still waiting.
    EXPECT_EQ(device->Capture->Registers->GetReg(87), 0u);
    EXPECT_EQ(device->Capture->Registers->Flush(), "") << "both power writes were sent";
    // Asked twice: once as it is, once powered (0x7c is register 87); then powered off again.
    ASSERT_EQ(link->Idle.WaitFor(5000), TWaitResult::wrSignaled);
    std::string sent;
    for (const std::string& packet : fake.Received())
        sent += packet;
    // The text between the first and second markers must hold the write sent before the second
    // question. Everything after the second marker and its five characters must be exactly the
    // final write, so no other command follows it.
    const std::size_t first = sent.find("[3f]|");
    ASSERT_NE(first, std::string::npos) << sent;
    const std::size_t second = sent.find("[3f]|", first + 1);
    ASSERT_NE(second, std::string::npos) << sent;
    EXPECT_NE(sent.substr(first, second - first).find("[7b]@[00]sn[03]s"), std::string::npos) << sent;
    EXPECT_EQ(sent.substr(second + 5), "[7c]@[00]sU") << sent;
}

TEST(Quindral, CalibrationBlocksFollowTheIdentityBlocks) {
    auto link = OpenLink("NIL:QD375000");
    auto device = TQuindral::Open(*link);
    ASSERT_TRUE(device);
    // NextOffset must equal 16 plus one calibration block of this length per analog input; for
    // example, 4 inputs of 32 bytes would give 16 + 128 = 144.
    const int32_t length = static_cast<int32_t>(device->Model->InputSetup->Calibration.size());
    ASSERT_GT(length, 0);
    // Items 2 and 3 take the first 16 bytes; one block per analog input follows.
    EXPECT_EQ(device->Flash->NextOffset, 16 + device->Model->InputSetup->Analog.Count * length);
    // EXPECT_FALSE of a comparison with false is the same as expecting VerifySameDevice to be
    // true.
    EXPECT_FALSE(link->VerifySameDevice == false) << "family 16 checks the device on reconnect";
}

TEST(Quindral, ReconnectCheckFollowsTheModel) {
    auto link = OpenLink("NIL:QD310000"); // family 2
    auto device = TQuindral::Open(*link);
    ASSERT_TRUE(device);
    EXPECT_FALSE(link->VerifySameDevice);
}

TEST(KelManager, ScansSimulatedDevicesOfBothFamilies) {
    test::TConfigHome home;
    TKelManager manager;
    // Three devices are listed but only two open: the lowercase nil:QD320002 line repeats the
    // first device, and text after # is ignored.
    EXPECT_EQ(manager.Scan(32, "# bench\nNIL:QD320002\nnil:QD320002 # again\nNIL:QD375000", false), 2);
    ASSERT_EQ(manager.Count(), 2);
    EXPECT_EQ(manager.Items(0)->Model->Family, 3);
    EXPECT_EQ(manager.Items(1)->Model->Family, 16);
    // Items returns null for an index at or past Count.
    EXPECT_EQ(manager.Items(2), nullptr);
    EXPECT_EQ(LinkCount(-1), 2) << "the open links are published";

    // Clear closes the devices and their links, which LinkCount shows dropping to 0.
    manager.Clear();
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_EQ(manager.ConMan->Count(), 0);
    EXPECT_EQ(LinkCount(-1), 0);
}

TEST(KelManager, ScanWithoutAListReadsTheProbeFile) {
    test::TConfigHome home;
    home.WriteFile(".config/quindral/quindral.prb", "NIL:QD380000\n");
    TKelManager manager;
    // With true the given list is used, so this call opens the listed family-16 device rather than
    // the probe file's; the later call with an empty list and false reads the file and gets family
    // 20.
    EXPECT_EQ(manager.Scan(1, "NIL:QD375000", true), 1);
    EXPECT_EQ(manager.Items(0)->Model->Family, 16);
    // A list given before does not hide the probe file from the next plain scan.
    EXPECT_EQ(manager.Scan(1, "", false), 1);
    EXPECT_EQ(manager.Items(0)->Model->Family, 20);
}

TEST(KelManager, ScanWithNothingListedFallsBackToTheSimulatedDevice) {
    // Skipped unless test::OnlyLoopback() holds, because the fallback this test expects is the
    // simulated device.
    if (!test::OnlyLoopback()) GTEST_SKIP() << "needs a private network namespace (scripts/netns)";
    test::TConfigHome home;
    test::TTempDir noAdapters;
    TKelManager manager;
    // Pointing USBSerialDir at an empty directory leaves no serial adapters to try, so the scan
    // falls through to the UDP:MULTICAST fallback.
    manager.USBSerialDir = noAdapters.Path();
    EXPECT_EQ(manager.Scan(1, "", false), 1);
    EXPECT_EQ(manager.ConMan->Fallback, "UDP:MULTICAST");
    ASSERT_EQ(manager.Count(), 1);
    EXPECT_TRUE(manager.ConMan->Item(0)->IsSimulated());
}

TEST(KelManager, OpenOnlyOpensTheNamedLinkAndNothingElse) {
    test::TConfigHome home;
    home.WriteFile(".config/quindral/quindral.prb", "NIL:QD380000\n");
    test::TTempDir noAdapters;
    TKelManager manager;
    manager.USBSerialDir = noAdapters.Path();
    // Neither the probe file nor the fall-back chain (which ends with the simulated device) stands in.
    EXPECT_EQ(manager.OpenOnly("TTY:" + noAdapters.Path() + "/missing"), 0);
    EXPECT_EQ(manager.ConMan->Count(), 0);
    // An empty name opens nothing as well, rather than starting a scan.
    EXPECT_EQ(manager.OpenOnly(""), 0);
    EXPECT_EQ(manager.ConMan->Count(), 0);
    // Only the named NIL device opens; the probe file's QD380000 is not added.
    ASSERT_EQ(manager.OpenOnly("NIL:QD375000"), 1);
    EXPECT_EQ(manager.Items(0)->Model->Family, 16);
    EXPECT_EQ(LinkCount(-1), 1) << "the open link is published";
}

} // namespace
} // namespace quindral
