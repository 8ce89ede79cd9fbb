#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "capture/Quindral.h"
#include "link/KelLink.h"
#include "link/KelLinkSpec.h"
#include "tests/support/FakeDevice.h"

namespace quindral {
namespace {

using namespace test;

// A device that, once told to, follows the echo of every "!" with more bytes than a drain reads at a
// time: a line that never falls silent.
class TChattyVM : public TFakeVM {
public:
    explicit TChattyVM(const std::string& id) : TFakeVM(id, false) {
        Opcodes[static_cast<uint8_t>('!')] = opChatter;
    }

    std::atomic<bool> Chatty{false};

protected:
    static constexpr uint8_t opChatter = 0x30;

    bool Execute(uint8_t op) override {
        if (op != opChatter) return TFakeVM::Execute(op);
        if (Chatty) Reply += std::string(400, 'z');
        return true;
    }
};

TEST(DriverRecover, ALineThatKeepsTalkingEndsTheDrainWithAFailure) {
    auto vm = std::make_unique<TChattyVM>("QD320003");
    TChattyVM& chatty = *vm;
    TFakeUdpDevice device({}, false, std::move(vm));
    auto link = TKelLink::Connect(TKelLinkSpec(device.Spec()));
    ASSERT_TRUE(link);
    auto driver = TQuindral::Open(*link);
    ASSERT_TRUE(driver);
    EXPECT_TRUE(driver->Recover(false)) << "a quiet line drains at once";
    chatty.Chatty = true;
    EXPECT_FALSE(driver->Recover(false)) << "the drain gives up instead of holding its caller";
    chatty.Chatty = false;
    EXPECT_TRUE(driver->Recover(false)) << "quiet again";
}

} // namespace
} // namespace quindral
