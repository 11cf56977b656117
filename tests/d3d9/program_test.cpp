// The programmable path: GLSL programs with and without a vertex shader,
// uniforms, samplers and matrices, and the HAL/REF comparison of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/base/fault.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/diagnostics.h"
#include "platform/d3d9/gl/shader_program.h"
#include "platform/d3d9/wireframe_view.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"

namespace lensora::test {
namespace {

using d3d9::IShaderProgram;

// The position stands left of the matrix, so each output component is its dot product with one
// column: x uses elements 0, 4, 8 and 12 of the caller's array. That is Direct3D's row-vector
// order, with the translation in elements 12 to 14. Swapping the factors would transpose every
// matrix the tests pass.
constexpr const char* kMeshVertexShader = R"(#version 330 core
uniform mat4 mWorldViewProjection;
in vec4 in_Position;
in vec3 in_Normal;
in vec2 in_TexCoord0;
out vec3 v_Normal;
out vec2 v_TexCoord0;
void main() {
    gl_Position = in_Position * mWorldViewProjection;
    v_Normal = in_Normal;
    v_TexCoord0 = in_TexCoord0;
}
)";

// The normal's z dims red, green and blue and leaves alpha alone. With a normal of (0, 0, 1) and a
// white tint the texel comes through unchanged, which lets a test compare pixels with texture
// colours directly.
constexpr const char* kMeshFragmentShader = R"(#version 330 core
uniform sampler2D MeshTexture;
uniform vec4 tint;
in vec3 v_Normal;
in vec2 v_TexCoord0;
out vec4 o_Color;
void main() {
    o_Color = texture(MeshTexture, v_TexCoord0) * tint * vec4(v_Normal.z, v_Normal.z, v_Normal.z, 1.0);
}
)";

// A pixel shader alone over pre-transformed vertices: it sees the device's
// texture coordinates, and inverts the picture it samples.
constexpr const char* kInvertFragmentShader = R"(#version 330 core
uniform sampler2D RenderTargetTexture;
uniform float fAmount;
in vec2 v_TexCoord0;
out vec4 o_Color;
void main() {
    vec4 c = texture(RenderTargetTexture, v_TexCoord0);
    o_Color = vec4(mix(c.rgb, 1.0 - c.rgb, fAmount), 1.0);
}
)";

// Eight floats, 32 bytes, in the order that D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 prescribes.
// The format code and this struct have to change together, as the draws pass sizeof as the stride.
struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// The layout of D3DFVF_XYZRHW | D3DFVF_TEX1, 24 bytes, with no colour.
struct TlUvVertex {
    float x, y, z, rhw, u, v;
};

// Makes a 2 x 1 texture with one colour for each half: u = 0.25 falls on the centre of the left
// texel and u = 0.75 on that of the right. It returns a value, so its checks are EXPECTs and a
// failed step doesn't stop it.
ComPtr<IDirect3DTexture9> solidTexture(IDirect3DDevice9* device, D3DCOLOR left, D3DCOLOR right) {
    ComPtr<IDirect3DTexture9> texture;
    EXPECT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Both texels lie in the one row, so the pitch plays no part.
    static_cast<DWORD*>(locked.pBits)[0] = left;
    static_cast<DWORD*>(locked.pBits)[1] = right;
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
}

// Gives the parameterised fixture a suite name of its own; the instantiation at the end supplies
// the device types.
class ProgramTest : public DeviceTypeTest {};

TEST_P(ProgramTest, UniformsAreListedAndChecked) {
    ComPtr<IShaderProgram> program;
    std::string log;
    ASSERT_EQ(d3d9::CreateShaderProgram(device(), kMeshVertexShader, kMeshFragmentShader, program.out(), &log), D3D_OK)
        << log;
    // mWorldViewProjection, MeshTexture and tint. The device adds a uniform of its own to the
    // vertex shader, which must not show up in the count.
    EXPECT_EQ(program->GetUniformCount(), 3u);
    const int matrix = program->FindUniform("mWorldViewProjection");
    const int sampler = program->FindUniform("MeshTexture");
    const int tint = program->FindUniform("tint");
    ASSERT_GE(matrix, 0);
    ASSERT_GE(sampler, 0);
    ASSERT_GE(tint, 0);
    // The device's own uniform is hidden from lookup as well, and reads like a name that doesn't
    // exist.
    EXPECT_EQ(program->FindUniform("dx_ViewportTransform"), -1);
    EXPECT_EQ(program->FindUniform("missing"), -1);
    d3d9::UniformDesc desc;
    ASSERT_EQ(program->GetUniformDesc(static_cast<UINT>(matrix), &desc), D3D_OK);
    EXPECT_EQ(desc.type, d3d9::UniformType::Mat4);
    EXPECT_EQ(desc.arraySize, 1);
    ASSERT_EQ(program->GetUniformDesc(static_cast<UINT>(sampler), &desc), D3D_OK);
    EXPECT_EQ(desc.type, d3d9::UniformType::Sampler2D);
    const float values[16] = {};
    EXPECT_EQ(program->SetFloats(matrix, values, 16), D3D_OK);
    // One float more than a mat4 holds. The array has just 16, so the count has to be refused
    // before the values are read.
    EXPECT_EQ(program->SetFloats(matrix, values, 17), D3DERR_INVALIDCALL);
    // Too few is refused as well as too many: a vec4 takes four.
    EXPECT_EQ(program->SetFloats(tint, values, 3), D3DERR_INVALIDCALL);
    // Samplers are set through SetInt, with a texture stage as the value; floats are refused even
    // in a count of one.
    EXPECT_EQ(program->SetFloats(sampler, values, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(program->SetInt(sampler, 3), D3D_OK);
    // A stage number out of range is caught when it is set, not at the draw.
    EXPECT_EQ(program->SetInt(sampler, 99), D3DERR_INVALIDCALL);
    EXPECT_EQ(program->SetInt(tint, 1), D3DERR_INVALIDCALL);
    // -1 is what FindUniform returns for an unknown name, so an unchecked lookup ends in an error
    // code and not in a write to some other uniform.
    EXPECT_EQ(program->SetFloats(-1, values, 1), D3DERR_INVALIDCALL);
    // The program is the one object still alive on the device, and it counts there like any
    // resource.
    EXPECT_EQ(d3d9::LiveObjectCount(device()), 1u);
}

TEST_P(ProgramTest, CompileErrorsReturnTheLog) {
    ComPtr<IShaderProgram> program;
    std::string log;
    // With no vertex shader given, the error can come from the fragment shader alone, and the log
    // has to name that stage.
    EXPECT_EQ(d3d9::CreateShaderProgram(device(), nullptr,
                                        "#version 330 core\nout vec4 o_Color;\nvoid main() { o_Color = "
                                        "undefinedThing; }\n",
                                        program.out(), &log),
              D3DERR_INVALIDCALL);
    // A failed build leaves the output pointer null.
    EXPECT_EQ(program, nullptr);
    EXPECT_NE(log.find("undefinedThing"), std::string::npos) << log;
    EXPECT_NE(log.find("fragment"), std::string::npos) << log;
    // The device wraps a vertex shader in code of its own; the caller's line
    // numbers stay as written.
    log.clear();
    EXPECT_EQ(d3d9::CreateShaderProgram(device(),
                                        "#version 330 core\nin vec4 in_Position;\n\nvoid main() { gl_Position = "
                                        "in_Position * missingMatrix; }\n",
                                        kMeshFragmentShader, program.out(), &log),
              D3DERR_INVALIDCALL);
    EXPECT_NE(log.find("0:4("), std::string::npos) << log;
    EXPECT_NE(log.find("missingMatrix"), std::string::npos) << log;
    // Neither failed build may leave a half-made program behind.
    EXPECT_EQ(d3d9::LiveObjectCount(device()), 0u);
}

TEST_P(ProgramTest, VertexShaderDrawsMeshVerticesWithRowVectorMatrix) {
    ComPtr<IShaderProgram> program;
    std::string log;
    ASSERT_EQ(d3d9::CreateShaderProgram(device(), kMeshVertexShader, kMeshFragmentShader, program.out(), &log), D3D_OK)
        << log;
    // The corners all carry u = 0.25, so the whole quad samples the left texel; the right one
    // would give itself away as a different colour.
    ComPtr<IDirect3DTexture9> texture = solidTexture(device(), 0xFFFF8040, 0xFF40FF80);
    // Row-vector convention: translation in the bottom row moves the quad right.
    const float matrix[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    ASSERT_EQ(program->SetFloats(program->FindUniform("mWorldViewProjection"), matrix, 16), D3D_OK);
    const float tint[4] = {1, 1, 1, 1};
    ASSERT_EQ(program->SetFloats(program->FindUniform("tint"), tint, 4), D3D_OK);
    // Stage 1 and not 0, so the test fails if the sampler's value is ignored and stage 0 is read.
    ASSERT_EQ(program->SetInt(program->FindUniform("MeshTexture"), 1), D3D_OK);
    // A unit quad in clip space, y up, clockwise on screen.
    const MeshVertex quad[4] = {{-1, 1, 0.5f, 0, 0, 1, 0.25f, 0.5f},
                                {1, 1, 0.5f, 0, 0, 1, 0.25f, 0.5f},
                                {-1, -1, 0.5f, 0, 0, 1, 0.25f, 0.5f},
                                {1, -1, 0.5f, 0, 0, 1, 0.25f, 0.5f}};
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    ASSERT_EQ(d3d9::SetShaderProgram(device(), program), D3D_OK);
    device()->SetTexture(1, texture);
    device()->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    // A strip of two triangles from four vertices; the order top left, top right, bottom left
    // makes the first clockwise, so default culling keeps it.
    ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(MeshVertex)), D3D_OK);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    Image image;
    ASSERT_EQ(ReadBackBuffer(device(), &image), D3D_OK);
    // The quad covers x in [32, 64) and y in [16, 48) of the 64x64 target.
    EXPECT_TRUE(PixelNear(image, 48, 32, {255, 128, 64, 255}));
    // x = 20 lies left of the quad's edge at 32. An untranslated quad would span 16 to 48 and
    // cover this pixel.
    EXPECT_TRUE(PixelNear(image, 20, 32, {0, 0, 0, 0}));
    // y = 8 lies above the top edge at 16, which checks the vertical scale.
    EXPECT_TRUE(PixelNear(image, 48, 8, {0, 0, 0, 0}));
    ComPtr<IShaderProgram> bound;
    // The getter hands out a reference, released below by bound.reset().
    ASSERT_EQ(d3d9::GetShaderProgram(device(), bound.out()), D3D_OK);
    EXPECT_EQ(bound, program);
    bound.reset();
    // Unbinds program and texture, so the device doesn't keep its references to them past the
    // test.
    ASSERT_EQ(d3d9::SetShaderProgram(device(), nullptr), D3D_OK);
    device()->SetTexture(1, nullptr);
}

// Under the framework's wireframe view a mesh through a vertex shader shows
// its edges, while a pre-transformed quad drawn with the same solid fill
// stays solid; the fill mode reads as set, and a Reset keeps the view.
TEST_P(ProgramTest, WireframeViewDrawsTransformedGeometryAsEdges) {
    // Passes positions straight through, so the mesh coordinates below are clip space. The vertex
    // format still carries a normal and texture coordinates, which this shader doesn't read.
    ComPtr<IShaderProgram> flat;
    std::string log;
    ASSERT_EQ(d3d9::CreateShaderProgram(device(),
                                        "#version 330 core\nin vec4 in_Position;\nvoid main() { gl_Position = "
                                        "in_Position; }\n",
                                        "#version 330 core\nout vec4 o_Color;\nvoid main() { o_Color = vec4(1.0); }\n",
                                        flat.out(), &log),
              D3D_OK)
        << log;
    // Pixels 8 to 28 across and 8 to 56 down of the 64 x 64 target.
    const MeshVertex mesh[4] = {{-0.75f, 0.75f, 0.5f, 0, 0, 1, 0, 0},
                                {-0.125f, 0.75f, 0.5f, 0, 0, 1, 0, 0},
                                {-0.75f, -0.75f, 0.5f, 0, 0, 1, 0, 0},
                                {-0.125f, -0.75f, 0.5f, 0, 0, 1, 0, 0}};
    // Pixels 36 to 64 across, every row: up to the last column and row.
    const TlVertex screen[4] = {{35.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                {63.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                {35.5f, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                {63.5f, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    // Draws both shapes in one scene, the mesh through the program and the screen quad without
    // one, and returns the picture. It never touches D3DRS_FILLMODE, so a change between two
    // pictures comes from the view alone.
    const auto draw = [&] {
        EXPECT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device()->BeginScene(), D3D_OK);
        // Set inside the lambda, as the Reset between the two pictures puts render states back to
        // their defaults.
        device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d3d9::SetShaderProgram(device(), flat);
        device()->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        EXPECT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, mesh, sizeof(MeshVertex)), D3D_OK);
        d3d9::SetShaderProgram(device(), nullptr);
        device()->SetFVF(kTlFvf);
        EXPECT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, screen, sizeof(TlVertex)), D3D_OK);
        EXPECT_EQ(device()->EndScene(), D3D_OK);
        Image image;
        EXPECT_EQ(ReadBackBuffer(device(), &image), D3D_OK);
        return image;
    };
    // Counts bright pixels in the half-open box [x0, x1) by [y0, y1). The edge checks ask for at
    // least one in a small box, since the exact column or row a line lands on is up to the
    // rasteriser.
    const auto lit = [](const Image& image, UINT x0, UINT x1, UINT y0, UINT y1) {
        int count = 0;
        for (UINT y = y0; y < y1; ++y)
            for (UINT x = x0; x < x1; ++x) count += image.at(x, y).r > 128 ? 1 : 0;
        return count;
    };
    // Black has alpha 0 because the target is cleared to 0.
    constexpr Rgba kWhite = {255, 255, 255, 255}, kBlack = {0, 0, 0, 0};

    // A new device starts with the view off.
    ASSERT_FALSE(d3d9::GetWireframeView(device()));
    ASSERT_EQ(d3d9::SetWireframeView(device(), true), D3D_OK);
    EXPECT_TRUE(d3d9::GetWireframeView(device()));
    Image image = draw();
    // The strip's diagonal runs through the centre of pixel (18, 32).
    EXPECT_TRUE(PixelNear(image, 12, 32, kBlack)) << "the mesh's inside stays empty";
    // The pixel on the other side of the diagonal: x = 12 tests the inside of one triangle and x =
    // 24 that of the other.
    EXPECT_TRUE(PixelNear(image, 24, 32, kBlack)) << "the mesh's inside stays empty";
    // The left edge is at x = 8, inside columns 6 to 10; rows 30 to 33 keep clear of the corners.
    EXPECT_GT(lit(image, 6, 11, 30, 34), 0) << "its left edge";
    // The top edge is at y = 8, inside rows 6 to 10.
    EXPECT_GT(lit(image, 16, 20, 6, 11), 0) << "its top edge";
    // Corners, side middles and centre of the 28-pixel-wide quad, the last row and column
    // included. Vertices at -0.5 put its edges on pixel borders, because Direct3D 9 counts pixel
    // centres at whole numbers.
    for (UINT y : {0u, 32u, 63u})
        for (UINT x : {36u, 50u, 63u}) EXPECT_TRUE(PixelNear(image, x, y, kWhite)) << "the screen-space quad";
    // Above and below the mesh and in the gap before the quad at 36.
    for (UINT y : {0u, 63u})
        for (UINT x : {0u, 18u, 34u}) EXPECT_TRUE(PixelNear(image, x, y, kBlack)) << "nothing beside them";
    // The application has to read back the fill mode it knows, whatever the view does to its
    // draws.
    DWORD fill = 0;
    ASSERT_EQ(device()->GetRenderState(D3DRS_FILLMODE, &fill), D3D_OK);
    EXPECT_EQ(fill, static_cast<DWORD>(D3DFILL_SOLID));

    // The program is still alive here and doesn't stand in the way of the Reset, as a default-pool
    // texture would.
    ASSERT_EQ(device()->Reset(&headless().presentParameters()), D3D_OK);
    EXPECT_TRUE(d3d9::GetWireframeView(device())) << "a Reset keeps the view";
    ASSERT_EQ(d3d9::SetWireframeView(device(), false), D3D_OK);
    image = draw();
    // This pixel was black in the first picture, so the program and the mesh are shown to fill it
    // once the view is off.
    EXPECT_TRUE(PixelNear(image, 12, 32, kWhite)) << "solid again";
    EXPECT_EQ(d3d9::SetWireframeView(nullptr, true), D3DERR_INVALIDCALL);
}

TEST_P(ProgramTest, FragmentShaderAloneOverPretransformedQuad) {
    ComPtr<IShaderProgram> program;
    std::string log;
    // A null vertex shader: the device supplies the vertex stage for the pre-transformed vertices
    // and passes on v_TexCoord0.
    ASSERT_EQ(d3d9::CreateShaderProgram(device(), nullptr, kInvertFragmentShader, program.out(), &log), D3D_OK) << log;
    ComPtr<IDirect3DTexture9> texture = solidTexture(device(), 0xFF102030, 0xFFC0B0A0);
    // Full strength, so that each channel becomes 255 minus its texel.
    const float amount = 1.0f;
    ASSERT_EQ(program->SetFloats(program->FindUniform("fAmount"), &amount, 1), D3D_OK);
    ASSERT_EQ(program->SetInt(program->FindUniform("RenderTargetTexture"), 0), D3D_OK);
    // Covers the whole 64 x 64 target, from -0.5 to 63.5. Each of the two texels spreads over 32
    // columns.
    const TlUvVertex quad[4] = {
        {-0.5f, -0.5f, 0, 1, 0, 0}, {63.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 63.5f, 0, 1, 0, 1}, {63.5f, 63.5f, 0, 1, 1, 1}};
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    d3d9::SetShaderProgram(device(), program);
    device()->SetTexture(0, texture);
    device()->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlUvVertex)), D3D_OK);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    d3d9::SetShaderProgram(device(), nullptr);
    device()->SetTexture(0, nullptr);
    Image image;
    ASSERT_EQ(ReadBackBuffer(device(), &image), D3D_OK);
    // Column 10 shows the left texel inverted: 0x10, 0x20, 0x30 become 0xEF, 0xDF, 0xCF. Column 50
    // in the next check does the same for the right one.
    EXPECT_TRUE(PixelNear(image, 10, 30, {0xEF, 0xDF, 0xCF, 255}));
    EXPECT_TRUE(PixelNear(image, 50, 30, {0x3F, 0x4F, 0x5F, 255}));
}

// Render into a texture, then sample it through a program and through the
// fixed-function thumbnail path; the same frame on HAL and REF.
Image renderCompositeFrame(IDirect3DDevice9* device) {
    // Stays empty if the target can't be made, and is returned as it is.
    Image image;
    ComPtr<IDirect3DTexture9> target;
    // A level count of 0 asks for the full chain down from 32 x 32, with the lower levels
    // generated by the device. The thumbnail below reads them.
    EXPECT_EQ(device->CreateTexture(32, 32, 0, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, target.out(), nullptr),
              D3D_OK);
    // EXPECT_EQ doesn't leave the function, so a failed creation has to be caught before the
    // target is used.
    if (!target) return image;
    ComPtr<IDirect3DSurface9> surface;
    ComPtr<IDirect3DSurface9> saved;
    target->GetSurfaceLevel(0, surface.out());
    // The caller's render target is kept here, to be bound again once the texture has been filled.
    device->GetRenderTarget(0, saved.out());
    device->SetRenderTarget(0, surface);
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2040C0, 1.0f, 0);
    const D3DRECT half = {0, 0, 16, 32};
    // The rectangle covers columns 0 to 15 of 32, leaving the first colour in the right half: a
    // sharp border for the sampling to reproduce.
    device->Clear(1, &half, D3DCLEAR_TARGET, 0xFFE0A020, 1.0f, 0);
    device->SetRenderTarget(0, saved);
    // GetSurfaceLevel and GetRenderTarget each gave a reference; both are dropped as soon as they
    // have done their work.
    saved.reset();
    surface.reset();

    ComPtr<IShaderProgram> program;
    EXPECT_EQ(d3d9::CreateShaderProgram(device, nullptr, kInvertFragmentShader, program.out(), nullptr), D3D_OK);
    const float amount = 0.25f;
    program->SetFloats(program->FindUniform("fAmount"), &amount, 1);
    program->SetInt(program->FindUniform("RenderTargetTexture"), 0);
    const TlUvVertex full[4] = {
        {-0.5f, -0.5f, 0, 1, 0, 0}, {63.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 63.5f, 0, 1, 0, 1}, {63.5f, 63.5f, 0, 1, 1, 1}};
    // Covers pixels 4 to 19 across and 44 to 59 down, 16 x 16. At half the texture's size the
    // sampling falls on the first generated level, so a missing mip chain would show.
    const TlUvVertex thumb[4] = {
        {3.5f, 43.5f, 0, 1, 0, 0}, {19.5f, 43.5f, 0, 1, 1, 0}, {3.5f, 59.5f, 0, 1, 0, 1}, {19.5f, 59.5f, 0, 1, 1, 1}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->BeginScene();
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->SetTexture(0, target);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Clamping keeps linear filtering from wrapping round at the outer edges, where it would mix
    // the left half's colour with the right's.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d3d9::SetShaderProgram(device, program);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, full, sizeof(TlUvVertex));
    // The rest of the scene goes through the fixed-function stages, with the same texture still
    // bound.
    d3d9::SetShaderProgram(device, nullptr);
    // Takes the texture colour alone; these vertices have no diffuse colour to multiply with.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, thumb, sizeof(TlUvVertex));
    device->EndScene();
    // The device's own reference has to go too, or the reset below wouldn't free the default-pool
    // texture.
    device->SetTexture(0, nullptr);
    program.reset();
    target.reset();
    EXPECT_EQ(ReadBackBuffer(device, &image), D3D_OK);
    return image;
}

// Gouraud-shaded triangles, blended over a clear and depth-tested against
// each other where they cross.
Image renderShadedTriangles(IDirect3DDevice9* device) {
    // The first triangle is opaque, the second half transparent (alpha 0x80). Their depths run in
    // opposite directions, from 0.2 to 0.8 against 0.2 to 0.9, so the depth test changes its
    // answer inside the overlap.
    const TlVertex triangles[6] = {{2, 2, 0.2f, 1, 0xFFFF0000, 0, 0},   {62, 10, 0.8f, 1, 0xFF00FF00, 0, 0},
                                   {10, 60, 0.5f, 1, 0xFF0000FF, 0, 0}, {60, 4, 0.2f, 1, 0x80FFFFFF, 0, 0},
                                   {56, 62, 0.2f, 1, 0x80FF00FF, 0, 0}, {4, 40, 0.9f, 1, 0x8000FFFF, 0, 0}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
    device->BeginScene();
    device->SetFVF(kTlFvf);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The new colour times its alpha plus the old times the rest: at 0x80 about half of each, so
    // the order of the two triangles matters and the list draws them as written.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof(TlVertex));
    device->EndScene();
    Image image;
    EXPECT_EQ(ReadBackBuffer(device, &image), D3D_OK);
    return image;
}

// A 4 x 4 texture magnified with linear filtering onto a quad whose far edge
// recedes (rhw falls across it): perspective-correct interpolation.
Image renderPerspectiveTexture(IDirect3DDevice9* device) {
    ComPtr<IDirect3DTexture9> texture;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 4; ++y) {
        // The pitch is in bytes and may exceed the 16 bytes of four texels, so the row is found on
        // a BYTE pointer before the cast.
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        // The channels stay in range: red and green reach 3 * 80 = 240, and blue falls to 255 - 6
        // * 30 = 75. Each texel gets a colour of its own, so a swapped or shifted axis would show.
        for (UINT x = 0; x < 4; ++x) row[x] = D3DCOLOR_ARGB(255, x * 80, y * 80, 255 - (x + y) * 30);
    }
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    // rhw is 0.25 at the top and 1 at the bottom. Halfway down, v is 0.5 / 0.625 = 0.8 and not
    // 0.5, so plain linear interpolation would give a clearly different picture.
    const TlVertex quad[4] = {{20, 4, 0.5f, 0.25f, 0xFFFFFFFF, 0, 0},
                              {44, 4, 0.5f, 0.25f, 0xFFFFFFFF, 1, 0},
                              {0, 60, 0.5f, 1.0f, 0xFFFFFFFF, 0, 1},
                              {64, 60, 0.5f, 1.0f, 0xFFFFFFFF, 1, 1}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->BeginScene();
    device->SetFVF(kTlFvf);
    device->SetTexture(0, texture);
    // Just the texture shows; its argument is left at the default, D3DTA_TEXTURE.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex));
    device->EndScene();
    device->SetTexture(0, nullptr);
    Image image;
    EXPECT_EQ(ReadBackBuffer(device, &image), D3D_OK);
    return image;
}

// The mesh path: a vertex shader with a perspective matrix over a tilted,
// textured and lit quad.
Image renderTransformedMesh(IDirect3DDevice9* device) {
    ComPtr<IShaderProgram> program;
    EXPECT_EQ(d3d9::CreateShaderProgram(device, kMeshVertexShader, kMeshFragmentShader, program.out(), nullptr),
              D3D_OK);
    ComPtr<IDirect3DTexture9> texture = solidTexture(device, 0xFFFF8040, 0xFF40A0FF);
    // Tilted back about x, 2 units away, 90-degree perspective (w = z).
    const float matrix[16] = {1, 0, 0, 0, 0, 0.8f, 0.6f, 0.6f, 0, -0.6f, 0.8f, 0.8f, 0, 0, 1.5f, 2};
    const float tint[4] = {1, 1, 1, 1};
    // The top corners come out with y = 0.8 and w = 0.6 + 2 = 2.6, the bottom ones with y = -0.8
    // and w = 1.4. After the division x reaches 0.38 at the top and 0.71 at the bottom, so the
    // quad narrows upwards.
    program->SetFloats(program->FindUniform("mWorldViewProjection"), matrix, 16);
    program->SetFloats(program->FindUniform("tint"), tint, 4);
    program->SetInt(program->FindUniform("MeshTexture"), 0);
    // The normals' z of 0.9 at the top and 0.7 at the bottom gives a smooth change of brightness,
    // which tests interpolation of a second varying.
    const MeshVertex quad[4] = {{-1, 1, 0, 0, 0, 0.9f, 0, 0},
                                {1, 1, 0, 0, 0, 0.9f, 1, 0},
                                {-1, -1, 0, 0, 0, 0.7f, 0, 1},
                                {1, -1, 0, 0, 0, 0.7f, 1, 1}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101010, 1.0f, 0);
    device->BeginScene();
    d3d9::SetShaderProgram(device, program);
    device->SetTexture(0, texture);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // The pictures should differ by rasteriser alone, so facing is kept out of it.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(MeshVertex));
    device->EndScene();
    d3d9::SetShaderProgram(device, nullptr);
    device->SetTexture(0, nullptr);
    Image image;
    EXPECT_EQ(ReadBackBuffer(device, &image), D3D_OK);
    return image;
}

// The device tests' kinds of picture drawn on HAL (llvmpipe) and REF
// (softpipe) side by side: they agree within 2/255 away from edges.
TEST(DeviceTypes, HalAndRefDrawTheSamePictures) {
    // Has to come before the first device, because SDL picks its video driver when it starts. A
    // driver already chosen in the environment is kept.
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    HeadlessDevice hal, ref;
    const DeviceOptions options = {D3DDEVTYPE_HAL, 64, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8};
    ASSERT_EQ(hal.create(options), D3D_OK);
    // Without the software renderer there is nothing to compare with, so the test is skipped and
    // not failed.
    if (!d3d9::IsReferenceDeviceAvailable()) GTEST_SKIP() << "no software device on this machine";
    // Plain function pointers, which lets the loop recognise the composite scene by comparing
    // addresses.
    const struct {
        const char* what;
        Image (*render)(IDirect3DDevice9*);
    } scenes[] = {{"composite frame", renderCompositeFrame},
                  {"shaded triangles", renderShadedTriangles},
                  {"perspective texture", renderPerspectiveTexture},
                  {"transformed mesh", renderTransformedMesh}};
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.what);
        // Each scene on devices fresh from creation, in their default states.
        ASSERT_EQ(hal.create(options), D3D_OK);
        // Repeats the options of the HAL device with just the type changed; different sizes or
        // formats would make the comparison meaningless.
        ASSERT_EQ(ref.create({D3DDEVTYPE_REF, 64, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8}), D3D_OK);
        // A prefix match, since llvmpipe adds details after its name; softpipe reports the bare
        // name. These checks make sure that two different rasterisers are being compared.
        EXPECT_EQ(std::string(d3d9::DeviceRenderer(hal.device())).find("llvmpipe"), 0u);
        EXPECT_EQ(std::string(d3d9::DeviceRenderer(ref.device())), "softpipe");
        const Image halImage = scene.render(hal.device());
        const Image refImage = scene.render(ref.device());
        const SmoothComparison c = CompareAwayFromEdges(halImage, refImage);
        // 4096 / 3 is 1365 pixels. Without a lower bound, a comparison that discarded nearly
        // everything as edges would pass.
        EXPECT_GT(c.compared, 64u * 64u / 3) << "too little of the picture is smooth";
        // On failure both pictures are written out and their names join the message, along with
        // the position of the worst pixel.
        EXPECT_LE(c.worst, 2) << "at (" << c.x << ", " << c.y << "); images: "
                              << WriteFailureImage(halImage, (std::string(scene.what) + "-hal").c_str()) << ", "
                              << WriteFailureImage(refImage, (std::string(scene.what) + "-ref").c_str());
        // The remaining checks know the composite scene's colours and apply to it alone.
        if (scene.render != renderCompositeFrame) continue;
        // The two devices live side by side: each makes its own context current.
        EXPECT_EQ(MaxDifference(halImage, scene.render(hal.device())), 0);
        // The full-window pass: a quarter of the way to the inverse of each
        // half; the thumbnail shows the halves as they are.
        auto mixed = [](int c) { return static_cast<uint8_t>(std::lround(0.75f * c + 0.25f * (255 - c))); };
        // For red, 0xE0 is 224: 0.75 * 224 + 0.25 * 31 = 175.75, rounded to 176. The tolerance of
        // 3 leaves room for rounding in the render and the sampling.
        EXPECT_TRUE(PixelNear(halImage, 10, 10, {mixed(0xE0), mixed(0xA0), mixed(0x20), 255}, 3));
        EXPECT_TRUE(PixelNear(halImage, 48, 10, {mixed(0x20), mixed(0x40), mixed(0xC0), 255}, 3));
        // In the thumbnail the left half spans columns 4 to 11 and the right half 12 to 19, so
        // columns 6 and 17 keep clear of the blended border.
        EXPECT_TRUE(PixelNear(halImage, 6, 50, {0xE0, 0xA0, 0x20, 255}, 3));
        EXPECT_TRUE(PixelNear(halImage, 17, 50, {0x20, 0x40, 0xC0, 255}, 3));
    }
    // Zero is expected because the scenes have released their objects and unbound their textures
    // and programs.
    EXPECT_EQ(hal.releaseDevice(), 0u);
    EXPECT_EQ(ref.releaseDevice(), 0u);
}

// The framework's switch to the reference device and back: one window,
// devices made and released in turn.
TEST(DeviceTypes, SwitchingBetweenHalAndRefOnOneWindow) {
    HeadlessDevice headless;
    ASSERT_EQ(headless.create({D3DDEVTYPE_HAL, 64, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8}), D3D_OK);
    const bool reference = d3d9::IsReferenceDeviceAvailable();
    // After the HAL device above, this passes through each change of type twice, so a leftover
    // from an earlier round can still upset a later one.
    for (const D3DDEVTYPE type : {D3DDEVTYPE_REF, D3DDEVTYPE_HAL, D3DDEVTYPE_REF, D3DDEVTYPE_HAL}) {
        SCOPED_TRACE(type);
        const HRESULT hr = headless.create({type, 64, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8});
        // On a machine without the software renderer the creation must fail with this code, and
        // the HAL creation in the next round must still succeed on the same window.
        if (type == D3DDEVTYPE_REF && !reference) {
            EXPECT_EQ(hr, D3DERR_NOTAVAILABLE);
            continue;
        }
        ASSERT_EQ(hr, D3D_OK);
        // The type is added to the blue byte, 1 for HAL and 2 for REF, so a picture left over from
        // the previous device can't pass for this one.
        ASSERT_EQ(headless.device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808000 + type, 1.0f, 0), D3D_OK);
        ASSERT_EQ(headless.device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        Image image;
        ASSERT_EQ(ReadBackBuffer(headless.device(), &image), D3D_OK);
        // No tolerance: a neighbouring type differs by a single step of blue.
        EXPECT_TRUE(PixelNear(image, 5, 5, {0x80, 0x80, static_cast<uint8_t>(type), 255}, 0));
    }
    EXPECT_EQ(headless.releaseDevice(), 0u);
    // Counted over the whole process and not for one device: none of the devices made in turn may
    // leave a GL object behind.
    EXPECT_EQ(d3d9::LiveGlObjectCount(), 0);
}

// Arms calls by name and watches which of them fail: the chosen one returns the given code, and
// those before and after it work as usual.
TEST(FaultInjection, ArmedCallFailsOnceWithTheGivenCode) {
    HeadlessDevice headless;
    ASSERT_EQ(headless.create({}), D3D_OK);
    IDirect3DDevice9* device = headless.device();
    // Clears any armed faults and counts first, so the numbers below start from zero.
    fault::DisarmAll();
    // The second call from here on is the one to fail.
    fault::Arm("IDirect3DDevice9::CreateTexture", 2, E_OUTOFMEMORY);
    ComPtr<IDirect3DTexture9> textures[3];
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, textures[0].out(), nullptr), D3D_OK);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, textures[1].out(), nullptr),
              E_OUTOFMEMORY);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, textures[2].out(), nullptr), D3D_OK);
    // The failed call is counted too.
    EXPECT_EQ(fault::CallCount("IDirect3DDevice9::CreateTexture"), 3u);
    fault::Arm("IDirect3DDevice9::BeginScene", 1, D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    // The injected failure must not have opened a scene, or this call would be refused as a second
    // BeginScene.
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    // Each query fails under its own name only.
    D3DCAPS9 caps;
    D3DDISPLAYMODE mode;
    fault::Arm("IDirect3DDevice9::GetDisplayMode", 1, E_FAIL);
    // The other query runs while the fault is armed and must neither fail nor use it up.
    EXPECT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(device->GetDisplayMode(0, &mode), E_FAIL);
    fault::Arm("IDirect3DDevice9::GetDeviceCaps", 1, E_FAIL);
    // The fault on this name was spent by the call above; the one now armed belongs to
    // GetDeviceCaps.
    EXPECT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(device->GetDeviceCaps(&caps), E_FAIL);
    fault::DisarmAll();
    // Disarming also sets the counts back to zero.
    EXPECT_EQ(fault::CallCount("IDirect3DDevice9::CreateTexture"), 0u);
    // The textures have to go before the device, whose release is expected to return 0. The second
    // one is already null.
    for (ComPtr<IDirect3DTexture9>& t : textures) t.reset();
    EXPECT_EQ(headless.releaseDevice(), 0u);
}

TEST(FaultInjection, ArmedFromTheEnvironment) {
    // The variable is read at the first check of the process, so this test
    // needs a process of its own, as gtest_discover_tests gives every test.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1) GTEST_SKIP() << "run on its own";
    // Name, number of the failing call and result code, separated by colons; the code is the value
    // of D3DERR_INVALIDCALL.
    setenv("LENSORA_FAULT", "IDirect3D9::CreateDevice:1:0x8876086c", 1);
    HeadlessDevice headless;
    EXPECT_EQ(headless.create({}), D3DERR_INVALIDCALL);
    // The fault strikes once, so the same HeadlessDevice can be created on the second try.
    EXPECT_EQ(headless.create({}), D3D_OK);
    unsetenv("LENSORA_FAULT");
}

// Runs each TEST_P above on both device types, so the expected pixels hold for either renderer.
INSTANTIATE_TEST_SUITE_P(Devices, ProgramTest, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF), DeviceTypeName);

}  // namespace
}  // namespace lensora::test
