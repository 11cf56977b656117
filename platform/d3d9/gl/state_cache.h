// The GL state cache: every GL state call of the device goes through it, is
// skipped when GL already has that value, and is counted otherwise.
#pragma once

#include <epoxy/gl.h>

#include "platform/d3d9/diagnostics.h"

namespace lensora::d3d9 {

constexpr int kMaxSamplers = 16;
constexpr int kMaxRenderTargets = 4;

// The parameters the device gives a unit's sampler object.
struct SamplerParameters {
    GLint minFilter, magFilter, wrapS, wrapT;
    float anisotropy;  // set only where GL filters anisotropically
    float lodBias, minLod;
    DWORD border;  // D3DCOLOR
};

class StateCache {
public:
    explicit StateCache(FrameCounters* counters) : m_counters(counters) {
        for (SamplerParameters& p : m_samplerParameters) p = {-1, -1, -1, -1, -1.0f, 0.0f, -1000.0f, 0x12345678};
    }

    void enable(GLenum capability, bool on);
    void depthMask(bool on);
    void depthFunc(GLenum func);
    void cullFace(GLenum face);
    void frontFace(GLenum face);
    void polygonMode(GLenum mode);
    void blendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha);
    void blendEquation(GLenum color, GLenum alpha);
    void colorMask(DWORD mask);  // D3DCOLORWRITEENABLE bits
    void stencilMask(GLuint mask);
    void viewport(GLint x, GLint y, GLsizei width, GLsizei height);
    void depthRange(float nearZ, float farZ);
    void scissor(GLint x, GLint y, GLsizei width, GLsizei height);
    void clipOrigin(GLenum origin);  // glClipControl's, depth always zero to one

    void useProgram(GLuint program);
    void bindTexture(int unit, GLuint texture);
    void bindSampler(int unit, GLuint sampler);
    // sampler: the device's sampler object of the unit, always the same.
    void samplerParameters(int unit, GLuint sampler, const SamplerParameters& parameters, bool anisotropic);
    void bindDrawFramebuffer(GLuint framebuffer);
    void bindReadFramebuffer(GLuint framebuffer);
    void bindArrayBuffer(GLuint buffer);
    void bindElementBuffer(GLuint buffer);
    void bindVertexArray(GLuint vertexArray);
    // The attributes of a vertex format at byte offset in buffer, every
    // stride bytes (vertex_format.h has their locations).
    void vertexInput(GLuint buffer, UINT offset, UINT stride, DWORD fvf);

    // Called when a GL name is deleted, so that a recycled name is not
    // mistaken for one GL still has bound.
    void forgetTexture(GLuint texture);
    void forgetBuffer(GLuint buffer);
    void forgetProgram(GLuint program);

    void count() { ++m_counters->stateChanges; }

private:
    struct Capability {
        GLenum name;
        bool on;
    };
    FrameCounters* m_counters;
    Capability m_capabilities[5] = {{GL_DEPTH_TEST, false},
                                    {GL_CULL_FACE, false},
                                    {GL_BLEND, false},
                                    {GL_SCISSOR_TEST, false},
                                    {GL_STENCIL_TEST, false}};
    bool m_depthMask = true;
    GLenum m_depthFunc = GL_LESS;
    GLenum m_cullFace = GL_BACK;
    GLenum m_frontFace = GL_CCW;
    GLenum m_polygonMode = GL_FILL;
    GLenum m_blend[4] = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};
    GLenum m_blendEquation[2] = {GL_FUNC_ADD, GL_FUNC_ADD};
    DWORD m_colorMask = 0xF;
    GLuint m_stencilMask = ~0u;
    GLint m_viewport[4] = {-1, -1, -1, -1};
    float m_depthRange[2] = {0.0f, 1.0f};
    GLint m_scissor[4] = {-1, -1, -1, -1};
    GLenum m_clipOrigin = GL_LOWER_LEFT;
    GLuint m_program = 0;
    int m_activeUnit = 0;
    GLuint m_textures[kMaxSamplers] = {};
    GLuint m_samplers[kMaxSamplers] = {};
    // Unknown to begin with, but for the level-of-detail pair: GL's defaults,
    // which Direct3D's defaults map to.
    SamplerParameters m_samplerParameters[kMaxSamplers] = {};
    GLuint m_drawFramebuffer = 0;
    GLuint m_readFramebuffer = 0;
    GLuint m_arrayBuffer = 0;
    GLuint m_elementBuffer = 0;
    GLuint m_vertexArray = 0;
    // Vertex input last given to GL, and the attributes it enabled.
    GLuint m_inputBuffer = ~0u;
    UINT m_inputOffset = 0;
    UINT m_inputStride = 0;
    DWORD m_inputFvf = 0;
    unsigned m_enabledAttributes = 0;
};

}  // namespace lensora::d3d9
