// Drawing through the device, read back and probed: clears, the
// pre-transformed pixel-centre rule, culling, depth, viewports, texture stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/diagnostics.h"
#include "platform/d3d9/gl/shader_program.h"
#include "platform/d3d9/objects.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"

namespace lensora::test {
namespace {

// A quad covering pixels [x0, x1) x [y0, y1), by Direct3D's pixel-centre rule.
void quad(TlVertex out[4], float x0, float y0, float x1, float y1, float z, D3DCOLOR color) {
    // Direct3D 9 puts pixel centres at integer coordinates, so the corners move back by half a
    // pixel. A quad from 16 to 48 spans 15.5 to 47.5 and holds the centres 16 to 47. The order is
    // top left, top right, bottom left, bottom right, which makes a strip whose first triangle
    // runs clockwise on screen.
    out[0] = {x0 - 0.5f, y0 - 0.5f, z, 1.0f, color, 0.0f, 0.0f};
    out[1] = {x1 - 0.5f, y0 - 0.5f, z, 1.0f, color, 1.0f, 0.0f};
    out[2] = {x0 - 0.5f, y1 - 0.5f, z, 1.0f, color, 0.0f, 1.0f};
    out[3] = {x1 - 0.5f, y1 - 0.5f, z, 1.0f, color, 1.0f, 1.0f};
}

// Each test runs once per device type named at the end. The helpers clear, draw one quad and read
// the back buffer as an image; a test opens and closes the scene around its draws itself.
class DrawTest : public DeviceTypeTest {
protected:
    void SetUp() override {
        DeviceTypeTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function alone, so this
        // one goes on and has to check that there is a device to clear.
        if (device()) clear(0);
    }
    // Clears colour and depth, with depth at its farthest value. With colour 0 the untouched
    // pixels read as {0, 0, 0, 0}, which differs even in alpha from an opaque draw. The viewport
    // and scissor in force limit this clear like any other. A failed assertion leaves this helper,
    // not the calling test.
    void clear(D3DCOLOR color) {
        ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0), D3D_OK);
    }
    // Uses EXPECT because gtest's ASSERT macros need a void function. After a failed read the
    // caller still gets an Image, and its pixel checks run on that.
    Image readBack() {
        Image image;
        EXPECT_EQ(ReadBackBuffer(device(), &image), D3D_OK);
        return image;
    }
    // Needs an open scene. It sets the vertex format itself but leaves blending, depth, texture
    // and stage states as the test set them. The four vertices live on the stack just for the
    // duration of the call.
    void drawQuad(float x0, float y0, float x1, float y1, float z, D3DCOLOR color) {
        TlVertex v[4];
        quad(v, x0, y0, x1, y1, z, color);
        ASSERT_EQ(device()->SetFVF(kTlFvf), D3D_OK);
        ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
    }
};

TEST_P(DrawTest, ClearFillsTargetAndRectangles) {
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 10, 200, 30), 1.0f, 0), D3D_OK);
    // D3DRECT holds two corners, the second one exclusive, so the first rectangle covers 0 to 7
    // and pixel (8, 4) keeps the first colour. The second lies near the bottom right, where rows
    // counted from the wrong end would miss pixel (50, 60).
    const D3DRECT rects[2] = {{0, 0, 8, 8}, {40, 50, 64, 64}};
    ASSERT_EQ(device()->Clear(2, rects, D3DCLEAR_TARGET, D3DCOLOR_ARGB(128, 250, 0, 5), 1.0f, 0), D3D_OK);
    const Image image = readBack();
    EXPECT_TRUE(PixelNear(image, 4, 4, {250, 0, 5, 128}));
    EXPECT_TRUE(PixelNear(image, 50, 60, {250, 0, 5, 128}));
    EXPECT_TRUE(PixelNear(image, 20, 20, {10, 200, 30, 255}));
    EXPECT_TRUE(PixelNear(image, 8, 4, {10, 200, 30, 255}));
}

// A texture whose every texel differs from its neighbours.
ComPtr<IDirect3DTexture9> makeCheckerTexture(IDirect3DDevice9* device, UINT size, D3DPOOL pool) {
    // A failed creation is recorded and gives back an empty pointer, so the caller has to test the
    // result before drawing with it.
    ComPtr<IDirect3DTexture9> texture;
    EXPECT_EQ(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, pool, texture.out(), nullptr), D3D_OK);
    if (!texture) return texture;
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < size; ++y) {
        // Pitch is the distance between rows in bytes and may be larger than size * 4, so the row
        // address is computed on a BYTE pointer before the cast.
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        // Red carries the column and green the row, in steps of 8, so a wrong texel tells where it
        // came from. Sizes up to 32 keep these values unique: 31 * 8 is 248, and column 32 would
        // wrap to 0. Blue flips between neighbours.
        for (UINT x = 0; x < size; ++x) row[x] = D3DCOLOR_ARGB(255, x * 8, y * 8, ((x + y) & 1) ? 255 : 0);
    }
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
}

TEST_P(DrawTest, PretransformedQuadMapsTexelsToPixelsOneToOne) {
    ComPtr<IDirect3DTexture9> texture = makeCheckerTexture(device(), 32, D3DPOOL_MANAGED);
    ASSERT_TRUE(texture);
    clear(0);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    device()->SetTexture(0, texture);
    // Stage 0 passes on the texture colour alone, so the quad's diffuse colour plays no part, and
    // disabling stage 1 ends the chain there.
    device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Linear filtering would blur any half-texel error into a neighbour.
    device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // 32 pixels for 32 texels. Pixel 16 lies 0.5 to the right of the edge at 15.5, so u is 0.5 /
    // 32, the exact centre of texel 0, where linear filtering gives that texel unmixed.
    drawQuad(16, 8, 48, 40, 0.5f, 0xFFFFFFFF);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    const Image image = readBack();
    for (UINT y = 0; y < 32; ++y) {
        for (UINT x = 0; x < 32; ++x) {
            // The tolerance is 0: at exact texel centres no rounding allowance is needed, and a
            // small one could hide a slight shift.
            ASSERT_TRUE(PixelNear(image, 16 + x, 8 + y,
                                  {static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 8),
                                   static_cast<uint8_t>(((x + y) & 1) ? 255 : 0), 255},
                                  0));
        }
    }
    // One pixel beyond each of the four edges, left, right, top and bottom, must still show the
    // clear colour. This catches a quad that is a row or column too large.
    EXPECT_TRUE(PixelNear(image, 15, 20, {0, 0, 0, 0}));
    EXPECT_TRUE(PixelNear(image, 48, 20, {0, 0, 0, 0}));
    EXPECT_TRUE(PixelNear(image, 30, 7, {0, 0, 0, 0}));
    EXPECT_TRUE(PixelNear(image, 30, 40, {0, 0, 0, 0}));
    // The device's reference to the texture is dropped here, before the local pointer releases its
    // own at the end of the test.
    device()->SetTexture(0, nullptr);
}

// The three colour channels differ within each quad, so a swap of red and blue shows up at once:
// 200, 100, 50 would read back as 50, 100, 200.
TEST_P(DrawTest, VertexColourWithoutTextureAndDiffuseByteOrder) {
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    drawQuad(0, 0, 32, 64, 0.5f, D3DCOLOR_ARGB(255, 200, 100, 50));
    drawQuad(32, 0, 64, 64, 0.5f, D3DCOLOR_ARGB(255, 10, 20, 230));
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    const Image image = readBack();
    EXPECT_TRUE(PixelNear(image, 10, 30, {200, 100, 50, 255}));
    EXPECT_TRUE(PixelNear(image, 50, 30, {10, 20, 230, 255}));
}

// Direct3D's D3DCULL_CCW drops triangles whose vertices run counter-clockwise
// on screen (y down) and keeps clockwise ones; D3DCULL_CW the reverse.
TEST_P(DrawTest, CullModesFollowScreenWinding) {
    // From (4, 4) right to (28, 4), then down and left to (4, 28): clockwise with y pointing down.
    // The other triangle goes down first and so runs the opposite way. They stand apart and differ
    // in colour, so each can be probed alone.
    const TlVertex clockwise[3] = {
        {4, 4, 0.5f, 1, 0xFFFF0000, 0, 0}, {28, 4, 0.5f, 1, 0xFFFF0000, 0, 0}, {4, 28, 0.5f, 1, 0xFFFF0000, 0, 0}};
    const TlVertex counterClockwise[3] = {
        {36, 4, 0.5f, 1, 0xFF00FF00, 0, 0}, {36, 28, 0.5f, 1, 0xFF00FF00, 0, 0}, {60, 4, 0.5f, 1, 0xFF00FF00, 0, 0}};
    struct Case {
        DWORD cull;
        bool clockwiseDrawn, counterClockwiseDrawn;
    };
    // Each mode is drawn on a cleared target. The third case, without culling, shows that both
    // triangles can be seen at all, so a missing one in the other cases is due to its winding.
    for (const Case c :
         {Case{D3DCULL_CCW, true, false}, Case{D3DCULL_CW, false, true}, Case{D3DCULL_NONE, true, true}}) {
        SCOPED_TRACE(c.cull);
        clear(0);
        ASSERT_EQ(device()->BeginScene(), D3D_OK);
        device()->SetRenderState(D3DRS_CULLMODE, c.cull);
        device()->SetFVF(kTlFvf);
        ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(TlVertex)), D3D_OK);
        ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counterClockwise, sizeof(TlVertex)), D3D_OK);
        ASSERT_EQ(device()->EndScene(), D3D_OK);
        const Image image = readBack();
        // Both probes lie 4 pixels right of and below their triangle's top left corner, well
        // inside legs of 24 pixels. A culled triangle leaves the cleared value there.
        EXPECT_TRUE(PixelNear(image, 8, 8, c.clockwiseDrawn ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 0}));
        EXPECT_TRUE(PixelNear(image, 40, 8, c.counterClockwiseDrawn ? Rgba{0, 255, 0, 255} : Rgba{0, 0, 0, 0}));
    }
}

TEST_P(DrawTest, DepthTestWithD16Surface) {
    // SetUp's clear came before this call, so the target and the new depth surface are cleared
    // again before anything is drawn or compared.
    recreate({D3DDEVTYPE_HAL, 64, 64, D3DFMT_A8R8G8B8, D3DFMT_D16});
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    device()->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // The order matters. The near quad comes first, so the far one must be rejected by depth
    // rather than simply painted over, and the nearest comes last to show that a passing draw
    // still replaces what is there.
    drawQuad(0, 0, 40, 64, 0.3f, 0xFFFF0000);   // near
    drawQuad(20, 0, 64, 64, 0.6f, 0xFF0000FF);  // far: hidden where the near one is
    drawQuad(0, 40, 64, 64, 0.1f, 0xFF00FF00);  // nearest
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    Image image = readBack();
    // The probes are, in turn, near quad alone, the overlap of columns 20 to 39, far quad alone,
    // and the rows from 40 down that the nearest quad covers.
    EXPECT_TRUE(PixelNear(image, 10, 10, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 30, 10, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 50, 10, {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 30, 50, {0, 255, 0, 255}));

    // A clear of the z-buffer alone keeps the colours; with ZFUNC GREATER only
    // the far quad passes against depth 0.
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0), D3D_OK);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    drawQuad(0, 0, 64, 20, 0.5f, 0xFFFFFFFF);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    image = readBack();
    EXPECT_TRUE(PixelNear(image, 10, 10, {255, 255, 255, 255}));
    // Row 30 lies below the white quad, which ends at row 20, so the red from the first scene
    // shows that clearing the depth left the colours alone.
    EXPECT_TRUE(PixelNear(image, 30, 30, {255, 0, 0, 255}));
}

TEST_P(DrawTest, ViewportOffsetsPretransformedVerticesAndClipsClears) {
    // The whole target is cleared before the viewport is narrowed. Afterwards a clear reaches just
    // the viewport, and the probes outside it depend on the zeros written here.
    clear(0);
    // Covers columns 16 to 47 and rows 8 to 31. The members are position and size, unlike the
    // left, top, right and bottom of a RECT.
    const D3DVIEWPORT9 viewport = {16, 8, 32, 24, 0.0f, 1.0f};
    ASSERT_EQ(device()->SetViewport(&viewport), D3D_OK);
    // With no rectangles given, Clear fills the viewport and not the whole target, so the blue
    // stops at the viewport's edges.
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    // Screen positions stay render-target pixels; the viewport clips.
    drawQuad(0, 0, 24, 16, 0.5f, 0xFFFF0000);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    const Image image = readBack();
    EXPECT_TRUE(PixelNear(image, 4, 4, {0, 0, 0, 0}));        // outside the viewport
    EXPECT_TRUE(PixelNear(image, 20, 12, {255, 0, 0, 255}));  // quad inside the viewport
    EXPECT_TRUE(PixelNear(image, 30, 20, {0, 0, 255, 255}));  // cleared viewport
    EXPECT_TRUE(PixelNear(image, 50, 20, {0, 0, 0, 0}));      // right of it
    EXPECT_TRUE(PixelNear(image, 20, 40, {0, 0, 0, 0}));      // below it
    D3DVIEWPORT9 got;
    ASSERT_EQ(device()->GetViewport(&got), D3D_OK);
    EXPECT_EQ(got.X, 16u);
    EXPECT_EQ(got.Height, 24u);
    // Starts at column 40 and is 32 wide, so it would end at 72 on a target of 64. Such a viewport
    // is refused instead of being cut down.
    const D3DVIEWPORT9 tooLarge = {40, 0, 32, 32, 0.0f, 1.0f};
    EXPECT_EQ(device()->SetViewport(&tooLarge), D3DERR_INVALIDCALL);
}

TEST_P(DrawTest, TextureStageOperations) {
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device()->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 4; ++y) {
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < 4; ++x) row[x] = 0x00804020;  // X8: the alpha byte is ignored
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // One stage 0 setting, with the colour it must give for the texel (128, 64, 32) and the
    // diffuse colour (255, 128, 0).
    struct Case {
        DWORD op, arg1, arg2;
        Rgba expected;
    };
    const D3DCOLOR diffuse = D3DCOLOR_ARGB(255, 255, 128, 0);
    // MODULATE multiplies channel by channel on a scale of 255: 128 * 255 / 255 is 128, 64 * 128 /
    // 255 is about 32, and 32 * 0 is 0. DISABLE on stage 0 leaves no active stage, so the diffuse
    // colour comes through unchanged.
    const Case cases[] = {
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, {128, 64, 32, 255}},
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, {255, 128, 0, 255}},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, {128, 32, 0, 255}},
        {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, {0, 255, 255, 255}},
        {D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, {255, 128, 0, 255}},
    };
    device()->SetTexture(0, texture);
    device()->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, 0, 255, 255));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        device()->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        device()->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        device()->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        // Alpha is taken from the texture throughout. The format has no alpha channel and samples
        // as opaque, so 255 is expected although the byte in memory is 0.
        device()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        ASSERT_EQ(device()->BeginScene(), D3D_OK);
        drawQuad(0, 0, 64, 64, 0.5f, diffuse);
        ASSERT_EQ(device()->EndScene(), D3D_OK);
        EXPECT_TRUE(PixelNear(readBack(), 32, 32, c.expected));
    }
    // Stage 1 modulates stage 0's result by the diffuse colour.
    device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // D3DTA_CURRENT is the output of the stage before, here the plain texel. Stage 1 has no
    // texture of its own, and its product equals that of the MODULATE case above.
    device()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device()->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device()->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    drawQuad(0, 0, 64, 64, 0.5f, diffuse);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    EXPECT_TRUE(PixelNear(readBack(), 32, 32, {128, 32, 0, 255}));
    device()->SetTexture(0, nullptr);
}

// Each stage setting has a program of its own and the device keeps a limited
// number: 48 settings drawn side by side in one frame, then again the other
// way round (the first ones' programs gone by then), each to its own colour.
// The programs kept are GL objects that count while they live: as many live
// after the second round as after the first.
TEST_P(DrawTest, EveryStageSettingDrawsItsOwnWayPastTheProgramsKept) {
    // A single texel gives the same colour at any texture coordinate, so each cell has one flat
    // colour that can be worked out by hand.
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device()->CreateTexture(1, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<DWORD*>(locked.pBits) = 0x00804020;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // These must match the vertex colour, the texel and the texture factor set on the device. The
    // three differ in each colour channel, so picking the wrong argument changes the expected
    // result.
    const Rgba diffuse = {255, 128, 64, 255}, texel = {128, 64, 32, 255}, factor = {64, 255, 128, 255};
    device()->SetTexture(0, texture);
    device()->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, 64, 255, 128));
    struct Setting {
        DWORD op, arg1, arg2;
    };
    std::vector<Setting> settings;
    // Three operations times four choices for each argument gives the 48 settings. The argument
    // constants run without a gap from DIFFUSE through CURRENT and TEXTURE to TFACTOR, which lets
    // the loops count through them.
    for (DWORD op : {D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE})
        for (DWORD arg1 = D3DTA_DIFFUSE; arg1 <= D3DTA_TFACTOR; ++arg1)
            for (DWORD arg2 = D3DTA_DIFFUSE; arg2 <= D3DTA_TFACTOR; ++arg2) settings.push_back({op, arg1, arg2});
    // CURRENT falls through to diffuse, because at stage 0 there is no earlier stage and Direct3D
    // defines it as the diffuse colour.
    const auto argument = [&](DWORD arg) {
        return arg == D3DTA_TEXTURE ? texel : arg == D3DTA_TFACTOR ? factor : diffuse;
    };
    // Works out on the CPU what the stage should give. Alpha is 255 in each operand, so a product
    // keeps it at 255 as well.
    const auto expected = [&](const Setting& s) {
        const Rgba a = argument(s.arg1), b = argument(s.arg2);
        if (s.op == D3DTOP_SELECTARG1) return a;
        if (s.op == D3DTOP_SELECTARG2) return b;
        // Adding 127 before dividing by 255 rounds to the nearest value. For 255 * 128 it gives
        // 128 again, and for 128 * 64 it computes 8319 / 255, which is 32.
        const auto mul = [](int x, int y) { return static_cast<std::uint8_t>((x * y + 127) / 255); };
        return Rgba{mul(a.r, b.r), mul(a.g, b.g), mul(a.b, b.b), 255};
    };
    long liveAfterFirstRound = 0;
    // Two rounds over the same settings, each on a cleared target, so the second round cannot pass
    // on colours left by the first.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "second round, last setting first" : "first round");
        clear(0);
        ASSERT_EQ(device()->BeginScene(), D3D_OK);
        for (size_t n = 0; n < settings.size(); ++n) {
            // Just the drawing order turns round. The cell follows i, not n, so a setting has the
            // same place in both rounds: reversed, n = 0 draws setting 47.
            const size_t i = reversed ? settings.size() - 1 - n : n;
            device()->SetTextureStageState(0, D3DTSS_COLOROP, settings[i].op);
            device()->SetTextureStageState(0, D3DTSS_COLORARG1, settings[i].arg1);
            device()->SetTextureStageState(0, D3DTSS_COLORARG2, settings[i].arg2);
            // Cells of 8 x 8 pixels, eight to a row. Setting 47 goes to column 7 and row 5, at
            // (56, 40), so the 48 cells fill the top 48 rows of the target.
            const float x = static_cast<float>(i % 8 * 8), y = static_cast<float>(i / 8 * 8);
            drawQuad(x, y, x + 8, y + 8, 0.5f, D3DCOLOR_ARGB(255, 255, 128, 64));
        }
        ASSERT_EQ(device()->EndScene(), D3D_OK);
        const Image image = readBack();
        for (size_t i = 0; i < settings.size(); ++i) {
            const Setting& s = settings[i];
            // Probes near the middle of the cell, 4 pixels in from its top left, away from the
            // edges it shares with its neighbours.
            EXPECT_TRUE(
                PixelNear(image, static_cast<UINT>(i % 8 * 8 + 4), static_cast<UINT>(i / 8 * 8 + 4), expected(s)))
                << "op " << s.op << ", arguments " << s.arg1 << " and " << s.arg2;
        }
        // The count is taken at the same point of both rounds, after the read-back, so that
        // whatever is alive there at that moment enters both numbers alike.
        if (!reversed)
            liveAfterFirstRound = d3d9::LiveGlObjectCount();
        else
            EXPECT_EQ(d3d9::LiveGlObjectCount(), liveAfterFirstRound);
    }
    device()->SetTexture(0, nullptr);
}

TEST_P(DrawTest, AlphaBlendAndColourWriteMask) {
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 200), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    // The source weighs 128 / 255, about 0.502. Red becomes 255 * 0.502 = 128, blue 200 * 0.498 =
    // 100, and alpha, blended with the same factors, 128 * 0.502 + 255 * 0.498 = 191.
    device()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    drawQuad(0, 0, 32, 64, 0.5f, D3DCOLOR_ARGB(128, 255, 0, 0));
    // Blending goes off first, so the second quad tests the write mask alone. White then changes
    // just the green channel, and the blue 200 and alpha 255 of the clear stay.
    device()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device()->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_GREEN);
    drawQuad(32, 0, 64, 64, 0.5f, D3DCOLOR_ARGB(255, 255, 255, 255));
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    const Image image = readBack();
    // The tolerance of 3 leaves room for the rounding of the blend. The masked quad beside it
    // needs no such allowance, as its channels are either replaced or kept.
    EXPECT_TRUE(PixelNear(image, 10, 10, {128, 0, 100, 191}, 3));
    EXPECT_TRUE(PixelNear(image, 50, 10, {0, 255, 200, 255}));
}

TEST_P(DrawTest, ScissorRectLimitsDrawsAndClears) {
    clear(0);
    // Left, top, right, bottom, with right and bottom exclusive: columns 8 to 23 and rows 16 to
    // 31. The full clear above has to come before the scissor test is switched on, or it would be
    // limited too.
    const RECT scissor = {8, 16, 24, 32};
    ASSERT_EQ(device()->SetScissorRect(&scissor), D3D_OK);
    device()->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    // Starts at column 16, inside the scissor rectangle, so the strip from 8 to 15 keeps the blue
    // of the clear and both limits can be seen in one image.
    drawQuad(16, 0, 64, 64, 0.5f, 0xFFFF0000);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    const Image image = readBack();
    EXPECT_TRUE(PixelNear(image, 10, 20, {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 20, 20, {255, 0, 0, 255}));
    // The quad covers (30, 20) and (20, 40), so zeros there show the draw being cut. Pixel (10,
    // 10) lies above the rectangle and outside the quad, so it speaks for the clear.
    EXPECT_TRUE(PixelNear(image, 30, 20, {0, 0, 0, 0}));
    EXPECT_TRUE(PixelNear(image, 20, 40, {0, 0, 0, 0}));
    EXPECT_TRUE(PixelNear(image, 10, 10, {0, 0, 0, 0}));
}

TEST_P(DrawTest, IndexedAndBufferDrawsAgreeWithUserPointerDraws) {
    TlVertex v[4];
    quad(v, 8, 8, 56, 56, 0.5f, 0xFF20C040);
    // The list names the same two triangles that a strip forms from four vertices. A strip swaps
    // two corners in its second triangle to keep the winding, hence 2, 1, 3.
    const WORD indices[6] = {0, 1, 2, 2, 1, 3};
    ComPtr<IDirect3DVertexBuffer9> vb;
    ComPtr<IDirect3DIndexBuffer9> ib;
    ASSERT_EQ(device()->CreateVertexBuffer(sizeof v, D3DUSAGE_WRITEONLY, kTlFvf, D3DPOOL_MANAGED, vb.out(), nullptr),
              D3D_OK);
    ASSERT_EQ(device()->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib.out(),
                                          nullptr),
              D3D_OK);
    void* data = nullptr;
    // Offset 0 and size 0 lock the whole buffer. The data must be copied in before Unlock, after
    // which the pointer may no longer be used.
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, v, sizeof v);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), D3D_OK);

    Image images[4];
    for (int mode = 0; mode < 4; ++mode) {
        clear(0);
        ASSERT_EQ(device()->BeginScene(), D3D_OK);
        // The bindings are made afresh in each pass, because a user-pointer draw in Direct3D 9
        // leaves stream 0 unset, and its indexed form the index buffer too.
        device()->SetFVF(kTlFvf);
        device()->SetStreamSource(0, vb, 0, sizeof(TlVertex));
        device()->SetIndices(ib);
        if (mode == 0) {
            EXPECT_EQ(device()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        }
        if (mode == 1) {
            EXPECT_EQ(device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        }
        if (mode == 2) {
            EXPECT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
        }
        if (mode == 3) {
            EXPECT_EQ(device()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, v,
                                                       sizeof(TlVertex)),
                      D3D_OK);
        }
        ASSERT_EQ(device()->EndScene(), D3D_OK);
        images[mode] = readBack();
    }
    EXPECT_TRUE(PixelNear(images[0], 30, 30, {0x20, 0xC0, 0x40, 255}));
    EXPECT_TRUE(PixelNear(images[0], 4, 30, {0, 0, 0, 0}));
    // The first image is checked against known colours above, and the other three must equal it
    // exactly. Without that check, four images wrong in the same way would agree.
    for (int mode = 1; mode < 4; ++mode) EXPECT_EQ(MaxDifference(images[0], images[mode]), 0) << mode;
    // Out-of-range draws are refused rather than read past the buffers.
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    device()->SetStreamSource(0, vb, 0, sizeof(TlVertex));
    device()->SetIndices(ib);
    // Two strip triangles need four vertices. Starting at vertex 1 they would be 1 to 4, but the
    // buffer ends at 3.
    EXPECT_EQ(device()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    // Two triangles need six indices. Starting at index 3 they would be 3 to 8, but the buffer
    // holds 0 to 5.
    EXPECT_EQ(device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    device()->SetStreamSource(0, nullptr, 0, 0);
    device()->SetIndices(nullptr);
}

// GL hands a deleted buffer's name to the next buffer made; a draw from that
// buffer must read its own vertices, whatever GL was last told of the name.
TEST_P(DrawTest, ABufferGivenTheNameOfADeletedOneDrawsItsOwnVertices) {
    // Fills a new buffer with a quad over the whole target. The buffer goes out through a pointer
    // because the ASSERT macros inside require a function that returns nothing.
    auto makeQuad = [&](D3DCOLOR color, ComPtr<IDirect3DVertexBuffer9>* vb) {
        TlVertex v[4];
        quad(v, 0, 0, 64, 64, 0.5f, color);
        ASSERT_EQ(
            device()->CreateVertexBuffer(sizeof v, D3DUSAGE_WRITEONLY, kTlFvf, D3DPOOL_MANAGED, vb->out(), nullptr),
            D3D_OK);
        void* data = nullptr;
        ASSERT_EQ((*vb)->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, v, sizeof v);
        ASSERT_EQ((*vb)->Unlock(), D3D_OK);
    };
    auto drawFrom = [&](IDirect3DVertexBuffer9* vb) {
        clear(0);
        ASSERT_EQ(device()->BeginScene(), D3D_OK);
        ASSERT_EQ(device()->SetFVF(kTlFvf), D3D_OK);
        ASSERT_EQ(device()->SetStreamSource(0, vb, 0, sizeof(TlVertex)), D3D_OK);
        EXPECT_EQ(device()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ASSERT_EQ(device()->EndScene(), D3D_OK);
        // Unbinding drops the device's reference. Without it the buffer would outlive the caller's
        // reset, and its GL name would not become free for the next one.
        ASSERT_EQ(device()->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    };
    // Looks beneath the interface: the cast to the device layer's own class is valid because the
    // buffers passed here were made by this device.
    auto nameOf = [](IDirect3DVertexBuffer9* vb) { return static_cast<d3d9::VertexBuffer*>(vb)->bufferName(); };

    ComPtr<IDirect3DVertexBuffer9> first;
    makeQuad(0xFFFF0000, &first);
    drawFrom(first);
    EXPECT_TRUE(PixelNear(readBack(), 32, 32, {255, 0, 0, 255}));
    // The name has to be read while the first buffer still exists; it is compared with the second
    // one's after the reset.
    const auto name = nameOf(first);
    first.reset();

    ComPtr<IDirect3DVertexBuffer9> second;
    makeQuad(0xFF00FF00, &second);
    // The precondition of the test, not its result. If the name is not reused, the case under test
    // does not arise, so the test stops here with an explanation.
    ASSERT_EQ(nameOf(second), name) << "the driver did not hand the name out again";
    drawFrom(second);
    const Image image = readBack();
    // Nine points, from corner to corner. Vertices left over from the first buffer would show red,
    // and a partly wrong quad would miss some of the points.
    for (const UINT x : {0u, 32u, 63u}) {
        for (const UINT y : {0u, 32u, 63u}) EXPECT_TRUE(PixelNear(image, x, y, {0, 255, 0, 255})) << x << ", " << y;
    }
}

// User-pointer draws stream through buffers the device reuses: the draws of
// one frame below pass their size together and some one by one, with
// vertices of two strides and both index sizes; each lands in its own cell.
TEST_P(DrawTest, UserPointerDrawsPastTheStreamBuffersEachDrawTheirOwn) {
    struct Case {
        UINT vertices;      // a multiple of 3; all but the cell's quad meet in one point
        UINT stride;        // 28: kTlFvf; 36: a second texture-coordinate set
        D3DFORMAT indices;  // D3DFMT_UNKNOWN: not indexed
    };
    // The vertex data runs from 216 bytes (6 * 36) to 840000 bytes (30000 * 28). Small draws
    // follow large ones and the strides alternate, so a wrong offset after a change of size or
    // stride would move a quad out of its cell.
    const Case cases[] = {
        {3000, 28, D3DFMT_UNKNOWN}, {999, 36, D3DFMT_UNKNOWN},  {1002, 28, D3DFMT_INDEX16},  {999, 36, D3DFMT_INDEX32},
        {2001, 28, D3DFMT_UNKNOWN}, {1002, 36, D3DFMT_INDEX16}, {30000, 28, D3DFMT_INDEX32}, {6, 36, D3DFMT_UNKNOWN},
    };
    // The colour tells the case number: case 0 has red 20 and green 240, case 7 red 230 and green
    // 30. With more than eight cases these sums would leave the range of a byte.
    const auto colorOf = [](size_t i) { return D3DCOLOR_ARGB(255, 20 + 30 * i, 240 - 30 * i, 100); };
    clear(0);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // Cells of 16 pixels, four to a row, so case 5 starts at (16, 16). The quad is set in by 2
        // pixels, which leaves an empty border around each cell to probe.
        const float x = static_cast<float>(i % 4 * 16), y = static_cast<float>(i / 4 * 16);
        TlVertex corners[4];
        quad(corners, x + 2, y + 2, x + 14, y + 14, 0.5f, colorOf(i));
        const bool indexed = c.indices != D3DFMT_UNKNOWN;
        // Not indexed: the quad's two triangles last; indexed: its four corners.
        const TlVertex* const triangles[6] = {&corners[0], &corners[1], &corners[2],
                                              &corners[2], &corners[1], &corners[3]};
        // Zero-filled, so the texture coordinates, which are not copied below, have defined values
        // for either stride.
        std::vector<BYTE> vertices(static_cast<size_t>(c.vertices) * c.stride, 0);
        for (UINT v = 0; v < c.vertices; ++v) {
            // Filler vertices sit on the first corner. Triangles made of them have no area and
            // draw nothing, yet their bytes still pass through the stream buffers.
            TlVertex vertex = corners[0];
            // Counts down to 1 at the final vertex. Not indexed, 6 picks triangles[0] and 1 picks
            // triangles[5]; indexed, 4 picks corners[0] and 1 picks corners[3].
            const UINT last = c.vertices - v;
            if (!indexed && last <= 6) vertex = *triangles[6 - last];
            if (indexed && last <= 4) vertex = corners[4 - last];
            // Four floats of position and one colour make 20 bytes, laid out alike in both
            // formats. What follows is one texture-coordinate pair for stride 28 and two for
            // stride 36.
            std::memcpy(vertices.data() + static_cast<size_t>(v) * c.stride, &vertex, 20);  // position, colour
        }
        ASSERT_EQ(device()->SetFVF(c.stride == 28 ? kTlFvf : D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2), D3D_OK);
        if (!indexed) {
            EXPECT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, c.vertices / 3, vertices.data(), c.stride), D3D_OK);
            continue;
        }
        const UINT n = c.vertices;
        // Indices left at 0 name the same vertex three times and so form triangles without area.
        // Just the last six, filled in below, draw something.
        std::vector<DWORD> indices(n, 0);
        // The same two triangles as elsewhere, moved to the end of the vertices. For n = 1002 they
        // are 998, 999, 1000 and 1000, 999, 1001, so the visible quad depends on the far end of
        // both arrays.
        const DWORD quadIndices[6] = {n - 4, n - 3, n - 2, n - 2, n - 3, n - 1};
        std::copy(std::begin(quadIndices), std::end(quadIndices), indices.end() - 6);
        // The narrowing loses nothing: the largest index in the table is 29999, and the 16-bit
        // cases go no further than 1001.
        std::vector<WORD> shortIndices(indices.begin(), indices.end());
        const void* indexData = c.indices == D3DFMT_INDEX32 ? static_cast<const void*>(indices.data())
                                                            : static_cast<const void*>(shortIndices.data());
        EXPECT_EQ(device()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, n, n / 3, indexData, c.indices,
                                                   vertices.data(), c.stride),
                  D3D_OK);
    }
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    // Read once after the scene has ended, with all eight draws issued. A later draw that
    // overwrote stream data still in use by an earlier one would show up in the earlier cell.
    const Image image = readBack();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const UINT x = static_cast<UINT>(i % 4 * 16), y = static_cast<UINT>(i / 4 * 16);
        const D3DCOLOR color = colorOf(i);
        const Rgba expected = {static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
                               static_cast<std::uint8_t>(color), 255};
        // The quad covers offsets 2 to 13 in its cell. Its first and last pixels must have the
        // colour, and the pixels diagonally outside, at 1 and 14, must be empty.
        EXPECT_TRUE(PixelNear(image, x + 2, y + 2, expected)) << "case " << i;
        EXPECT_TRUE(PixelNear(image, x + 13, y + 13, expected)) << "case " << i;
        EXPECT_TRUE(PixelNear(image, x + 1, y + 1, {0, 0, 0, 0})) << "case " << i;
        EXPECT_TRUE(PixelNear(image, x + 14, y + 14, {0, 0, 0, 0})) << "case " << i;
    }
}

TEST_P(DrawTest, DrawsNeedASceneAndTransformedVerticesNeedAProgram) {
    TlVertex v[4];
    quad(v, 0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    device()->SetFVF(kTlFvf);
    // The format and vertices are the same as in draws that succeed elsewhere, so the missing
    // scene is the one reason for the refusal.
    EXPECT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device()->EndScene(), D3DERR_INVALIDCALL);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    // A nested BeginScene is refused without disturbing the scene already open, which is why the
    // EndScene at the end still succeeds.
    EXPECT_EQ(device()->BeginScene(), D3DERR_INVALIDCALL);
    // D3DFVF_XYZ positions still need a transformation, and no program is set to do it. The stride
    // of 16 fits the format, three floats and a colour, so it is not what the draw is refused for.
    device()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(device()->EndScene(), D3D_OK);
}

TEST_P(DrawTest, WireframeFillLeavesTheInteriorEmpty) {
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    device()->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    drawQuad(8, 8, 56, 56, 0.5f, 0xFFFFFFFF);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    const Image image = readBack();
    // The quad is two triangles, so its diagonal is drawn as a line too, from top right to bottom
    // left. At row 20 it passes near column 44, well away from this probe.
    EXPECT_TRUE(PixelNear(image, 30, 20, {0, 0, 0, 0}));
    int lit = 0;
    // The edge lies at y = 7.5, between two rows, and a line may land on either side. Five rows
    // are searched, and one lit pixel is enough.
    for (UINT y = 6; y < 11; ++y) lit += image.at(30, y).r > 128;  // the top edge
    EXPECT_GE(lit, 1);
    // D3DFILLMODE has just the values 1 to 3, so 7 tests that an unknown mode is refused.
    EXPECT_EQ(device()->SetRenderState(D3DRS_FILLMODE, 7), D3DERR_INVALIDCALL);
}

TEST_P(DrawTest, SamplerAddressAndFilterStates) {
    // Two texels, red and blue; the quad samples u from -1 to 2.
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device()->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    static_cast<DWORD*>(locked.pBits)[0] = 0xFFFF0000;
    static_cast<DWORD*>(locked.pBits)[1] = 0xFF0000FF;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    TlVertex v[4];
    quad(v, 0, 0, 60, 4, 0.5f, 0xFFFFFFFF);
    // Vertices 0 and 2 are the left side, 1 and 3 the right. Three units of u over 60 pixels make
    // 20 pixels per repeat and 10 per texel, so both probes sit inside a texel, not on a boundary.
    v[0].u = v[2].u = -1.0f;
    v[1].u = v[3].u = 2.0f;
    device()->SetTexture(0, texture);
    device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    struct Case {
        DWORD address;
        Rgba left;  // texel seen at u = -0.75
    };
    // At u = -0.75 WRAP gives 0.25, the red texel, CLAMP gives 0, red as well, and MIRROR gives
    // 0.75, the blue one. The right-hand probe at 1.75 tells WRAP from MIRROR again: 0.75 is blue,
    // and 2 - 1.75 = 0.25 is red.
    for (const Case c : {Case{D3DTADDRESS_WRAP, {255, 0, 0, 255}}, Case{D3DTADDRESS_CLAMP, {255, 0, 0, 255}},
                         Case{D3DTADDRESS_MIRROR, {0, 0, 255, 255}}}) {
        SCOPED_TRACE(c.address);
        device()->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        ASSERT_EQ(device()->BeginScene(), D3D_OK);
        device()->SetFVF(kTlFvf);
        ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
        ASSERT_EQ(device()->EndScene(), D3D_OK);
        const Image image = readBack();
        EXPECT_TRUE(PixelNear(image, 5, 2, c.left));  // u = -0.75
        EXPECT_TRUE(PixelNear(image, 55, 2,
                              c.address == D3DTADDRESS_WRAP    ? Rgba{0, 0, 255, 255}
                              : c.address == D3DTADDRESS_CLAMP ? Rgba{0, 0, 255, 255}
                                                               : Rgba{255, 0, 0, 255}));  // u = 1.75
    }
    // Linear magnification blends the two texels halfway between their centres.
    device()->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Filling the vertices again also puts u back to the range 0 to 1. The texel centres then lie
    // at u 0.25 and 0.75, so the middle of the quad is an even mix of both.
    quad(v, 0, 0, 64, 4, 0.5f, 0xFFFFFFFF);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    const Rgba middle = readBack().at(32, 2);
    // Pixel 32 lies half a pixel past the exact middle, so red comes out near 123 and blue near
    // 132. The tolerance of 8 covers that offset.
    EXPECT_NEAR(middle.r, 128, 8);
    EXPECT_NEAR(middle.b, 128, 8);
    // Anisotropic filtering exists for minification and magnification but not between mip levels,
    // and the device reports this with an error code of its own.
    EXPECT_EQ(device()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_ANISOTROPIC), D3DERR_UNSUPPORTEDTEXTUREFILTER);
    device()->SetTexture(0, nullptr);
}

// Levels of 16, 8 and 4 texels in red, green and blue, drawn one texel to a
// pixel: the bias and the largest level Direct3D may sample choose the level.
TEST_P(DrawTest, LevelOfDetailBiasAndMaxMipLevelChooseTheLevel) {
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device()->CreateTexture(16, 16, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    const D3DCOLOR levelColors[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (UINT level = 0; level < 3; ++level) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        // Each level halves the one before: 16, 8, 4. The pitch is read per lock, since it belongs
        // to that level.
        const UINT size = 16u >> level;
        for (UINT y = 0; y < size; ++y) {
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < size; ++x) row[x] = levelColors[level];
        }
        ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
    device()->SetTexture(0, texture);
    device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Point filtering between levels takes one level whole. With linear filtering a mix of two
    // level colours could appear.
    device()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // The sampler state takes a DWORD that holds the bits of a float. A plain conversion would
    // turn 1.0f into the integer 1, which as float bits is almost zero.
    const auto floatBits = [](float f) {
        DWORD bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    };
    struct Case {
        float bias;
        DWORD maxMipLevel;
        Rgba seen;
    };
    // Unbiased, the quad uses level 0. A bias of 1 or 2 moves it that many levels down, and a
    // maximum level of 1 or 2 forbids the larger ones. With bias -1 and maximum 1 the limit wins.
    // The last case repeats the first, to show that both settings can be taken back.
    for (const Case c :
         {Case{0.0f, 0, {255, 0, 0, 255}}, Case{1.0f, 0, {0, 255, 0, 255}}, Case{2.0f, 0, {0, 0, 255, 255}},
          Case{0.0f, 1, {0, 255, 0, 255}}, Case{0.0f, 2, {0, 0, 255, 255}}, Case{-1.0f, 1, {0, 255, 0, 255}},
          Case{0.0f, 0, {255, 0, 0, 255}}}) {
        SCOPED_TRACE(testing::Message() << "bias " << c.bias << ", max mip level " << c.maxMipLevel);
        ASSERT_EQ(device()->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, floatBits(c.bias)), D3D_OK);
        ASSERT_EQ(device()->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.maxMipLevel), D3D_OK);
        clear(0);
        ASSERT_EQ(device()->BeginScene(), D3D_OK);
        // 16 pixels for the 16 texels of level 0, so the level before any bias is exactly 0.
        drawQuad(8, 8, 24, 24, 0.5f, 0xFFFFFFFF);
        ASSERT_EQ(device()->EndScene(), D3D_OK);
        const Image image = readBack();
        EXPECT_TRUE(PixelNear(image, 8, 8, c.seen));
        EXPECT_TRUE(PixelNear(image, 23, 23, c.seen));
    }
    device()->SetTexture(0, nullptr);
}

// Flat shading is refused, not stored: the device shades Gouraud only.
TEST_P(DrawTest, FlatShadingIsRefusedAndGouraudKept) {
    EXPECT_EQ(device()->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT), D3DERR_INVALIDCALL);
    // Starts at 0, which is no valid shade mode, so the check below cannot pass unless
    // GetRenderState has written the value.
    DWORD mode = 0;
    ASSERT_EQ(device()->GetRenderState(D3DRS_SHADEMODE, &mode), D3D_OK);
    EXPECT_EQ(mode, D3DSHADE_GOURAUD);
    EXPECT_EQ(device()->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD), D3D_OK);
}

TEST_P(DrawTest, MultisampledBackBufferResolvesForReadBack) {
    DWORD quality = 0;
    // Support for four samples depends on the driver, so its absence skips the test instead of
    // failing it.
    if (FAILED(headless().d3d()->CheckDeviceMultiSampleType(0, GetParam(), D3DFMT_A8R8G8B8, TRUE,
                                                            D3DMULTISAMPLE_4_SAMPLES, &quality))) {
        GTEST_SKIP() << "no 4x multisampling";
    }
    // The fixture's device is given up first, as the multisampled one is created on the same
    // window. From here on the test uses msaa in place of device().
    headless().releaseDevice();
    D3DPRESENT_PARAMETERS pp = headless().presentParameters();
    pp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    ComPtr<IDirect3DDevice9> msaa;
    ASSERT_EQ(headless().d3d()->CreateDevice(0, GetParam(), headless().hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                             msaa.out()),
              D3D_OK);
    ASSERT_EQ(msaa->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    // A mismatched depth surface makes the framebuffer unusable: the draw is refused.
    ComPtr<IDirect3DSurface9> single;
    ASSERT_EQ(msaa->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, single.out(), nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> own;
    ASSERT_EQ(msaa->GetDepthStencilSurface(own.out()), D3D_OK);
    // A triangle over the top left half of the target. Its long edge runs along x + y = 63,
    // through pixel centres, where some of a pixel's samples fall inside and some outside.
    TlVertex v[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                     {63.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                     {-0.5f, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    ASSERT_EQ(msaa->BeginScene(), D3D_OK);
    msaa->SetFVF(kTlFvf);
    msaa->SetDepthStencilSurface(single);
    EXPECT_EQ(msaa->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    // Binding the device's own depth surface again makes the same draw succeed, so the refusal
    // came from the mismatch and does not last.
    msaa->SetDepthStencilSurface(own);
    EXPECT_EQ(msaa->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(msaa->EndScene(), D3D_OK);
    // These references must be gone before the device's last Release, whose count is expected to
    // be zero.
    own.reset();
    single.reset();
    Image image;
    ASSERT_EQ(ReadBackBuffer(msaa, &image), D3D_OK);
    EXPECT_TRUE(PixelNear(image, 10, 10, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 54, 54, {0, 0, 0, 255}));
    // The diagonal edge is antialiased: some pixel along it is partly covered.
    bool partial = false;
    for (UINT x = 0; x < 64; ++x) {
        // Walks down the diagonal, where x + y is 63. A pixel covered in part resolves to a grey
        // between the limits 20 and 235, while without antialiasing each would be black or white.
        const int r = image.at(x, 63 - x).r;
        partial = partial || (r > 20 && r < 235);
    }
    EXPECT_TRUE(partial);
    EXPECT_EQ(msaa->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // detach hands the reference over, so this Release is the last one and the smart pointer does
    // not release the device a second time.
    EXPECT_EQ(msaa.detach()->Release(), 0u);
}

// [SECTION] Direct3D's top-left rule

struct ScreenPoint {
    float x, y;
};
struct Triangle {
    ScreenPoint a, b, c;  // clockwise on screen (y down)
};

// Direct3D 9: a pixel is drawn when its centre (integer coordinates) lies inside
// the triangle, or exactly on a top edge (horizontal, above the inside) or a
// left edge (running upwards in clockwise order). The test coordinates are
// quarter pixels, which doubles compute exactly.
bool topLeftCovers(const Triangle& t, double px, double py) {
    // The corners must be clockwise. For the opposite order the sign of the edge test turns round,
    // and points inside are reported as not covered.
    const ScreenPoint v[3] = {t.a, t.b, t.c};
    for (int i = 0; i < 3; ++i) {
        const ScreenPoint p = v[i], q = v[(i + 1) % 3];
        const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
        // Positive on the inner side of the edge, zero on it, negative outside. For the edge (8,
        // 8) to (16, 8), the point (10, 10) gives 8 * 2 = 16 and the point (10, 7) gives -8.
        const double e = dx * (py - p.y) - dy * (px - p.x);
        const bool topOrLeft = (dy == 0 && dx > 0) || dy < 0;
        // A point exactly on an edge counts just for a top or left edge. So a rectangle from 8 to
        // 16 owns row 8 but not row 16, and two triangles that share an edge never both claim a
        // pixel on it.
        if (e < 0 || (e == 0 && !topOrLeft)) return false;
    }
    return true;
}

std::vector<Triangle> rectangle(float x0, float y0, float x1, float y1) {
    // Two clockwise triangles that share the diagonal from top right to bottom left. They run
    // along it in opposite directions, so it is a left edge for the second one alone, and its
    // pixels belong to that triangle.
    return {{{x0, y0}, {x1, y0}, {x0, y1}}, {{x1, y0}, {x1, y1}, {x0, y1}}};
}

// Positions in clip space divided by w, and w in the texture coordinate.
constexpr const char* kClipSpaceVertexShader = R"(#version 330 core
in vec4 in_Position;
in vec2 in_TexCoord0;
void main() { gl_Position = vec4(in_Position.xyz * in_TexCoord0.x, in_TexCoord0.x); }
)";
constexpr const char* kWhiteFragmentShader = R"(#version 330 core
out vec4 o_Color;
void main() { o_Color = vec4(1.0); }
)";

TEST_P(DrawTest, EdgesOnPixelCentresFollowTheTopLeftRule) {
    struct Shape {
        const char* what;
        std::vector<Triangle> triangles;
    };
    // Some expected results: the half-pixel shape spans 7.5 to 15.5 and owns columns 8 to 15, the
    // quarter-pixel one spans 8.25 to 16.75 and owns 9 to 16, and "one pixel" owns (33, 33) alone.
    // The shapes past the corners also test clipping at the target's edge.
    const std::vector<Shape> shapes = {
        {"whole-pixel edges", rectangle(8, 8, 16, 16)},
        {"half-pixel edges", rectangle(7.5f, 9.5f, 15.5f, 17.5f)},
        {"quarter-pixel edges", rectangle(8.25f, 8.75f, 16.75f, 16.25f)},
        {"one pixel wide", rectangle(20, 4, 21, 40)},
        {"one pixel high", rectangle(4, 30, 40, 31)},
        {"one pixel", rectangle(33, 33, 34, 34)},
        {"the whole target", rectangle(0, 0, 64, 64)},
        {"past the top-left corner", rectangle(-4, -4, 4, 4)},
        {"past the bottom-right corner", rectangle(60, 60, 68, 68)},
        {"last column and row", rectangle(63, 0, 64, 64)},
        {"diagonal through centres, right side", {{{8, 8}, {24, 8}, {8, 24}}}},
        {"diagonal through centres, left side", {{{24, 8}, {24, 24}, {8, 24}}}},
        {"steep edges through centres", {{{40, 4}, {48, 20}, {32, 20}}}},
    };
    struct Viewport {
        const char* what;
        D3DVIEWPORT9 viewport;
    };
    const Viewport viewports[] = {{"full viewport", {0, 0, 64, 64, 0.0f, 1.0f}},
                                  {"viewport at (16, 8)", {16, 8, 32, 24, 0.0f, 1.0f}}};
    // Pre-transformed with rhw 1 and 1/2, transformed with w 1 and 2: the
    // same screen positions every time.
    struct Mode {
        // transformed selects the shader program and clip-space vertices; otherwise the
        // pre-transformed format is used. w is the clip-space w, and its reciprocal is the rhw of
        // the pre-transformed vertices.
        const char* what;
        bool transformed;
        float w;
    };
    const Mode modes[] = {{"pre-transformed", false, 1.0f},
                          {"pre-transformed, rhw 0.5", false, 2.0f},
                          {"transformed", true, 1.0f},
                          {"transformed, w 2", true, 2.0f}};

    ComPtr<d3d9::IShaderProgram> program;
    std::string log;
    ASSERT_EQ(d3d9::CreateShaderProgram(device(), kClipSpaceVertexShader, kWhiteFragmentShader, program.out(), &log),
              D3D_OK)
        << log;
    // Neither culling nor depth may remove a pixel here, so that coverage alone decides what is
    // lit.
    device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device()->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    int drawn = 0;
    for (const Viewport& vp : viewports) {
        const D3DVIEWPORT9& v = vp.viewport;
        for (const Mode& mode : modes) {
            for (const Shape& shape : shapes) {
                SCOPED_TRACE(std::string(shape.what) + ", " + mode.what + ", " + vp.what);
                // This clear still runs under the viewport of the previous pass. The first pass
                // with the smaller viewport therefore wipes the whole target, and later ones wipe
                // the part that draws are clipped to.
                clear(0);
                ASSERT_EQ(device()->SetViewport(&v), D3D_OK);
                ASSERT_EQ(device()->BeginScene(), D3D_OK);
                std::vector<TlVertex> screen;
                std::vector<float> clip;
                for (const Triangle& t : shape.triangles) {
                    for (const ScreenPoint& p : {t.a, t.b, t.c}) {
                        screen.push_back({p.x, p.y, 0.5f, 1.0f / mode.w, 0xFFFFFFFF, 0.0f, 0.0f});
                        // Undoes the viewport transform, with y turned round because clip space
                        // points up. In the full viewport x = 16 gives -0.5 and y = 16 gives 0.5;
                        // in the viewport at (16, 8), x = 16 gives -1, its left edge.
                        const float x = (p.x - v.X) / v.Width * 2.0f - 1.0f, y = 1.0f - (p.y - v.Y) / v.Height * 2.0f;
                        // Five floats per vertex: the position, then w in u, where the vertex
                        // shader picks it up, and an unused v. Multiplying by w in the shader
                        // cancels the later division, so w = 2 must leave the coverage unchanged.
                        clip.insert(clip.end(), {x, y, 0.5f, mode.w, 0.0f});
                    }
                }
                const UINT count = static_cast<UINT>(shape.triangles.size());
                if (mode.transformed) {
                    ASSERT_EQ(d3d9::SetShaderProgram(device(), program), D3D_OK);
                    ASSERT_EQ(device()->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1), D3D_OK);
                    ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count, clip.data(), 5 * sizeof(float)),
                              D3D_OK);
                    // The program is taken off again, so that the next pass starts without one and
                    // pre-transformed draws do not go through it.
                    ASSERT_EQ(d3d9::SetShaderProgram(device(), nullptr), D3D_OK);
                } else {
                    ASSERT_EQ(device()->SetFVF(kTlFvf), D3D_OK);
                    ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count, screen.data(), sizeof(TlVertex)),
                              D3D_OK);
                }
                ASSERT_EQ(device()->EndScene(), D3D_OK);
                const Image image = readBack();
                int wrong = 0;
                std::string first;
                for (UINT y = 0; y < image.height; ++y) {
                    for (UINT x = 0; x < image.width; ++x) {
                        // The viewport clips the draw but does not move it, so the expected
                        // coverage is worked out in target pixels and then limited to the
                        // viewport.
                        const bool inViewport = x >= v.X && x < v.X + v.Width && y >= v.Y && y < v.Y + v.Height;
                        bool expected = false;
                        // A pixel counts as covered when either triangle owns it. A gap along the
                        // shared diagonal would therefore show as "not drawn".
                        for (const Triangle& t : shape.triangles) expected = expected || topLeftCovers(t, x, y);
                        expected = expected && inViewport;
                        if ((image.at(x, y).r > 128) == expected) continue;
                        // Counts each mismatch but keeps the place of the first one alone, enough
                        // to find the edge concerned without flooding the log.
                        if (wrong++ == 0) {
                            first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") " +
                                    (expected ? "not drawn" : "drawn");
                        }
                    }
                }
                const std::string tag = "coverage-" + std::to_string(++drawn);
                // gtest evaluates the streamed part just when the check fails, so an image is
                // written for failing passes and not for each one. The number in the tag rises
                // with every pass and keeps the images apart.
                EXPECT_EQ(wrong, 0) << "first: " << first << "; image: " << WriteFailureImage(image, tag.c_str());
            }
        }
    }
}

// The HAL device draws its back buffer straight into the window when the
// window's framebuffer is the back buffer's size (the fixture's window stays
// 64 x 64: SDL's offscreen windows keep their first size), else into a
// texture that Present copies; REF always copies. Either way the rows read
// top-down out to the last row and column, through viewports, scissor and
// clear rectangles, and after every Reset.
TEST_P(DrawTest, BackBufferEdgesReadTopDownOnAndOffTheWindow) {
    struct Size {
        UINT width, height;
        bool window;  // on HAL
    };
    // Starts at the window's size, leaves it and comes back, so both changes between drawing into
    // the window and into a texture are made by Reset.
    for (const Size size : {Size{64, 64, true}, Size{40, 24, false}, Size{64, 64, true}}) {
        const UINT w = size.width, h = size.height;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // A copy, so the fixture keeps its own 64 x 64 parameters.
        D3DPRESENT_PARAMETERS pp = headless().presentParameters();
        pp.BackBufferWidth = w;
        pp.BackBufferHeight = h;
        ASSERT_EQ(device()->Reset(&pp), D3D_OK);
        EXPECT_EQ(d3d9::DrawsIntoWindow(device()), size.window && GetParam() == D3DDEVTYPE_HAL);
        clear(0);
        ASSERT_EQ(device()->BeginScene(), D3D_OK);
        // The quad drawn under this scissor covers the whole target, so a white pixel outside the
        // last column means the scissor was placed wrongly.
        const RECT lastColumn = {static_cast<LONG>(w - 1), 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        ASSERT_EQ(device()->SetScissorRect(&lastColumn), D3D_OK);
        device()->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        drawQuad(0, 0, static_cast<float>(w), static_cast<float>(h), 0.5f, 0xFFFFFFFF);
        device()->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        // One pixel wide and full height. The blue quad is again as large as the target and must
        // be cut down by the viewport alone.
        const D3DVIEWPORT9 firstColumn = {0, 0, 1, h, 0.0f, 1.0f};
        ASSERT_EQ(device()->SetViewport(&firstColumn), D3D_OK);
        drawQuad(0, 0, static_cast<float>(w), static_cast<float>(h), 0.5f, 0xFF0000FF);
        ASSERT_EQ(device()->EndScene(), D3D_OK);
        const D3DVIEWPORT9 whole = {0, 0, w, h, 0.0f, 1.0f};
        // The whole viewport has to come back before the row clears, because Clear is limited by
        // it and would otherwise fill just the first column.
        ASSERT_EQ(device()->SetViewport(&whole), D3D_OK);
        const D3DRECT rows[2] = {{0, 0, static_cast<LONG>(w), 1},
                                 {0, static_cast<LONG>(h - 1), static_cast<LONG>(w), static_cast<LONG>(h)}};
        ASSERT_EQ(device()->Clear(1, &rows[0], D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device()->Clear(1, &rows[1], D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);

        const Image image = readBack();
        ASSERT_EQ(image.width, w);
        ASSERT_EQ(image.height, h);
        int wrong = 0;
        for (UINT y = 0; y < h; ++y) {
            for (UINT x = 0; x < w; ++x) {
                // The rows are tested before the columns because they were cleared last and
                // overwrote the column ends: pixel (0, 0) is red, not blue. The four colours
                // differ, so a flipped image swaps red and green.
                const Rgba expected = y == 0       ? Rgba{255, 0, 0, 255}
                                      : y == h - 1 ? Rgba{0, 255, 0, 255}
                                      : x == 0     ? Rgba{0, 0, 255, 255}
                                      : x == w - 1 ? Rgba{255, 255, 255, 255}
                                                   : Rgba{0, 0, 0, 0};
                // The counter goes up for each wrong pixel, but just the first four are reported
                // one by one. The total is checked after the loop.
                if (!PixelNear(image, x, y, expected, 0) && wrong++ < 4)
                    ADD_FAILURE() << "at (" << x << ", " << y << ")";
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
}

// The window's framebuffer cannot be bound with an off-screen surface: such a
// binding moves the back buffer and its depth-stencil surface off the window
// with their pixels, upright, and Present copies from then on until a Reset.
TEST_P(DrawTest, AnOffscreenBindingMovesTheBackBufferOffTheWindowWithItsPixels) {
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    drawQuad(0, 0, 32, 32, 0.25f, 0xFF0000FF);  // nearer than what follows, top left only
    ASSERT_EQ(device()->EndScene(), D3D_OK);

    ComPtr<IDirect3DSurface9> ownDepth, autoDepth;
    ASSERT_EQ(device()->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, ownDepth.out(),
                                                  nullptr),
              D3D_OK);
    ASSERT_EQ(device()->GetDepthStencilSurface(autoDepth.out()), D3D_OK);
    ASSERT_EQ(device()->SetDepthStencilSurface(ownDepth), D3D_OK);
    // Puts depth 0 into the test's own surface. If that surface were still in use for the green
    // quad further down, no pixel at depth 0.5 would pass, so the two depth surfaces cannot be
    // mistaken for each other.
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0), D3D_OK);
    EXPECT_FALSE(d3d9::DrawsIntoWindow(device()));
    ASSERT_EQ(device()->SetDepthStencilSurface(autoDepth), D3D_OK);

    Image image = readBack();
    // The blue square was drawn at the top left. Blue at (0, 0) and red at (0, 32) show that the
    // pixels came across and were not turned upside down on the way.
    EXPECT_TRUE(PixelNear(image, 0, 0, {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 31, 31, {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 0, 32, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 63, 63, {255, 0, 0, 255}));

    // Green at depth 0.5 lands wherever the auto depth-stencil surface kept 1.
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    drawQuad(0, 0, 64, 64, 0.5f, 0xFF00FF00);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    image = readBack();
    // Blue stays where the depth 0.25 was kept, so the move carried the depth values along with
    // the colours.
    EXPECT_TRUE(PixelNear(image, 0, 0, {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 31, 31, {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 0, 32, {0, 255, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 32, 0, {0, 255, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 63, 63, {0, 255, 0, 255}));
    EXPECT_EQ(device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // Direct3D 9 refuses a Reset while surfaces like these are still referenced, so both pointers
    // are let go first.
    ownDepth.reset();
    autoDepth.reset();
    ASSERT_EQ(device()->Reset(&headless().presentParameters()), D3D_OK);
    // Reset puts the HAL device back to drawing into its window. The REF device never does so,
    // before or after.
    EXPECT_EQ(d3d9::DrawsIntoWindow(device()), GetParam() == D3DDEVTYPE_HAL);
}

// The viewport's rows count from the window's bottom while the back buffer
// is the window and from the top once it leaves; a binding that moves it
// keeps the viewport where Direct3D has it.
TEST_P(DrawTest, AViewportKeepsItsRowsWhenTheBackBufferLeavesTheWindow) {
    // The depth surface made below is never cleared, so its contents are undefined. With the depth
    // test off they cannot decide what gets drawn.
    device()->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // The top quarter of the target. Rows counted from the wrong end would make it rows 48 to 63,
    // which the probes below look at.
    const D3DVIEWPORT9 topRows = {0, 0, 64, 16, 0.0f, 1.0f};
    ASSERT_EQ(device()->SetViewport(&topRows), D3D_OK);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    drawQuad(0, 0, 64, 16, 0.5f, 0xFF0000FF);
    ASSERT_EQ(device()->EndScene(), D3D_OK);

    ComPtr<IDirect3DSurface9> ownDepth, autoDepth;
    ASSERT_EQ(device()->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, ownDepth.out(),
                                                  nullptr),
              D3D_OK);
    ASSERT_EQ(device()->GetDepthStencilSurface(autoDepth.out()), D3D_OK);
    ASSERT_EQ(device()->SetDepthStencilSurface(ownDepth), D3D_OK);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    // The viewport is not set again after the depth surface changes. Green must land exactly over
    // the blue of the first draw, so any blue left in the top rows means that the viewport moved.
    drawQuad(0, 0, 64, 16, 0.5f, 0xFF00FF00);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    EXPECT_FALSE(d3d9::DrawsIntoWindow(device()));
    ASSERT_EQ(device()->SetDepthStencilSurface(autoDepth), D3D_OK);

    const Image image = readBack();
    for (const UINT y : {0u, 15u}) {
        EXPECT_TRUE(PixelNear(image, 0, y, {0, 255, 0, 255})) << y;
        EXPECT_TRUE(PixelNear(image, 63, y, {0, 255, 0, 255})) << y;
    }
    // Row 16 is the first one below the viewport, and rows 48 and 63 bound the quarter that a
    // flipped viewport would have filled.
    for (const UINT y : {16u, 48u, 63u}) EXPECT_TRUE(PixelNear(image, 0, y, {0, 0, 0, 0})) << y;
    ownDepth.reset();
    autoDepth.reset();
    ASSERT_EQ(device()->Reset(&headless().presentParameters()), D3D_OK);
}

// Present into the window is a swap there: only the whole back buffer onto
// the whole window.
TEST_P(DrawTest, PresentOfPartOfTheBackBufferNeedsItsCopy) {
    const RECT half = {0, 0, 32, 64};
    // Asked from the device, so the expectations below follow how it presents; the next line ties
    // that to the device type.
    const bool window = d3d9::DrawsIntoWindow(device());
    EXPECT_EQ(window, GetParam() == D3DDEVTYPE_HAL);
    // Tries a part of the source first and then a part of the destination. A swap can do neither,
    // while the copying path accepts both, and a refused call leaves the plain Present below
    // working.
    EXPECT_EQ(device()->Present(&half, nullptr, nullptr, nullptr), window ? D3DERR_INVALIDCALL : D3D_OK);
    EXPECT_EQ(device()->Present(nullptr, &half, nullptr, nullptr), window ? D3DERR_INVALIDCALL : D3D_OK);
    EXPECT_EQ(device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Runs each test above on both device types. Tests whose result depends on the type read it
// through GetParam, and DeviceTypeName supplies the readable part of the test name.
INSTANTIATE_TEST_SUITE_P(Devices, DrawTest, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF), DeviceTypeName);

}  // namespace
}  // namespace lensora::test
