// Whole frames of the program on the headless device, read back: the scene
// pass into the render target, the lens over the back buffer, the thumbnail,
// the statistics text, and all of it under F8's wireframe view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/d3d9/wireframe_view.h"
#include "program/main.h"
#include "tests/program/program_frames.h"
#include "tests/support/device_fixture.h"
#include "tests/support/keys.h"

namespace {

using lensora::test::Image;
using lensora::test::ReadBack;
using lensora::test::ReadTarget;
using lensora::test::ResetTo;
using lensora::test::Rgba;

// Runs the program through its entry point for a few frames; the framework
// keeps the device until process exit, so the frames can be read back after.
void RunProgram() {
    const char* argv[] = {"lensora", "-quitafterframe:3", "-constantframetime", "-noerrormsgboxes"};
    DXUTSetCommandLine(4, argv);
    ASSERT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    ASSERT_NE(g_pRT_FullScreen, nullptr);
}

void RenderFrame(float curvature) {
    g_fCurvature = curvature;
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    OnFrameMove(pDevice, 0.0, 0.0f, nullptr);
    OnFrameRender(pDevice, 0.0, 0.0f, nullptr);
}

// Average of the target's texels over a square block, as a scaled-down view sees it.
Rgba BlockAverage(const Image& image, int x0, int y0, int size) {
    int sum[4] = {};
    for (int y = y0; y < y0 + size; y++)
        for (int x = x0; x < x0 + size; x++) {
            const Rgba p = image.at(static_cast<UINT>(x), static_cast<UINT>(y));
            sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
        }
    const int n = size * size;
    return {static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n), static_cast<uint8_t>(sum[2] / n),
            static_cast<uint8_t>(sum[3] / n)};
}

double MeanDifference(const Rgba& a, const Rgba& b) {
    return (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b)) / 3.0;
}

// Mean colour difference between the back buffer over a window region and the
// target scaled by scale per back-buffer pixel, sampled at the same place.
double RegionDifference(const Image& back, const Image& target, int x0, int y0, int x1, int y1, double zoom) {
    double total = 0;
    int count = 0;
    const double cx = back.width / 2.0, cy = back.height / 2.0;
    const double sx = static_cast<double>(target.width) / back.width;
    const double sy = static_cast<double>(target.height) / back.height;
    for (int y = y0; y < y1; y += 2)
        for (int x = x0; x < x1; x += 2) {
            const double tx = (cx + (x + 0.5 - cx) / zoom) * sx;
            const double ty = (cy + (y + 0.5 - cy) / zoom) * sy;
            const Rgba t = target.at(static_cast<UINT>(tx), static_cast<UINT>(ty));
            total += MeanDifference(back.at(static_cast<UINT>(x), static_cast<UINT>(y)), t);
            count++;
        }
    return total / count;
}

// Mean difference between the thumbnail and the target it shows. Thumbnail
// pixel i has its centre at x = i, that is u = i / 128: a linear sample
// between texels 8i - 1 and 8i.
double ThumbnailDifference(const Image& back, const Image& target) {
    double total = 0;
    int count = 0;
    for (int y = 1; y < 128; y += 3)
        for (int x = 1; x < 128; x += 3, count++)
            total += MeanDifference(back.at(x, back.height - 128 + y), BlockAverage(target, x * 8 - 1, y * 8 - 1, 2));
    return total / count;
}

TEST(Frame, ThumbnailIsTheTargetScaledDown) {
    RunProgram();
    RenderFrame(1.0f);
    const Image target = ReadTarget();
    const Image back = ReadBack();
    ASSERT_EQ(target.width, 1024u);
    ASSERT_EQ(back.height, 512u);
    EXPECT_LT(ThumbnailDifference(back, target), 4.0);
}

bool IsClearColour(Rgba p) { return std::abs(p.r - 0x00) + std::abs(p.g - 0x3F) + std::abs(p.b - 0x3F) <= 3; }

// The share of pixels of a rectangle that show the target's clear colour.
double ClearShare(const Image& image, int x0, int y0, int x1, int y1) {
    int clear = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) clear += IsClearColour(image.at(x, y)) ? 1 : 0;
    return static_cast<double>(clear) / ((x1 - x0) * (y1 - y0));
}

int DifferentPixels(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) count += MeanDifference(a.at(x, y), b.at(x, y)) > 8.0 ? 1 : 0;
    return count;
}

// The statistics text: three lines at the top left, from (5, 5), 15 pixels
// apart, yellow, yellow and white, and nothing of it above or left of them.
void ExpectStatisticsText(const Image& back) {
    const auto yellow = [](Rgba p) { return p.r >= 240 && p.g >= 240 && p.b <= 40; };
    const auto white = [](Rgba p) { return p.r >= 240 && p.g >= 240 && p.b >= 240; };
    const auto text = [&](int x, int y) {
        const Rgba p = back.at(static_cast<UINT>(x), static_cast<UINT>(y));
        return yellow(p) || white(p);
    };
    struct Line {
        const char* what;
        int top;
        bool yellowText;
    } lines[] = {{"frame statistics", 5, true}, {"device statistics", 20, true}, {"FPS", 35, false}};
    for (const Line& l : lines) {
        // Between the capitals' tops and the baseline, clear of the line
        // above's descenders.
        int yellowCount = 0, whiteCount = 0;
        for (int y = l.top + 3; y < l.top + 11; y++)
            for (int x = 0; x < 340; x++) {
                const Rgba p = back.at(static_cast<UINT>(x), static_cast<UINT>(y));
                yellowCount += yellow(p) ? 1 : 0;
                whiteCount += white(p) ? 1 : 0;
            }
        EXPECT_GT(l.yellowText ? yellowCount : whiteCount, 40) << l.what;
        EXPECT_EQ(l.yellowText ? whiteCount : yellowCount, 0) << l.what;
        // The first capital (V, H, F) starts at the line's top-left corner,
        // below the room the font keeps above capitals.
        int firstRow = -1, firstColumn = -1;
        for (int y = l.top - 2; y < l.top + 15 && firstRow < 0; y++)
            for (int x = 0; x < 13 && firstRow < 0; x++)
                if (text(x, y)) firstRow = y;
        for (int x = 0; x < 13 && firstColumn < 0; x++)
            for (int y = l.top + 3; y < l.top + 11 && firstColumn < 0; y++)
                if (text(x, y)) firstColumn = x;
        EXPECT_GE(firstRow, l.top + 2) << l.what;
        EXPECT_LE(firstRow, l.top + 4) << l.what;
        EXPECT_GE(firstColumn, 5) << l.what;
        EXPECT_LE(firstColumn, 7) << l.what;
    }
    int outside = 0;
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 340; x++) {
            const Rgba p = back.at(static_cast<UINT>(x), static_cast<UINT>(y));
            if ((y < 5 || x < 5) && (yellow(p) || white(p))) outside++;
        }
    EXPECT_EQ(outside, 0) << "text above row 5 or left of column 5";
}

TEST(Frame, StatisticsTextSitsAtTheTopLeft) {
    RunProgram();
    RenderFrame(1.0f);
    const Image back = ReadBack();
    ExpectStatisticsText(back);
    if (::testing::Test::HasFailure()) ADD_FAILURE() << lensora::test::WriteFailureImage(back, "text");
}

TEST(Frame, F8DrawsTheSceneInWireframeAndTheRestSolid) {
    lensora::test::EventQueue queue;
    lensora::test::PushKey(SDLK_F8, SDL_SCANCODE_F8);
    RunProgram();
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();

    // A colour no frame draws: whatever the frame leaves out keeps it.
    const auto frame = [&](float fElapsedTime) {
        pDevice->SetViewport(&g_Viewport);
        EXPECT_EQ(pDevice->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 255), 1.0f, 0), S_OK);
        OnFrameMove(pDevice, 0.0, fElapsedTime, nullptr);
        OnFrameRender(pDevice, 0.0, fElapsedTime, nullptr);
    };
    frame(0.0f);
    const Image target = ReadTarget();
    const Image back = ReadBack();

    // The scene's edges, with the clear colour between them; from inside the
    // room, solid faces would cover every texel, the four edges included.
    const double share = ClearShare(target, 0, 0, 1024, 1024);
    EXPECT_GT(share, 0.5) << lensora::test::WriteFailureImage(target, "f8-target");
    EXPECT_LT(share, 0.99) << "edges are drawn";
    EXPECT_GT(ClearShare(target, 0, 0, 1024, 1), 0.3) << "row 0";
    EXPECT_GT(ClearShare(target, 0, 1023, 1024, 1024), 0.3) << "the last row";
    EXPECT_GT(ClearShare(target, 0, 0, 1, 1024), 0.3) << "column 0";
    EXPECT_GT(ClearShare(target, 1023, 0, 1024, 1024), 0.3) << "the last column";

    // The composition covers every pixel of the window, corners and edges too.
    int uncovered = 0;
    for (UINT y = 0; y < back.height; y++)
        for (UINT x = 0; x < back.width; x++) {
            const Rgba p = back.at(x, y);
            uncovered += p.r == 255 && p.g == 0 && p.b == 255 ? 1 : 0;
        }
    EXPECT_EQ(uncovered, 0) << lensora::test::WriteFailureImage(back, "f8-back");
    EXPECT_LT(ThumbnailDifference(back, target), 4.0) << "the thumbnail is drawn solid";
    ExpectStatisticsText(back);

    // The object goes on turning, and the window shows it.
    frame(0.1f);
    const Image nextTarget = ReadTarget();
    const Image nextBack = ReadBack();
    EXPECT_GT(DifferentPixels(target, nextTarget, 256, 256, 768, 768), 200);
    EXPECT_GT(DifferentPixels(back, nextBack, 140, 60, 330, 370), 50);
}

TEST(Frame, ZeroCurvatureShowsTheTargetStraight) {
    RunProgram();
    RenderFrame(0.0f);
    const Image back = ReadBack();
    const Image target = ReadTarget();
    // The middle of the window, clear of the panels, the text and the thumbnail.
    EXPECT_LT(RegionDifference(back, target, 140, 60, 330, 370, 1.0), 6.0);
}

TEST(Frame, CurvatureOneMagnifiesTheCentreAndBendsTheRim) {
    RunProgram();
    RenderFrame(1.0f);
    const Image bent = ReadBack();
    const Image target = ReadTarget();
    // Equidistant mapping scaled to keep 45 degrees at the edges: the centre
    // is magnified by 4 / pi.
    const double straight = RegionDifference(bent, target, 206, 206, 306, 306, 1.0);
    const double magnified = RegionDifference(bent, target, 206, 206, 306, 306, 4.0 / 3.14159265);
    EXPECT_LT(magnified, straight * 0.7) << "straight " << straight << ", magnified " << magnified;
    // Beyond 45 degrees along the diagonal the source has nothing: the rim is black.
    EXPECT_TRUE(lensora::test::PixelNear(bent, 500, 500, {0, 0, 0, 255}, 8));

    RenderFrame(0.0f);
    const Image straightFrame = ReadBack();
    EXPECT_GT(MeanDifference(straightFrame.at(500, 500), {0, 0, 0, 255}), 20.0);
}

TEST(Frame, TargetShowsTheClearColourWhereNoMeshCovers) {
    RunProgram();
    // From far outside the room only the middle of the target is covered.
    D3DXVECTOR3 eye(0.0f, 0.0f, 60.0f), at(0.0f, 0.0f, 0.0f);
    g_Camera.SetViewParams(&eye, &at);
    RenderToTarget(DXUTGetD3D9Device());
    const Image target = ReadTarget();
    EXPECT_TRUE(lensora::test::PixelNear(target, 10, 10, {0x00, 0x3F, 0x3F, 0x00}, 1));
    EXPECT_TRUE(lensora::test::PixelNear(target, 1000, 1000, {0x00, 0x3F, 0x3F, 0x00}, 1));
    EXPECT_FALSE(lensora::test::PixelNear(target, 512, 512, {0x00, 0x3F, 0x3F, 0x00}, 1));
}

TEST(Frame, ResetToANewSizeGivesAMatchingQuad) {
    RunProgram();
    ResetTo(640, 400);
    EXPECT_EQ(g_Vertex[0].pos.x, 639.5f);
    EXPECT_EQ(g_Vertex[1].pos.y, 399.5f);
    EXPECT_EQ(g_Viewport.Width, 640u);

    RenderFrame(0.0f);
    const Image back = ReadBack();
    const Image target = ReadTarget();
    ASSERT_EQ(back.width, 640u);
    ASSERT_EQ(back.height, 400u);
    // The straight quad still spans the whole window: its middle matches the target's.
    EXPECT_LT(RegionDifference(back, target, 200, 80, 420, 300, 1.0), 6.0);
}

}  // namespace

namespace {

void ExpectPlacement(int W, int H) {
    POINT hud, sample;
    g_HUD.GetLocation(hud);
    g_SampleUI.GetLocation(sample);
    EXPECT_EQ(hud.x, W - 170);
    EXPECT_EQ(hud.y, 0);
    EXPECT_EQ(g_HUD.GetWidth(), 170);
    EXPECT_EQ(g_HUD.GetHeight(), 170);
    EXPECT_EQ(sample.x, W - 170);
    EXPECT_EQ(sample.y, H - 300);
    EXPECT_EQ(g_SampleUI.GetWidth(), 170);
    EXPECT_EQ(g_SampleUI.GetHeight(), 250);
}

TEST(Placement, PanelsSitAtTheRightEdgeOfTheDefaultWindow) {
    RunProgram();
    ExpectPlacement(512, 512);
    // The control table's rectangles in back-buffer pixels.
    struct {
        CDXUTControl* control;
        RECT rect;
    } cases[] = {
        {g_HUD.GetControl(IDC_TOGGLEFULLSCREEN), {377, 10, 502, 32}},
        {g_HUD.GetControl(IDC_TOGGLEREF), {377, 34, 502, 56}},
        {g_HUD.GetControl(IDC_CHANGEDEVICE), {377, 58, 502, 80}},
        {g_SampleUI.GetControl(IDC_PAUSE), {392, 436, 537, 458}},
        {g_SampleUI.GetControl(IDC_CURVATURE_TEXT), {377, 460, 502, 482}},
        {g_SampleUI.GetControl(IDC_CURVATURE), {392, 484, 492, 506}},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.control, nullptr);
        const RECT r = c.control->GetScreenRect();
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.right, c.rect.right);
        EXPECT_EQ(r.bottom, c.rect.bottom);
    }
    EXPECT_EQ(g_HUD.GetControl(IDC_CHANGEDEVICE)->GetHotkey(), VK_F2);
}

TEST(Placement, PanelsFollowAResetToANewSize) {
    RunProgram();
    ResetTo(160, 700);  // narrower than a panel: negative x
    ExpectPlacement(160, 700);

    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();

    DWORD zEnable = 0, cullMode = 0;
    pDevice->GetRenderState(D3DRS_ZENABLE, &zEnable);
    pDevice->GetRenderState(D3DRS_CULLMODE, &cullMode);
    EXPECT_EQ(zEnable, static_cast<DWORD>(D3DZB_TRUE));
    EXPECT_EQ(cullMode, static_cast<DWORD>(D3DCULL_CCW));
}

}  // namespace

namespace {

TEST(CameraSetUp, EveryResetPutsTheCameraHome) {
    RunProgram();
    // Walk away and turn first: the reset must undo it.
    D3DXVECTOR3 eye(1.0f, 2.0f, 3.0f), at(3.0f, 0.0f, 0.0f);
    g_Camera.SetViewParams(&eye, &at);
    ResetTo(800, 400);  // a wide window: the projection keeps aspect 1

    const float view[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 4, 1}};
    const float proj[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.0050251f, 1}, {0, 0, -0.5025126f, 0}};
    const D3DXMATRIX& v = *g_Camera.GetViewMatrix();
    const D3DXMATRIX& p = *g_Camera.GetProjMatrix();
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(v.m[r][c], view[r][c], 1e-6f) << r << "," << c;
            EXPECT_NEAR(p.m[r][c], proj[r][c], 1e-6f) << r << "," << c;
        }

    // The object's origin lands in the middle of the target, 4.5 units ahead.
    OnFrameMove(DXUTGetD3D9Device(), 0.0, 0.0f, nullptr);
    D3DXMATRIX viewProj, worldViewProj;
    D3DXMatrixMultiply(&viewProj, &v, &p);
    D3DXMatrixMultiply(&worldViewProj, &g_matObjWorld, &viewProj);
    D3DXVECTOR4 clip;
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    D3DXVec3Transform(&clip, &origin, &worldViewProj);
    EXPECT_NEAR(clip.w, 4.5f, 1e-5f);
    EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-6f);
    EXPECT_NEAR(clip.y / clip.w, 0.0f, 1e-6f);
    EXPECT_NEAR(clip.z / clip.w, 0.8933557f, 1e-6f);
}

}  // namespace
