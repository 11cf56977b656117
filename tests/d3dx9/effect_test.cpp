// Effects: the source parser on its own, then compiled effects on the real
// device (handles, state save and restore, drawing, compile errors).
#include <gtest/gtest.h>

#include <string>

#include "platform/d3dx9/effect_parser.h"

namespace lensora::d3dx9 {
namespace {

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

TEST(EffectParser, ReadsEveryKindOfItem) {
    EffectDesc desc;
    ParseError error;
    ASSERT_TRUE(ParseEffect(kFullSource, &desc, &error)) << error.line << ": " << error.message;

    ASSERT_EQ(desc.params.size(), 7u);
    EXPECT_EQ(desc.params[0].name, "mWorldViewProjection");
    EXPECT_EQ(desc.params[0].type, ParamType::Float4x4);
    EXPECT_EQ(desc.params[1].type, ParamType::Float);
    EXPECT_FLOAT_EQ(desc.params[1].values[0], -1.5f);
    EXPECT_EQ(desc.params[2].type, ParamType::Float4);
    EXPECT_FLOAT_EQ(desc.params[2].values[2], 0.75f);
    EXPECT_FLOAT_EQ(desc.params[2].values[3], 1.0f);
    EXPECT_FLOAT_EQ(desc.params[3].values[1], 2.0f);
    EXPECT_EQ(desc.params[4].type, ParamType::Int);
    EXPECT_FLOAT_EQ(desc.params[4].values[0], -3.0f);
    EXPECT_FLOAT_EQ(desc.params[5].values[0], 1.0f);
    EXPECT_EQ(desc.params[6].name, "MeshTexture");
    EXPECT_EQ(desc.params[6].type, ParamType::Texture);
    EXPECT_EQ(desc.params[6].line, 17);

    ASSERT_EQ(desc.samplers.size(), 1u);
    const SamplerDecl& sampler = desc.samplers[0];
    EXPECT_EQ(sampler.name, "MeshSampler");
    EXPECT_EQ(sampler.textureParam, 6);
    const std::vector<std::pair<D3DSAMPLERSTATETYPE, DWORD>> expectedStates = {
        {D3DSAMP_MINFILTER, D3DTEXF_LINEAR},  {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
        {D3DSAMP_MIPFILTER, D3DTEXF_NONE},    {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP},
        {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP}, {D3DSAMP_MAXANISOTROPY, 4},
        {D3DSAMP_BORDERCOLOR, 0xff000000u}};
    EXPECT_EQ(sampler.states, expectedStates);

    ASSERT_EQ(desc.blocks.size(), 2u);
    EXPECT_EQ(desc.blocks[0].name, "VS");
    EXPECT_EQ(desc.blocks[0].line, 34);
    EXPECT_NE(desc.blocks[0].text.find("gl_Position"), std::string::npos);
    EXPECT_EQ(desc.blocks[1].text, " void main() { o_Color = vec4(1); } ");

    ASSERT_EQ(desc.techniques.size(), 1u);
    const TechniqueDecl& tech = desc.techniques[0];
    EXPECT_EQ(tech.name, "TechScene");
    ASSERT_EQ(tech.passes.size(), 2u);
    EXPECT_EQ(tech.passes[0].name, "P0");
    EXPECT_EQ(tech.passes[0].vertexBlock, 0);
    EXPECT_EQ(tech.passes[0].pixelBlock, 1);
    const std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> expectedRs = {
        {D3DRS_ZENABLE, TRUE},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}};
    EXPECT_EQ(tech.passes[0].renderStates, expectedRs);
    EXPECT_EQ(tech.passes[1].vertexBlock, -1);
    EXPECT_EQ(tech.passes[1].renderStates.size(), 1u);
}

struct BadSource {
    const char* what;
    std::string source;
    int line;
    const char* message;  // a part of the expected message
};

const char kTechHead[] = "glsl PS { void main() { o_Color = vec4(1); } }\ntechnique T {\n pass P {\n";

const BadSource kBadSources[] = {
    {"unknown top-level word", "float a;\nfoo b;", 2, "expected a declaration, found 'foo'"},
    {"missing semicolon", "float a = 1.0\nfloat b;", 2, "expected ';'"},
    {"unclosed comment", "float a;\n/* open\n\n", 2, "comment is not closed"},
    {"unclosed block", "\nglsl VS {\n void main() {\n}\n", 2, "code block is not closed"},
    {"block without main", "\n\nglsl PS { int x; }", 3, "no 'void main()'"},
    {"brace in a GLSL comment", "glsl PS {\n// }\nvoid main() {}\n}\ntechnique T { pass P { PixelShader = PS;\nBogus = 1; } }",
     6, "unknown render state 'Bogus'"},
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
    {"duplicate technique", "glsl PS { void main() {} }\ntechnique T { pass { PixelShader = PS; } }\ntechnique T { }", 3,
     "already declared"},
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
        SCOPED_TRACE(bad.what);
        EffectDesc desc;
        ParseError error;
        EXPECT_FALSE(ParseEffect(bad.source, &desc, &error));
        EXPECT_EQ(error.line, bad.line) << error.message;
        EXPECT_NE(error.message.find(bad.message), std::string::npos) << error.message;
        EXPECT_TRUE(desc.techniques.empty() && desc.params.empty());
    }
}

// Cut a valid effect at every byte: each prefix is accepted or rejected with a
// line inside the text, never read past its end (the sanitizer build checks).
TEST(EffectParser, EveryTruncationFailsCleanly) {
    const std::string full = kFullSource;
    int lines = 1;
    for (char c : full) lines += c == '\n';
    for (size_t n = 0; n < full.size(); ++n) {
        const std::string prefix = full.substr(0, n);
        EffectDesc desc;
        ParseError error;
        if (!ParseEffect(prefix, &desc, &error)) {
            ASSERT_GE(error.line, 1) << "prefix " << n;
            ASSERT_LE(error.line, lines) << "prefix " << n;
            ASSERT_FALSE(error.message.empty());
        }
    }
}

}  // namespace
}  // namespace lensora::d3dx9
