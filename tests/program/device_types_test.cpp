// Whole frames of the program on both devices in one process, the HAL on
// llvmpipe and the reference device on softpipe: the thumbnail's exact square,
// and the two devices' pictures at every end and the middle of the slider.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/fault.h"
#include "platform/d3d9/diagnostics.h"
#include "program/main.h"
#include "tests/program/program_frames.h"
#include "tests/support/device_fixture.h"

namespace {

using lensora::test::Image;
using lensora::test::ReadTarget;
using lensora::test::Rgba;
using lensora::test::StartProgram;

// A frame as the framework's loop renders it, time standing still.
Image RenderFrame(float curvature) {
    g_fCurvature = curvature;
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    OnFrameMove(pDevice, 0.0, 0.0f, nullptr);
    OnFrameRender(pDevice, 0.0, 0.0f, nullptr);
    Image image;
    EXPECT_EQ(lensora::test::ReadBackBuffer(pDevice, &image), S_OK);
    return image;
}

class ProgramOnDevice : public ::testing::TestWithParam<D3DDEVTYPE> {};

// The thumbnail's vertices run from (0, 384) to (128, 512) with no half-pixel
// shift: by the top-left rule it covers columns 0 to 127 and rows 384 to 511.
// With the lens's draw failing, everything else of the back buffer keeps a
// colour the target never holds.
TEST_P(ProgramOnDevice, ThumbnailCoversExactlyTheBottomLeft128Square) {
    StartProgram(GetParam());
    if (::testing::Test::IsSkipped() || HasFatalFailure()) return;
    constexpr D3DCOLOR kMarker = 0xFFFF00FF;
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    ASSERT_EQ(pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kMarker, 1.0f, 0), S_OK);
    lensora::fault::Arm("IDirect3DDevice9::DrawPrimitiveUP", 1, E_FAIL);  // the lens, the frame's first
    const Image back = RenderFrame(1.0f);
    lensora::fault::DisarmAll();
    ASSERT_EQ(back.height, 512u);
    const Rgba marker = lensora::test::FromD3DColor(kMarker);
    int wrong = 0;
    std::string first;
    for (UINT y = 320; y < 512; ++y) {
        for (UINT x = 0; x < 192; ++x) {
            const Rgba p = back.at(x, y);
            const bool thumbnail = x < 128 && y >= 384;
            const bool isMarker = p.r == marker.r && p.g == marker.g && p.b == marker.b;
            if (thumbnail != isMarker) continue;
            if (wrong++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    EXPECT_EQ(wrong, 0) << "first wrong pixel " << first
                        << "; image: " << lensora::test::WriteFailureImage(back, "thumbnail");
}

// llvmpipe and softpipe agree within 2/255 wherever the picture is locally
// flat, that is away from triangle edges and sharp texture detail; the lines
// of the statistics text that name the device and its frame rate differ.
TEST(ProgramOnBothDevices, FramesAgreeAtEveryCurvature) {
    constexpr float kCurvatures[] = {-1.0f, 0.0f, 1.0f, 2.0f};
    StartProgram(D3DDEVTYPE_HAL);
    if (HasFatalFailure()) return;
    if (!lensora::d3d9::IsReferenceDeviceAvailable()) GTEST_SKIP() << "no reference device on this machine";
    EXPECT_EQ(std::string(lensora::d3d9::DeviceRenderer(DXUTGetD3D9Device())).find("llvmpipe"), 0u);
    Image hal[5], ref[5];
    for (int i = 0; i < 4; ++i) hal[i] = RenderFrame(kCurvatures[i]);
    hal[4] = ReadTarget();
    ASSERT_EQ(DXUTToggleREF(), S_OK);
    EXPECT_EQ(std::string(lensora::d3d9::DeviceRenderer(DXUTGetD3D9Device())), "softpipe");
    for (int i = 0; i < 4; ++i) ref[i] = RenderFrame(kCurvatures[i]);
    ref[4] = ReadTarget();

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i < 4 ? "back buffer at curvature " + std::to_string(kCurvatures[i]) : "render target");
        // Lines two and three of the statistics, 15 pixels each from y = 20:
        // the device's name and the frame rate.
        const lensora::test::SmoothComparison c = i < 4 ? lensora::test::CompareAwayFromEdges(hal[i], ref[i], 20, 52)
                                                        : lensora::test::CompareAwayFromEdges(hal[i], ref[i]);
        EXPECT_GT(c.compared, hal[i].width * hal[i].height / 3) << "too little of the picture is smooth";
        EXPECT_LE(c.worst, 2) << "at (" << c.x << ", " << c.y << "); images: "
                              << lensora::test::WriteFailureImage(hal[i], ("hal-" + std::to_string(i)).c_str()) << ", "
                              << lensora::test::WriteFailureImage(ref[i], ("ref-" + std::to_string(i)).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, ProgramOnDevice, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         lensora::test::DeviceTypeName);

}  // namespace
