// Whole frames of the program on the headless device, read back: the scene
// pass into the render target, the lens over the back buffer, the thumbnail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "program/main.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"

namespace {

using lensora::test::ComPtr;
using lensora::test::Image;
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

// The reset a window resize brings: lost, the device's Reset, reset.
void ResetTo(UINT width, UINT height) {
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    DXUTDeviceSettings settings = DXUTGetDeviceSettings();
    settings.pp.BackBufferWidth = width;
    settings.pp.BackBufferHeight = height;
    OnLostDevice(nullptr);
    ASSERT_EQ(pDevice->Reset(&settings.pp), S_OK);
    D3DSURFACE_DESC desc = {};
    desc.Width = width;
    desc.Height = height;
    ASSERT_EQ(OnResetDevice(pDevice, &desc, nullptr), S_OK);
}

void RenderFrame(float curvature) {
    g_fCurvature = curvature;
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    OnFrameMove(pDevice, 0.0, 0.0f, nullptr);
    OnFrameRender(pDevice, 0.0, 0.0f, nullptr);
}

Image ReadTarget() {
    ComPtr<IDirect3DSurface9> pSurface;
    Image image;
    EXPECT_EQ(g_pRT_FullScreen->GetTexture()->GetSurfaceLevel(0, pSurface.out()), S_OK);
    EXPECT_EQ(lensora::test::ReadSurface(DXUTGetD3D9Device(), pSurface, &image), S_OK);
    return image;
}

Image ReadBack() {
    Image image;
    EXPECT_EQ(lensora::test::ReadBackBuffer(DXUTGetD3D9Device(), &image), S_OK);
    return image;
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

TEST(Frame, ThumbnailIsTheTargetScaledDown) {
    RunProgram();
    RenderFrame(1.0f);
    const Image target = ReadTarget();
    const Image back = ReadBack();
    ASSERT_EQ(target.width, 1024u);
    ASSERT_EQ(back.height, 512u);
    // Thumbnail pixel i has its centre at x = i, that is u = i / 128: a
    // linear sample between texels 8i - 1 and 8i.
    double total = 0;
    int count = 0;
    for (int y = 1; y < 128; y += 3)
        for (int x = 1; x < 128; x += 3, count++)
            total += MeanDifference(back.at(x, 384 + y), BlockAverage(target, x * 8 - 1, y * 8 - 1, 2));
    EXPECT_LT(total / count, 4.0);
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
