// Compare-then-call wrappers over the GL state the device changes.
#include "platform/d3d9/gl/state_cache.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "platform/d3d9/vertex_format.h"

namespace lensora::d3d9 {
namespace {

// Takes value into the shadow; false when the shadow held it already.
template <typename T, size_t N>
bool changes(std::array<T, N>& shadow, const std::array<T, N>& value) {
    // The arrays compare element by element and the new values go in as one group, so a single
    // difference resends the whole call: a viewport going from (0, 0, 640, 480) to (0, 0, 800,
    // 480) returns true and stores all four numbers.
    if (shadow == value) return false;
    shadow = value;
    return true;
}

}  // namespace

// Searches the small table of shadowed capabilities. One that is not in the table reaches the
// assert; where asserts are compiled out, neither GL nor the shadow changes.
void StateCache::enable(GLenum capability, bool on) {
    for (Capability& c : m_capabilities) {
        if (c.name != capability) continue;
        if (c.on == on) return;
        c.on = on;
        if (on)
            glEnable(capability);
        else
            glDisable(capability);
        // Placed after the early return, so a request the shadow already satisfies is not counted.
        count();
        return;
    }
    assert(!"the device enables only the capabilities the cache shadows");
}

void StateCache::depthMask(bool on) {
    // The comparison holds only while this state is changed through the cache: a direct
    // glDepthMask elsewhere would leave the shadow stale and a needed call could be skipped. The
    // same goes for the other shadowed states.
    if (m_output.depthMask == on) return;
    m_output.depthMask = on;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    count();
}

void StateCache::depthFunc(GLenum func) {
    if (m_output.depthFunc == func) return;
    m_output.depthFunc = func;
    glDepthFunc(func);
    count();
}

void StateCache::cullFace(GLenum face) {
    if (m_output.cullFace == face) return;
    m_output.cullFace = face;
    glCullFace(face);
    count();
}

void StateCache::frontFace(GLenum face) {
    if (m_output.frontFace == face) return;
    m_output.frontFace = face;
    glFrontFace(face);
    count();
}

void StateCache::polygonMode(GLenum mode) {
    if (m_output.polygonMode == mode) return;
    m_output.polygonMode = mode;
    // A core profile accepts no other face argument here, so one shadowed mode covers both faces.
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    count();
}

void StateCache::blendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha) {
    // Colour and alpha factors form one group because GL takes them in one call. ApplyRenderStates
    // passes the colour pair twice when separate alpha blending is off, and makes no call while
    // blending is off, so the shadow then keeps the last factors.
    if (!changes(m_output.blend, {src, dst, srcAlpha, dstAlpha})) return;
    glBlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
    count();
}

void StateCache::blendEquation(GLenum color, GLenum alpha) {
    if (!changes(m_output.blendEquation, {color, alpha})) return;
    glBlendEquationSeparate(color, alpha);
    count();
}

void StateCache::colorMask(DWORD mask) {
    // Cut to the four channel bits before comparing, so that stray high bits cause no call: 0x17
    // becomes 0x7, which writes red, green and blue but not alpha.
    mask &= 0xF;
    if (m_output.colorMask == mask) return;
    m_output.colorMask = mask;
    glColorMask(
        mask & D3DCOLORWRITEENABLE_RED ? GL_TRUE : GL_FALSE, mask & D3DCOLORWRITEENABLE_GREEN ? GL_TRUE : GL_FALSE,
        mask & D3DCOLORWRITEENABLE_BLUE ? GL_TRUE : GL_FALSE, mask & D3DCOLORWRITEENABLE_ALPHA ? GL_TRUE : GL_FALSE);
    count();
}

void StateCache::stencilMask(GLuint mask) {
    if (m_output.stencilMask == mask) return;
    m_output.stencilMask = mask;
    // Sets the mask for front and back faces alike; GL applies it to stencil clears as well as to
    // draws.
    glStencilMask(mask);
    count();
}

void StateCache::viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (!changes(m_rectangles.viewport, {x, y, width, height})) return;
    glViewport(x, y, width, height);
    count();
}

void StateCache::depthRange(float nearZ, float farZ) {
    if (!changes(m_rectangles.depthRange, {nearZ, farZ})) return;
    glDepthRange(nearZ, farZ);
    count();
}

void StateCache::scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (!changes(m_rectangles.scissor, {x, y, width, height})) return;
    glScissor(x, y, width, height);
    count();
}

void StateCache::clipOrigin(GLenum origin) {
    if (m_rectangles.clipOrigin == origin) return;
    m_rectangles.clipOrigin = origin;
    // Zero-to-one depth fits Direct3D's clip space, where z runs from 0 to w. Under GL's default
    // of minus one to one, z = 0 would land at depth 0.5 with the full depth range.
    glClipControl(origin, GL_ZERO_TO_ONE);
    count();
}

void StateCache::useProgram(GLuint program) {
    if (m_bindings.program == program) return;
    m_bindings.program = program;
    glUseProgram(program);
    count();
}

void StateCache::bindTexture(int unit, GLuint texture) {
    assert(unit >= 0 && unit < kMaxSamplers && "the device binds only its own sampler stages");
    // Tested before the active unit is touched, so a hit costs no GL call at all. It also means
    // that on return the active unit may be a different one.
    if (m_units.textures[unit] == texture) return;
    if (m_units.active != unit) {
        // glBindTexture acts on the active unit, so the switch has to come first.
        m_units.active = unit;
        glActiveTexture(GL_TEXTURE0 + unit);
        count();
    }
    m_units.textures[unit] = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    count();
}

void StateCache::bindSampler(int unit, GLuint sampler) {
    assert(unit >= 0 && unit < kMaxSamplers && "the device binds only its own sampler stages");
    if (m_units.samplers[unit] == sampler) return;
    m_units.samplers[unit] = sampler;
    // Takes the unit as an argument, so unlike a texture bind it neither needs nor changes the
    // active unit.
    glBindSampler(unit, sampler);
    count();
}

void StateCache::samplerParameters(int unit, GLuint sampler, const SamplerParameters& p, bool anisotropic) {
    assert(unit >= 0 && unit < kMaxSamplers && "the device binds only its own sampler stages");
    // The shadow is kept by unit, not by sampler name: the comparisons below are right only while
    // a unit keeps the same sampler object.
    SamplerParameters& gl = m_units.samplerParameters[unit];
    auto set = [&](GLint& shadow, GLenum name, GLint value) {
        if (shadow == value) return;
        shadow = value;
        glSamplerParameteri(sampler, name, value);
        count();
    };
    auto setFloat = [&](float& shadow, GLenum name, float value) {
        if (shadow == value) return;
        shadow = value;
        glSamplerParameterf(sampler, name, value);
        count();
    };
    set(gl.minFilter, GL_TEXTURE_MIN_FILTER, p.minFilter);
    set(gl.magFilter, GL_TEXTURE_MAG_FILTER, p.magFilter);
    set(gl.wrapS, GL_TEXTURE_WRAP_S, p.wrapS);
    set(gl.wrapT, GL_TEXTURE_WRAP_T, p.wrapT);
    // The parameter's enum comes from an extension, and a context without it would raise
    // GL_INVALID_ENUM. When skipped, the shadow stays as it was too.
    if (anisotropic) setFloat(gl.anisotropy, GL_TEXTURE_MAX_ANISOTROPY_EXT, p.anisotropy);
    setFloat(gl.lodBias, GL_TEXTURE_LOD_BIAS, p.lodBias);
    setFloat(gl.minLod, GL_TEXTURE_MIN_LOD, p.minLod);
    // Compared as the packed colour, so the conversion to floats runs only on a change.
    if (gl.border != p.border) {
        gl.border = p.border;
        const std::array<float, 4> color = ColorToFloat4(p.border);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, color.data());
        count();
    }
}

void StateCache::bindDrawFramebuffer(GLuint framebuffer) {
    if (m_bindings.drawFramebuffer == framebuffer) return;
    m_bindings.drawFramebuffer = framebuffer;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    count();
}

void StateCache::bindReadFramebuffer(GLuint framebuffer) {
    if (m_bindings.readFramebuffer == framebuffer) return;
    m_bindings.readFramebuffer = framebuffer;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    count();
}

void StateCache::bindArrayBuffer(GLuint buffer) {
    if (m_bindings.arrayBuffer == buffer) return;
    m_bindings.arrayBuffer = buffer;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    count();
}

void StateCache::bindElementBuffer(GLuint buffer) {
    if (m_bindings.elementBuffer == buffer) return;
    m_bindings.elementBuffer = buffer;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    count();
}

void StateCache::bindVertexArray(GLuint vertexArray) {
    if (m_bindings.vertexArray == vertexArray) return;
    // GL keeps the element buffer binding and the attribute pointers per vertex array, but their
    // shadows are single values that are not reset here. They match GL only while the device stays
    // with one vertex array.
    m_bindings.vertexArray = vertexArray;
    glBindVertexArray(vertexArray);
    count();
}

void StateCache::vertexInput(GLuint buffer, UINT offset, UINT stride, DWORD fvf) {
    if (buffer == m_input.buffer && offset == m_input.offset && stride == m_input.stride && fvf == m_input.fvf) return;
    m_input.buffer = buffer;
    m_input.offset = offset;
    m_input.stride = stride;
    m_input.fvf = fvf;
    // Must precede the pointer calls, since glVertexAttribPointer records the buffer bound at that
    // moment. Later array buffer binds leave the inputs alone, which is why m_input keeps its own
    // buffer.
    bindArrayBuffer(buffer);
    const FvfLayout layout = DecodeFvf(fvf);
    const GLsizei s = static_cast<GLsizei>(stride);
    // With a buffer bound, GL reads the pointer as a byte offset into it: offset 96 and an element
    // at 12 give 108.
    const auto at = [offset](int element) {
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset + static_cast<UINT>(element)));
    };
    unsigned enabled = 1u << kPositionAttribute;
    glVertexAttribPointer(kPositionAttribute, static_cast<GLint>(layout.positionSize), GL_FLOAT, GL_FALSE, s, at(0));
    count();
    if (layout.normal >= 0) {
        glVertexAttribPointer(kNormalAttribute, 3, GL_FLOAT, GL_FALSE, s, at(layout.normal));
        count();
        enabled |= 1u << kNormalAttribute;
    }
    if (layout.diffuse >= 0) {
        // D3DCOLOR is B, G, R, A in memory; GL_BGRA hands it over as (r, g, b, a).
        glVertexAttribPointer(kColorAttribute, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, at(layout.diffuse));
        count();
        enabled |= 1u << kColorAttribute;
    }
    if (layout.texCoords >= 0) {
        glVertexAttribPointer(kTexCoordAttribute, 2, GL_FLOAT, GL_FALSE, s, at(layout.texCoords));
        count();
        enabled |= 1u << kTexCoordAttribute;
    }
    // Only attributes that differ from the last layout are toggled. Going from position and normal
    // to position and colour leaves the normal and colour bits set: one is disabled, the other
    // enabled, and position is untouched.
    const unsigned changed = enabled ^ m_input.enabledAttributes;
    for (GLuint index = 0; index < kVertexAttributeCount; ++index) {
        if (!(changed & (1u << index))) continue;
        if (enabled & (1u << index))
            glEnableVertexAttribArray(index);
        else
            glDisableVertexAttribArray(index);
        count();
    }
    m_input.enabledAttributes = enabled;
}

void StateCache::uniform(GLint location, GLenum type, GLsizei elements, const float* values) {
    // No shadow here: callers such as ShaderProgram::upload filter unchanged values themselves.
    // glUniform calls write to the program in use, so useProgram has to come first.
    switch (type) {
        case GL_FLOAT:
            glUniform1fv(location, elements, values);
            break;
        case GL_FLOAT_VEC2:
            glUniform2fv(location, elements, values);
            break;
        case GL_FLOAT_VEC3:
            glUniform3fv(location, elements, values);
            break;
        case GL_FLOAT_VEC4:
            glUniform4fv(location, elements, values);
            break;
        // Row-major as Direct3D stores it, so GLSL reads the matrix as written.
        case GL_FLOAT_MAT4:
            glUniformMatrix4fv(location, elements, GL_TRUE, values);
            break;
        default: {
            GLint value;
            // Integers, booleans and samplers lie in the float array as raw bits, as
            // ShaderProgram::SetInt stores them. Copying the bits returns a stored 3 as 3, where a
            // float conversion would give 0. Just the first element is sent.
            std::memcpy(&value, values, sizeof value);
            glUniform1i(location, value);
            break;
        }
    }
    count();
}

void StateCache::attachColor(int index, GLuint name, bool renderbuffer, GLint level) {
    // Colour attachment enums are consecutive, so index 1 gives GL_COLOR_ATTACHMENT1. The
    // attachment goes to whichever framebuffer is bound for drawing; level matters only for a
    // texture.
    const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(index);
    if (renderbuffer)
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
    else
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, name, level);
    count();
}

void StateCache::attachDepthStencil(GLuint renderbuffer, bool stencil) {
    // Detaches depth and stencil together first; otherwise attaching a depth-only renderbuffer
    // would leave the previous stencil attachment in place. A renderbuffer of 0 stops at this
    // step.
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (renderbuffer) {
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, renderbuffer);
    }
    count();
}

void StateCache::drawBuffers(const GLenum (&buffers)[kMaxRenderTargets]) {
    glDrawBuffers(kMaxRenderTargets, buffers);
    count();
}

void StateCache::forgetTexture(GLuint texture) {
    // Deleting a texture makes GL revert its bindings to 0 and frees the name for reuse. Were the
    // old name kept here, binding a new texture with the same name would be skipped.
    for (GLuint& t : m_units.textures) {
        if (t == texture) t = 0;
    }
}

void StateCache::forgetBuffer(GLuint buffer) {
    if (m_bindings.arrayBuffer == buffer) m_bindings.arrayBuffer = 0;
    if (m_bindings.elementBuffer == buffer) m_bindings.elementBuffer = 0;
    // GL detached the buffer from the vertex array: the next input is set afresh.
    if (m_input.buffer == buffer) m_input.buffer = ~0u;
}

void StateCache::forgetProgram(GLuint program) {
    // A deleted program's name can be handed out again; with 0 in the shadow, the next useProgram
    // with a nonzero name reaches GL.
    if (m_bindings.program == program) m_bindings.program = 0;
}

}  // namespace lensora::d3d9
