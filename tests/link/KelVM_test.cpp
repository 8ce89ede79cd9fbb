/*
 * Exercises TKelVM, a simulated device that consumes command text one character at a time in Feed
 * and echoes each consumed character into a reply buffer. For report operations it also appends a
 * CR-framed lower-case hex byte or its identifier, while Take drains that buffer from the front
 * and Available gives its length. The register rows fix the command language: hex digits set the
 * value register, @ copies it into the address register, s stores it at the addressed register and
 * n advances the address with wrap at 256. Flash keeps its bytes across Reset. A subclass adds
 * operations through the Opcodes table and an Execute override, and a stopping or unhandled
 * operation makes Feed return the unconsumed rest.
 */
#include "link/KelVM.h"

#include <gtest/gtest.h>

#include <string>

namespace quindral {
namespace {

// Loads 5 into register 0x11 and 0x4b into register 0x10, then runs w; the flash checks read this
// as byte 0x4b written at flash address 5, so register 0x11 serves as the flash address and 0x10
// as the data byte.
const std::string FlashWriteCommand = "[11]@[05]s[10]@[4b]sw";

// One row per device: the identifier given to the constructor (empty takes the default), the text
// fed, and the whole reply expected afterwards; why only labels failures.
struct TReplyCase {
    const char* why;
    std::string id;
    std::string fed;
    std::string reply;
};

TEST(KelVM, FeedEchoesAndAnswers) {
    const TReplyCase cases[] = {
        {"identity is framed by CR", "QD320003", "?", "?\rQD320003\r"},
        {"an empty identifier reports the default", "", "?", "?\rVM000000\r"},
        {"flash write reports the byte written", "", FlashWriteCommand, FlashWriteCommand + "\r4b\r"},
        {"erased flash reads ff", "", "[11]@[05]sr", "[11]@[05]sr\rff\r"},
        {"flash data register starts at 0", "", "w", "w\r00\r"},
        {"print reports the register at the address register", "", "[2a]@[c3]sp", "[2a]@[c3]sp\rc3\r"},
        {"print on a fresh device reports register 0", "", "p", "p\r00\r"},
        {"reports are lower-case hex", "", "[20]@[fe]sp", "[20]@[fe]sp\rfe\r"},
        {"upper-case digits and brackets are only echoed", "", "[1A]", "[1A]"},
        {"unknown characters are only echoed", "", "xyz\n", "xyz\n"},
        {"several commands reply in order", "QD320003", "?p?", "?\rQD320003\rp\r00\r?\rQD320003\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TKelVM vm(c.id);
        // Feed returns the text it did not consume; no row holds a stopping operation, so each
        // must come back empty.
        EXPECT_EQ(vm.Feed(c.fed), "");
        EXPECT_EQ(vm.Available(), c.reply.size());
        // Take(0) drains the whole reply, which is why Available must first equal the expected
        // size.
        EXPECT_EQ(vm.Take(0), c.reply);
    }
}

TEST(KelVM, IdentityReplyIsElevenBytes) {
    TKelVM vm("QD320003");
    vm.Feed("?");
    // Eleven bytes: the echoed ?, a CR, the eight identifier characters and a closing CR.
    ASSERT_EQ(vm.Available(), 11u);
    // The link reads the echo first, then the framed identifier.
    EXPECT_EQ(vm.Take(1), "?");
    // The second take starts with the CR after the echo, so substr(1, 8) skips it to reach the
    // identifier.
    EXPECT_EQ(vm.Take(10).substr(1, 8), "QD320003");
    EXPECT_EQ(vm.Available(), 0u);
}

// index names the register read after feeding; value is what it must then hold.
struct TRegisterCase {
    const char* why;
    std::string fed;
    uint8_t index;
    uint8_t value;
};

TEST(KelVM, FeedSetsRegisters) {
    // The last two rows pin the layout: [01]@[42]s can only change regAddress if it is register 1,
    // and [00]@[5d]s can only change regValue if it is register 0.
    const TRegisterCase cases[] = {
        {"only the last two digits count", "[1a2]", TKelVM::regValue, 0xa2},
        {"upper-case digits are ignored", "[1A]", TKelVM::regValue, 0x01},
        {"select copies the value", "[3c]@", TKelVM::regAddress, 0x3c},
        {"next increments the address", "[7f]@n", TKelVM::regAddress, 0x80},
        {"next wraps at 256", "[ff]@n", TKelVM::regAddress, 0x00},
        {"store writes at the address register", "[05]@[99]s", 0x05, 0x99},
        {"store after next writes the following register", "[05]@[99]sn[77]s", 0x06, 0x77},
        {"store may overwrite the address register", "[01]@[42]s", TKelVM::regAddress, 0x42},
        {"store to register 0 keeps the value", "[00]@[5d]s", TKelVM::regValue, 0x5d},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh device per row, so every register starts at 0 and earlier rows cannot leak in.
        TKelVM vm("");
        EXPECT_EQ(vm.Feed(c.fed), "");
        EXPECT_EQ(vm.Register(c.index), c.value);
    }
}

TEST(KelVM, FlashWriteStoresOnlyTheAddressedByte) {
    TKelVM vm("");
    vm.Feed(FlashWriteCommand);
    EXPECT_EQ(vm.FlashByte(5), 0x4b);
    // Neighbouring bytes keep 0xff, the erased value that a read of fresh flash also reports.
    EXPECT_EQ(vm.FlashByte(4), 0xff);
    EXPECT_EQ(vm.FlashByte(6), 0xff);
    // Draining first leaves only the read's reply for the next Take.
    vm.Take(0);
    // A bare r reads at the address still held in register 0x11 from the write, so it reports 4b.
    vm.Feed("r");
    EXPECT_EQ(vm.Take(0), "r\r4b\r");
}

TEST(KelVM, EveryCharacterIsEchoedAndConsumedOnAFreshDevice) {
    // All 256 byte values, each on a fresh device: none stops the base device, and the echo is the
    // first reply byte even where a report follows it.
    for (int c = 0; c < 256; ++c) {
        const std::string one(1, static_cast<char>(c));
        TKelVM vm("");
        EXPECT_EQ(vm.Feed(one), "") << "character " << c;
        EXPECT_EQ(vm.Take(1), one) << "character " << c;
    }
}

TEST(KelVM, TakeReturnsPartOrAllOfTheReply) {
    TKelVM vm("QD320003");
    vm.Feed("?");
    EXPECT_EQ(vm.Take(3), "?\rQ");
    EXPECT_EQ(vm.Available(), 8u);
    EXPECT_EQ(vm.Take(7), "D320003");
    EXPECT_EQ(vm.Take(5), "\r"); // asking for more than is there takes the rest
    EXPECT_EQ(vm.Available(), 0u);
    // Take(0) on an empty reply yields an empty string rather than failing.
    EXPECT_EQ(vm.Take(0), "");

    vm.Feed("?");
    EXPECT_EQ(vm.Take(11), "?\rQD320003\r"); // exactly Available is all
    EXPECT_EQ(vm.Available(), 0u);
}

TEST(KelVM, ResetClearsRegistersAndReplyButKeepsFlash) {
    TKelVM vm("");
    vm.Feed(FlashWriteCommand + "[33]@[44]s");
    ASSERT_EQ(vm.Register(0x33), 0x44);
    vm.Reset();
    EXPECT_EQ(vm.Available(), 0u);
    // Reset zeroes all 256 registers, regAddress and regValue included.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(vm.Register(static_cast<uint8_t>(i)), 0) << "register " << i;
    EXPECT_EQ(vm.FlashByte(5), 0x4b);
    // The flash address must be loaded again because Reset cleared register 0x11; the byte read
    // back shows flash survived.
    vm.Feed("[11]@[05]sr");
    EXPECT_EQ(vm.Take(0), "[11]@[05]sr\r4b\r");
}

TEST(KelVM, CreateForKeepsTheIdentifier) {
    EXPECT_EQ(TKelVM::CreateFor("QD375000")->Id(), "QD375000");
    // An empty identifier becomes VM000000, the same default the ? reply reports.
    EXPECT_EQ(TKelVM::CreateFor("")->Id(), "VM000000");
}

// A device with a stopping character, one the base cannot run, and one it adds itself.
class TExtendedVM : public TKelVM {
public:
    static constexpr uint8_t opUnknown = 0x20;
    static constexpr uint8_t opOk = 0x21;

    // Remaps three characters in the inherited Opcodes table: ! to the base stop operation, # to
    // opUnknown, which only the base Execute sees, and $ to opOk.
    TExtendedVM() : TKelVM("") {
        Opcodes[static_cast<uint8_t>('!')] = opStop;
        Opcodes[static_cast<uint8_t>('#')] = opUnknown;
        Opcodes[static_cast<uint8_t>('$')] = opOk;
    }

protected:
    // Returning true lets Feed go on to the next character; every other op goes to the base, which
    // per the stop cases turns down opUnknown and so ends the feed right after its echo.
    bool Execute(uint8_t op) override {
        if (op != opOk) return TKelVM::Execute(op);
        Reply += "\rok\r";
        return true;
    }
};

// rest is what Feed hands back, reply what Take(0) drains afterwards, value the value register.
struct TStopCase {
    const char* why;
    std::string fed;
    std::string rest;
    std::string reply;
    uint8_t value;
};

TEST(KelVM, StopAndUnhandledOperationsEndTheFeed) {
    // A stop operation is neither echoed nor consumed; an unhandled one is echoed yet stays at the
    // head of the returned rest; bare digits set the value without brackets.
    const TStopCase cases[] = {
        {"stop comes before the character", "[12]!34", "!34", "[12]", 0x12},
        {"stop as the first character consumes nothing", "!", "!", "", 0x00},
        {"unhandled comes after the echo", "[12]#34", "#34", "[12]#", 0x12},
        {"unhandled as the last character", "12#", "#", "12#", 0x12},
        {"a handled added operation continues", "[12]$34", "", "[12]$\rok\r34", 0x34},
        {"the first stopping character wins", "#!", "#!", "#", 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TExtendedVM vm;
        EXPECT_EQ(vm.Feed(c.fed), c.rest);
        EXPECT_EQ(vm.Take(0), c.reply);
        EXPECT_EQ(vm.Register(TKelVM::regValue), c.value);
    }
}

TEST(KelVM, FeedingTheRestAgainStopsAgain) {
    // The transport drops the stopping character itself; a device never skips it.
    TExtendedVM vm;
    // The stop character is not consumed, so the same rest comes back each time and nothing is
    // echoed.
    EXPECT_EQ(vm.Feed("!5"), "!5");
    EXPECT_EQ(vm.Feed("!5"), "!5");
    EXPECT_EQ(vm.Available(), 0u);
    EXPECT_EQ(vm.Feed("#5"), "#5");
    EXPECT_EQ(vm.Feed("#5"), "#5");
    // An unhandled character is echoed on every attempt, so two feeds leave two #.
    EXPECT_EQ(vm.Take(0), "##");
    // Without a stopping character the whole text is consumed.
    EXPECT_EQ(vm.Feed("5"), "");
    EXPECT_EQ(vm.Register(TKelVM::regValue), 0x05);
}

} // namespace
} // namespace quindral
