/*
 * Tests the device driver's state changes, its error record and its worker-thread step loop
 * against a simulated link, using a scripted driver whose Script runs inside each step. Each test
 * gets a fresh link and driver from SetUp. Tests that exercise steps call Start first, and Step is
 * expected to return false once the thread has ended or was never started. Device and link
 * failures thrown inside a step are expected to become the error record and a failure state, while
 * any other exception ends the thread. The flash tests expect the first step to load the flash
 * store and later steps to save pending changes.
 */
#include "machine/KelDriver.h"

#include <gtest/gtest.h>
#include <stdexcept>

#include "platform/DateTime.h"
#include "tests/machine/ScriptedDriver.h"

namespace quindral {
namespace {

using test::ConnectSimulated;
using test::TScriptedDriver;

// Generous: a step on the simulated device takes well under this even under load.
constexpr int StepMs = 10000;

class KelDriverTest : public testing::Test {
protected:
    void SetUp() override {
        Link = ConnectSimulated();
        ASSERT_TRUE(Link);
        // The driver is given a raw pointer into Link, so Link must stay alive for as long as the
        // driver does.
        Driver = std::make_unique<TScriptedDriver>(Link.get());
    }
    // Releases the driver explicitly while Link, which it points into, still exists.
    void TearDown() override { Driver.reset(); }

    std::unique_ptr<TKelLink> Link;
    std::unique_ptr<TScriptedDriver> Driver;
};

// Returns 0 when SetState accepts the change, otherwise the refusal code. It also checks that the
// exception text is "Error " followed by that code.
uint8_t RefusedCode(TKelDriver& driver, uint8_t s, uint32_t allowed) {
    try {
        driver.SetState(s, allowed);
    } catch (const EKelDevice& e) {
        EXPECT_EQ(std::string(e.what()), "Error " + std::to_string(e.Code()));
        return e.Code();
    }
    return 0;
}

TEST_F(KelDriverTest, SetStateChangesOnlyFromAnAllowedState) {
    struct {
        const char* Name;
        uint8_t Current;
        uint8_t Next;
        uint32_t Allowed;
        bool Abort;
        // Allowed is a bit mask of the current states from which the change may happen, and 0
        // lifts the restriction. For example, current 3 with mask (1<<2)|(1<<3) is accepted, while
        // current 0 with mask 1<<1 is refused with 4. A pending abort turns that refusal into 2,
        // but an allowed change still goes through.
        uint8_t ExpectedCode; // 0: accepted
    } const cases[] = {
        {"no mask allows any change", 6, 1, 0, false, 0},
        {"current state in the mask", 1, 2, 1u << 1, false, 0},
        {"current state among others", 3, 5, (1u << 2) | (1u << 3), false, 0},
        {"current state not in the mask", 0, 3, 1u << 1, false, 4},
        {"refused after an abort request", 0, 3, 1u << 1, true, 2},
        {"an abort request does not block an allowed change", 1, 3, 1u << 1, true, 0},
    };
    for (const auto& c : cases) {
        Driver->SetState(c.Current);
        // Set on every case so that a flag left by an earlier case cannot leak into this one.
        Driver->AbortFlag = c.Abort;
        EXPECT_EQ(RefusedCode(*Driver, c.Next, c.Allowed), c.ExpectedCode) << c.Name;
        // A refused change must leave the state exactly as it was.
        EXPECT_EQ(Driver->GetState(), c.ExpectedCode == 0 ? c.Next : c.Current) << c.Name;
    }
}

// The first refusal reports the abort code 2 and clears the flag, so the same refused call then
// gets the plain refusal code 4.
TEST_F(KelDriverTest, AnAbortRequestIsReportedOnce) {
    Driver->AbortFlag = true;
    EXPECT_EQ(RefusedCode(*Driver, 3, 1u << 1), 2);
    EXPECT_FALSE(Driver->AbortFlag);
    EXPECT_EQ(RefusedCode(*Driver, 3, 1u << 1), 4);
}

TEST_F(KelDriverTest, ActiveStatesAreThoseOfAStepInProgressOrAborted) {
    // Indexed by state 0-9: only states 2, 3, 4, 5 and 8 count as active.
    const bool active[] = {false, false, true, true, true, true, false, false, true, false};
    for (uint8_t s = 0; s < std::size(active); ++s) {
        Driver->SetState(s);
        EXPECT_EQ(Driver->IsActive(), active[s]) << "state " << int(s);
    }
}

TEST_F(KelDriverTest, ErrorRecordStartsAsTheDriversSituation) {
    TDateTime before = Now();
    // Built after before is taken, so that the record's Time can be bracketed between before and
    // Now().
    TScriptedDriver driver(Link.get());
    TKelError e = driver.GetError();
    EXPECT_EQ(e.Code, 0);
    EXPECT_GE(e.Time, before);
    EXPECT_LE(e.Time, Now());
    EXPECT_EQ(e.State, 0);
    EXPECT_EQ(e.Address, Link->AddressText());
    EXPECT_EQ(e.Active, 0);
    EXPECT_EQ(e.Message, "");
}

TEST_F(KelDriverTest, StepRunsWorkAndWaitsUntilTheThreadIsIdleAgain) {
    Driver->Start();
    // Step returns true only after the work has run and the thread has gone idle again, with
    // StepFlag cleared and IdleSignal set.
    ASSERT_TRUE(Driver->Step(StepMs));
    EXPECT_EQ(Driver->Steps, 1);
    EXPECT_FALSE(Driver->StepFlag);
    EXPECT_TRUE(Driver->IdleSignal.IsSet());
    ASSERT_TRUE(Driver->Step(StepMs));
    EXPECT_EQ(Driver->Steps, 2);
    EXPECT_EQ(Driver->GetModelId(), "QD375000");
}

struct TFailureCase {
    const char* Name;
    std::function<void()> Throw;
    uint8_t Code;
    uint8_t State;
    uint8_t Active;
    const char* Message;
};

TEST_F(KelDriverTest, FailuresInAStepBecomeTheErrorRecordAndAFailureState) {
    // Link errors give Active 2 and device errors give Active 1, and the message is "Error" plus
    // the error number. The failure state follows the code: 6 goes to 7, 2 goes to 8, and any
    // other code, including protocol code 7, goes to 9.
    const TFailureCase cases[] = {
        {"link time-out", [] { throw EKelLink(leTimeOut); }, 6, 7, 2, "Error 1"},
        {"link protocol error", [] { throw EKelLink(leProtocol); }, 7, 9, 2, "Error 2"},
        {"link abort", [] { throw EKelLink(leAbort); }, 2, 8, 2, "Error 4"},
        {"other link error", [] { throw EKelLink(leBroken); }, 1, 9, 2, "Error 7"},
        {"device time-out code", [] { throw EKelDevice(6); }, 6, 7, 1, "Error 6"},
        {"device abort code", [] { throw EKelDevice(2); }, 2, 8, 1, "Error 2"},
        {"device refusal", [] { throw EKelDevice(4); }, 4, 9, 1, "Error 4"},
    };
    Driver->Start();
    for (const auto& c : cases) {
        // Reset to 3 before every case, so the record's State shows the state at the moment of the
        // error and not the failure state of the previous case.
        Driver->SetState(3);
        Driver->Script = c.Throw;
        TDateTime before = Now();
        ASSERT_TRUE(Driver->Step(StepMs)) << c.Name;
        TKelError e = Driver->GetError();
        EXPECT_EQ(e.Code, c.Code) << c.Name;
        EXPECT_EQ(e.Message, c.Message) << c.Name;
        EXPECT_EQ(e.Active, c.Active) << c.Name;
        EXPECT_EQ(e.State, 3) << c.Name << ": the state when the error struck";
        EXPECT_EQ(e.Address, Link->AddressText()) << c.Name;
        EXPECT_GE(e.Time, before) << c.Name;
        EXPECT_EQ(Driver->GetState(), c.State) << c.Name;
        EXPECT_FALSE(Driver->StepFlag) << c.Name;
    }
    // The loop goes on after every one of them.
    Driver->Script = nullptr;
    ASSERT_TRUE(Driver->Step(StepMs));
    // Failed steps count too: 7 failing steps plus this plain one makes 8.
    EXPECT_EQ(Driver->Steps, static_cast<int>(std::size(cases)) + 1);
}

TEST_F(KelDriverTest, AStepThatSucceedsLeavesStateAndErrorAlone) {
    Driver->Start();
    // Moves from 3 to 5, with bit 3 of the mask allowing state 3.
    Driver->Script = [d = Driver.get()] { d->SetState(5, 1u << 3); };
    Driver->SetState(3);
    ASSERT_TRUE(Driver->Step(StepMs));
    EXPECT_EQ(Driver->GetState(), 5);
    EXPECT_EQ(Driver->GetError().Code, 0);
}

TEST_F(KelDriverTest, ARefusedStateChangeInsideAStepIsRecorded) {
    Driver->Start();
    Driver->SetState(0);
    Driver->AbortFlag = true;
    // State 0 is not in the mask and an abort is pending, so SetState refuses with code 2. That
    // refusal is recorded like a device abort, leaving state 8.
    Driver->Script = [d = Driver.get()] { d->SetState(5, 1u << 3); };
    ASSERT_TRUE(Driver->Step(StepMs));
    EXPECT_EQ(Driver->GetError().Code, 2);
    EXPECT_EQ(Driver->GetState(), 8);
}

TEST_F(KelDriverTest, AnyOtherExceptionEndsTheThreadAndReleasesWaiters) {
    Driver->Start();
    Driver->Script = [] { throw std::runtime_error("not a device failure"); };
    // Captures stderr to keep whatever the ending thread prints out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Driver->Step(StepMs));
    Driver->Stop();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Driver->FatalException(), "not a device failure");
    // After the thread has ended, every later Step returns false.
    EXPECT_FALSE(Driver->Step(StepMs));
}

TEST_F(KelDriverTest, StopIsIdempotentAndReleasesWaiters) {
    Driver->Start();
    ASSERT_TRUE(Driver->Step(StepMs));
    Driver->Stop();
    Driver->Stop();
    EXPECT_TRUE(Driver->Ended());
    EXPECT_FALSE(Driver->Step(StepMs));
}

TEST_F(KelDriverTest, ADriverNeverStartedStopsAndRefusesSteps) {
    Driver->Stop();
    EXPECT_FALSE(Driver->Step(StepMs));
    EXPECT_EQ(Driver->Steps, 0);
}

TEST_F(KelDriverTest, FirstStepLoadsTheFlashAndLaterStepsWriteWhatWasSet) {
    // The "MCPL" code makes the store read and write its blocks.
    Link->CodeString->WriteText("MCPL");
    Driver->Start();
    ASSERT_TRUE(Driver->Step(StepMs));
    {
        // The flash fields are shared with the worker thread, so they are read under its lock.
        std::lock_guard lock(Driver->Flash->Lock);
        EXPECT_FALSE(Driver->Flash->NeedsLoad);
        EXPECT_EQ(Driver->Flash->Pending[0], "SIMULATE");
    }
    // Item 2 is the block at flash address 0, so the next step writes 'Z' there.
    Driver->Flash->Set(2, "Z");
    ASSERT_TRUE(Driver->Step(StepMs));
    EXPECT_FALSE(Driver->Flash->IsDirty());
    EXPECT_EQ(test::DeviceOf(*Link).FlashByte(0), 'Z');
}

TEST_F(KelDriverTest, AFailedFlashLoadIsTriedAgainAtTheNextStep) {
    Link->CodeString->WriteText("MCPL");
    // Runs past the end of the device's 64 bytes of flash, so reading it fails.
    Driver->Flash->AddItem(4, 49);
    Driver->Start();
    ASSERT_TRUE(Driver->Step(StepMs));
    EXPECT_TRUE(Driver->Flash->NeedsLoad);
    // A failed flash load leaves NeedsLoad set, but it is not turned into the step's error record.
    EXPECT_EQ(Driver->GetError().Code, 0) << "a flash failure is not a link failure of the step";

    // Clears bit 0 of Changed, so bit 0 becoming set again proves the next step reloaded the
    // label.
    Driver->Flash->Get(0); // takes the change notice of the label
    ASSERT_TRUE(Driver->Step(StepMs));
    EXPECT_TRUE(Driver->Flash->NeedsLoad);
    EXPECT_EQ(Driver->Flash->Changed & 1u, 1u) << "the label was read again";

    // Without the signature the blocks are not read, so the load completes.
    Link->CodeString->WriteText("ABCD");
    ASSERT_TRUE(Driver->Step(StepMs));
    EXPECT_FALSE(Driver->Flash->NeedsLoad);
}

} // namespace
} // namespace quindral
