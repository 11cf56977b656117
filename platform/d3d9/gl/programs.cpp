/*
 * Supplies the GL program for a draw: an effect's own, or a fixed-function one generated from a
 * setting's constants and kept for reuse. selectFixedFunction finds or links the program for a
 * setting and records its index in m_current; useFixedFunction must follow a successful select,
 * and binds that program and sends the uniforms that differ from what it last received. GL keeps
 * uniform values per program, so each entry remembers its own. setViewport only stores numbers
 * that the next use passes on.
 */
#include "platform/d3d9/gl/programs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/vertex_format.h"

namespace lensora::d3d9 {
namespace {

// Texture stages 0 and 1 with DISABLE, SELECTARG1, SELECTARG2 and MODULATE on
// DIFFUSE, CURRENT, TEXTURE and TFACTOR. An operation that reads TEXTURE on a
// stage without a texture passes the stage's CURRENT input through, so
// untextured draws with the default stage states show the vertex colour and
// alpha. The setting's operations come before this as constants, so each
// setting's program keeps only its own path: one program reading them from
// uniforms takes the software rasterizers several times as long to compile,
// which is a good part of the first frame's wait, and to run.
const char* const kFixedFunctionFragmentShader = R"(
in vec4 v_Color;
in vec2 v_TexCoord0;
uniform vec4 dx_TextureFactor;
uniform float dx_AlphaRef;
uniform sampler2D dx_Texture0;
uniform sampler2D dx_Texture1;
out vec4 o_Color;

vec4 argument(int arg, vec4 current, vec4 texel) {
    if (arg == D3DTA_DIFFUSE) return v_Color;
    if (arg == D3DTA_CURRENT) return current;
    if (arg == D3DTA_TEXTURE) return texel;
    return dx_TextureFactor;
}

vec4 combine(int op, vec4 a, vec4 b) {
    if (op == D3DTOP_SELECTARG1) return a;
    if (op == D3DTOP_SELECTARG2) return b;
    return a * b;
}

bool alphaPasses(float a) {
    int func = dx_AlphaFunc;
    float ref = dx_AlphaRef;
    if (func == ALPHA_TEST_OFF || func == D3DCMP_ALWAYS) return true;
    if (func == D3DCMP_NEVER) return false;
    if (func == D3DCMP_LESS) return a < ref;
    if (func == D3DCMP_EQUAL) return a == ref;
    if (func == D3DCMP_LESSEQUAL) return a <= ref;
    if (func == D3DCMP_GREATER) return a > ref;
    if (func == D3DCMP_NOTEQUAL) return a != ref;
    return a >= ref;
}

void main() {
    vec4 sampled[STAGES];
    sampled[0] = texture(dx_Texture0, v_TexCoord0);
    sampled[1] = texture(dx_Texture1, v_TexCoord0);
    vec4 current = v_Color;
    for (int i = 0; i < STAGES; ++i) {
        if (dx_ColorOps[i].x == D3DTOP_DISABLE) break;
        bool bound = dx_TextureBound[i] != 0;
        ivec4 c = dx_ColorOps[i];
        ivec4 a = dx_AlphaOps[i];
        vec3 rgb = current.rgb;
        if (bound || (c.y != D3DTA_TEXTURE && c.z != D3DTA_TEXTURE)) {
            rgb = combine(c.x, argument(c.y, current, sampled[i]), argument(c.z, current, sampled[i])).rgb;
        }
        float alpha = current.a;
        if (a.x != D3DTOP_DISABLE && (bound || (a.y != D3DTA_TEXTURE && a.z != D3DTA_TEXTURE))) {
            alpha = combine(a.x, argument(a.y, current, sampled[i]), argument(a.z, current, sampled[i])).a;
        }
        current = vec4(rgb, alpha);
    }
    if (!alphaPasses(current.a)) discard;
    o_Color = current;
}
)";
// The constants below are also written out for two stages, eight numbers each for colour and
// alpha, so another stage means changing the format string and its arguments too.
static_assert(kFixedFunctionStages == 2, "the program samples dx_Texture0 and dx_Texture1");

// Settings a device keeps programs for; past that the oldest goes.
constexpr size_t kMaxFixedFunctionPrograms = 32;

// The Direct3D values the program compares with, by their names, then the
// setting's constants.
std::string fixedFunctionSource(const FixedFunctionSetting& setting) {
    char constants[2048];
    // Four ints a stage, of which the shader reads the first three: the operation and its two
    // arguments. Stage 0 with MODULATE, TEXTURE, CURRENT turns a 0.5 texel and a 0.8 vertex colour
    // into 0.4, and keeps 0.8 when textureBound[0] is 0.
    const int* c = setting.colorOps;
    const int* a = setting.alphaOps;
    // GLSL wants #version ahead of other code, so it opens this block rather than the shader body.
    // D3DCMP_GREATEREQUAL has no constant because the body's last return handles it.
    std::snprintf(constants, sizeof constants,
                  "#version 330 core\n"
                  "const int STAGES = %d;\n"
                  "const int D3DTOP_DISABLE = %u, D3DTOP_SELECTARG1 = %u, D3DTOP_SELECTARG2 = %u;\n"
                  "const int D3DTA_DIFFUSE = %u, D3DTA_CURRENT = %u, D3DTA_TEXTURE = %u;\n"
                  "const int ALPHA_TEST_OFF = %d, D3DCMP_NEVER = %u, D3DCMP_LESS = %u, D3DCMP_EQUAL = %u,\n"
                  "    D3DCMP_LESSEQUAL = %u, D3DCMP_GREATER = %u, D3DCMP_NOTEQUAL = %u, D3DCMP_ALWAYS = %u;\n"
                  "const ivec4 dx_ColorOps[2] = ivec4[2](ivec4(%d, %d, %d, %d), ivec4(%d, %d, %d, %d));\n"
                  "const ivec4 dx_AlphaOps[2] = ivec4[2](ivec4(%d, %d, %d, %d), ivec4(%d, %d, %d, %d));\n"
                  "const ivec2 dx_TextureBound = ivec2(%d, %d);\n"
                  "const int dx_AlphaFunc = %d;\n",
                  kFixedFunctionStages, D3DTOP_DISABLE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTA_DIFFUSE,
                  D3DTA_CURRENT, D3DTA_TEXTURE, kAlphaTestOff, D3DCMP_NEVER, D3DCMP_LESS, D3DCMP_EQUAL,
                  D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_ALWAYS, c[0], c[1], c[2], c[3], c[4], c[5],
                  c[6], c[7], a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], setting.textureBound[0],
                  setting.textureBound[1], setting.alphaFunc);
    return constants + std::string(kFixedFunctionFragmentShader);
}

}  // namespace

void Programs::setViewport(const D3DVIEWPORT9& v) {
    // Origin, then the scale from pixels to the 2-unit extent of clip space: 640x480 gives
    // 0.003125 and about 0.004167, so 640 pixels span 2. Width and Height must not be 0, as both
    // are divisors.
    m_viewportTransform[0] = static_cast<float>(v.X);
    m_viewportTransform[1] = static_cast<float>(v.Y);
    m_viewportTransform[2] = 2.0f / static_cast<float>(v.Width);
    m_viewportTransform[3] = 2.0f / static_cast<float>(v.Height);
}

void Programs::useEffect(ShaderProgram& program) {
    m_cache.useProgram(program.programName());
    program.upload(m_cache, m_viewportTransform);
}

HRESULT Programs::selectFixedFunction(const char* call, const FixedFunctionSetting& setting) {
    auto found = std::find_if(m_fixedFunction.begin(), m_fixedFunction.end(),
                              [&](const FixedFunction& ff) { return ff.setting == setting; });
    if (found == m_fixedFunction.end()) {
        std::string log;
        std::unique_ptr<GlProgram> linked =
            LinkProgram(m_context, m_cache, nullptr, fixedFunctionSource(setting).c_str(), &log);
        // A failed link returns before anything is evicted, so the stored programs and m_current
        // stay as they were.
        if (!linked) return Report(LogItem::FIXED_FUNCTION_FAILED, call, log.c_str());
        // Entries stand in the order they were made, so the front one goes even if it was used a
        // moment ago. The rest move down by one, which makes the old m_current stale until it is
        // set below.
        if (m_fixedFunction.size() == kMaxFixedFunctionPrograms) m_fixedFunction.erase(m_fixedFunction.begin());
        const GLuint program = linked->get();
        FixedFunction& ff = m_fixedFunction.emplace_back();
        ff.setting = setting;
        ff.program = std::move(linked);
        ff.textureFactor = glGetUniformLocation(program, "dx_TextureFactor");
        ff.alphaRef = glGetUniformLocation(program, "dx_AlphaRef");
        ff.viewport = glGetUniformLocation(program, "dx_ViewportTransform");
        // glUniform1i acts on the program in use. The texture units are set once, as they stay
        // with the program; a sampler the constants leave unused may have location -1, which GL
        // ignores.
        m_cache.useProgram(program);
        glUniform1i(glGetUniformLocation(program, "dx_Texture0"), 0);
        glUniform1i(glGetUniformLocation(program, "dx_Texture1"), 1);
        // The erase and emplace_back can invalidate found, so it is taken afresh from the end.
        found = m_fixedFunction.end() - 1;
    }
    m_current = static_cast<size_t>(found - m_fixedFunction.begin());
    return D3D_OK;
}

void Programs::useFixedFunction(DWORD textureFactor, DWORD alphaRef) {
    FixedFunction& ff = m_fixedFunction[m_current];
    m_cache.useProgram(ff.program->get());
    // Any DWORD is a possible colour, so a flag, not a reserved value, marks the factor as never
    // sent.
    if (!ff.textureFactorSet || textureFactor != ff.textureFactorValue) {
        ff.textureFactorSet = true;
        ff.textureFactorValue = textureFactor;
        const std::array<float, 4> color = ColorToFloat4(textureFactor);
        m_cache.uniform(ff.textureFactor, GL_FLOAT_VEC4, 1, color.data());
    }
    // Only the low byte counts: 0x180 and 0x80 both give 128 / 255, about 0.502, on the 0 to 1
    // scale of the shader's alpha.
    const float reference = static_cast<float>(alphaRef & 0xFF) / 255.0f;
    if (reference != ff.alphaRefValue) {
        ff.alphaRefValue = reference;
        m_cache.uniform(ff.alphaRef, GL_FLOAT, 1, &reference);
    }
    // Checked against this program's own copy, since a viewport change reaches each stored program
    // only when it is next used.
    if (std::memcmp(m_viewportTransform, ff.viewportValue, sizeof ff.viewportValue) != 0) {
        std::memcpy(ff.viewportValue, m_viewportTransform, sizeof ff.viewportValue);
        m_cache.uniform(ff.viewport, GL_FLOAT_VEC4, 1, m_viewportTransform);
    }
}

}  // namespace lensora::d3d9
