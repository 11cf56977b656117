// The helper library's log items: a table of invalid calls, one for each item
// the interface can reach.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/log.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"
#include "tests/support/log_cases.h"

namespace lensora::test {
namespace {

using d3dx9::LogItem;

// Provokes refusals of the helper library one by one and has CheckLogCases compare them with the
// log items they should name. Each case pairs an item and a call name with a lambda that makes the
// failing call and returns its result. The test first builds one set of working objects, shared by
// the cases, so that a case fails for its own reason and not for want of a device or mesh. Items
// that cannot be provoked here are passed on as left out.
constexpr char kEffect[] = R"(float fScale = 1.0;
glsl PS {
out vec4 o_Color;
void main() { o_Color = vec4(fScale); }
}
technique T { pass P0 { PixelShader = PS; } }
)";
// The effect syntax matches kEffect; the fault is the undeclared name inside the shader body, so
// it is the pass that fails and not the source around it.
constexpr char kBrokenPass[] = R"(glsl PS {
out vec4 o_Color;
void main() { o_Color = undeclared; }
}
technique T { pass P0 { PixelShader = PS; } }
)";
constexpr char kGarbage[] = "not a file of any kind";

// Members are destroyed in reverse order, so surface, mesh, sprite and effect are released before
// headless. Keep headless first.
struct Objects {
    HeadlessDevice headless;
    // Borrowed from headless and set once the device exists; it holds no reference of its own.
    IDirect3DDevice9* d = nullptr;
    ComPtr<ID3DXEffect> effect;
    ComPtr<ID3DXSprite> sprite;
    ComPtr<ID3DXMesh> mesh;
    ComPtr<IDirect3DSurface9> surface;
};

// Widens char by char without decoding, which is right for ASCII paths only.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

using Case = LogCase<LogItem, Objects>;

std::vector<Case> cases() {
    return {
        {LogItem::NULL_ARGUMENT, "D3DXCreateBuffer", [](Objects&) { return D3DXCreateBuffer(8, nullptr); }},
        {LogItem::BAD_ARGUMENT, "D3DXCreateFontW",
         [](Objects& o) {
             ComPtr<ID3DXFont> font;
             return D3DXCreateFontW(o.d, 0, 0, 400, 1, FALSE, 0, 0, 0, 0, L"Arial", font.out());
         }},
        {LogItem::UNKNOWN_PARAMETER, "ID3DXEffect::SetFloat",
         [](Objects& o) { return o.effect->SetFloat("fNothing", 1.0f); }},
        {LogItem::CALL_ORDER, "ID3DXSprite::End", [](Objects& o) { return o.sprite->End(); }},
        {LogItem::UNSUPPORTED, "D3DXSaveSurfaceToFileW",
         [](Objects& o) { return D3DXSaveSurfaceToFileW(L"unused.bmp", D3DXIFF_BMP, o.surface, nullptr, nullptr); }},
        {LogItem::NOT_IMPLEMENTED, "D3DXCreateEffect",
         [](Objects& o) {
             // The list holds nothing but its terminator, and merely passing one is enough for the
             // refusal.
             const D3DXMACRO macros[] = {{nullptr, nullptr}};
             ComPtr<ID3DXEffect> effect;
             return D3DXCreateEffect(o.d, kEffect, sizeof kEffect - 1, macros, nullptr, 0, nullptr, effect.out(),
                                     nullptr);
         }},
        {LogItem::UNREADABLE_FILE, "D3DXCreateTextureFromFileW",
         [](Objects& o) {
             ComPtr<IDirect3DTexture9> texture;
             return D3DXCreateTextureFromFileW(o.d, L"/nonexistent/lensora/room.bmp", texture.out());
         }},
        {LogItem::BAD_IMAGE, "D3DXCreateTextureFromFileInMemory",
         [](Objects& o) {
             ComPtr<IDirect3DTexture9> texture;
             return D3DXCreateTextureFromFileInMemory(o.d, kGarbage, sizeof kGarbage, texture.out());
         }},
        {LogItem::BAD_MESH, "D3DXLoadMeshFromXInMemory",
         [](Objects& o) {
             ComPtr<ID3DXMesh> mesh;
             return D3DXLoadMeshFromXInMemory(kGarbage, sizeof kGarbage, D3DXMESH_MANAGED, o.d, nullptr, nullptr,
                                              nullptr, nullptr, mesh.out());
         }},
        {LogItem::INDEX_PAST_VERTICES, "ID3DXMesh::UnlockIndexBuffer",
         [](Objects& o) {
             void* data = nullptr;
             // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda must
             // return an HRESULT.
             EXPECT_EQ(o.mesh->LockIndexBuffer(0, &data), S_OK);
             *static_cast<WORD*>(data) = 0xFFFF;
             return o.mesh->UnlockIndexBuffer();
         }},
        {LogItem::BAD_EFFECT_SOURCE, "D3DXCreateEffect",
         [](Objects& o) {
             ComPtr<ID3DXEffect> effect;
             return D3DXCreateEffect(o.d, kGarbage, sizeof kGarbage - 1, nullptr, nullptr, 0, nullptr, effect.out(),
                                     nullptr);
         }},
        {LogItem::BAD_EFFECT_PASS, "D3DXCreateEffect",
         [](Objects& o) {
             ComPtr<ID3DXEffect> effect;
             return D3DXCreateEffect(o.d, kBrokenPass, sizeof kBrokenPass - 1, nullptr, nullptr, 0, nullptr,
                                     effect.out(), nullptr);
         }},
        {LogItem::OVER_LIMIT, "D3DXCreateEffect",
         [](Objects& o) {
             std::string source;
             // The bound is inclusive: a0 to a1024 are 1025 parameters.
             for (int i = 0; i <= 1024; ++i) source += "float a" + std::to_string(i) + ";\n";
             ComPtr<ID3DXEffect> effect;
             return D3DXCreateEffect(o.d, source.data(), UINT(source.size()), nullptr, nullptr, 0, nullptr,
                                     effect.out(), nullptr);
         }},
        {LogItem::FILE_NOT_WRITTEN, "D3DXSaveSurfaceToFileW",
         [](Objects& o) {
             return D3DXSaveSurfaceToFileW(L"/nonexistent/lensora/out.png", D3DXIFF_PNG, o.surface, nullptr, nullptr);
         }},
    };
}

// Allocation failures are the machine's to decide; fontconfig always finds
// some sans face, and FreeType opens what fontconfig lists (font_test.cpp
// takes the fonts away to see the refusal).
const std::set<LogItem> kLeftOut = {LogItem::OUT_OF_MEMORY, LogItem::FONT_NOT_FOUND, LogItem::BAD_FONT_FILE};

TEST(HelperLog, EveryRefusalNamesItsItemOnceWithTheCall) {
    Objects o;
    // ASSERT stops the test here, since the cases use these objects without checking them.
    ASSERT_EQ(o.headless.create({}), D3D_OK);
    o.d = o.headless.device();
    ASSERT_EQ(D3DXCreateEffect(o.d, kEffect, sizeof kEffect - 1, nullptr, nullptr, 0, nullptr, o.effect.out(), nullptr),
              S_OK);
    ASSERT_EQ(D3DXCreateSprite(o.d, o.sprite.out()), S_OK);
    // LENSORA_SOURCE_DIR must be set for the run: getenv returns null otherwise, and a std::string
    // cannot be made from that.
    const std::string room = std::string(std::getenv("LENSORA_SOURCE_DIR")) + "/media/room.x";
    ASSERT_EQ(
        D3DXLoadMeshFromXW(wide(room).c_str(), D3DXMESH_MANAGED, o.d, nullptr, nullptr, nullptr, nullptr, o.mesh.out()),
        S_OK);
    ASSERT_EQ(o.d->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, o.surface.out(), nullptr),
              D3D_OK);
    CheckLogCases(o, cases(), kLeftOut, "d3dx9");
}

}  // namespace
}  // namespace lensora::test
