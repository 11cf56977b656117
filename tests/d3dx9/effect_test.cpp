// Effects: the source parser on its own, then compiled effects on the real
// device (handles, state save and restore, drawing, compile errors).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/fault.h"
#include "platform/d3d9/diagnostics.h"
#include "platform/d3d9/gl/shader_program.h"
#include "platform/d3dx9/effect.h"
#include "platform/d3dx9/effect_parser.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"

namespace lensora::d3dx9 {
namespace {

using test::ComPtr;
using test::RefCount;

// [SECTION] Parser

const char kFullSource[] = R"(// Every kind of item, with forward references.
float4x4 mWorldViewProjection : WORLDVIEWPROJECTION;
float fCurvature < string UIName = "Curvature"; > = -1.5f;
float4 vTint = {0.25, 0.5, 0.75, 1};
float2 vOffset = float2(1, 2);
int iCount = -3;
bool bFlag = true;
/* a block comment
   over three lines */
sampler2D MeshSampler = sampler_state {
    Texture = <MeshTexture>;
    MinFilter = linear; MagFilter = Point; MipFilter = NONE;
    AddressU = Wrap; AddressV = clamp;
    MaxAnisotropy = 4;
    BorderColor = 0xff000000;
};
texture MeshTexture;

technique TechScene
{
    pass P0
    {
        VertexShader = VS;
        PixelShader = PS;
        ZEnable = true;
        CullMode = CCW;
        SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        ColorWriteEnable = RED | Green | blue;
        ZFunc = 4;
    }
    pass { VertexShader = NULL; PixelShader = PS; AlphaBlendEnable = FALSE; }
}

glsl VS {
    out vec2 texCoord; // { unbalanced in a comment
    void main() { gl_Position = in_Position * mWorldViewProjection; }
}

glsl PS { void main() { o_Color = vec4(1); } }
)";

// One parse of kFullSource feeds the whole test. Each ASSERT on a size guards the indexing below
// it, since reading an element of a list that came out too short would crash the run instead of
// reporting a failure.
TEST(EffectParser, ReadsEveryKindOfItem) {
    EffectDesc desc;
    ParseError error;
    ASSERT_TRUE(ParseEffect(kFullSource, &desc, &error)) << error.line << ": " << error.message;

    // Seven is four floating-point values, iCount, bFlag and MeshTexture. The sampler goes to its
    // own list, so it neither counts here nor shifts the indices used below.
    ASSERT_EQ(desc.params.size(), 7u);
    EXPECT_EQ(desc.params[0].name, "mWorldViewProjection");
    EXPECT_EQ(desc.params[0].type, ParamType::Float4x4);
    EXPECT_EQ(desc.params[1].type, ParamType::Float);
    // Reaching this value means the annotation between the name and the initialiser was skipped,
    // and that the minus sign was taken as part of the number.
    EXPECT_FLOAT_EQ(desc.params[1].values[0], -1.5f);
    EXPECT_EQ(desc.params[2].type, ParamType::Float4);
    EXPECT_FLOAT_EQ(desc.params[2].values[2], 0.75f);
    EXPECT_FLOAT_EQ(desc.params[2].values[3], 1.0f);
    EXPECT_FLOAT_EQ(desc.params[3].values[1], 2.0f);
    EXPECT_EQ(desc.params[4].type, ParamType::Int);
    EXPECT_EQ(desc.params[4].intValue, -3);
    // A bool shares intValue with the int parameters, so true is stored as 1.
    EXPECT_EQ(desc.params[5].intValue, 1);
    EXPECT_EQ(desc.params[6].name, "MeshTexture");
    EXPECT_EQ(desc.params[6].type, ParamType::Texture);
    EXPECT_EQ(desc.params[6].line, 17);

    ASSERT_EQ(desc.samplers.size(), 1u);
    const SamplerDecl& sampler = desc.samplers[0];
    EXPECT_EQ(sampler.name, "MeshSampler");
    // The sampler names MeshTexture before that texture is declared. Index 6 is its place in
    // desc.params, so the name must be resolved after the declarations have been collected, not
    // while the sampler is read.
    EXPECT_EQ(sampler.textureParam, 6);
    // The pairs are compared in source order. The source mixes the case of its value names
    // (linear, Point, NONE, clamp), so a match also proves that they are looked up without regard
    // to case. The Texture entry is not a state and is missing from the list on purpose.
    const std::vector<std::pair<D3DSAMPLERSTATETYPE, DWORD>> expectedStates = {
        {D3DSAMP_MINFILTER, D3DTEXF_LINEAR},  {D3DSAMP_MAGFILTER, D3DTEXF_POINT},    {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
        {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP}, {D3DSAMP_MAXANISOTROPY, 4},
        {D3DSAMP_BORDERCOLOR, 0xff000000u}};
    EXPECT_EQ(sampler.states, expectedStates);

    ASSERT_EQ(desc.blocks.size(), 2u);
    EXPECT_EQ(desc.blocks[0].name, "VS");
    // The line of the glsl keyword is kept with the block. Shader compile errors count lines
    // inside the block, so a base line is needed to turn them into lines of the whole effect
    // source.
    EXPECT_EQ(desc.blocks[0].line, 34);
    // This block has an unbalanced opening brace in a line comment. Had that brace been counted,
    // the block would not have ended at its own closing brace.
    EXPECT_NE(desc.blocks[0].text.find("gl_Position"), std::string::npos);
    // The text is what lies between the outer braces, with the inner braces and the spaces at both
    // ends left untouched.
    EXPECT_EQ(desc.blocks[1].text, " void main() { o_Color = vec4(1); } ");

    ASSERT_EQ(desc.techniques.size(), 1u);
    const TechniqueDecl& tech = desc.techniques[0];
    EXPECT_EQ(tech.name, "TechScene");
    ASSERT_EQ(tech.passes.size(), 2u);
    EXPECT_EQ(tech.passes[0].name, "P0");
    // Passes refer to code blocks by index into desc.blocks. Both blocks stand after the technique
    // in the source, so these are forward references as well.
    EXPECT_EQ(tech.passes[0].vertexBlock, 0);
    EXPECT_EQ(tech.passes[0].pixelBlock, 1);
    // Shader assignments are not render states and do not appear here. ColorWriteEnable shows that
    // names joined by a bar are combined into one mask, and ZFunc = 4 shows that a plain number is
    // taken as the value itself, 4 being D3DCMP_LESSEQUAL.
    const std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> expectedRs = {
        {D3DRS_ZENABLE, TRUE},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}};
    EXPECT_EQ(tech.passes[0].renderStates, expectedRs);
    // The second pass has no name and sets VertexShader to NULL, which is stored as -1 rather than
    // as an index. Its one render state is AlphaBlendEnable.
    EXPECT_EQ(tech.passes[1].vertexBlock, -1);
    EXPECT_EQ(tech.passes[1].renderStates.size(), 1u);
}

// One source that must be refused, with the place and the reason. The fields are filled by
// position in kBadSources, so their order matters, and a new field needs a default to leave the
// existing rows valid.
struct BadSource {
    const char* what;
    // A std::string rather than a char pointer, because one row holds a zero byte that would end a
    // C string early.
    std::string source;
    int line;
    const char* message;  // a part of the expected message
    // Set in the rows that break a count limit. It stays false for ordinary syntax and name
    // errors, so those rows leave it out.
    bool overLimit = false;
};

const char kTechHead[] = "glsl PS { void main() { o_Color = vec4(1); } }\ntechnique T {\n pass P {\n";

// Techniques T0, T1, ... of the given pass counts, one pass a line; the first
// pass of T0 is on line 3.
std::string techniquesOfPasses(const std::vector<int>& counts) {
    std::string source = "glsl PS { void main() { o_Color = vec4(1); } }\n";
    for (size_t t = 0; t < counts.size(); ++t) {
        source += "technique T" + std::to_string(t) + " {\n";
        for (int p = 0; p < counts[t]; ++p) source += " pass { PixelShader = PS; }\n";
        source += "}\n";
    }
    return source;
}

// count float parameters, one a line.
std::string manyParameters(std::size_t count) {
    std::string source;
    for (std::size_t i = 0; i < count; ++i) source += "float a" + std::to_string(i) + ";\n";
    return source;
}

// The expected line follows a pattern. An unclosed comment, block or annotation is reported where
// it opens, and a pass, technique or sampler that lacks something is reported where it is
// declared. A missing semicolon is reported at the token found in its place, which may be on the
// next line. When a block is used as both shader kinds, the error is at the PixelShader assignment
// and the message gives the line of the VertexShader, whichever of them comes first.
const BadSource kBadSources[] = {
    {"unknown top-level word", "float a;\nfoo b;", 2, "expected a declaration, found 'foo'"},
    {"missing semicolon", "float a = 1.0\nfloat b;", 2, "expected ';'"},
    {"unclosed comment", "float a;\n/* open\n\n", 2, "comment is not closed"},
    {"unclosed block", "\nglsl VS {\n void main() {\n}\n", 2, "code block is not closed"},
    {"block without main", "\n\nglsl PS { int x; }", 3, "no 'void main()'"},
    {"brace in a GLSL comment",
     "glsl PS {\n// }\nvoid main() {}\n}\ntechnique T { pass P { PixelShader = PS;\nBogus = 1; } }", 6,
     "unknown render state 'Bogus'"},
    {"unknown render state", std::string(kTechHead) + "  PixelShader = PS;\n  ZEnabled = true;\n }\n}", 5,
     "unknown render state 'ZEnabled'"},
    {"unknown state value", std::string(kTechHead) + "  PixelShader = PS;\n  CullMode = Sideways;\n }\n}", 5,
     "unknown value 'Sideways'"},
    {"number for a state out of range", std::string(kTechHead) + "  PixelShader = PS;\n  ZFunc = 0x100000000;\n }\n}",
     5, "unsigned 32-bit"},
    {"compile syntax", std::string(kTechHead) + "  VertexShader = compile vs_3_0 VS();\n }\n}", 4, "not supported"},
    {"unknown code block", std::string(kTechHead) + "\n  PixelShader = Missing;\n }\n}", 5,
     "unknown code block 'Missing'"},
    {"no pixel shader", std::string(kTechHead) + "  ZEnable = false;\n }\n}", 3, "has no PixelShader"},
    {"NULL pixel shader", std::string(kTechHead) + "  PixelShader = NULL;\n }\n}", 4, "cannot be NULL"},
    {"technique without passes", "\ntechnique Empty { }", 2, "has no pass"},
    {"65 passes in a technique", techniquesOfPasses({65}), 2 + 65, "technique 'T0' has more than 64 passes", true},
    {"129 passes in all", techniquesOfPasses({64, 64, 1}), 135, "the effect has more than 128 passes", true},
    {"1025 parameters and samplers", manyParameters(kMaxUniforms + 1), int(kMaxUniforms) + 1,
     "'a1024' is parameter or sampler 1025, beyond the limit of 1024", true},
    {"vertex function as the pixel shader of its pass",
     "glsl VS { void main() {} }\ntechnique T { pass P {\n VertexShader = VS;\n PixelShader = VS;\n} }", 4,
     "code block 'VS' is the VertexShader of pass 'P' (line 3) and cannot be a PixelShader"},
    {"vertex function of a later technique as a pixel shader",
     "glsl VS { void main() {} }\nglsl PS { void main() {} }\ntechnique A { pass { PixelShader = VS; } }\n"
     "technique B { pass P { VertexShader = VS; PixelShader = PS; } }",
     3, "is the VertexShader of pass 'P' (line 4)"},
    {"vertex function of an earlier technique as a pixel shader",
     "glsl VS { void main() {} }\nglsl PS { void main() {} }\ntechnique A { pass P { VertexShader = VS; PixelShader = "
     "PS; } }\n"
     "technique B { pass { PixelShader = VS; } }",
     4, "is the VertexShader of pass 'P' (line 3)"},
    {"sampler of an unknown texture", "sampler S = sampler_state {\n Texture = <Nowhere>;\n};", 2,
     "unknown texture parameter 'Nowhere'"},
    {"sampler of a float", "float f;\nsampler S = sampler_state {\n Texture = <f>;\n};", 3, "not a texture parameter"},
    {"sampler without texture", "\nsampler S = sampler_state { MinFilter = Linear; };", 2, "names no texture"},
    {"unknown sampler state", "texture t;\nsampler S = sampler_state {\n Texture = <t>;\n Swizzle = 1;\n};", 4,
     "unknown sampler state 'Swizzle'"},
    {"bad filter value", "texture t;\nsampler S = sampler_state { Texture = <t>;\n MinFilter = Wrap; };", 3,
     "unknown value 'Wrap'"},
    {"duplicate parameter", "float a;\ntexture b;\nfloat4 a;", 3, "'a' is already declared"},
    {"sampler named as a parameter", "texture t;\nsampler t = sampler_state { Texture = <t>; };", 2,
     "'t' is already declared"},
    {"duplicate technique", "glsl PS { void main() {} }\ntechnique T { pass { PixelShader = PS; } }\ntechnique T { }",
     3, "already declared"},
    {"vector with too few values", "\nfloat4 v = {1, 2, 3};", 2, "takes 4 values, found 3"},
    {"vector with too many values", "float2 v = {1, 2, 3};", 1, "takes 2 values"},
    {"texture with an initialiser", "texture t = 1;", 1, "takes no initialiser"},
    {"malformed number", "float a = 1.2.3;", 1, "expected ';'"},
    {"number with junk", "\nfloat a = 12abc;", 2, "invalid number"},
    {"integer out of range", "int i = 3000000000;", 1, "out of range"},
    {"bad bool", "bool b = maybe;", 1, "expected true or false"},
    {"unclosed annotation", "float a\n< string s = \"x\";\n", 2, "annotation is not closed"},
    {"unterminated string", "float a < string s = \"x\n>;", 1, "unterminated string"},
    {"stray byte", std::string("float a;\n\n", 10) + std::string(1, '\0'), 3, "unexpected byte 0x00"},
    {"end of file in a declaration", "float4x4", 1, "found end of file"},
};

TEST(EffectParser, RejectsBadSourcesAtTheRightLine) {
    for (const BadSource& bad : kBadSources) {
        // The trace adds the row's description to each failure in this pass of the loop, since
        // every row fails at the same source lines of the test.
        SCOPED_TRACE(bad.what);
        EffectDesc desc;
        ParseError error;
        EXPECT_FALSE(ParseEffect(bad.source, &desc, &error));
        EXPECT_EQ(error.line, bad.line) << error.message;
        // A substring match, so a row can pin the part of the message that matters without
        // repeating the whole wording.
        EXPECT_NE(error.message.find(bad.message), std::string::npos) << error.message;
        EXPECT_EQ(error.overLimit, bad.overLimit);
        // A refused source must leave no half-filled description behind, even where valid
        // parameters came before the error, as in the row with float a ahead of foo b.
        EXPECT_TRUE(desc.techniques.empty() && desc.params.empty());
    }
}

// The accepting side of the limit rows in kBadSources: 64 passes in one technique, 128 passes in
// the effect and kMaxUniforms parameters must still parse. Together the two tests fix each limit
// exactly, so an off-by-one in either direction fails one of them.
TEST(EffectParser, TakesPassesUpToItsLimits) {
    EffectDesc desc;
    ParseError error;
    // Two full techniques reach both pass limits at once, 64 for each technique and 128 for the
    // effect.
    ASSERT_TRUE(ParseEffect(techniquesOfPasses({64, 64}), &desc, &error)) << error.line << ": " << error.message;
    ASSERT_EQ(desc.techniques.size(), 2u);
    EXPECT_EQ(desc.techniques[1].passes.size(), 64u);
    ASSERT_TRUE(ParseEffect(manyParameters(kMaxUniforms), &desc, &error)) << error.line << ": " << error.message;
    EXPECT_EQ(desc.params.size(), kMaxUniforms);
}

// Cut a valid effect at every byte: each prefix is accepted or rejected with a
// line inside the text, never read past its end (the sanitizer build checks).
TEST(EffectParser, EveryTruncationFailsCleanly) {
    const std::string full = kFullSource;
    int lines = 1;
    // Starts at 1 because a text without a line break still has one line. The source ends in a
    // line break, so the empty line after it is counted as well.
    for (char c : full) lines += c == '\n';
    // The full text itself is left out, since ReadsEveryKindOfItem covers it. The prefix of length
    // 0 is included, which makes empty input one of the cases.
    for (size_t n = 0; n < full.size(); ++n) {
        const std::string prefix = full.substr(0, n);
        EffectDesc desc;
        ParseError error;
        // Some prefixes are valid effects, for example one that ends right after a complete
        // declaration, so success is not an error here. Only a refusal has something to check.
        if (!ParseEffect(prefix, &desc, &error)) {
            ASSERT_GE(error.line, 1) << "prefix " << n;
            ASSERT_LE(error.line, lines) << "prefix " << n;
            ASSERT_FALSE(error.message.empty());
        }
    }
}

// [SECTION] Compiled effects on the device

std::wstring fixturePath(const char* name) {
    // Without the variable the path is relative to the working directory, so the test then has to
    // be started from the source root.
    const char* root = std::getenv("LENSORA_SOURCE_DIR");
    const std::string path = std::string(root ? root : ".") + "/tests/d3dx9/effects/" + name;
    // Widens byte by byte, which is correct for ASCII paths.
    return std::wstring(path.begin(), path.end());
}

// A headless device with the effect of draw.fx.
class EffectTest : public ::testing::Test {
protected:
    // Google Test runs TearDown even when an ASSERT in here fails, though the test body is then
    // skipped. That is why TearDown checks both the effect and the device for null.
    void SetUp() override {
        ASSERT_EQ(m_headless.create(test::DeviceOptions{}), S_OK);
        // Counted before the effect exists, so that TearDown can demand the same number once the
        // effect and the textures are gone.
        m_baseline = d3d9::LiveObjectCount(device());
        ASSERT_EQ(D3DXCreateEffectFromFileW(device(), fixturePath("draw.fx").c_str(), nullptr, nullptr,
                                            D3DXFX_NOT_CLONEABLE, nullptr, &m_effect, nullptr),
                  S_OK);
    }
    // The order matters. The effect goes first because it holds references on the textures set on
    // it, then the fixture drops its own, and then the live objects are counted. The device is
    // released last, since the count needs it alive.
    void TearDown() override {
        if (m_effect) {
            // Zero means that the fixture held the last reference, so nothing in the test may keep
            // one of its own on the effect.
            EXPECT_EQ(m_effect->Release(), 0u);
        }
        m_textures.clear();
        if (device()) {
            EXPECT_EQ(d3d9::LiveObjectCount(device()), m_baseline) << "the effect leaked device objects";
            EXPECT_EQ(m_headless.releaseDevice(), 0u) << "something still holds the device";
        }
    }

    IDirect3DDevice9* device() const { return m_headless.device(); }
    test::Image readBackBuffer() {
        test::Image image;
        EXPECT_EQ(test::ReadBackBuffer(device(), &image), S_OK);
        return image;
    }

    // A managed texture filled with one colour.
    IDirect3DTexture9* solidTexture(D3DCOLOR color, UINT size = 4) {
        // Returns a borrowed pointer. The creation reference is owned by m_textures until
        // TearDown, so callers must not release it.
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device()->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
        if (!texture) return nullptr;
        m_textures.emplace_back(texture);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
        // Pitch is the length of a row in bytes and can be larger than size * 4. Each row is
        // therefore found through a byte pointer, and only then indexed as 32-bit pixels.
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = color;
        EXPECT_EQ(texture->UnlockRect(0), S_OK);
        return texture;
    }

    // The effect drawing pattern, around one draw.
    template <typename Draw>
    void drawWith(const char* technique, Draw draw) {
        // An ASSERT leaves the function it stands in and no further. A failure here returns from
        // drawWith while the calling test goes on, and a failure inside the draw lambda returns
        // from the lambda, after which EndPass and End still run.
        ASSERT_EQ(m_effect->SetTechnique(technique), S_OK);
        UINT passes = 0;
        ASSERT_EQ(m_effect->Begin(&passes, 0), S_OK);
        for (UINT i = 0; i < passes; ++i) {
            ASSERT_EQ(m_effect->BeginPass(i), S_OK);
            draw();
            ASSERT_EQ(m_effect->EndPass(), S_OK);
        }
        ASSERT_EQ(m_effect->End(), S_OK);
    }

    // Declared ahead of the textures and so destroyed after them, which keeps the device alive
    // while they are released.
    test::HeadlessDevice m_headless;
    // Owned by the fixture. A test that releases it early must set it to null, or TearDown
    // releases it a second time.
    ID3DXEffect* m_effect = nullptr;
    std::vector<ComPtr<IDirect3DTexture9>> m_textures;
    ULONG m_baseline = 0;
};

// Handles are strings, so two kinds of comparison are used: EXPECT_EQ compares the pointers, for
// identity, and EXPECT_STREQ compares the text they point to.
TEST_F(EffectTest, FindsParametersAndTechniquesByName) {
    const D3DXHANDLE hWvp = m_effect->GetParameterByName(nullptr, "mWorldViewProjection");
    const D3DXHANDLE hTexture = m_effect->GetParameterByName(nullptr, "MeshTexture");
    ASSERT_NE(hWvp, nullptr);
    ASSERT_NE(hTexture, nullptr);
    EXPECT_NE(hWvp, hTexture);
    EXPECT_STREQ(hWvp, "mWorldViewProjection");
    EXPECT_EQ(m_effect->GetParameterByName(nullptr, "mWorldViewProjection"), hWvp) << "handles are stable";
    EXPECT_EQ(m_effect->GetParameterByName(nullptr, "mMissing"), nullptr);
    // The sampler's name is known to the effect source, yet the lookup gives null for it. Textures
    // are set through the texture parameter that the sampler names.
    EXPECT_EQ(m_effect->GetParameterByName(nullptr, "MeshSampler"), nullptr) << "samplers are not parameters";
    EXPECT_EQ(m_effect->GetParameterByName(hWvp, "mWorldViewProjection"), nullptr) << "parameters have no members";
    EXPECT_EQ(m_effect->GetParameterByName(nullptr, nullptr), nullptr);

    const D3DXHANDLE hTech = m_effect->GetTechniqueByName("TechGradient");
    ASSERT_NE(hTech, nullptr);
    EXPECT_EQ(m_effect->GetTechniqueByName("TechMissing"), nullptr);
    EXPECT_EQ(m_effect->GetTechniqueByName("fBlue"), nullptr) << "parameters are not techniques";
    // No technique has been set yet at this point, so creation itself must have selected the first
    // one in the file.
    EXPECT_EQ(m_effect->GetCurrentTechnique(), m_effect->GetTechniqueByName("TechTextured")) << "first is current";
    EXPECT_EQ(m_effect->SetTechnique(hTech), S_OK);
    EXPECT_EQ(m_effect->GetCurrentTechnique(), hTech);
    // The literal is not a pointer that the effect handed out, so it has to be matched by its
    // text. The next line reads the name back through the current handle.
    EXPECT_EQ(m_effect->SetTechnique("TechStates"), S_OK) << "a name serves as a handle";
    EXPECT_STREQ(m_effect->GetCurrentTechnique(), "TechStates");
}

// A failed lookup gives a null handle and no error, so a wrong name first shows up in the call
// that uses the handle. These checks pin that every such call returns D3DERR_INVALIDCALL.
TEST_F(EffectTest, NullUnknownAndMistypedHandlesFailAtUse) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DXVECTOR4 v(1, 2, 3, 4);
    IDirect3DTexture9* texture = solidTexture(0xFFFFFFFF);

    EXPECT_EQ(m_effect->SetMatrix(nullptr, &identity), D3DERR_INVALIDCALL);
    // The usual way a null handle arises: the result of a lookup is passed on unchecked.
    EXPECT_EQ(m_effect->SetMatrix(m_effect->GetParameterByName(nullptr, "mMissing"), &identity), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetMatrix("nothing", &identity), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetMatrix("mWorldViewProjection", nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetFloat(nullptr, 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetVector(nullptr, &v), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetTexture(nullptr, texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetTexture("TechTextured", texture), D3DERR_INVALIDCALL) << "a technique is no parameter";
    EXPECT_EQ(m_effect->SetInt(nullptr, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetBool(nullptr, TRUE), D3DERR_INVALIDCALL);

    // Each setter wants a parameter of its kind.
    EXPECT_EQ(m_effect->SetFloat("mWorldViewProjection", 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetMatrix("vTint", &identity), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetTexture("fBlue", texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetVector("MeshTexture", &v), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetInt("fBlue", 1), D3DERR_INVALIDCALL);
    // ... and takes either the handle or the name.
    EXPECT_EQ(m_effect->SetFloat(m_effect->GetParameterByName(nullptr, "fBlue"), 0.5f), S_OK);
    EXPECT_EQ(m_effect->SetFloat("fBlue", 0.5f), S_OK);
    EXPECT_EQ(m_effect->SetVector("vTint", &v), S_OK);
    // The one conversion between kinds that is accepted here. In the other direction, SetFloat on
    // the matrix is refused above, and SetInt on a float is refused too.
    EXPECT_EQ(m_effect->SetVector("fBlue", &v), S_OK) << "a float takes the vector's first component";
    EXPECT_EQ(m_effect->SetInt("iUnused", 3), S_OK);
    EXPECT_EQ(m_effect->SetMatrix("mWorldViewProjection", &identity), S_OK);

    // A failed SetTechnique leaves none current: Begin fails and gives no passes.
    EXPECT_EQ(m_effect->SetTechnique(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->GetCurrentTechnique(), nullptr);
    // Starts at a value Begin must overwrite. The usual drawing loop runs up to passes, so a
    // failed Begin has to write 0 to keep that loop from running.
    UINT passes = 99;
    EXPECT_EQ(m_effect->Begin(&passes, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(passes, 0u);
    EXPECT_EQ(m_effect->SetTechnique("TechUnknown"), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->Begin(&passes, 0), D3DERR_INVALIDCALL);
}

// The calls form a small state machine: Begin, then BeginPass and EndPass in pairs, then End. A
// call out of turn must fail without disturbing the current state, which is why the valid calls
// after each refused one still have to succeed.
TEST_F(EffectTest, BeginPassAndEndKeepTheirOrder) {
    EXPECT_EQ(m_effect->BeginPass(0), D3DERR_INVALIDCALL) << "outside Begin";
    EXPECT_EQ(m_effect->EndPass(), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->End(), D3DERR_INVALIDCALL) << "End without Begin";
    EXPECT_EQ(m_effect->CommitChanges(), D3DERR_INVALIDCALL);

    ASSERT_EQ(m_effect->SetTechnique("TechStates"), S_OK);
    UINT passes = 0;
    ASSERT_EQ(m_effect->Begin(&passes, 0), S_OK);
    EXPECT_EQ(passes, 2u);
    UINT again = 0;
    // The refused Begin must not end or restart the open one. The BeginPass calls that follow
    // depend on it still being active.
    EXPECT_EQ(m_effect->Begin(&again, 0), D3DERR_INVALIDCALL) << "Begin inside Begin";
    EXPECT_EQ(m_effect->SetTechnique("TechGradient"), D3DERR_INVALIDCALL) << "no switch inside Begin";
    // TechStates has two passes, so 2 is the first index past the end.
    EXPECT_EQ(m_effect->BeginPass(2), D3DERR_INVALIDCALL) << "index out of range";
    // Passes may be opened in any order: 1 is opened here before 0.
    EXPECT_EQ(m_effect->BeginPass(1), S_OK);
    EXPECT_EQ(m_effect->BeginPass(0), D3DERR_INVALIDCALL) << "the open pass is not ended";
    EXPECT_EQ(m_effect->CommitChanges(), S_OK);
    EXPECT_EQ(m_effect->EndPass(), S_OK);
    EXPECT_EQ(m_effect->EndPass(), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->BeginPass(0), S_OK);
    // Pass 0 is still open at this point. End has to close it too, and the second End then fails
    // because nothing is left to end.
    EXPECT_EQ(m_effect->End(), S_OK) << "End closes a pass left open";
    EXPECT_EQ(m_effect->End(), D3DERR_INVALIDCALL);
    // Called with no Begin open, the way an application does it between frames.
    EXPECT_EQ(m_effect->OnLostDevice(), S_OK);
    EXPECT_EQ(m_effect->OnResetDevice(), S_OK);
    EXPECT_EQ(m_effect->Begin(&passes, 0), S_OK) << "loss and reset keep the effect usable";
    EXPECT_EQ(m_effect->End(), S_OK);
}

TEST_F(EffectTest, HoldsAReferenceOnItsTextures) {
    IDirect3DTexture9* first = solidTexture(0xFF102030);
    IDirect3DTexture9* second = solidTexture(0xFF405060);
    // Taken before the first SetTexture. The checks compare against these numbers, so they do not
    // depend on how many references the fixture itself holds.
    const ULONG firstRefs = RefCount(first), secondRefs = RefCount(second);
    ASSERT_EQ(m_effect->SetTexture("MeshTexture", first), S_OK);
    EXPECT_EQ(RefCount(first), firstRefs + 1);
    ASSERT_EQ(m_effect->SetTexture("MeshTexture", second), S_OK);
    EXPECT_EQ(RefCount(first), firstRefs) << "the replaced texture is let go";
    EXPECT_EQ(RefCount(second), secondRefs + 1);
    ASSERT_EQ(m_effect->SetTexture("DetailTexture", second), S_OK);
    // Two parameters now share one texture, and each holds its own reference. Replacing one of
    // them must not free the texture under the other.
    EXPECT_EQ(RefCount(second), secondRefs + 2);
    m_effect->Release();
    // Keeps TearDown from releasing the effect again.
    m_effect = nullptr;
    EXPECT_EQ(RefCount(second), secondRefs) << "releasing the effect lets go of its textures";
}

// A render-target texture on a parameter must not keep the device from a reset.
TEST_F(EffectTest, LostDeviceLetsGoOfDefaultPoolTexturesOnly) {
    // Made directly, because solidTexture creates managed textures and this test needs one in the
    // default pool.
    ComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(device()->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.out(),
                                      nullptr),
              S_OK);
    IDirect3DTexture9* managed = solidTexture(0xFF336699);
    ASSERT_EQ(m_effect->SetTexture("DetailTexture", target), S_OK);
    ASSERT_EQ(m_effect->SetTexture("MeshTexture", managed), S_OK);
    ASSERT_EQ(m_effect->OnLostDevice(), S_OK);
    // detach hands over the test's own reference without releasing it. If that Release gives 0, it
    // was the last one, so the effect no longer held any.
    EXPECT_EQ(target.detach()->Release(), 0u) << "the effect let go of the render target";
    EXPECT_EQ(RefCount(managed), 2u) << "the test's and the effect's reference on the managed texture";
    // Direct3D 9 refuses a Reset while default-pool resources are alive, so this call succeeds
    // only if the render target is really gone.
    EXPECT_EQ(device()->Reset(&m_headless.presentParameters()), S_OK);
    EXPECT_EQ(m_effect->OnResetDevice(), S_OK);
}

// Every state TechStates sets, given other values first: Begin saves them,
// BeginPass sets the pass's, End puts the first ones back.
TEST_F(EffectTest, EndRestoresEveryStateAPassChanged) {
    IDirect3DDevice9* d = device();
    IDirect3DTexture9* mesh = solidTexture(0xFF800000);
    IDirect3DTexture9* detail = solidTexture(0xFF008000);
    // Bound to stage 0 before Begin, while stage 1 is left empty. This way both restoring a
    // texture and restoring null are covered.
    IDirect3DTexture9* before0 = solidTexture(0xFF000080);
    ASSERT_EQ(m_effect->SetTexture("MeshTexture", mesh), S_OK);
    ASSERT_EQ(m_effect->SetTexture("DetailTexture", detail), S_OK);

    struct RenderStateCase {
        D3DRENDERSTATETYPE state;
        DWORD before;
        DWORD inPass;
    };
    // In every row the value set before differs from the value in the pass. With equal values a
    // missing save or restore would go unnoticed. The last column has to match what pass 0 of
    // TechStates sets in draw.fx, so the two must be changed together.
    const RenderStateCase renderStates[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE, D3DZB_FALSE},
        {D3DRS_ZWRITEENABLE, TRUE, FALSE},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL, D3DCMP_ALWAYS},
        {D3DRS_CULLMODE, D3DCULL_CCW, D3DCULL_CW},
        {D3DRS_FILLMODE, D3DFILL_SOLID, D3DFILL_WIREFRAME},
        {D3DRS_ALPHABLENDENABLE, FALSE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
        {D3DRS_BLENDOP, D3DBLENDOP_SUBTRACT, D3DBLENDOP_MAX},
        {D3DRS_COLORWRITEENABLE, 0xF, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA},
        {D3DRS_SCISSORTESTENABLE, FALSE, TRUE},
    };
    struct SamplerCase {
        DWORD stage;
        D3DSAMPLERSTATETYPE type;
        DWORD before;
        DWORD inPass;
    };
    // Stage 0 belongs to the mesh texture and stage 1 to the detail texture. The rows for stage 1
    // show that sampler states are saved for each stage and not just for the first.
    const SamplerCase samplerStates[] = {
        {0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR, D3DTEXF_NONE},
        {0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP},
        {1, D3DSAMP_MINFILTER, D3DTEXF_POINT, D3DTEXF_LINEAR},
        {1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR},
        {1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER},
        {1, D3DSAMP_BORDERCOLOR, 0, 0xff00ff00},
    };
    for (const RenderStateCase& c : renderStates) ASSERT_EQ(d->SetRenderState(c.state, c.before), S_OK);
    for (const SamplerCase& c : samplerStates) ASSERT_EQ(d->SetSamplerState(c.stage, c.type, c.before), S_OK);
    ASSERT_EQ(d->SetTexture(0, before0), S_OK);
    ASSERT_EQ(d->SetTexture(1, nullptr), S_OK);
    // A program of the test's own, bound outside the effect. It gives End something definite to
    // put back and lets the check tell it apart from the program of the pass.
    ComPtr<d3d9::IShaderProgram> program;
    std::string log;
    ASSERT_EQ(d3d9::CreateShaderProgram(d, nullptr,
                                        "#version 330 core\nout vec4 o_Color;\nvoid main() { o_Color = vec4(1); }\n",
                                        program.out(), &log),
              S_OK)
        << log;
    ASSERT_EQ(d3d9::SetShaderProgram(d, program), S_OK);

    // Checks the whole device state against one column of the tables: inPass for the values of the
    // pass, before for those of the application. It runs three times below, so one set of checks
    // covers applying, restoring and deliberately not restoring.
    const auto expectDeviceState = [&](bool inPass) {
        for (const RenderStateCase& c : renderStates) {
            DWORD value = 0;
            EXPECT_EQ(d->GetRenderState(c.state, &value), S_OK);
            EXPECT_EQ(value, inPass ? c.inPass : c.before) << "render state " << c.state;
        }
        for (const SamplerCase& c : samplerStates) {
            DWORD value = 0;
            EXPECT_EQ(d->GetSamplerState(c.stage, c.type, &value), S_OK);
            EXPECT_EQ(value, inPass ? c.inPass : c.before) << "sampler " << c.stage << " state " << c.type;
        }
        // GetTexture adds a reference to what it returns. The ComPtr gives it back at the end of
        // the check, which keeps TearDown's count of live objects right.
        ComPtr<IDirect3DBaseTexture9> t0;
        ComPtr<IDirect3DBaseTexture9> t1;
        EXPECT_EQ(d->GetTexture(0, t0.out()), S_OK);
        EXPECT_EQ(d->GetTexture(1, t1.out()), S_OK);
        EXPECT_EQ(t0, inPass ? static_cast<IDirect3DBaseTexture9*>(mesh) : before0);
        EXPECT_EQ(t1, inPass ? static_cast<IDirect3DBaseTexture9*>(detail) : nullptr);
        ComPtr<d3d9::IShaderProgram> bound;
        EXPECT_EQ(d3d9::GetShaderProgram(d, bound.out()), S_OK);
        // Inside the pass the bound program must differ from the test's own, and after End it must
        // be the same object again.
        EXPECT_EQ(bound == program, !inPass) << "the pass binds its own program";
    };

    ASSERT_EQ(m_effect->SetTechnique("TechStates"), S_OK);
    UINT passes = 0;
    ASSERT_EQ(m_effect->Begin(&passes, 0), S_OK);
    ASSERT_EQ(m_effect->BeginPass(0), S_OK);
    {
        SCOPED_TRACE("inside the pass");
        expectDeviceState(true);
    }
    ASSERT_EQ(m_effect->EndPass(), S_OK);
    ASSERT_EQ(m_effect->End(), S_OK);
    {
        SCOPED_TRACE("after End");
        expectDeviceState(false);
    }

    // With D3DXFX_DONOTSAVESTATE the pass's states stay.
    ASSERT_EQ(m_effect->Begin(&passes, D3DXFX_DONOTSAVESTATE), S_OK);
    ASSERT_EQ(m_effect->BeginPass(0), S_OK);
    ASSERT_EQ(m_effect->EndPass(), S_OK);
    ASSERT_EQ(m_effect->End(), S_OK);
    {
        SCOPED_TRACE("after End without saving");
        expectDeviceState(true);
    }
    // The unsaved run leaves the pass's program and textures bound. They are unbound here so that
    // the device does not keep them alive when TearDown counts objects and releases it.
    ASSERT_EQ(d3d9::SetShaderProgram(d, nullptr), S_OK);
    ASSERT_EQ(d->SetTexture(0, nullptr), S_OK);
    ASSERT_EQ(d->SetTexture(1, nullptr), S_OK);
}

// The layout must match D3DFVF_XYZ | D3DFVF_TEX1: position first, then one pair of texture
// coordinates, with no padding. Its size is passed as the stride.
struct XyzTexVertex {
    float x, y, z, u, v;
};
// As above for D3DFVF_XYZRHW, where x and y are already in pixels and rhw stands between the
// position and the texture coordinates.
struct XyzrhwTexVertex {
    float x, y, z, rhw, u, v;
};

// Local coordinates put the triangle in the top-right quarter; the matrix
// moves it to the bottom-left one. Identity, a transposed upload or a lost
// texture each give another picture.
TEST_F(EffectTest, DrawsATexturedTriangleThroughAMatrix) {
    IDirect3DDevice9* d = device();
    ASSERT_EQ(m_effect->SetTexture("MeshTexture", solidTexture(D3DCOLOR_ARGB(255, 200, 100, 150))), S_OK);
    D3DXMATRIX scale, move, world;
    D3DXMatrixScaling(&scale, 0.5f, 0.5f, 1.0f);
    D3DXMatrixTranslation(&move, -0.75f, -0.75f, 0.0f);
    // Direct3D uses row vectors, so the left factor applies first: scale, then move. The corner x
    // = 2 goes to 2 * 0.5 - 0.75 = 0.25. With the factors swapped it would go to (2 - 0.75) * 0.5
    // = 0.625.
    D3DXMatrixMultiply(&world, &scale, &move);
    ASSERT_EQ(m_effect->SetMatrix(m_effect->GetParameterByName(nullptr, "mWorldViewProjection"), &world), S_OK);
    // The zero in blue makes the tint visible in the result: the texture's (200, 100, 150) has to
    // come out as (200, 100, 0). If the tint were lost, blue would stay at 150.
    const D3DXVECTOR4 tint(1, 1, 0, 1);
    ASSERT_EQ(m_effect->SetVector("vTint", &tint), S_OK);

    // After the matrix the corners are (-0.75, -0.75), (-0.75, 0.25) and (0.25, -0.75), so the
    // slanted edge is the line x + y = -0.5. The corners run clockwise on screen, which is the
    // side Direct3D draws under its default culling.
    const XyzTexVertex triangle[] = {{0, 0, 0.5f, 0, 0}, {0, 2, 0.5f, 0, 1}, {2, 0, 0.5f, 1, 0}};
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), S_OK);
    ASSERT_EQ(d->BeginScene(), S_OK);
    ASSERT_EQ(d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1), S_OK);
    drawWith("TechTextured",
             [&] { ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(XyzTexVertex)), S_OK); });
    ASSERT_EQ(d->EndScene(), S_OK);

    const test::Image image = readBackBuffer();
    const UINT w = image.width, h = image.height;
    const test::Rgba black = test::FromD3DColor(D3DCOLOR_XRGB(0, 0, 0));
    // This pixel is at about (-0.5, -0.5) in clip space. The sum -1 is below -0.5, so it lies
    // inside. Row 0 is the top of the image, hence h * 3 / 4 for the lower half.
    EXPECT_TRUE(test::PixelNear(image, w / 4, h * 3 / 4, test::FromD3DColor(D3DCOLOR_XRGB(200, 100, 0)), 2))
        << "inside the moved triangle";
    // At about (0.5, 0.5) the pixel is inside the original triangle, whose slanted edge is x + y =
    // 2, but outside the moved one.
    EXPECT_TRUE(test::PixelNear(image, w * 3 / 4, h / 4, black, 2)) << "where the untransformed one would be";
    // At about (0.5, -0.5) the sum is 0, past the slanted edge, so the moved triangle must not
    // reach it.
    EXPECT_TRUE(test::PixelNear(image, w * 3 / 4, h * 3 / 4, black, 2));
}

// A pre-transformed quad over the whole target, coloured by its texture
// coordinates and a float set by name: u runs left to right, v top to bottom.
TEST_F(EffectTest, DrawsAPretransformedQuadWithAPixelShaderOnly) {
    IDirect3DDevice9* d = device();
    // Read for its size alone. The quad then covers every pixel, so no Clear is needed.
    const test::Image blank = readBackBuffer();
    const float w = static_cast<float>(blank.width), h = static_cast<float>(blank.height);
    // Direct3D 9 puts pixel centres at whole coordinates, so the corners are shifted by half a
    // pixel to line up with the outer pixel edges. The centre of column x then gets u = (x + 0.5)
    // / w, the formula used in the expected colour. Without the shift every sample would be half a
    // pixel off.
    const XyzrhwTexVertex quad[] = {{w - 0.5f, -0.5f, 0, 1, 1, 0},
                                    {w - 0.5f, h - 0.5f, 0, 1, 1, 1},
                                    {-0.5f, -0.5f, 0, 1, 0, 0},
                                    {-0.5f, h - 0.5f, 0, 1, 0, 1}};
    ASSERT_EQ(m_effect->SetFloat("fBlue", 0.75f), S_OK);
    ASSERT_EQ(d->BeginScene(), S_OK);
    ASSERT_EQ(d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), S_OK);
    drawWith("TechGradient",
             [&] { ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzrhwTexVertex)), S_OK); });
    ASSERT_EQ(d->EndScene(), S_OK);

    const test::Image image = readBackBuffer();
    const auto expected = [&](UINT x, UINT y) {
        // Scales 0..1 to 0..255 and rounds to nearest: 0.75 gives 191.25 + 0.5, cut to 191.
        const auto channel = [](float f) { return static_cast<DWORD>(f * 255.0f + 0.5f); };
        return test::FromD3DColor(D3DCOLOR_XRGB(channel((x + 0.5f) / w), channel((y + 0.5f) / h), channel(0.75f)));
    };
    const UINT iw = image.width, ih = image.height;
    // Three of the points lie near different corners and one is off the centre line. At each of
    // the corners other than the top left, red and green are far apart, so swapped or flipped axes
    // show up.
    for (const auto& [x, y] : {std::pair{2u, 2u}, {iw - 3, 5u}, {7u, ih - 3}, {iw / 2, ih / 3}})
        EXPECT_TRUE(test::PixelNear(image, x, y, expected(x, y), 3)) << "at " << x << ", " << y;
}

// Parameters set inside a pass reach the program at CommitChanges, not before.
TEST_F(EffectTest, CommitChangesUploadsParametersSetInsideAPass) {
    IDirect3DDevice9* d = device();
    // A strip over the columns from x0 to x1 and 64 rows high. All texture coordinates are 0, so
    // red and green are 0 and blue alone carries the value of fBlue.
    const auto half = [](float x0, float x1) {
        return std::vector<XyzrhwTexVertex>{{x1 - 0.5f, -0.5f, 0, 1, 0, 0},
                                            {x1 - 0.5f, 63.5f, 0, 1, 0, 0},
                                            {x0 - 0.5f, -0.5f, 0, 1, 0, 0},
                                            {x0 - 0.5f, 63.5f, 0, 1, 0, 0}};
    };
    const std::vector<XyzrhwTexVertex> left = half(0, 32), right = half(32, 64);
    ASSERT_EQ(m_effect->SetFloat("fBlue", 0.25f), S_OK);
    ASSERT_EQ(m_effect->SetTechnique("TechGradient"), S_OK);
    // The calls are written out instead of using drawWith, since the parameter has to change
    // between two draws of the same pass.
    UINT passes = 0;
    ASSERT_EQ(d->BeginScene(), S_OK);
    ASSERT_EQ(d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), S_OK);
    ASSERT_EQ(m_effect->Begin(&passes, 0), S_OK);
    ASSERT_EQ(m_effect->BeginPass(0), S_OK);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, left.data(), sizeof(XyzrhwTexVertex)), S_OK);
    // The left half is already drawn with 0.25 and must keep its colour. CommitChanges has to
    // follow before the next draw for the new value to show in the right half.
    ASSERT_EQ(m_effect->SetFloat("fBlue", 1.0f), S_OK);
    ASSERT_EQ(m_effect->CommitChanges(), S_OK);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, right.data(), sizeof(XyzrhwTexVertex)), S_OK);
    ASSERT_EQ(m_effect->EndPass(), S_OK);
    ASSERT_EQ(m_effect->End(), S_OK);
    ASSERT_EQ(d->EndScene(), S_OK);
    const test::Image image = readBackBuffer();
    // Both samples are in the middle of their halves, away from the seam at column 32. Blue 0.25
    // is 63.75, which rounds to 64, and 1.0 is 255.
    EXPECT_TRUE(test::PixelNear(image, 16, 32, {0, 0, 64, 255}, 2));
    EXPECT_TRUE(test::PixelNear(image, 48, 32, {0, 0, 255, 255}, 2));
}

// This source gets past the parser and fails in the GLSL compiler, which gives E_FAIL. Errors
// found by the parser give D3DXERR_INVALIDDATA, as the next test shows.
TEST(EffectCompile, GlslErrorsNameTheFileLineAndFailCreation) {
    test::HeadlessDevice fixture;
    ASSERT_EQ(fixture.create(test::DeviceOptions{}), S_OK);
    const ULONG baseline = d3d9::LiveObjectCount(fixture.device());
    const std::wstring path = fixturePath("glsl_error.fx");
    // A value that is neither null nor a real effect. It is never dereferenced, and it shows that
    // a failed creation writes null instead of leaving the output as it was.
    ID3DXEffect* effect = reinterpret_cast<ID3DXEffect*>(1);
    ComPtr<ID3DXBuffer> errors;
    testing::internal::CaptureStderr();
    const HRESULT hr =
        D3DXCreateEffectFromFileW(fixture.device(), path.c_str(), nullptr, nullptr, 0, nullptr, &effect, errors.out());
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(effect, nullptr);
    // The 10 is a line of the .fx file, not of the GLSL block, so the compiler's own line numbers
    // have to be mapped back. The faulty statement in glsl_error.fx must stay on that line.
    const std::string expected = std::string(path.begin(), path.end()) + "(10): error:";
    EXPECT_NE(stderrText.find(expected), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find("undeclaredThing"), std::string::npos) << stderrText;
    ASSERT_NE(errors, nullptr);
    // The buffer must hold exactly what went to stderr. The string is built from the bare pointer,
    // so the text in the buffer also has to end in a zero byte.
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())), stderrText);
    // Released before the count, so that nothing from the failed call is still held when it is
    // compared with the baseline.
    errors.reset();
    EXPECT_EQ(d3d9::LiveObjectCount(fixture.device()), baseline) << "a failed effect leaves no program behind";
}

TEST(EffectCompile, SourceErrorsAndRefusedArguments) {
    test::HeadlessDevice fixture;
    ASSERT_EQ(fixture.create(test::DeviceOptions{}), S_OK);
    IDirect3DDevice9* d = fixture.device();
    ID3DXEffect* effect = nullptr;
    const char bad[] = "float a;\n\ntechnique T { pass P { PixelShader = Nowhere; } }";
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXCreateEffect(d, bad, sizeof bad - 1, nullptr, nullptr, 0, nullptr, &effect, nullptr),
              D3DXERR_INVALIDDATA);
    // No error buffer was asked for in this call, so stderr is the one place where the message can
    // be found.
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("(3): error: unknown code block 'Nowhere'"), std::string::npos) << text;
    EXPECT_EQ(effect, nullptr);

    // The list ends with a pair of null pointers, as D3DX requires.
    const D3DXMACRO macros[] = {{"A", "1"}, {nullptr, nullptr}};
    testing::internal::CaptureStderr();
    // The source is the same bad one as above, but the result is E_NOTIMPL and not
    // D3DXERR_INVALIDDATA. The macros are therefore refused ahead of any error in the source, and
    // a message says so.
    EXPECT_EQ(D3DXCreateEffect(d, bad, sizeof bad - 1, macros, nullptr, 0, nullptr, &effect, nullptr), E_NOTIMPL);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(D3DXCreateEffect(nullptr, bad, sizeof bad - 1, nullptr, nullptr, 0, nullptr, &effect, nullptr),
              D3DERR_INVALIDCALL);
    // Here the output pointer itself is null, so there is nowhere to put an effect.
    EXPECT_EQ(D3DXCreateEffect(d, bad, sizeof bad - 1, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateEffectFromFileW(d, nullptr, nullptr, nullptr, 0, nullptr, &effect, nullptr),
              D3DERR_INVALIDCALL);
    testing::internal::CaptureStderr();
    // Any failure code will do, but the message must name the file that could not be opened.
    EXPECT_TRUE(FAILED(D3DXCreateEffectFromFileW(d, fixturePath("no_such.fx").c_str(), nullptr, nullptr, 0, nullptr,
                                                 &effect, nullptr)));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no_such.fx"), std::string::npos);
    EXPECT_EQ(effect, nullptr);

    // Sources past 4 MiB are refused before they are parsed, from memory and from a file.
    const std::string huge = "float a;\n" + std::string(4u << 20, ' ');
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXCreateEffect(d, huge.data(), UINT(huge.size()), nullptr, nullptr, 0, nullptr, &effect, nullptr),
              D3DXERR_INVALIDDATA);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(memory): error: effect source larger than 4194304 bytes"),
              std::string::npos);
    // The process id keeps test runs that share a temporary directory from writing to the same
    // file.
    const std::string hugeFile = testing::TempDir() + "lensora-huge-" + std::to_string(getpid()) + ".fx";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is loaded. Binary mode keeps the line break at one byte, and the message below
    // expects the exact size.
    std::ofstream(hugeFile, std::ios::binary) << huge;
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXCreateEffectFromFileW(d, std::wstring(hugeFile.begin(), hugeFile.end()).c_str(), nullptr, nullptr, 0,
                                        nullptr, &effect, nullptr),
              D3DXERR_INVALIDDATA);
    // The file route has its own message, which gives the path and the real size, while the memory
    // route above reports the limit.
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find(hugeFile + ": error: file of 4194313 bytes exceeds the limit"),
        std::string::npos);
    EXPECT_EQ(effect, nullptr);
    std::remove(hugeFile.c_str());
}

// Each armed point makes the next call of that name return the given code. The checks then look at
// what the failure leaves behind: null outputs, zero passes and an effect that still works.
TEST_F(EffectTest, FaultPointsFailTheirCall) {
    ID3DXEffect* other = nullptr;
    fault::Arm("D3DXCreateEffectFromFileW", 1, E_OUTOFMEMORY);
    EXPECT_EQ(D3DXCreateEffectFromFileW(device(), fixturePath("draw.fx").c_str(), nullptr, nullptr, 0, nullptr, &other,
                                        nullptr),
              E_OUTOFMEMORY);
    EXPECT_EQ(other, nullptr);

    fault::Arm("ID3DXEffect::Begin", 1, E_FAIL);
    UINT passes = 99;
    EXPECT_EQ(m_effect->Begin(&passes, 0), E_FAIL);
    EXPECT_EQ(passes, 0u) << "a failed Begin gives no passes to loop over";
    // The failed Begin must not count as begun. Otherwise this End would succeed and try to
    // restore states that were not saved.
    EXPECT_EQ(m_effect->End(), D3DERR_INVALIDCALL) << "nothing was begun";

    fault::Arm("ID3DXEffect::OnResetDevice", 1, D3DERR_DEVICELOST);
    EXPECT_EQ(m_effect->OnResetDevice(), D3DERR_DEVICELOST);
    fault::Arm("ID3DXEffect::SetTexture", 1, E_OUTOFMEMORY);
    EXPECT_EQ(m_effect->SetTexture("MeshTexture", nullptr), E_OUTOFMEMORY);
    ASSERT_EQ(m_effect->Begin(&passes, 0), S_OK);
    fault::Arm("ID3DXEffect::BeginPass", 1, E_FAIL);
    // A failed BeginPass leaves Begin active and no pass open, so the same pass can be tried again
    // on the next line.
    EXPECT_EQ(m_effect->BeginPass(0), E_FAIL);
    EXPECT_EQ(m_effect->BeginPass(0), S_OK) << "the fault fires once";
    EXPECT_EQ(m_effect->EndPass(), S_OK);
    EXPECT_EQ(m_effect->End(), S_OK);
    // Clears whatever is still armed, so that no injected failure carries over into a later test.
    fault::DisarmAll();
}

}  // namespace
}  // namespace lensora::d3dx9
