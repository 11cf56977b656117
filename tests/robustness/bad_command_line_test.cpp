// Bad command lines through the whole program in this process (WinMain, the
// framework's parser, its device choice): values that overflow, are negative,
// empty or not numbers, absurd sizes, repeated and conflicting switches. Each
// refused argument is reported as an unrecognized flag and changes nothing;
// the run ends normally with a back buffer of a sane size.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dxut/command_line.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/exit_code.h"

namespace {

struct BadLine {
    const char* id;
    std::vector<std::string> args;
    std::vector<std::string> refused;  // exactly these, each once
    UINT width;                        // expected back buffer; 0: full screen, any sane size
    UINT height;
    D3DDEVTYPE type;
};

// clang-format off
const std::vector<BadLine> kBadLines = {
    {"ZeroWidth", {"-width:0"}, {"-width:0"}, 512, 512, D3DDEVTYPE_HAL},
    {"AbsurdWidth", {"-width:100000"}, {"-width:100000"}, 512, 512, D3DDEVTYPE_HAL},
    {"AbsurdHeightJustPastTheLimit", {"-height:8193"}, {"-height:8193"}, 512, 512, D3DDEVTYPE_HAL},
    {"LargestWidth", {"-width:8192"}, {}, 8192, 512, D3DDEVTYPE_HAL},
    {"NegativeSizes", {"-width:-5", "-height:-600"}, {"-width:-5", "-height:-600"}, 512, 512, D3DDEVTYPE_HAL},
    {"OverflowingSizes", {"-width:4294967808", "-height:99999999999999999999999"},
     {"-width:4294967808", "-height:99999999999999999999999"}, 512, 512, D3DDEVTYPE_HAL},
    {"EmptyAndMissingValues", {"-width:", "-height", "-adapter:", "-quitafterframe"},
     {"-width:", "-height", "-adapter:", "-quitafterframe"}, 512, 512, D3DDEVTYPE_HAL},
    {"NonNumericValues", {"-width:abc", "-height:12px", "-width:1e3", "-height:0x100", "-width: 800"},
     {"-width:abc", "-height:12px", "-width:1e3", "-height:0x100", "-width:", "800"}, 512, 512, D3DDEVTYPE_HAL},
    {"BadAdapters", {"-adapter:-1", "-adapter:4294967296"}, {"-adapter:-1", "-adapter:4294967296"}, 512, 512,
     D3DDEVTYPE_HAL},
    {"BadFrameCountsAndTimes",
     {"-quitafterframe:0", "-quitafterframe:-3", "-constantframetime:-1", "-constantframetime:0",
      "-constantframetime:nan", "-constantframetime:inf", "-forcevsync:2"},
     {"-quitafterframe:0", "-quitafterframe:-3", "-constantframetime:-1", "-constantframetime:0",
      "-constantframetime:nan", "-constantframetime:inf", "-forcevsync:2"},
     512, 512, D3DDEVTYPE_HAL},
    {"ValueOnAFlag", {"-noerrormsgboxes:1", "-windowed:yes"}, {"-noerrormsgboxes:1", "-windowed:yes"}, 512, 512,
     D3DDEVTYPE_HAL},
    {"BareSwitchCharacters", {"-", "/", "--", ""}, {"-", "/", "--"}, 512, 512, D3DDEVTYPE_HAL},
    // The last of a repeated switch counts; a refused repetition changes nothing.
    {"RepeatedSizes", {"-width:640", "-height:480", "-width:800", "-height:abc"}, {"-height:abc"}, 800, 480,
     D3DDEVTYPE_HAL},
    {"AnyCase", {"-WIDTH:320", "/Height:200"}, {}, 320, 200, D3DDEVTYPE_HAL},
    // Conflicting pairs: the full screen and the reference device win,
    // whatever the order.
    {"WindowedThenFullScreen", {"-windowed", "-fullscreen"}, {}, 0, 0, D3DDEVTYPE_HAL},
    {"FullScreenThenWindowed", {"-fullscreen", "-windowed"}, {}, 0, 0, D3DDEVTYPE_HAL},
    {"HalThenRef", {"-forcehal", "-forceref"}, {}, 512, 512, D3DDEVTYPE_REF},
    {"RefThenHal", {"-forceref", "-forcehal"}, {}, 512, 512, D3DDEVTYPE_REF},
    {"AllVertexProcessings", {"-forcepurehwvp", "-forcehwvp", "-forceswvp"}, {}, 512, 512, D3DDEVTYPE_HAL},
    {"FarAwayWindow", {"-startx:-100000", "-starty:2147483647"}, {}, 512, 512, D3DDEVTYPE_HAL},
};
// clang-format on

void PrintTo(const BadLine& c, std::ostream* os) { *os << c.id; }

std::vector<std::string> RefusedIn(const std::string& err) {
    std::vector<std::string> refused;
    std::istringstream lines(err);
    const std::string prefix = "Unrecognized flag: ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) refused.push_back(line.substr(prefix.size()));
    std::sort(refused.begin(), refused.end());
    return refused;
}

class BadCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLine, IsReportedAndTheRunEndsWithASaneDevice) {
    const BadLine& c = GetParam();
    // The run's own switches first, so that a refused repetition of one
    // shows that it changed nothing.
    std::vector<std::string> args = {"lensora", "-quitafterframe:3", "-constantframetime", "-noerrormsgboxes"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());

    ::testing::internal::CaptureStderr();
    DXUTSetCommandLine(static_cast<int>(argv.size()), argv.data());
    const int exitCode = WinMain(nullptr, nullptr, nullptr, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(exitCode, c.type == D3DDEVTYPE_REF ? lensora::dxut::kExitNormalOnReference : lensora::dxut::kExitNormal)
        << err;
    std::vector<std::string> expected = c.refused;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RefusedIn(err), expected) << err;

    const D3DSURFACE_DESC* desc = DXUTGetD3D9BackBufferSurfaceDesc();
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, c.type);
    if (c.width) {
        EXPECT_TRUE(DXUTIsWindowed());
        EXPECT_EQ(desc->Width, c.width);
        EXPECT_EQ(desc->Height, c.height);
    } else {
        EXPECT_FALSE(DXUTIsWindowed());
        EXPECT_GE(desc->Width, 1u);
        EXPECT_GE(desc->Height, 1u);
    }
    EXPECT_LE(desc->Width, static_cast<UINT>(lensora::dxut::kMaxBackBufferSide));
    EXPECT_LE(desc->Height, static_cast<UINT>(lensora::dxut::kMaxBackBufferSide));
}

INSTANTIATE_TEST_SUITE_P(Switches, BadCommandLine, ::testing::ValuesIn(kBadLines),
                         [](const ::testing::TestParamInfo<BadLine>& info) { return std::string(info.param.id); });

}  // namespace
