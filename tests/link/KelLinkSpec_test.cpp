#include "link/KelLinkSpec.h"

#include "platform/TextUtil.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quindral {
namespace {

struct TSpecCase {
    const char* Text;
    uint8_t Kind;
    const char* DevicePath; // nullptr: not a serial or simulated link
    int32_t Port;
    int32_t BaudRate;
    int32_t ReplyTag;
    const char* ModelPattern;
    const char* IPAddress; // nullptr: not a network link
    const char* HostName;
    bool PublicHost;
    const char* Full;
    const char* Short;
};

// clang-format off
const TSpecCase ValidCases[] = {
    // Method word compared without case; USB has its own default speed, not shown.
    {"usb:/dev/ttyUSB0", lkUSB, "/dev/ttyUSB", 0, 1250000, 0, "", nullptr, nullptr, false,
     "USB:/dev/ttyUSB0", "/dev/ttyUSB0"},
    // A non-default speed survives normalisation but stays out of the address.
    {"TTY:/dev/ttyS1:9600", lkTTY, "/dev/ttyS", 1, 9600, 0, "", nullptr, nullptr, false,
     "TTY:/dev/ttyS1:9600", "/dev/ttyS1"},
    // The default speed is dropped, so equal links get equal keys.
    {"TTY:/dev/ttyS1:115200", lkTTY, "/dev/ttyS", 1, 115200, 0, "", nullptr, nullptr, false,
     "TTY:/dev/ttyS1", "/dev/ttyS1"},
    // The default is per method: TTY's default speed is not USB's.
    {"USB:/dev/ttyUSB0:115200", lkUSB, "/dev/ttyUSB", 0, 115200, 0, "", nullptr, nullptr, false,
     "USB:/dev/ttyUSB0:115200", "/dev/ttyUSB0"},
    // A pattern without a speed must not be taken for a speed.
    {"USB:/dev/ttyUSB0:QD32", lkUSB, "/dev/ttyUSB", 0, 1250000, 0, "QD32", nullptr, nullptr, false,
     "USB:/dev/ttyUSB0:QD32", "/dev/ttyUSB0"},
    // A serial pattern holds word characters only; the rest is cut.
    {"USB:/dev/ttyUSB0:QD32.*", lkUSB, "/dev/ttyUSB", 0, 1250000, 0, "QD32", nullptr, nullptr, false,
     "USB:/dev/ttyUSB0:QD32", "/dev/ttyUSB0"},
    // Speed and pattern together, in that order.
    {"TTY:/dev/ttyS0:9600:QX10", lkTTY, "/dev/ttyS", 0, 9600, 0, "QX10", nullptr, nullptr, false,
     "TTY:/dev/ttyS0:9600:QX10", "/dev/ttyS0"},
    // "-" skips identification on serial links as on UDP ones, alone or after a speed.
    {"USB:/dev/ttyUSB0:-", lkUSB, "/dev/ttyUSB", 0, 1250000, 0, "-", nullptr, nullptr, false,
     "USB:/dev/ttyUSB0:-", "/dev/ttyUSB0"},
    {"TTY:/dev/ttyS1:9600:-", lkTTY, "/dev/ttyS", 1, 9600, 0, "-", nullptr, nullptr, false,
     "TTY:/dev/ttyS1:9600:-", "/dev/ttyS1"},
    {"TTY:/dev/pts/7:- # emulator", lkTTY, "/dev/pts/7", -1, 115200, 0, "-", nullptr, nullptr, false,
     "TTY:/dev/pts/7:-", "/dev/pts/7"},
    // Only a "-" standing alone: "-x" is neither a word pattern nor the skip.
    {"USB:/dev/ttyUSB0:-x", lkUSB, "/dev/ttyUSB", 0, 1250000, 0, "", nullptr, nullptr, false,
     "USB:/dev/ttyUSB0", "/dev/ttyUSB0"},
    // Windows-style names split into prefix and number.
    {"TTY:COM3", lkTTY, "COM", 3, 115200, 0, "", nullptr, nullptr, false, "TTY:COM3", "COM3"},
    // A path with no recognised number is kept whole and gets no number appended.
    {"TTY:/dev/ttyACM0", lkTTY, "/dev/ttyACM0", -1, 115200, 0, "", nullptr, nullptr, false,
     "TTY:/dev/ttyACM0", "/dev/ttyACM0"},
    // Blanks before a comment in a link-list line do not become part of the device path.
    {"TTY:/dev/ttyACM0   # bench", lkTTY, "/dev/ttyACM0", -1, 115200, 0, "", nullptr, nullptr, false,
     "TTY:/dev/ttyACM0", "/dev/ttyACM0"},
    // Deeper paths ending in ttyUSB<n> still split off the number.
    {"USB:/dev/serial/by-path/ttyUSB3", lkUSB, "/dev/serial/by-path/ttyUSB", 3, 1250000, 0, "", nullptr,
     nullptr, false, "USB:/dev/serial/by-path/ttyUSB3", "/dev/serial/by-path/ttyUSB3"},
    // A pattern that begins with a digit keeps the default speed written out, or it would become the speed.
    {"TTY:/dev/pts/0:115200:9600", lkTTY, "/dev/pts/0", -1, 115200, 0, "9600", nullptr, nullptr, false,
     "TTY:/dev/pts/0:115200:9600", "/dev/pts/0"},
    {"USB:/dev/ttyUSB0:1250000:2X", lkUSB, "/dev/ttyUSB", 0, 1250000, 0, "2X", nullptr, nullptr, false,
     "USB:/dev/ttyUSB0:1250000:2X", "/dev/ttyUSB0"},
    // Blanks before the ':' are not part of the path.
    {"TTY:/dev/pts/0 :9600", lkTTY, "/dev/pts/0", -1, 9600, 0, "", nullptr, nullptr, false,
     "TTY:/dev/pts/0:9600", "/dev/pts/0"},
    {"TTY:/dev/pts/0\t:\t9600\r", lkTTY, "/dev/pts/0", -1, 9600, 0, "", nullptr, nullptr, false,
     "TTY:/dev/pts/0:9600", "/dev/pts/0"},
    // An empty address falls back to the first COM port rather than failing.
    {"USB:", lkUSB, "COM", 0, 1250000, 0, "", nullptr, nullptr, false, "USB:COM0", "COM0"},
    // Blanks around the separator and leading blanks are tolerated.
    {"  USB : /dev/ttyUSB2", lkUSB, "/dev/ttyUSB", 2, 1250000, 0, "", nullptr, nullptr, false,
     "USB:/dev/ttyUSB2", "/dev/ttyUSB2"},
    // A trailing comment is dropped.
    {"USB:/dev/ttyUSB0 # bench", lkUSB, "/dev/ttyUSB", 0, 1250000, 0, "", nullptr, nullptr, false,
     "USB:/dev/ttyUSB0", "/dev/ttyUSB0"},

    // The default port written out is dropped from both forms.
    {"UDP:127.0.0.5:4001", lkUDP, nullptr, 16385, 0, 0, "", "127.0.0.5", "", false,
     "UDP:127.0.0.5", "127.0.0.5"},
    // A port is four hexadecimal digits, kept in both forms.
    {"UDP:127.0.0.5:4002", lkUDP, nullptr, 0x4002, 0, 0, "", "127.0.0.5", "", false,
     "UDP:127.0.0.5:4002", "127.0.0.5:4002"},
    // Lower-case hexadecimal is read and written back upper-case.
    {"udp:127.0.0.5:abcd", lkUDP, nullptr, 0xABCD, 0, 0, "", "127.0.0.5", "", false,
     "UDP:127.0.0.5:ABCD", "127.0.0.5:ABCD"},
    // An empty port field before a reply tag keeps the default port.
    {"UDP:127.0.0.5::ABCD", lkUDP, nullptr, 16385, 0, 0xABCD, "", "127.0.0.5", "", false,
     "UDP:127.0.0.5::ABCD", "127.0.0.5::ABCD"},
    // A decimal port is read as four hex digits followed by a pattern, not as the port it looks like.
    {"UDP:127.0.0.5:16385", lkUDP, nullptr, 0x1638, 0, 0, "5", "127.0.0.5", "", false,
     "UDP:127.0.0.5:1638::5", "127.0.0.5:1638"},
    // A UDP pattern keeps any non-blank characters; a small tag is padded to four digits.
    {"UDP:127.0.0.5:4002:00FF:QD3.*", lkUDP, nullptr, 0x4002, 0, 0xFF, "QD3.*", "127.0.0.5", "", false,
     "UDP:127.0.0.5:4002:00FF:QD3.*", "127.0.0.5:4002:00FF"},
    // A pattern alone leaves two empty fields for the default port and tag.
    {"UDP:127.0.0.5:::QD3.*", lkUDP, nullptr, 16385, 0, 0, "QD3.*", "127.0.0.5", "", false,
     "UDP:127.0.0.5:::QD3.*", "127.0.0.5"},
    // MULTICAST is a kind of its own addressed to the group, still written with the UDP method word.
    {"UDP:MULTICAST", lkMCAST, nullptr, 16385, 0, 0, "", MulticastGroup, "MULTICAST", false,
     "UDP:MULTICAST", "MULTICAST"},
    {"UDP:MULTICAST:4002", lkMCAST, nullptr, 0x4002, 0, 0, "", MulticastGroup, "MULTICAST", false,
     "UDP:MULTICAST:4002", "MULTICAST:4002"},
    // An alias resolves to the demonstration device; the normalised text names its host, not the alias.
    {"UDP:ORVALE", lkUDP, nullptr, 16385, 0, 0, "", "127.0.0.2", "orvale.localhost", true,
     "UDP:orvale.localhost", "orvale.localhost"},
    {"UDP:MERU:4002", lkUDP, nullptr, 0x4002, 0, 0, "", "127.0.0.3", "meru.localhost", true,
     "UDP:meru.localhost:4002", "meru.localhost:4002"},
    // Aliases are case-sensitive: 'orvale' is an ordinary host name, resolved later by the transport.
    {"UDP:orvale", lkUDP, nullptr, 16385, 0, 0, "", "", "orvale", false, "UDP:orvale", "orvale"},
    // The demonstration host name, as the full form of an alias writes it, reads back as the alias did.
    {"UDP:orvale.localhost", lkUDP, nullptr, 16385, 0, 0, "", "127.0.0.2", "orvale.localhost", true,
     "UDP:orvale.localhost", "orvale.localhost"},
    // The method is the first word: method words later in the text are part of the host.
    {"UDP:nil.example:4002", lkUDP, nullptr, 0x4002, 0, 0, "", "", "nil.example", false,
     "UDP:nil.example:4002", "nil.example:4002"},
    {"UDP:usb:4002", lkUDP, nullptr, 0x4002, 0, 0, "", "", "usb", false, "UDP:usb:4002", "usb:4002"},
    {"UDP:bench-nil:QD375000", lkUDP, nullptr, 16385, 0, 0, "", "", "bench", false, "UDP:bench", "bench"},
    {"TTY:/dev/usb:QD32", lkTTY, "/dev/usb", -1, 115200, 0, "QD32", nullptr, nullptr, false,
     "TTY:/dev/usb:QD32", "/dev/usb"},
    // A host name is cut at the first character that is neither a word character nor a dot.
    {"UDP:bench-scope:4002", lkUDP, nullptr, 16385, 0, 0, "", "", "bench", false, "UDP:bench", "bench"},

    // The bare simulated link gets the default model, identity and vendor.
    {"NIL:", lkNIL, "/dev/null", -1, 0, 0, "QD320003", nullptr, nullptr, false,
     "NIL:QD320003:SIMULATE:KORVANIX", "QD320003"},
    // A model alone changes only the model.
    {"NIL:QD375000", lkNIL, "/dev/null", -1, 0, 0, "QD375000", nullptr, nullptr, false,
     "NIL:QD375000:SIMULATE:KORVANIX", "QD375000"},
    {"NIL:QX100200:SERIAL01:VENDOR_1", lkNIL, "/dev/null", -1, 0, 0, "QX100200", nullptr, nullptr, false,
     "NIL:QX100200:SERIAL01:VENDOR_1", "QX100200"},
    // An identity without a model keeps the default model.
    {"NIL::SERIAL01", lkNIL, "/dev/null", -1, 0, 0, "QD320003", nullptr, nullptr, false,
     "NIL:QD320003:SERIAL01:KORVANIX", "QD320003"},
    // Something that is not a model identifier is ignored rather than simulated.
    {"NIL:QD3750", lkNIL, "/dev/null", -1, 0, 0, "QD320003", nullptr, nullptr, false,
     "NIL:QD320003:SIMULATE:KORVANIX", "QD320003"},
};

const char* const InvalidTexts[] = {
    "",                            // nothing at all
    "# USB:/dev/ttyUSB0",          // a commented-out line
    "bench # USB:/dev/ttyUSB0",    // the method word sits inside the comment
    "USB:/dev/ttyUSB",             // a USB path with no number names no port
    "TTY:/dev/ttyS",               // the same for a plain serial path
    "TTY:COM99999999999",          // a port number that does not fit
    "TTY:/dev/ttyS0:99999999999",  // a speed that does not fit
    "XYZ:/dev/ttyUSB0",            // unknown method
    "USB /dev/ttyUSB0",            // no separator after the method
    "x USB:/dev/ttyUSB0",          // the method must be the first word
    "UDP::4002",                   // no host
    "UDP:",                        // no host at all
    "UDP: :4002:ABCD",             // a blank is no host
    "TTY::9600",                   // a speed without a path
};
// clang-format on

TEST(LinkSpec, ParsesAndNormalisesEachForm) {
    for (const TSpecCase& c : ValidCases) {
        SCOPED_TRACE(c.Text);
        TKelLinkSpec spec(c.Text);
        ASSERT_TRUE(spec.Valid);
        EXPECT_EQ(spec.Kind, c.Kind);
        if (c.DevicePath != nullptr) {
            EXPECT_EQ(spec.DevicePath, c.DevicePath);
        }
        EXPECT_EQ(spec.Port, c.Port);
        EXPECT_EQ(spec.BaudRate, c.BaudRate);
        EXPECT_EQ(spec.ReplyTag, c.ReplyTag);
        EXPECT_EQ(spec.ModelPattern, c.ModelPattern);
        if (c.IPAddress != nullptr) {
            EXPECT_EQ(spec.IPAddress, c.IPAddress);
        }
        if (c.HostName != nullptr) {
            EXPECT_EQ(spec.HostName, c.HostName);
        }
        EXPECT_EQ(spec.PublicHost, c.PublicHost);
        EXPECT_EQ(spec.AsText(), c.Full);
        EXPECT_EQ(spec.AsAddress(), c.Short);
    }
}

// Links are keyed and copied by their full form, and the configuration form rebuilds a specification
// from method word and address, so both must survive another parse unchanged.
TEST(LinkSpec, NormalFormsSurviveReparsing) {
    for (const TSpecCase& c : ValidCases) {
        SCOPED_TRACE(c.Text);
        TKelLinkSpec first(c.Text);
        TKelLinkSpec again(first.AsText());
        ASSERT_TRUE(again.Valid);
        EXPECT_EQ(again.AsText(), first.AsText());
        TKelLinkSpec edited(std::string(MethodWord(first.MethodIndex())) + ":" + first.AsAddress());
        ASSERT_TRUE(edited.Valid);
        EXPECT_EQ(edited.AsAddress(), first.AsAddress());
    }
}

// Texts a user or a program may produce that once changed meaning when copied through their full form.
// Each either is invalid, or its full form parses to the same fields and formats to the same text.
TEST(LinkSpec, AwkwardTextsKeepTheirFieldsThroughTheFullForm) {
    // clang-format off
    const char* const texts[] = {
        // digit-led patterns and paths
        "TTY:/dev/pts/0:115200:9600", "TTY:/dev/pts/0:9600:115200", "USB:/dev/ttyUSB0:1250000:0",
        "TTY:/dev/ttyS0:115200:7ab", "TTY:9600", "TTY:9600:9600", "TTY:COM1:115200:1", "TTY:/dev/pts/3:0",
        "UDP:127.0.0.5:::1234", "UDP:127.0.0.5:::ABCD", "UDP:127.0.0.5:4002::0", "UDP:127.0.1", "UDP:127.0.0.1.5",
        "UDP:127.0.0.5::::x", "UDP:h:40", "NIL:QD375000:12345678",
        // method words inside host names and paths
        "UDP:bench-nil:QD375000", "UDP:scope-usb:4002", "UDP:nil:4002", "UDP:tty.usb.nil", "TTY:/dev/nil:9600",
        "USB:/dev/udp/ttyUSB1", "NIL:udp", "UDP:ORVALE:4002:00FF:QD3.*", "UDP:meru.localhost",
        "UDP:MULTICAST::0001:-",
        // blanks and line ends
        "TTY:/dev/pts/0 :9600", "TTY:/dev/pts/0 : 9600 : QD32", "TTY:/dev/my port:9600", " \tUSB\t:\t/dev/ttyUSB0",
        "UDP: 127.0.0.5 : 4002 : 00FF : QD3", "USB:/dev/ttyUSB0\r", "UDP:127.0.0.5\r", "NIL:QD375000\r",
        "TTY:/dev/pts/0\r:9600", "UDP:host\r:4002", "TTY:/dev/pts/0 # 9600",
        // empty hosts, paths and fields
        "UDP::4002", "UDP:", "UDP:.", "UDP:.:4002", "TTY:", "TTY::9600", "TTY: :QD", "NIL:", "NIL:::", "USB:-",
        "UDP:127.0.0.5:::", "UDP:127.0.0.5::", "TTY:/dev/ttyS", "TTY:COM",
    };
    // clang-format on
    for (const char* text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        TKelLinkSpec first(text);
        if (!first.Valid) {
            EXPECT_EQ(first.AsText(), "");
            continue;
        }
        const std::string full = first.AsText();
        TKelLinkSpec again(full);
        ASSERT_TRUE(again.Valid) << full;
        EXPECT_EQ(again.Kind, first.Kind) << full;
        EXPECT_EQ(again.Port, first.Port) << full;
        EXPECT_EQ(again.IPAddress, first.IPAddress) << full;
        EXPECT_EQ(again.HostName, first.HostName) << full;
        EXPECT_EQ(again.ReplyTag, first.ReplyTag) << full;
        EXPECT_EQ(again.BaudRate, first.BaudRate) << full;
        EXPECT_EQ(again.ModelPattern, first.ModelPattern) << full;
        EXPECT_EQ(again.DevicePath, first.DevicePath) << full;
        EXPECT_EQ(again.IdentDefault, first.IdentDefault) << full;
        EXPECT_EQ(again.VendorDefault, first.VendorDefault) << full;
        EXPECT_EQ(again.PublicHost, first.PublicHost) << full;
        EXPECT_EQ(again.AsText(), full);
    }
}

TEST(LinkSpec, FailedParseLeavesNoLink) {
    for (const char* text : InvalidTexts) {
        SCOPED_TRACE(text);
        TKelLinkSpec spec("USB:/dev/ttyUSB0");
        ASSERT_TRUE(spec.Valid);
        EXPECT_FALSE(spec.Parse(text));
        EXPECT_FALSE(spec.Valid);
        EXPECT_EQ(spec.AsText(), "");
        EXPECT_EQ(spec.AsAddress(), "");
    }
}

// A specification object reused for another text describes that text alone.
TEST(LinkSpec, ParsingANewTextForgetsTheOldOne) {
    for (const TSpecCase& c : ValidCases) {
        SCOPED_TRACE(c.Text);
        TKelLinkSpec fresh(c.Text);
        for (const char* before :
             {"UDP:ORVALE:4002:ABCD:QD3.*", "NIL:QX100200:SERIAL01:VENDOR_1", "TTY:/dev/ttyS1:9600:QX10"}) {
            TKelLinkSpec reused(before);
            ASSERT_TRUE(reused.Parse(c.Text));
            EXPECT_EQ(reused.Kind, fresh.Kind) << before;
            EXPECT_EQ(reused.Port, fresh.Port) << before;
            EXPECT_EQ(reused.IPAddress, fresh.IPAddress) << before;
            EXPECT_EQ(reused.HostName, fresh.HostName) << before;
            EXPECT_EQ(reused.ReplyTag, fresh.ReplyTag) << before;
            EXPECT_EQ(reused.BaudRate, fresh.BaudRate) << before;
            EXPECT_EQ(reused.ModelPattern, fresh.ModelPattern) << before;
            EXPECT_EQ(reused.DevicePath, fresh.DevicePath) << before;
            EXPECT_EQ(reused.IdentDefault, fresh.IdentDefault) << before;
            EXPECT_EQ(reused.VendorDefault, fresh.VendorDefault) << before;
            EXPECT_EQ(reused.PublicHost, fresh.PublicHost) << before;
            EXPECT_EQ(reused.AsText(), fresh.AsText()) << before;
        }
    }
}

TEST(LinkSpec, OverlongTextIsInvalidWithoutCrashing) {
    const std::string longText(100000, 'a');
    for (const char* prefix : {"TTY:", "USB:/dev/", "UDP:", "UDP:127.0.0.5:4002:0001:", "NIL:", "  "}) {
        SCOPED_TRACE(prefix);
        TKelLinkSpec spec;
        EXPECT_FALSE(spec.Parse(prefix + longText));
        EXPECT_EQ(spec.AsText(), "");
    }
}

TEST(LinkSpec, TextsUpToTheLengthLimitParse) {
    const std::string base = "TTY:/dev/ttyS0";
    const std::string atLimit = base + std::string(MaxLinkSpecText - base.size(), ' ');
    TKelLinkSpec spec;
    EXPECT_TRUE(spec.Parse(atLimit));
    EXPECT_EQ(spec.AsText(), "TTY:/dev/ttyS0");
    EXPECT_FALSE(spec.Parse(atLimit + " "));
}

// A text within the limit whose full form is not (a pattern taken for a port gains its empty fields),
// or whose path or host runs over a line end, has no full text that reads back: it is invalid.
TEST(LinkSpec, ValidLinksHaveAFullTextThatReadsBack) {
    const std::string pattern = "4" + std::string(MaxLinkSpecText - 7, 'x');
    struct TCase {
        std::string Text;
        bool Valid;
    } const cases[] = {
        {"UDP:h:" + pattern, false},          // 1024 characters, "UDP:h:::4xx..." 1026
        {"UDP:h:" + pattern.substr(2), true}, // its full form just fits
        {"USB:/dev/tty\nUSB0", false},        // the path would split the file's line
        {"TTY:/dev/my\rport:9600", false},
        {"TTY:/dev/pts/0\r:9600", true}, // a blank before the separator is no part of the path
        {"UDP:ORVALE\n", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Text.substr(0, 40)));
        TKelLinkSpec spec;
        EXPECT_EQ(spec.Parse(c.Text), c.Valid);
        if (!c.Valid) continue;
        const std::string full = spec.AsText();
        EXPECT_LE(full.size(), MaxLinkSpecText);
        EXPECT_EQ(full.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(TKelLinkSpec(full).AsText(), full);
    }
}

TEST(LinkSpec, SetIPAddressMarksDemonstrationDevices) {
    TKelLinkSpec spec("UDP:meru.example");
    ASSERT_FALSE(spec.PublicHost);
    spec.SetIPAddress("127.0.0.3");
    EXPECT_TRUE(spec.PublicHost);
    EXPECT_EQ(spec.IPAddress, "127.0.0.3");
    spec.SetIPAddress("127.0.0.5");
    EXPECT_FALSE(spec.PublicHost);
    EXPECT_EQ(spec.IPAddress, "127.0.0.5");
}

TEST(LinkSpec, DefaultSpecsAreValid) {
    for (const char* text : DefaultLinkSpecs) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(TKelLinkSpec(text).Valid);
    }
}

// The configuration form offers these as addresses for a method and shows AsAddress back, so every entry
// must parse under its method and come back as itself.
TEST(LinkSpec, OfferedAddressesParseUnderTheirMethod) {
    test::TTempDir noAdapters;
    const struct {
        const char* Method;
        std::string List;
    } lists[] = {
        {"TTY", SerialDeviceList()},
        {"USB", USBDeviceList(3, noAdapters.Path())},
        {"UDP", NetworkDeviceList()},
    };
    for (const auto& list : lists) {
        const std::vector<std::string> addresses = SplitCommaText(list.List);
        ASSERT_FALSE(addresses.empty()) << list.Method;
        for (const std::string& address : addresses) {
            SCOPED_TRACE(std::string(list.Method) + ":" + address);
            TKelLinkSpec spec(std::string(list.Method) + ":" + address);
            ASSERT_TRUE(spec.Valid);
            EXPECT_EQ(spec.AsAddress(), address);
        }
    }
}

TEST(LinkSpec, UsbDeviceListListsTtyEntriesSorted) {
    test::TTempDir dir;
    dir.WriteFile("ttyUSB1", "");
    dir.WriteFile("foo", "");
    // sysfs entries are links or folders; the kind of entry does not matter.
    std::filesystem::create_directory(std::filesystem::path(dir.Path()) / "ttyUSB0");
    EXPECT_EQ(USBDeviceList(0, dir.Path()), "/dev/ttyUSB0,/dev/ttyUSB1");
    EXPECT_EQ(USBDeviceList(10, dir.Path()), "/dev/ttyUSB0,/dev/ttyUSB1");
    EXPECT_THAT(USBDeviceList(1, dir.Path()), testing::AnyOf("/dev/ttyUSB0", "/dev/ttyUSB1"));
}

TEST(LinkSpec, UsbDeviceListSortsWithoutCase) {
    test::TTempDir dir;
    for (const char* name : {"ttyUSB0", "ttyacm1", "ttyACM0"})
        dir.WriteFile(name, "");
    EXPECT_EQ(USBDeviceList(0, dir.Path()), "/dev/ttyACM0,/dev/ttyacm1,/dev/ttyUSB0");
}

TEST(LinkSpec, UsbDeviceListGuessesNamesWhenNoneFound) {
    test::TTempDir empty;
    test::TTempDir unrelated;
    unrelated.WriteFile("foo", "");
    const std::string missing = empty.Path() + "/missing/";
    for (const std::string& dir : {empty.Path(), unrelated.Path(), missing}) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(USBDeviceList(1, dir), "/dev/ttyUSB0");
        EXPECT_EQ(USBDeviceList(3, dir), "/dev/ttyUSB0, /dev/ttyUSB1, /dev/ttyUSB2");
        EXPECT_EQ(USBDeviceList(0, dir), "");
    }
}

} // namespace
} // namespace quindral
