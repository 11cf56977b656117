// The picture's filtering on both devices, read back: the scene textures
// along a floor seen at a grazing angle, the two devices' render targets
// against each other, and the lens against references computed here from
// the target's own texels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/d3d9/diagnostics.h"
#include "program/main.h"
#include "tests/program/program_frames.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"

namespace {

using lensora::test::ComPtr;
using lensora::test::Image;
using lensora::test::ReadBack;
using lensora::test::ReadTarget;
using lensora::test::ResetTo;
using lensora::test::Rgba;
using lensora::test::StartProgram;

constexpr UINT kTarget = 1024;

// The camera at eye, looking yaw radians right of -z and pitch radians down.
void LookFrom(D3DXVECTOR3 eye, float yaw, float pitch) {
    D3DXVECTOR3 at(eye.x + std::sin(yaw) * std::cos(pitch), eye.y - std::sin(pitch),
                   eye.z - std::cos(yaw) * std::cos(pitch));
    g_Camera.SetViewParams(&eye, &at);
    OnFrameMove(DXUTGetD3D9Device(), 0.0, 0.0f, nullptr);
}

class Picture : public ::testing::TestWithParam<D3DDEVTYPE> {
protected:
    void SetUp() override { StartProgram(GetParam()); }
};

// [Scene textures]

// A grey texture with a dark line along u every 16 texel rows, its mip chain
// the exact 2 x 2 averages: on the floor, lines that run away from the camera.
ComPtr<IDirect3DTexture9> FloorLinesTexture() {
    constexpr UINT kSize = 256;
    ComPtr<IDirect3DTexture9> texture;
    EXPECT_EQ(DXUTGetD3D9Device()->CreateTexture(kSize, kSize, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(),
                                                 nullptr),
              D3D_OK);
    std::vector<double> level(kSize * kSize);
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) level[y * kSize + x] = y % 16 == 8 ? 0.0 : 160.0;
    for (UINT n = 0, size = kSize; n < texture->GetLevelCount(); ++n, size /= 2) {
        if (n > 0) {
            std::vector<double> next(size * size);
            for (UINT y = 0; y < size; ++y)
                for (UINT x = 0; x < size; ++x) {
                    const UINT i = 2 * y * 2 * size + 2 * x;
                    next[y * size + x] =
                        (level[i] + level[i + 1] + level[i + 2 * size] + level[i + 2 * size + 1]) / 4.0;
                }
            level = std::move(next);
        }
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(n, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < size; ++y) {
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < size; ++x) {
                const auto v = static_cast<BYTE>(std::lround(level[y * size + x]));
                row[x] = D3DCOLOR_ARGB(255, v, v, v);
            }
        }
        EXPECT_EQ(texture->UnlockRect(n), D3D_OK);
    }
    return texture;
}

// Where world point (x, y, z) lands in the target, in pixels; false behind the eye.
bool Project(float x, float y, float z, double* px, double* py) {
    D3DXMATRIX viewProj;
    D3DXMatrixMultiply(&viewProj, g_Camera.GetViewMatrix(), g_Camera.GetProjMatrix());
    D3DXVECTOR4 clip;
    const D3DXVECTOR3 p(x, y, z);
    D3DXVec3Transform(&clip, &p, &viewProj);
    if (clip.w < 0.5f) return false;
    *px = (clip.x / clip.w + 1.0) * 0.5 * kTarget;
    *py = (1.0 - clip.y / clip.w) * 0.5 * kTarget;
    return true;
}

// How dark a line is across one row of the target: the root of the summed
// squares of its pixels' shortfall from the floor beside it. Blurring a line
// over twice the width halves it; where the line falls between pixels it
// changes far less than the darkest pixel does.
double LineStrength(const Image& target, int x, int y) {
    const int floor = target.at(x - 6, y).g;
    double sum = 0;
    for (int dx = -4; dx <= 4; ++dx) {
        const double d = std::max(0, floor - int(target.at(x + dx, y).g));
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Along a floor line that runs away from a low camera its strength falls
// with the distance. Sampled from one mip level at a time it falls in steps,
// where the level changes, by as much as the levels differ (2 to 9 times
// from one row to the next); blended between levels it falls smoothly, with
// a ripple where the line crosses the pixel grid. Rows are compared three
// against three.
TEST_P(Picture, FarFloorLinesFadeWithoutASeam) {
    if (IsSkipped() || HasFatalFailure()) return;
    ComPtr<IDirect3DTexture9> lines = FloorLinesTexture();
    IDirect3DTexture9* const roomTexture = g_pMapMeshTexture;
    g_pMapMeshTexture = lines;
    // The room's floor is at y = -1.05; its texture repeats every 5.6 units,
    // v along +x from x = -4.2, so texel row r lies at x = 5.6 (r + 0.5) / 256 - 4.2.
    const struct { float height, pitchDegrees; } poses[] = {{0.6f, 3.0f}, {0.6f, 8.0f}, {0.35f, 5.0f}};
    for (const auto& pose : poses) {
        SCOPED_TRACE(testing::Message() << pose.height << " above the floor, " << pose.pitchDegrees << " degrees down");
        LookFrom(D3DXVECTOR3(0.0f, -1.05f + pose.height, 3.9f), 0.0f, pose.pitchDegrees * 3.14159265f / 180.0f);
        RenderToTarget(DXUTGetD3D9Device());
        const Image target = ReadTarget();
        int checked = 0;
        double strongest = 0;
        for (int r = 8; r < 256; r += 16) {
            const float x = 5.6f * (r + 0.5f) / 256.0f - 4.2f;
            if (std::abs(x) < 0.9f) continue;  // the plinth hides the middle
            // Every row the line crosses, from the far wall to the target's
            // bottom row or side columns.
            std::vector<double> strength;
            int lastRow = -1;
            for (float z = -4.2f; z < 3.4f; z += 0.0005f) {
                double px, py;
                if (!Project(x, -1.05f, z, &px, &py) || py >= kTarget || int(py) == lastRow) continue;
                if (px < 6 || px >= kTarget - 6) break;
                lastRow = int(py);
                strength.push_back(LineStrength(target, int(px), lastRow));
            }
            if (strength.size() < 40) continue;
            SCOPED_TRACE(testing::Message() << "the line at x = " << x);
            strongest = std::max(strongest, *std::max_element(strength.begin(), strength.end()));
            double worst = 1.0;
            size_t worstAt = 0;
            for (size_t i = 3; i + 3 <= strength.size(); ++i) {
                const double before = strength[i - 3] + strength[i - 2] + strength[i - 1];
                const double after = strength[i] + strength[i + 1] + strength[i + 2];
                if (std::min(before, after) < 90.0) continue;  // too faint to tell
                const double step = std::max(before, after) / std::min(before, after);
                if (step > worst) worst = step, worstAt = i;
            }
            EXPECT_LT(worst, 1.8) << "between rows " << worstAt - 1 << " and " << worstAt << " along the line";
            if (worst >= 1.8) lensora::test::WriteFailureImage(target, "floor");
            checked++;
        }
        EXPECT_GE(checked, 6);
        EXPECT_GT(strongest, 200.0) << "the lines are where they should be";
    }
    g_pMapMeshTexture = roomTexture;
}

// The two devices choose the same texture levels: at the default pose their
// render targets differ by more than 32/255 only where a triangle's edge or
// a texel falls a little differently. With one level at a time they pick
// different levels along every line of the room's grid.
TEST(PictureOnBothDevices, TargetsAgreeAtTheDefaultPose) {
    StartProgram(D3DDEVTYPE_HAL);
    if (HasFatalFailure()) return;
    if (!lensora::d3d9::IsReferenceDeviceAvailable()) GTEST_SKIP() << "no reference device on this machine";
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    OnFrameMove(pDevice, 0.0, 0.0f, nullptr);
    RenderToTarget(pDevice);
    const Image hal = ReadTarget();
    ASSERT_EQ(DXUTToggleREF(), S_OK);
    pDevice = DXUTGetD3D9Device();
    OnFrameMove(pDevice, 0.0, 0.0f, nullptr);
    RenderToTarget(pDevice);
    const Image ref = ReadTarget();
    ASSERT_EQ(ref.width, hal.width);
    int apart = 0;
    for (size_t i = 0; i < hal.pixels.size(); ++i) {
        const Rgba a = hal.pixels[i], b = ref.pixels[i];
        apart += std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 32 ? 1 : 0;
    }
    EXPECT_LE(apart, 300) << lensora::test::WriteFailureImage(hal, "hal") << ", "
                          << lensora::test::WriteFailureImage(ref, "ref");
}

// [The lens]

// Fills the render target with pattern (kTarget squared, top-down) through a
// point-sampled pre-transformed quad, one texel to one pixel.
void FillTarget(const Image& pattern) {
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(pDevice->CreateTexture(kTarget, kTarget, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < kTarget; ++y) {
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < kTarget; ++x) {
            const Rgba p = pattern.at(x, y);
            row[x] = D3DCOLOR_ARGB(255, p.r, p.g, p.b);
        }
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(g_pRT_FullScreen->Begin(0, 0), S_OK);
    pDevice->SetTexture(0, texture);
    pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    pDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    pDevice->SetFVF(VERTEX::FVF);
    const float e = kTarget - 0.5f;
    const VERTEX quad[4] = {{D3DXVECTOR4(e, -0.5f, 0, 1), D3DXVECTOR2(1, 0)},
                            {D3DXVECTOR4(e, e, 0, 1), D3DXVECTOR2(1, 1)},
                            {D3DXVECTOR4(-0.5f, -0.5f, 0, 1), D3DXVECTOR2(0, 0)},
                            {D3DXVECTOR4(-0.5f, e, 0, 1), D3DXVECTOR2(0, 1)}};
    EXPECT_EQ(pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(VERTEX)), D3D_OK);
    pDevice->SetTexture(0, nullptr);
    pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    g_pRT_FullScreen->End();
}

// The fish-eye pass alone over the back buffer, as OnFrameRender draws it.
Image DrawLens(float curvature) {
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    EXPECT_EQ(pDevice->BeginScene(), D3D_OK);
    pDevice->SetViewport(&g_Viewport);
    g_pEffect->SetFloat("fCurvature", curvature);
    DrawFullScreenQuad(pDevice, g_hTechFishEye);
    pDevice->EndScene();
    return ReadBack();
}

Image Pattern(Rgba (*texel)(UINT x, UINT y)) {
    Image image;
    image.width = image.height = kTarget;
    image.pixels.resize(static_cast<size_t>(kTarget) * kTarget);
    for (UINT y = 0; y < kTarget; ++y)
        for (UINT x = 0; x < kTarget; ++x) image.pixels[static_cast<size_t>(y) * kTarget + x] = texel(x, y);
    return image;
}

// 1-texel lines of three colours at uneven spacing in both directions over
// a mid grey: the case where a filter that is not the box shows most.
Rgba LineTexel(UINT x, UINT y) {
    return {static_cast<uint8_t>(x % 7 == 3 ? 255 : 96), static_cast<uint8_t>(y % 5 == 1 ? 255 : 96),
            static_cast<uint8_t>((x + 2 * y) % 11 == 0 ? 0 : 96), 255};
}

// Every texel unlike its neighbours: where the lens magnifies, neighbouring
// pixels that come out the same were read from one texel alone.
Rgba NoiseTexel(UINT x, UINT y) {
    UINT h = x * 73856093u ^ y * 19349663u;
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16), 255};
}

// The area of texel span [k, k + 1] that [a, b] covers.
double Overlap(double a, double b, int k) { return std::max(0.0, std::min(b, k + 1.0) - std::max(a, double(k))); }

// The weights of the texels that window pixel i of n reads on one axis of a
// target of size texels: the box of its footprint where the axis shrinks,
// linear interpolation at its centre (the edge texel repeated) where it grows.
std::vector<std::pair<int, double>> AxisWeights(UINT i, UINT n, UINT size) {
    const double s = double(size) / n;
    std::vector<std::pair<int, double>> weights;
    if (s >= 1.0) {
        for (int k = int(i * s); k < int(std::ceil((i + 1) * s)); ++k)
            weights.push_back({k, Overlap(i * s, (i + 1) * s, k) / s});
        return weights;
    }
    const double c = std::clamp((i + 0.5) * s - 0.5, 0.0, size - 1.0);
    const int k = int(c);
    weights.push_back({k, 1.0 - (c - k)});
    weights.push_back({std::min(k + 1, int(size) - 1), c - k});
    return weights;
}

// The straight picture the lens is held to, at window pixel (x, y).
void StraightResample(const Image& target, UINT width, UINT height, UINT x, UINT y, double out[3]) {
    out[0] = out[1] = out[2] = 0.0;
    for (const auto& [ty, wy] : AxisWeights(y, height, target.height))
        for (const auto& [tx, wx] : AxisWeights(x, width, target.width)) {
            const Rgba p = target.at(UINT(tx), UINT(ty));
            out[0] += wx * wy * p.r, out[1] += wx * wy * p.g, out[2] += wx * wy * p.b;
        }
}

// At curvature 0 the lens is the area resample on each axis where the window
// is smaller than the target and linear interpolation where it is larger:
// both at 512 x 512 and 800 x 600, the box along y and linear along x at
// 1600 x 400, linear on both from 1920 x 1080 on. Every pixel is compared:
// the edge rows and columns hold the filters' clamped ends.
TEST_P(Picture, StraightPictureIsTheAreaResampleWhereItShrinksAndLinearWhereItGrows) {
    if (IsSkipped() || HasFatalFailure()) return;
    const struct {
        UINT width, height;
        Rgba (*texel)(UINT, UINT);
        double tolerance;  // in 1/255
    } cases[] = {{512, 512, LineTexel, 1.0},  {1024, 1024, LineTexel, 0.5},  {800, 600, LineTexel, 2.0},
                 {1600, 400, LineTexel, 2.0}, {1920, 1080, NoiseTexel, 2.0}, {2560, 1440, NoiseTexel, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ResetTo(c.width, c.height);
        const Image pattern = Pattern(c.texel);
        FillTarget(pattern);
        ASSERT_EQ(lensora::test::MaxDifference(ReadTarget(), pattern), 0);
        const Image back = DrawLens(0.0f);
        ASSERT_EQ(back.width, c.width);
        double worst = 0;
        UINT worstX = 0, worstY = 0;
        for (UINT y = 0; y < c.height; ++y)
            for (UINT x = 0; x < c.width; ++x) {
                double expected[3];
                StraightResample(pattern, c.width, c.height, x, y, expected);
                const Rgba got = back.at(x, y);
                const double d = std::max(
                    {std::abs(got.r - expected[0]), std::abs(got.g - expected[1]), std::abs(got.b - expected[2])});
                if (d > worst) worst = d, worstX = x, worstY = y;
            }
        EXPECT_LE(worst, c.tolerance) << "at " << worstX << "," << worstY;
        if (worst > c.tolerance) lensora::test::WriteFailureImage(back, "lens");
    }
}

// The lens mapping of main.fx, in double precision: the target point in
// [-1, 1] for window point p, false where no ray lands on the target.
bool LensPoint(double curvature, double px, double py, double* pqx, double* pqy) {
    const double kQuarterPi = 0.78539816339744831, kHalfPi = 1.5707963267948966;
    const double c = std::clamp(curvature, -1.0, 2.0);
    const bool tanFamily = c <= 1.0;
    const double k = c < 0.0 ? 1.0 - 0.5 * c : tanFamily ? 1.0 - c : c - 1.0;
    const double r = std::max(std::hypot(px, py), 1e-9);
    double theta = r * kQuarterPi;
    if (k >= 1e-3 && tanFamily) theta = std::atan(r * std::tan(k * kQuarterPi)) / k;
    if (k >= 1e-3 && !tanFamily) {
        const double s = r * std::sin(k * kQuarterPi);
        if (s > 1.0) return false;
        theta = std::asin(s) / k;
    }
    if (theta >= kHalfPi) return false;
    *pqx = px * std::tan(theta) / r;
    *pqy = py * std::tan(theta) / r;
    return std::max(std::abs(*pqx), std::abs(*pqy)) <= 1.0;
}

// Bilinear, clamped to the edge, at target coordinates in [0, 1].
void Bilinear(const Image& image, double u, double v, double out[3]) {
    const double x = std::clamp(u * image.width - 0.5, 0.0, image.width - 1.0);
    const double y = std::clamp(v * image.height - 0.5, 0.0, image.height - 1.0);
    const UINT x0 = UINT(x), y0 = UINT(y);
    const UINT x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    const double fx = x - x0, fy = y - y0;
    const Rgba p[4] = {image.at(x0, y0), image.at(x1, y0), image.at(x0, y1), image.at(x1, y1)};
    const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    out[0] = out[1] = out[2] = 0.0;
    for (int i = 0; i < 4; ++i) out[0] += w[i] * p[i].r, out[1] += w[i] * p[i].g, out[2] += w[i] * p[i].b;
}

// Where the window is larger than the target the lens interpolates: of the
// horizontally neighbouring pixels whose texels differ, hardly any come out
// the same, on the whole window, its edge columns included.
TEST_P(Picture, MagnifiedLensHasNoStairSteps) {
    if (IsSkipped() || HasFatalFailure()) return;
    const Image pattern = Pattern(NoiseTexel);
    const struct { UINT width, height; } sizes[] = {{1920, 1080}, {2560, 1440}};
    for (const auto& size : sizes) {
        ResetTo(size.width, size.height);
        FillTarget(pattern);
        for (const float curvature : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << ", curvature " << curvature);
            const Image back = DrawLens(curvature);
            ASSERT_EQ(back.width, size.width);
            int textured = 0, same = 0;
            for (UINT y = 0; y < size.height; y += 3) {
                double previous[3] = {-1, -1, -1};
                for (UINT x = 0; x < size.width; ++x) {
                    const double px = 2.0 * (x + 0.5) / size.width - 1.0, py = 2.0 * (y + 0.5) / size.height - 1.0;
                    double qx, qy, expected[3] = {-1, -1, -1};
                    if (LensPoint(curvature, px, py, &qx, &qy))
                        Bilinear(pattern, 0.5 + 0.5 * qx, 0.5 + 0.5 * qy, expected);
                    const bool differs =
                        expected[0] >= 0 && previous[0] >= 0 &&
                        std::max({std::abs(expected[0] - previous[0]), std::abs(expected[1] - previous[1]),
                                  std::abs(expected[2] - previous[2])}) >= 2.0;
                    if (differs) {
                        const Rgba a = back.at(x - 1, y), b = back.at(x, y);
                        textured++;
                        same += a.r == b.r && a.g == b.g && a.b == b.b ? 1 : 0;
                    }
                    std::copy(expected, expected + 3, previous);
                }
            }
            ASSERT_GT(textured, int(size.width * size.height / 3 / 4));
            EXPECT_LE(same, textured / 50) << same << " of " << textured << " pairs the same; "
                                           << lensora::test::WriteFailureImage(back, "magnified");
        }
    }
}

// The footprint of window pixel (x, y) in texels, the larger of its two
// axes, as the lens measures it (the bounding box of the mapping's
// derivatives); 0 where no ray lands.
double Footprint(double curvature, UINT x, UINT y, UINT size) {
    const double pixel = 2.0 / size, texels = 0.5 * kTarget;
    const double px = 2.0 * (x + 0.5) / size - 1.0, py = 2.0 * (y + 0.5) / size - 1.0;
    double q[3][2];
    if (!LensPoint(curvature, px, py, &q[0][0], &q[0][1]) ||
        !LensPoint(curvature, px + pixel, py, &q[1][0], &q[1][1]) ||
        !LensPoint(curvature, px, py + pixel, &q[2][0], &q[2][1]))
        return 0.0;
    const double fx = (std::abs(q[1][0] - q[0][0]) + std::abs(q[2][0] - q[0][0])) * texels;
    const double fy = (std::abs(q[1][1] - q[0][1]) + std::abs(q[2][1] - q[0][1])) * texels;
    return std::max(fx, fy);
}

// The lens at n x n samples a pixel, each through the exact mapping: the
// picture without aliasing that the shader's filter is held to, filled
// where mask is set.
std::vector<double> SupersampledLens(const Image& target, double curvature, const std::vector<bool>& mask, UINT size,
                                     int n) {
    std::vector<double> picture(static_cast<size_t>(size) * size * 3, 0.0);
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x) {
            if (!mask[static_cast<size_t>(y) * size + x]) continue;
            double* out = &picture[(static_cast<size_t>(y) * size + x) * 3];
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const double px = 2.0 * (x + (i + 0.5) / n) / size - 1.0,
                                 py = 2.0 * (y + (j + 0.5) / n) / size - 1.0;
                    double qx, qy, rgb[3];
                    if (!LensPoint(curvature, px, py, &qx, &qy)) continue;
                    Bilinear(target, 0.5 + 0.5 * qx, 0.5 + 0.5 * qy, rgb);
                    for (int ch = 0; ch < 3; ++ch) out[ch] += rgb[ch] / (n * n);
                }
        }
    return picture;
}

std::vector<double> Pixels(const Image& image) {
    std::vector<double> picture(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        picture[3 * i] = image.pixels[i].r, picture[3 * i + 1] = image.pixels[i].g;
        picture[3 * i + 2] = image.pixels[i].b;
    }
    return picture;
}

// Mean absolute change between consecutive frames over the pixels of mask.
double Flicker(const std::vector<std::vector<double>>& frames, const std::vector<bool>& mask) {
    double total = 0;
    for (size_t f = 1; f < frames.size(); ++f)
        for (size_t i = 0; i < frames[f].size(); ++i)
            if (mask[i / 3]) total += std::abs(frames[f][i] - frames[f - 1][i]);
    return total / double(frames.size() - 1);
}

// Bright 1-texel lines, every 5 texels across and every 7 down, moved by
// (dx, dy) texels: each texel holds the part of it that the lines cover.
Image MovingLines(double dx, double dy) {
    const auto cover = [](double from, int period, double shift) {
        double c = 0;
        for (int k = int(std::floor((from - shift) / period)) - 1; k <= int((from - shift) / period) + 1; ++k)
            c += Overlap(from - shift - k * period, from - shift - k * period + 1.0, 0);
        return c;
    };
    Image image;
    image.width = image.height = kTarget;
    image.pixels.resize(static_cast<size_t>(kTarget) * kTarget);
    for (UINT y = 0; y < kTarget; ++y)
        for (UINT x = 0; x < kTarget; ++x) {
            const double c = std::max(cover(x, 5, dx), cover(y, 7, dy));
            const auto v = static_cast<uint8_t>(std::lround(40 + 200 * c));
            image.pixels[static_cast<size_t>(y) * kTarget + x] = {v, v, v, 255};
        }
    return image;
}

// Where the lens shrinks the picture, fine detail moving slowly under it
// flickers no more than through an 8 x 8 supersampled lens, in every band of
// footprints: up to the rim at curvature 2, whose outermost ring spans about
// 7 texels a pixel, and over the middle at -1. Below 2 texels the area
// resample is sharper than the supersampled lens, whose bilinear samples
// blur by a texel more, and these lines, a texel wide, show it most.
TEST_P(Picture, ShrunkLensFlickersNoMoreThanASupersampledLensAtAnyFootprint) {
    if (IsSkipped() || HasFatalFailure()) return;
    constexpr UINT kSize = 512;
    constexpr int kFrames = 6, kSamples = 8;
    const struct {
        double from, to, tolerance;
    } bands[] = {{1.2, 2.0, 1.10}, {2.0, 3.0, 1.05}, {3.0, 4.5, 1.05}, {4.5, 6.0, 1.05}, {6.0, 8.0, 1.05}};
    for (const float curvature : {2.0f, -1.0f}) {
        std::vector<std::vector<bool>> masks;
        std::vector<bool> any(kSize * kSize);
        for (const auto& band : bands) {
            std::vector<bool> mask(kSize * kSize);
            for (UINT i = 0; i < kSize * kSize; ++i) {
                const double f = Footprint(curvature, i % kSize, i / kSize, kSize);
                mask[i] = f >= band.from && f < band.to;
                any[i] = any[i] || mask[i];
            }
            masks.push_back(mask);
        }
        std::vector<std::vector<double>> ours, reference;
        for (int frame = 0; frame < kFrames; ++frame) {
            const Image pattern = MovingLines(0.3 * frame, 0.2 * frame);
            FillTarget(pattern);
            const Image back = DrawLens(curvature);
            ASSERT_EQ(back.width, kSize);
            ours.push_back(Pixels(back));
            reference.push_back(SupersampledLens(pattern, curvature, any, kSize, kSamples));
        }
        for (size_t b = 0; b < masks.size(); ++b) {
            const int pixels = int(std::count(masks[b].begin(), masks[b].end(), true));
            SCOPED_TRACE(testing::Message() << "curvature " << curvature << ", footprints " << bands[b].from << " to "
                                            << bands[b].to << " texels, " << pixels << " pixels");
            if (pixels < 1000) continue;
            const double flicker = Flicker(ours, masks[b]), referenceFlicker = Flicker(reference, masks[b]);
            ASSERT_GT(referenceFlicker, 0.0) << "the pattern did not move";
            EXPECT_LE(flicker, bands[b].tolerance * referenceFlicker)
                << "ours " << flicker << ", " << kSamples << " x " << kSamples << " supersampled " << referenceFlicker;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, Picture, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         lensora::test::DeviceTypeName);

}  // namespace
