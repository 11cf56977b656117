// Drawing through the device, read back and probed: clears, the
// pre-transformed pixel-centre rule, culling, depth, viewports, texture stages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "tests/support/device_fixture.h"

namespace lensora::test {
namespace {

struct TlVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kTlFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A quad covering pixels [x0, x1) x [y0, y1), by Direct3D's pixel-centre rule.
void quad(TlVertex out[4], float x0, float y0, float x1, float y1, float z, D3DCOLOR color) {
    out[0] = {x0 - 0.5f, y0 - 0.5f, z, 1.0f, color, 0.0f, 0.0f};
    out[1] = {x1 - 0.5f, y0 - 0.5f, z, 1.0f, color, 1.0f, 0.0f};
    out[2] = {x0 - 0.5f, y1 - 0.5f, z, 1.0f, color, 0.0f, 1.0f};
    out[3] = {x1 - 0.5f, y1 - 0.5f, z, 1.0f, color, 1.0f, 1.0f};
}

class DrawTest : public DeviceTypeTest {
protected:
    Image readBack() {
        Image image;
        EXPECT_EQ(ReadBackBuffer(device(), &image), D3D_OK);
        return image;
    }
    void drawQuad(float x0, float y0, float x1, float y1, float z, D3DCOLOR color) {
        TlVertex v[4];
        quad(v, x0, y0, x1, y1, z, color);
        ASSERT_EQ(device()->SetFVF(kTlFvf), D3D_OK);
        ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
    }
};

TEST_P(DrawTest, ClearFillsTargetAndRectangles) {
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 10, 200, 30), 1.0f, 0), D3D_OK);
    const D3DRECT rects[2] = {{0, 0, 8, 8}, {40, 50, 64, 64}};
    ASSERT_EQ(device()->Clear(2, rects, D3DCLEAR_TARGET, D3DCOLOR_ARGB(128, 250, 0, 5), 1.0f, 0), D3D_OK);
    const Image image = readBack();
    EXPECT_TRUE(PixelNear(image, 4, 4, {250, 0, 5, 128}));
    EXPECT_TRUE(PixelNear(image, 50, 60, {250, 0, 5, 128}));
    EXPECT_TRUE(PixelNear(image, 20, 20, {10, 200, 30, 255}));
    EXPECT_TRUE(PixelNear(image, 8, 4, {10, 200, 30, 255}));
}

INSTANTIATE_TEST_SUITE_P(Devices, DrawTest, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF), DeviceTypeName);

}  // namespace
}  // namespace lensora::test
