// The framework's command-line rules, driven through the pure parser.
#include <gtest/gtest.h>

#include "platform/dxut/command_line.h"

using lensora::dxut::CommandLineOptions;
using lensora::dxut::ParseCommandLine;

namespace {

// Passes argument strings to ParseCommandLine and checks both parts of its result, the options it
// set and the arguments it handed back as unrecognized. Two parameterized suites hold the rules
// for single strings: Accepted pairs a string with a check on the options and allows nothing
// unrecognized, while Refused expects the string back and the options untouched. The plain tests
// at the end pass several arguments together to show that a refused one does not disturb its
// neighbours and that a repeated switch overrides the earlier one.
struct AcceptedCase {
    const char* arg;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    bool (*check)(const CommandLineOptions&);
};

// GoogleTest finds this through the argument's namespace and prints the switch for a failed case;
// without it the struct would appear as raw bytes.
void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.arg; }

class Accepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(Accepted, SetsItsOption) {
    const auto parsed = ParseCommandLine({GetParam().arg});
    // Checked apart from the option, so a switch that takes effect but is also reported as unknown
    // fails.
    EXPECT_TRUE(parsed.unrecognized.empty()) << GetParam().arg;
    EXPECT_TRUE(GetParam().check(parsed.options)) << GetParam().arg;
}

// Names match in upper or lower case and after either "/" or "-". The pure and the plain hardware
// switch must each leave the other's flag alone, and -constantframetime is accepted without a
// value, standing for 0.0333.
INSTANTIATE_TEST_SUITE_P(
    Switches, Accepted,
    ::testing::Values(
        AcceptedCase{"-adapter:1", [](const CommandLineOptions& o) { return o.adapter == 1u; }},
        AcceptedCase{"/ADAPTER:2", [](const CommandLineOptions& o) { return o.adapter == 2u; }},
        AcceptedCase{"-windowed", [](const CommandLineOptions& o) { return o.windowed; }},
        AcceptedCase{"/FullScreen", [](const CommandLineOptions& o) { return o.fullScreen; }},
        AcceptedCase{"-forcehal", [](const CommandLineOptions& o) { return o.forceHal; }},
        AcceptedCase{"-forceREF", [](const CommandLineOptions& o) { return o.forceRef; }},
        AcceptedCase{"-forcepurehwvp", [](const CommandLineOptions& o) { return o.forcePureHwvp && !o.forceHwvp; }},
        AcceptedCase{"-forcehwvp", [](const CommandLineOptions& o) { return o.forceHwvp && !o.forcePureHwvp; }},
        AcceptedCase{"-forceswvp", [](const CommandLineOptions& o) { return o.forceSwvp; }},
        AcceptedCase{"-forcevsync:1", [](const CommandLineOptions& o) { return o.vsync == true; }},
        AcceptedCase{"-forcevsync:0", [](const CommandLineOptions& o) { return o.vsync == false; }},
        AcceptedCase{"-width:800", [](const CommandLineOptions& o) { return o.width == 800; }},
        AcceptedCase{"-HEIGHT:600", [](const CommandLineOptions& o) { return o.height == 600; }},
        AcceptedCase{"-startx:-1280", [](const CommandLineOptions& o) { return o.startX == -1280; }},
        AcceptedCase{"-starty:40", [](const CommandLineOptions& o) { return o.startY == 40; }},
        AcceptedCase{"-constantframetime", [](const CommandLineOptions& o) { return o.constantFrameTime == 0.0333; }},
        AcceptedCase{"-constantframetime:0.01",
                     [](const CommandLineOptions& o) { return o.constantFrameTime == 0.01; }},
        AcceptedCase{"-quitafterframe:3", [](const CommandLineOptions& o) { return o.quitAfterFrame == 3u; }},
        AcceptedCase{"-noerrormsgboxes", [](const CommandLineOptions& o) { return o.noErrorMsgBoxes; }},
        AcceptedCase{"-nostats", [](const CommandLineOptions& o) { return o.noStats; }},
        AcceptedCase{"-relaunchmce", [](const CommandLineOptions& o) { return o.relaunchMce; }},
        AcceptedCase{"/Automation", [](const CommandLineOptions& o) { return o.automation; }},
        // The value runs to the first blank; what follows is a new argument.
        AcceptedCase{"-width:640 -height:480",
                     [](const CommandLineOptions& o) { return o.width == 640 && o.height == 480; }}));

class Refused : public ::testing::TestWithParam<const char*> {};

TEST_P(Refused, IsReportedAndChangesNothing) {
    const auto parsed = ParseCommandLine({GetParam()});
    // Stops the test here on a wrong count, because the next line reads element 0.
    ASSERT_EQ(parsed.unrecognized.size(), 1u) << GetParam();
    // The whole argument comes back as it was given, with its prefix and value, not just the
    // switch name.
    EXPECT_EQ(parsed.unrecognized[0], GetParam());
    const CommandLineOptions& o = parsed.options;
    // Comparing with a fresh object keeps the test right if a default changes.
    const CommandLineOptions defaults;
    EXPECT_FALSE(o.adapter || o.width || o.height || o.startX || o.startY || o.vsync || o.constantFrameTime ||
                 o.quitAfterFrame)
        << GetParam();
    EXPECT_EQ(o.windowed, defaults.windowed);
    EXPECT_EQ(o.forceRef, defaults.forceRef);
}

// The numeric limits sit just past what is allowed: 2147483648 is one more than the largest signed
// 32-bit number, and 1e999 is too large for a double. A size must be above zero and written in
// plain digits, so 1e3 fails, whereas a start position may be negative. A frame time must be
// positive and finite.
INSTANTIATE_TEST_SUITE_P(Arguments, Refused,
                         ::testing::Values("-adapterx:1",  // a name that only begins with a switch name
                                           "-windowedx", "-forcerefs", "-widthx:800",
                                           "adapter:1",   // no "/" or "-"
                                           "--windowed",  // the name is "-windowed"
                                           "-", "/", "-bogus",
                                           "-adapter",   // a number switch without its number
                                           "-adapter:",  // an empty value
                                           "-adapter:abc", "-adapter:1x", "-adapter:-1",
                                           "-adapter:99999999999",  // overflows a 32-bit ordinal
                                           "-width:0", "-width:-5", "-width:2147483648", "-height:1e3",
                                           "-startx:9999999999", "-forcevsync:2", "-forcevsync", "-quitafterframe:0",
                                           "-quitafterframe:x", "-constantframetime:", "-constantframetime:abc",
                                           "-constantframetime:-1", "-constantframetime:0", "-constantframetime:inf",
                                           "-constantframetime:1e999",
                                           "-windowed:1"));  // a switch without a value refuses one

TEST(CommandLine, RefusedArgumentsDoNotStopTheOthers) {
    const auto parsed = ParseCommandLine({"-bogus", "-width:800", "-adapterx", "-height:600", "-forceref"});
    // Refused arguments are listed in the order given. The extra parentheses keep the macro from
    // splitting the braced list at its comma.
    EXPECT_EQ(parsed.unrecognized, (std::vector<std::string>{"-bogus", "-adapterx"}));
    EXPECT_EQ(parsed.options.width, 800);
    EXPECT_EQ(parsed.options.height, 600);
    EXPECT_TRUE(parsed.options.forceRef);
}

// Repeating a switch is no error, so neither argument may show up as unrecognized.
TEST(CommandLine, LaterValueWins) {
    const auto parsed = ParseCommandLine({"-width:800", "-width:1024"});
    EXPECT_TRUE(parsed.unrecognized.empty());
    EXPECT_EQ(parsed.options.width, 1024);
}

}  // namespace
