/*
 * Exercises TKelMachine against a simulated link through a scripted driver, judging it by the
 * command text the link issues. The fixture builds a root machine with a three-entry register
 * table, five program strings and Select/Mode values. Sent recovers the issued text from the
 * link's traffic trace. The tests cover the status steps (0 unarmed, 2 armed, 3 committed, 4 armed
 * but held back by a disabled owner), when pending register writes go out, and how child machines
 * share their root's map, driver and status.
 */
#include "machine/KelMachine.h"

#include <gtest/gtest.h>
#include <sstream>

#include "tests/machine/ScriptedDriver.h"

namespace quindral {
namespace {

using test::ConnectSimulated;
using test::DeviceOf;
using test::TScriptedDriver;

// Only Address and Action are set; every other field keeps TKelVMREntry's default.
TKelVMREntry Entry(int address, uint8_t action = 0) {
    TKelVMREntry e;
    e.Address = address;
    e.Action = action;
    return e;
}

// Logical registers 0 (Select) and 1 (Mode, followed by ">") and 2.
const TKelVMRTable Table = {Entry(0x40), Entry(0x41, 1), Entry(0x42)};

class KelMachineTest : public testing::Test {
protected:
    void SetUp() override {
        Link = ConnectSimulated();
        ASSERT_TRUE(Link);
        Driver = std::make_unique<TScriptedDriver>(Link.get());
        // A null owner makes this the root machine, which the child tests rely on to hold the
        // shared status.
        Root = std::make_unique<TKelMachine>(nullptr, Driver.get());
        Root->Map->Table = Table;
        // Programs[4] is the text a commit ends with and the one RunProgram(4) sends; index 5 is
        // past the end.
        Root->Programs = {"p", "", "", "", "[43]@[07]s"};
        Root->Select = 0x05;
        Root->Mode = 0x09;
        Root->SetEnabled(true);
    }

    // The command text the device received while action ran, once the link has sent all of it.
    std::string Sent(const std::function<void()>& action) {
        // Traffic tracing is on only around the action, so the captured stdout holds just its
        // lines.
        Link->TraceMask = TKelLink::tmTraffic;
        testing::internal::CaptureStdout();
        action();
        // Waiting for Idle makes sure all queued text has been sent and traced before the capture
        // stops; on timeout the EXPECT below fails instead of the test hanging.
        bool idle = Link->Idle.WaitFor(5000) == TWaitResult::wrSignaled;
        std::string trace = testing::internal::GetCapturedStdout();
        Link->TraceMask = 0;
        EXPECT_TRUE(idle);
        std::istringstream lines(trace);
        std::string line, text;
        const std::string issued = "Issued: ";
        // Only lines with the prefix count, and their remainders are joined with no separator, so
        // several commands read as one string.
        while (std::getline(lines, line))
            if (line.rfind(issued, 0) == 0) text += line.substr(issued.size());
        return text;
    }

    std::unique_ptr<TKelLink> Link;
    std::unique_ptr<TScriptedDriver> Driver;
    std::unique_ptr<TKelMachine> Root;
};

TEST_F(KelMachineTest, CommitSendsSelectModeAndTheProgramOnlyWhenArmedAndEnabled) {
    struct {
        const char* Name;
        uint32_t Status;
        bool Enabled;
        const char* ExpectedCommit;
        uint32_t ExpectedStatus;
        const char* ExpectedNextSend; // what the following Send("") carries
    } const cases[] = {
        {"armed and enabled", 2, true, "[40]@[05]sn[09]s>[43]@[07]s", 3, ""},
        {"armed but disabled: the writes wait for the next command", 2, false, "", 4, "[40]@[05]sn[09]s>"},
        {"not armed", 0, true, "", 0, ""},
        {"already committed", 3, true, "", 3, ""},
    };
    for (const auto& c : cases) {
        // Both resets run at the start of each case so values cached by an earlier case do not
        // suppress the Select and Mode writes.
        Root->Map->Cache->Reset(0);
        Root->Reset();
        Root->SetStatus(c.Status);
        Root->SetEnabled(c.Enabled);
        EXPECT_EQ(Sent([&] { Root->Commit(); }), c.ExpectedCommit) << c.Name;
        EXPECT_EQ(Root->GetStatus(), c.ExpectedStatus) << c.Name;
        // The follow-up Send shows whether the commit left writes pending; only the disabled case
        // does.
        EXPECT_EQ(Sent([&] { Root->Send(""); }), c.ExpectedNextSend) << c.Name;
    }
    // After all cases the simulated device itself holds the values, so the issued text reached it.
    EXPECT_EQ(DeviceOf(*Link).Register(0x40), 0x05);
    EXPECT_EQ(DeviceOf(*Link).Register(0x41), 0x09);
    EXPECT_EQ(DeviceOf(*Link).Register(0x43), 0x07);
}

TEST_F(KelMachineTest, ArmOnlyRaisesAStatusBelowTwo) {
    const uint32_t before[] = {0, 1, 2, 3, 4};
    const uint32_t after[] = {2, 2, 2, 3, 4};
    for (std::size_t i = 0; i < std::size(before); ++i) {
        Root->SetStatus(before[i]);
        // Statuses 2, 3 and 4 are left as they are, so arming cannot undo a commit or a held-back
        // commit.
        Root->Arm();
        EXPECT_EQ(Root->GetStatus(), after[i]) << before[i];
    }
}

TEST_F(KelMachineTest, PendingWritesReachTheDeviceBeforeTheCommandThatNeedsThem) {
    Root->Map->SetReg(2, 0x3c);
    // Logical register 2 maps to address 0x42; the four-byte reply carries 3c only if the pending
    // write went out before this command.
    Root->Send("[42]@p");
    EXPECT_EQ(Link->Read(4), "\r3c\r");
}

TEST_F(KelMachineTest, RunProgramOutOfRangeSendsNothingAndKeepsThePendingWrites) {
    Root->Map->SetReg(2, 0x11);
    // 5 and -1 fall outside the five programs; the pending write survives both and goes out ahead
    // of program 4.
    EXPECT_EQ(Sent([&] { Root->RunProgram(5); }), "");
    EXPECT_EQ(Sent([&] { Root->RunProgram(-1); }), "");
    EXPECT_EQ(Sent([&] { Root->RunProgram(4); }), "[42]@[11]s[43]@[07]s");
}

TEST_F(KelMachineTest, ResetForgetsWhatWasSentSoTheNextCommitSendsItAgain) {
    Root->Arm();
    EXPECT_EQ(Sent([&] { Root->Commit(); }), "[40]@[05]sn[09]s>[43]@[07]s");
    Root->Arm();
    EXPECT_EQ(Root->GetStatus(), 3u) << "a committed machine must be reset before it is armed again";
    // Reset returns status to 0 and forgets the values already sent, so the second commit repeats
    // the full text.
    Root->Reset();
    EXPECT_EQ(Root->GetStatus(), 0u);
    Root->Arm();
    EXPECT_EQ(Sent([&] { Root->Commit(); }), "[40]@[05]sn[09]s>[43]@[07]s");
}

TEST_F(KelMachineTest, AMachineInsideAnotherSharesItsMapDriverAndStatus) {
    Root->Level = 0;
    Root->Memory = {"saved"};
    TKelMachine child(Root.get());
    EXPECT_EQ(child.Map, Root->Map);
    EXPECT_EQ(child.Driver, Driver.get());
    EXPECT_EQ(child.Mode, Root->Mode);
    EXPECT_EQ(child.Select, Root->Select);
    EXPECT_EQ(child.Programs, Root->Programs);
    EXPECT_EQ(child.Memory, Root->Memory);
    EXPECT_EQ(child.Level, 0);

    Root->SetStatus(0);
    child.Arm();
    EXPECT_EQ(Root->GetStatus(), 2u);
    // Arm on the child changes the root's status and leaves the child's own field at 0.
    EXPECT_EQ(child.Status, 0u) << "status lives on the root";

    child.Map->SetReg(2, 0x22);
    EXPECT_EQ(Sent([&] { Root->Send(""); }), "[42]@[22]s") << "the child's write waits in the shared cache";
}

TEST_F(KelMachineTest, AMachineIsEnabledOnlyWhenEveryOwnerIsEnabled) {
    TKelMachine child(Root.get());
    TKelMachine grandchild(&child);
    struct {
        bool Root, Child, Grandchild, Expected;
    } const cases[] = {{true, true, true, true},
                       {false, true, true, false},
                       {true, false, true, false},
                       {true, true, false, false}};
    for (const auto& c : cases) {
        Root->SetEnabled(c.Root);
        child.SetEnabled(c.Child);
        grandchild.SetEnabled(c.Grandchild);
        EXPECT_EQ(grandchild.IsEnabled(), c.Expected) << c.Root << c.Child << c.Grandchild;
    }
}

TEST_F(KelMachineTest, ACommittedChildThatIsDisabledByItsOwnerDoesNotRunItsProgram) {
    TKelMachine child(Root.get());
    child.SetEnabled(true);
    // Disabling the root disables the child too, so its commit sends nothing and the root records
    // status 4.
    Root->SetEnabled(false);
    child.Arm();
    EXPECT_EQ(Sent([&] { child.Commit(); }), "");
    EXPECT_EQ(Root->GetStatus(), 4u);
}

} // namespace
} // namespace quindral
