// The flush: framebuffer, viewport, raster, textures, program and vertex
// input go to GL through the state cache, then the draw or the clear. Nothing
// here allocates but the first draw with a fixed-function stage setting, which
// builds its program; user-pointer draws stream through two reused GL buffers.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/device.h"
#include "platform/d3d9/gl/translation.h"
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
static_assert(kFixedFunctionStages == 2, "the program samples dx_Texture0 and dx_Texture1");

// Settings a device keeps programs for; past that the oldest goes.
constexpr size_t kMaxFixedFunctionPrograms = 32;

// The Direct3D values the program compares with, by their names, then the
// setting's constants.
std::string fixedFunctionSource(const FixedFunctionSetting& setting) {
    char constants[2048];
    const GLint* c = setting.colorOps;
    const GLint* a = setting.alphaOps;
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

// Primitive type and count to a GL mode and vertex (or index) count.
bool primitiveVertices(D3DPRIMITIVETYPE type, UINT primitives, GLenum* mode, GLsizei* count) {
    if (!Covers(kPrimitiveTypes, type) || primitives > 0x00FFFFFF) return false;
    const PrimitiveShape shape = Lookup(kPrimitiveTypes, type);
    *mode = shape.mode;
    *count = static_cast<GLsizei>(shape.perPrimitive * primitives + shape.extra);
    return true;
}

const void* byteOffset(UINT offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)); }

}  // namespace

HRESULT Device::applyFramebuffer(const char* call) {
    if (m_dirty & kDirtyFramebuffer) {
        m_dirty &= ~kDirtyFramebuffer;
        m_target.attach(m_state.renderTargets, m_state.depthStencil, m_backBuffer, m_autoDepth);
        m_dirty |= kDirtyViewport;  // its rows count from the other end in the window
    }
    if (!m_target.bind()) return Report(LogItem::INCOMPLETE_FRAMEBUFFER, call);
    return D3D_OK;
}

void Device::applyViewport() {
    if (!(m_dirty & kDirtyViewport)) return;
    const D3DVIEWPORT9& v = m_state.viewport;
    m_cache.viewport(static_cast<GLint>(v.X), m_target.row(static_cast<LONG>(v.Y), static_cast<LONG>(v.Height)),
                     static_cast<GLsizei>(v.Width), static_cast<GLsizei>(v.Height));
    m_cache.depthRange(v.MinZ, v.MaxZ);
    m_viewportTransform[0] = static_cast<float>(v.X);
    m_viewportTransform[1] = static_cast<float>(v.Y);
    m_viewportTransform[2] = 2.0f / static_cast<float>(v.Width);
    m_viewportTransform[3] = 2.0f / static_cast<float>(v.Height);
    m_dirty &= ~kDirtyViewport;
}

void Device::applyScissor(bool forClear) {
    const bool on = forClear || m_state.renderStates[D3DRS_SCISSORTESTENABLE];
    m_cache.enable(GL_SCISSOR_TEST, on);
    if (on && !forClear) {
        const RECT& r = m_state.scissor;
        m_cache.scissor(r.left, m_target.row(r.top, r.bottom - r.top), r.right - r.left, r.bottom - r.top);
    }
}

void Device::applyRaster() {
    if (!(m_dirty & kDirtyRaster)) return;
    m_dirty &= ~kDirtyRaster;
    const DWORD* rs = m_state.renderStates;
    m_cache.enable(GL_DEPTH_TEST, rs[D3DRS_ZENABLE] != D3DZB_FALSE && m_state.depthStencil);
    m_cache.depthMask(rs[D3DRS_ZWRITEENABLE] != FALSE);
    m_cache.depthFunc(Lookup(kCompareFunctions, rs[D3DRS_ZFUNC]));
    // GL decides facing in its window coordinates, y counted up from row 0;
    // row 0 is Direct3D's top row (in the window, by the upper-left origin),
    // so Direct3D's front faces (clockwise on a y-down screen) turn
    // counter-clockwise there.
    m_cache.frontFace(GL_CCW);
    const GLenum culled = Lookup(kCullModes, rs[D3DRS_CULLMODE]);
    m_cache.enable(GL_CULL_FACE, culled != GL_NONE);
    if (culled != GL_NONE) m_cache.cullFace(culled);
    DWORD fill = rs[D3DRS_FILLMODE];
    if (m_wireframeView && fill == D3DFILL_SOLID && (m_state.fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW)
        fill = D3DFILL_WIREFRAME;
    m_cache.polygonMode(Lookup(kFillModes, fill));
    m_cache.enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != FALSE);
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != FALSE;
        const GLenum src = Lookup(kBlendFactors, rs[D3DRS_SRCBLEND]);
        const GLenum dst = Lookup(kBlendFactors, rs[D3DRS_DESTBLEND]);
        m_cache.blendFunc(src, dst, separate ? Lookup(kBlendFactors, rs[D3DRS_SRCBLENDALPHA]) : src,
                          separate ? Lookup(kBlendFactors, rs[D3DRS_DESTBLENDALPHA]) : dst);
        const GLenum op = Lookup(kBlendOperations, rs[D3DRS_BLENDOP]);
        m_cache.blendEquation(op, separate ? Lookup(kBlendOperations, rs[D3DRS_BLENDOPALPHA]) : op);
    }
    m_cache.colorMask(rs[D3DRS_COLORWRITEENABLE]);
    // The window's framebuffer may have a stencil buffer that no bound surface has.
    const Surface* ds = m_state.depthStencil;
    m_cache.enable(GL_STENCIL_TEST, rs[D3DRS_STENCILENABLE] != FALSE && ds && ds->format()->stencil);
}

void Device::applySampler(int stage) {
    const DWORD* ss = m_state.samplerStates[stage];
    const bool linearMin = ss[D3DSAMP_MINFILTER] == D3DTEXF_LINEAR || ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC;
    SamplerParameters p = {};
    p.minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
        p.minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_LINEAR)
        p.minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    p.magFilter =
        ss[D3DSAMP_MAGFILTER] == D3DTEXF_POINT || ss[D3DSAMP_MAGFILTER] == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR;
    p.wrapS = Lookup(kAddressModes, ss[D3DSAMP_ADDRESSU]);
    p.wrapT = Lookup(kAddressModes, ss[D3DSAMP_ADDRESSV]);
    const bool anisotropic =
        ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    p.anisotropy =
        anisotropic ? std::clamp(static_cast<float>(ss[D3DSAMP_MAXANISOTROPY]), 1.0f, facts().maxAnisotropy) : 1.0f;
    // The bias is a float in the DWORD, as Direct3D passes it. The largest
    // level Direct3D may sample, counted from the top, is a lower bound on
    // GL's level of detail; 0 leaves GL's own bound.
    const float bias = std::bit_cast<float>(ss[D3DSAMP_MIPMAPLODBIAS]);
    p.lodBias = std::isnan(bias) ? 0.0f : bias;
    const DWORD maxMipLevel = ss[D3DSAMP_MAXMIPLEVEL];
    p.minLod = maxMipLevel == 0 ? -1000.0f : static_cast<float>(maxMipLevel);
    p.border = ss[D3DSAMP_BORDERCOLOR];
    m_cache.samplerParameters(stage, m_names->samplers.get(stage), p, facts().anisotropic);
}

void Device::applyTextures(bool fixedFunction) {
    const int stages = fixedFunction ? kFixedFunctionStages : kMaxSamplers;
    for (int stage = 0; stage < stages; ++stage) {
        Texture* texture = m_state.textures[stage];
        if (texture) texture->prepareForSampling();
        m_cache.bindTexture(stage, texture ? texture->textureName() : 0);
        if (!texture) continue;
        if (m_dirtySamplers & (1u << stage)) {
            applySampler(stage);
            m_dirtySamplers &= ~(1u << stage);
        }
        m_cache.bindSampler(stage, m_names->samplers.get(stage));
    }
}

FixedFunctionSetting Device::currentFixedFunctionSetting() const {
    FixedFunctionSetting setting = {};
    for (int stage = 0; stage < kFixedFunctionStages; ++stage) {
        const DWORD* ts = m_state.stageStates[stage];
        setting.colorOps[stage * 4 + 0] = static_cast<GLint>(ts[D3DTSS_COLOROP]);
        setting.colorOps[stage * 4 + 1] = static_cast<GLint>(ts[D3DTSS_COLORARG1]);
        setting.colorOps[stage * 4 + 2] = static_cast<GLint>(ts[D3DTSS_COLORARG2]);
        setting.alphaOps[stage * 4 + 0] = static_cast<GLint>(ts[D3DTSS_ALPHAOP]);
        setting.alphaOps[stage * 4 + 1] = static_cast<GLint>(ts[D3DTSS_ALPHAARG1]);
        setting.alphaOps[stage * 4 + 2] = static_cast<GLint>(ts[D3DTSS_ALPHAARG2]);
        setting.textureBound[stage] = m_state.textures[stage] ? 1 : 0;
    }
    setting.alphaFunc = m_state.renderStates[D3DRS_ALPHATESTENABLE]
                            ? static_cast<GLint>(m_state.renderStates[D3DRS_ALPHAFUNC])
                            : kAlphaTestOff;
    return setting;
}

HRESULT Device::applyFixedFunction(const char* call) {
    if ((m_dirty & kDirtyFixedFunction) || m_ff.empty()) {
        const FixedFunctionSetting setting = currentFixedFunctionSetting();
        auto found =
            std::find_if(m_ff.begin(), m_ff.end(), [&](const FixedFunction& ff) { return ff.setting == setting; });
        if (found == m_ff.end()) {
            std::string log;
            std::unique_ptr<GlProgram> linked =
                LinkProgram(*m_context, m_cache, nullptr, fixedFunctionSource(setting).c_str(), &log);
            if (!linked) return Report(LogItem::FIXED_FUNCTION_FAILED, call, log.c_str());
            if (m_ff.size() == kMaxFixedFunctionPrograms) m_ff.erase(m_ff.begin());
            const GLuint program = linked->get();
            FixedFunction& ff = m_ff.emplace_back();
            ff.setting = setting;
            ff.program = std::move(linked);
            ff.textureFactor = glGetUniformLocation(program, "dx_TextureFactor");
            ff.alphaRef = glGetUniformLocation(program, "dx_AlphaRef");
            ff.viewport = glGetUniformLocation(program, "dx_ViewportTransform");
            m_cache.useProgram(program);
            glUniform1i(glGetUniformLocation(program, "dx_Texture0"), 0);
            glUniform1i(glGetUniformLocation(program, "dx_Texture1"), 1);
            found = m_ff.end() - 1;
        }
        m_ffCurrent = static_cast<size_t>(found - m_ff.begin());
        m_dirty &= ~kDirtyFixedFunction;
    }
    FixedFunction& ff = m_ff[m_ffCurrent];
    m_cache.useProgram(ff.program->get());
    const DWORD factor = m_state.renderStates[D3DRS_TEXTUREFACTOR];
    if (!ff.textureFactorSet || factor != ff.textureFactorValue) {
        ff.textureFactorSet = true;
        ff.textureFactorValue = factor;
        const std::array<float, 4> color = ColorToFloat4(factor);
        m_cache.uniform(ff.textureFactor, GL_FLOAT_VEC4, 1, color.data());
    }
    const float alphaRef = static_cast<float>(m_state.renderStates[D3DRS_ALPHAREF] & 0xFF) / 255.0f;
    if (alphaRef != ff.alphaRefValue) {
        ff.alphaRefValue = alphaRef;
        m_cache.uniform(ff.alphaRef, GL_FLOAT, 1, &alphaRef);
    }
    if (std::memcmp(m_viewportTransform, ff.viewportValue, sizeof ff.viewportValue) != 0) {
        std::memcpy(ff.viewportValue, m_viewportTransform, sizeof ff.viewportValue);
        m_cache.uniform(ff.viewport, GL_FLOAT_VEC4, 1, m_viewportTransform);
    }
    return D3D_OK;
}

HRESULT Device::prepareDraw(const char* call, D3DPRIMITIVETYPE type, UINT primitiveCount, GLenum* pMode,
                            GLsizei* pCount) {
    if (!m_inScene) return Report(LogItem::NO_SCENE, call);
    if (!primitiveVertices(type, primitiveCount, pMode, pCount)) return Report(LogItem::BAD_PRIMITIVE, call);
    const DWORD position = m_state.fvf & D3DFVF_POSITION_MASK;
    ShaderProgram* program = m_state.program;
    if (position == 0) return Report(LogItem::NO_POSITION, call);
    if (position != D3DFVF_XYZRHW && (!program || !program->hasVertexShader())) {
        return Report(LogItem::TRANSFORMED_WITHOUT_SHADER, call);
    }
    makeCurrent();
    const HRESULT hr = applyFramebuffer(call);
    if (FAILED(hr)) return hr;
    applyViewport();
    applyScissor(false);
    applyRaster();
    applyTextures(program == nullptr);
    if (program) {
        m_cache.useProgram(program->programName());
        program->upload(m_cache, m_viewportTransform);
        return D3D_OK;
    }
    return applyFixedFunction(call);
}

void Device::afterDraw() {
    ++m_frame.drawCalls;
    markTargetsRendered();
}

void Device::markTargetsRendered() {
    for (Surface* rt : m_state.renderTargets) {
        if (rt) rt->markRendered();
    }
    if (m_state.renderTargets[0] != m_backBuffer) m_frameRenderTarget = m_state.renderTargets[0];
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::DrawPrimitive");
    if (!m_state.stream || m_state.streamStride == 0) return Report(LogItem::NO_VERTICES, kCall);
    if (PrimitiveCount == 0) return m_inScene ? D3D_OK : Report(LogItem::NO_SCENE, kCall);
    GLenum mode;
    GLsizei count;
    HRESULT hr = prepareDraw(kCall, PrimitiveType, PrimitiveCount, &mode, &count);
    if (FAILED(hr)) return hr;
    const uint64_t end = m_state.streamOffset +
                         (static_cast<uint64_t>(StartVertex) + static_cast<uint64_t>(count)) * m_state.streamStride;
    if (end > m_state.stream->length()) return Report(LogItem::DRAW_PAST_BUFFER, kCall);
    m_cache.vertexInput(m_state.stream->bufferName(), m_state.streamOffset, m_state.streamStride, m_state.fvf);
    glDrawArrays(mode, static_cast<GLint>(StartVertex), count);
    afterDraw();
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                     UINT NumVertices, UINT startIndex, UINT primCount) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::DrawIndexedPrimitive");
    (void)MinVertexIndex;
    (void)NumVertices;
    if (!m_state.stream || m_state.streamStride == 0) return Report(LogItem::NO_VERTICES, kCall);
    if (!m_state.indices) return Report(LogItem::NO_INDICES, kCall);
    if (primCount == 0) return m_inScene ? D3D_OK : Report(LogItem::NO_SCENE, kCall);
    GLenum mode;
    GLsizei count;
    HRESULT hr = prepareDraw(kCall, PrimitiveType, primCount, &mode, &count);
    if (FAILED(hr)) return hr;
    const bool wide = m_state.indices->format() == D3DFMT_INDEX32;
    const UINT indexSize = wide ? 4 : 2;
    if ((static_cast<uint64_t>(startIndex) + static_cast<uint64_t>(count)) * indexSize > m_state.indices->length()) {
        return Report(LogItem::DRAW_PAST_BUFFER, kCall);
    }
    m_cache.vertexInput(m_state.stream->bufferName(), m_state.streamOffset, m_state.streamStride, m_state.fvf);
    m_cache.bindElementBuffer(m_state.indices->bufferName());
    glDrawElementsBaseVertex(mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             byteOffset(startIndex * indexSize), BaseVertexIndex);
    afterDraw();
    return D3D_OK;
}

// Appends data to a reused stream buffer, orphaning it when full; returns
// the byte offset of the data, aligned to alignment.
GLuint Device::streamUp(GLuint buffer, UINT* pCapacity, UINT* pCursor, const void* data, UINT size, UINT alignment,
                        UINT* pOffset) {
    UINT cursor = (*pCursor + alignment - 1) / alignment * alignment;
    if (cursor + static_cast<uint64_t>(size) > *pCapacity) {
        UINT capacity = std::max(*pCapacity, 64u * 1024u);
        while (capacity < size) capacity *= 2;
        glBufferData(buffer == m_names->upIndexBuffer.get() ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER, capacity,
                     nullptr, GL_STREAM_DRAW);
        *pCapacity = capacity;
        cursor = 0;
    }
    glBufferSubData(buffer == m_names->upIndexBuffer.get() ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER, cursor, size,
                    data);
    *pCursor = cursor + size;
    *pOffset = cursor;
    return buffer;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                                UINT VertexStreamZeroStride) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::DrawPrimitiveUP");
    if (!pVertexStreamZeroData || VertexStreamZeroStride == 0) return Report(LogItem::NO_VERTICES, kCall);
    if (PrimitiveCount == 0) return m_inScene ? D3D_OK : Report(LogItem::NO_SCENE, kCall);
    GLenum mode;
    GLsizei count;
    HRESULT hr = prepareDraw(kCall, PrimitiveType, PrimitiveCount, &mode, &count);
    if (FAILED(hr)) return hr;
    const uint64_t size = static_cast<uint64_t>(count) * VertexStreamZeroStride;
    if (size > 0x7FFFFFFF) return Report(LogItem::BAD_PRIMITIVE, kCall, "more vertex data than 2 GB");
    m_cache.bindArrayBuffer(m_names->upVertexBuffer.get());
    UINT offset = 0;
    streamUp(m_names->upVertexBuffer.get(), &m_upVertexCapacity, &m_upVertexCursor, pVertexStreamZeroData,
             static_cast<UINT>(size), VertexStreamZeroStride, &offset);
    m_cache.vertexInput(m_names->upVertexBuffer.get(), 0, VertexStreamZeroStride, m_state.fvf);
    glDrawArrays(mode, static_cast<GLint>(offset / VertexStreamZeroStride), count);
    afterDraw();
    unbindUserPointerStreams(false);
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                       UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                       const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::DrawIndexedPrimitiveUP");
    if (!pVertexStreamZeroData || VertexStreamZeroStride == 0 || NumVertices == 0) {
        return Report(LogItem::NO_VERTICES, kCall);
    }
    if (!pIndexData) return Report(LogItem::NO_INDICES, kCall);
    if (IndexDataFormat != D3DFMT_INDEX16 && IndexDataFormat != D3DFMT_INDEX32) {
        return Report(LogItem::BAD_INDEX_FORMAT, kCall);
    }
    if (PrimitiveCount == 0) return m_inScene ? D3D_OK : Report(LogItem::NO_SCENE, kCall);
    GLenum mode;
    GLsizei count;
    HRESULT hr = prepareDraw(kCall, PrimitiveType, PrimitiveCount, &mode, &count);
    if (FAILED(hr)) return hr;
    const UINT indexSize = IndexDataFormat == D3DFMT_INDEX32 ? 4 : 2;
    const uint64_t vertexBytes = (static_cast<uint64_t>(MinVertexIndex) + NumVertices) * VertexStreamZeroStride;
    const uint64_t indexBytes = static_cast<uint64_t>(count) * indexSize;
    if (vertexBytes > 0x7FFFFFFF || indexBytes > 0x7FFFFFFF) {
        return Report(LogItem::BAD_PRIMITIVE, kCall, "more vertex or index data than 2 GB");
    }
    m_cache.bindArrayBuffer(m_names->upVertexBuffer.get());
    UINT vertexOffset = 0;
    streamUp(m_names->upVertexBuffer.get(), &m_upVertexCapacity, &m_upVertexCursor, pVertexStreamZeroData,
             static_cast<UINT>(vertexBytes), VertexStreamZeroStride, &vertexOffset);
    m_cache.bindElementBuffer(m_names->upIndexBuffer.get());
    UINT indexOffset = 0;
    streamUp(m_names->upIndexBuffer.get(), &m_upIndexCapacity, &m_upIndexCursor, pIndexData,
             static_cast<UINT>(indexBytes), indexSize, &indexOffset);
    m_cache.vertexInput(m_names->upVertexBuffer.get(), 0, VertexStreamZeroStride, m_state.fvf);
    glDrawElementsBaseVertex(mode, count, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, byteOffset(indexOffset),
                             static_cast<GLint>(vertexOffset / VertexStreamZeroStride));
    afterDraw();
    unbindUserPointerStreams(true);
    return D3D_OK;
}

HRESULT Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::Clear");
    constexpr DWORD kAll = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    if ((Flags & ~kAll) || !(Flags & kAll) || (Count > 0 && !pRects)) return Report(LogItem::BAD_CLEAR_FLAGS, kCall);
    const Surface* ds = m_state.depthStencil;
    if (((Flags & D3DCLEAR_ZBUFFER) && !ds) || ((Flags & D3DCLEAR_STENCIL) && (!ds || !ds->format()->stencil))) {
        return Report(LogItem::NO_DEPTH_STENCIL, kCall);
    }
    makeCurrent();
    const HRESULT hr = applyFramebuffer(kCall);
    if (FAILED(hr)) return hr;
    // Clears honour the viewport and, when enabled, the scissor rectangle,
    // but no write mask.
    m_cache.colorMask(0xF);
    m_cache.depthMask(true);
    m_cache.stencilMask(0xFF);
    m_dirty |= kDirtyRaster;
    applyScissor(true);
    const D3DVIEWPORT9& v = m_state.viewport;
    RECT bounds = {static_cast<LONG>(v.X), static_cast<LONG>(v.Y), static_cast<LONG>(v.X + v.Width),
                   static_cast<LONG>(v.Y + v.Height)};
    if (m_state.renderStates[D3DRS_SCISSORTESTENABLE]) {
        const RECT& s = m_state.scissor;
        bounds = {std::max(bounds.left, s.left), std::max(bounds.top, s.top), std::min(bounds.right, s.right),
                  std::min(bounds.bottom, s.bottom)};
    }
    // glClear, not glClearBuffer: Mesa's EGL pbuffers (the windows of SDL's
    // offscreen driver) drop a glClearBuffer of the default framebuffer's colour.
    GLbitfield mask = 0;
    if (Flags & D3DCLEAR_TARGET) {
        const std::array<float, 4> color = ColorToFloat4(Color);
        glClearColor(color[0], color[1], color[2], color[3]);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (Flags & D3DCLEAR_ZBUFFER) {
        glClearDepth(std::clamp(Z, 0.0f, 1.0f));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (Flags & D3DCLEAR_STENCIL) {
        glClearStencil(static_cast<GLint>(Stencil & 0xFF));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    const DWORD rectCount = Count > 0 ? Count : 1;
    for (DWORD i = 0; i < rectCount; ++i) {
        RECT r = bounds;
        if (Count > 0) {
            r = {std::max(r.left, pRects[i].x1), std::max(r.top, pRects[i].y1), std::min(r.right, pRects[i].x2),
                 std::min(r.bottom, pRects[i].y2)};
        }
        if (r.right <= r.left || r.bottom <= r.top) continue;
        m_cache.scissor(r.left, m_target.row(r.top, r.bottom - r.top), r.right - r.left, r.bottom - r.top);
        glClear(mask);
    }
    ++m_frame.clears;
    if (Flags & D3DCLEAR_TARGET) markTargetsRendered();
    return D3D_OK;
}

}  // namespace lensora::d3d9
