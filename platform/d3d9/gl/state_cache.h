// The GL state cache: every GL state call of the device goes through it and
// is counted here. The state it shadows is skipped when GL already has that
// value; uniform values and framebuffer attachments are shadowed by their
// owners (the programs, the draw target), which call only on a change.
#pragma once

#include <epoxy/gl.h>

#include <array>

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
        for (SamplerParameters& p : m_units.samplerParameters) p = {-1, -1, -1, -1, -1.0f, 0.0f, -1000.0f, 0x12345678};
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

    // Of the program in use: values as the uniform's GL type takes them,
    // matrices row by row, integers as their float-bit images.
    void uniform(GLint location, GLenum type, GLsizei elements, const float* values);
    // Of the bound draw framebuffer.
    void attachColor(int index, GLuint name, bool renderbuffer, GLint level);
    // Replaces the depth-stencil attachment: renderbuffer (0 for none), with
    // its stencil when it has one.
    void attachDepthStencil(GLuint renderbuffer, bool stencil);
    void drawBuffers(const GLenum (&buffers)[kMaxRenderTargets]);

    // Called when a GL name is deleted, so that a recycled name is not
    // mistaken for one GL still has bound.
    void forgetTexture(GLuint texture);
    void forgetBuffer(GLuint buffer);
    void forgetProgram(GLuint program);

private:
    void count() { ++m_counters->stateChanges; }

    struct Capability {
        GLenum name;
        bool on;
    };
    // Depth, faces, fill, blending and write masks.
    struct Output {
        bool depthMask = true;
        GLenum depthFunc = GL_LESS;
        GLenum cullFace = GL_BACK;
        GLenum frontFace = GL_CCW;
        GLenum polygonMode = GL_FILL;
        std::array<GLenum, 4> blend = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};
        std::array<GLenum, 2> blendEquation = {GL_FUNC_ADD, GL_FUNC_ADD};
        DWORD colorMask = 0xF;
        GLuint stencilMask = ~0u;
    };
    // Where on the target a draw lands.
    struct Rectangles {
        std::array<GLint, 4> viewport = {-1, -1, -1, -1};
        std::array<float, 2> depthRange = {0.0f, 1.0f};
        std::array<GLint, 4> scissor = {-1, -1, -1, -1};
        GLenum clipOrigin = GL_LOWER_LEFT;
    };
    struct TextureUnits {
        int active = 0;
        GLuint textures[kMaxSamplers] = {};
        GLuint samplers[kMaxSamplers] = {};
        // Unknown to begin with, but for the level-of-detail pair: GL's
        // defaults, which Direct3D's defaults map to.
        SamplerParameters samplerParameters[kMaxSamplers] = {};
    };
    struct Bindings {
        GLuint program = 0;
        GLuint drawFramebuffer = 0;
        GLuint readFramebuffer = 0;
        GLuint arrayBuffer = 0;
        GLuint elementBuffer = 0;
        GLuint vertexArray = 0;
    };
    // Vertex input last given to GL, and the attributes it enabled.
    struct VertexInput {
        GLuint buffer = ~0u;
        UINT offset = 0;
        UINT stride = 0;
        DWORD fvf = 0;
        unsigned enabledAttributes = 0;
    };

    FrameCounters* m_counters;
    Capability m_capabilities[5] = {{GL_DEPTH_TEST, false},
                                    {GL_CULL_FACE, false},
                                    {GL_BLEND, false},
                                    {GL_SCISSOR_TEST, false},
                                    {GL_STENCIL_TEST, false}};
    Output m_output;
    Rectangles m_rectangles;
    TextureUnits m_units;
    Bindings m_bindings;
    VertexInput m_input;
};

}  // namespace lensora::d3d9
