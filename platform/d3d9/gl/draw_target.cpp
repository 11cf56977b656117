/*
 * Routes drawing, clearing and reading either to the window's framebuffer or to one off-screen
 * framebuffer whose attachments follow the bound surfaces. begin must run first, since the
 * framebuffers do not exist before it. attach then picks the destination and records completeness,
 * bind makes it current, and the rectangle methods convert rows for that choice, so they depend on
 * the latest attach and on the window height. The attachment fields mirror what GL holds, which
 * lets attach skip unchanged slots and detach find a name.
 */
#include "platform/d3d9/gl/draw_target.h"

#include <algorithm>

#include "platform/d3d9/vertex_format.h"

namespace lensora::d3d9 {

void BlitWindow(bool toWindow, const RECT& surface, const RECT& window, GLint windowHeight, GLbitfield mask,
                GLenum filter) {
    const GLint s[4] = {surface.left, surface.top, surface.right, surface.bottom};
    // Only the window's y coordinates are flipped, which also reverses their direction: with a
    // height of 600, rows 10 to 110 become y 590 to 490. One side running downwards makes the blit
    // mirror the image, so the top row stays the top row.
    const GLint w[4] = {window.left, windowHeight - window.top, window.right, windowHeight - window.bottom};
    const GLint* from = toWindow ? s : w;
    const GLint* to = toWindow ? w : s;
    glBlitFramebuffer(from[0], from[1], from[2], from[3], to[0], to[1], to[2], to[3], mask, filter);
}

void DrawTarget::begin(GlContext& context) {
    m_names = std::make_unique<Names>(context);
    // Set directly rather than through the cache, so the context must be current. Zero-to-one
    // matches Direct3D's clip-space depth range.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
}

bool DrawTarget::windowHas(const FormatInfo* colour, const FormatInfo* depth) {
    m_cache.bindDrawFramebuffer(0);
    auto bits = [](GLenum attachment, GLenum size) {
        GLint type = GL_NONE, value = 0;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                              &type);
        // GL raises an error when asked for the size of an attachment that is absent, so a missing
        // one counts as 0 bits.
        if (type != GL_NONE) glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, size, &value);
        return value;
    };
    // Alpha bits matter only if the format reads its alpha: X8R8G8B8 swizzles alpha to one and
    // accepts a window without any, while A8R8G8B8 needs 8.
    if (colour->internalFormat != GL_RGBA8 || bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE) != 8 ||
        bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE) != 8 ||
        bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE) != 8 ||
        (colour->swizzle[3] == GL_ALPHA && bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE) != 8)) {
        return false;
    }
    if (!depth) return true;
    return bits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE) == static_cast<GLint>(depth->depthBits) &&
           (!depth->stencil || bits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) == 8);
}

void DrawTarget::attach(Surface* const (&renderTargets)[kMaxRenderTargets], const Surface* depthStencil,
                        Surface* backBuffer, Surface* autoDepth) {
    // The move comes before the kind of target 0 is read, because a surface that leaves the window
    // must then be attached like any other off-screen surface.
    if (mixesWindow(renderTargets, depthStencil)) moveOffWindow(backBuffer, autoDepth);
    const Surface* rt0 = renderTargets[0];
    m_isWindow = rt0 && rt0->kind() == Surface::Kind::Window;
    m_complete = true;
    if (!m_isWindow) attachSurfaces(renderTargets, depthStencil);
}

// The framebuffer and the clip origin change together; with the wrong origin the image would come
// out upside down.
bool DrawTarget::bind() {
    m_cache.bindDrawFramebuffer(m_isWindow ? 0 : m_names->draw.get());
    m_cache.clipOrigin(m_isWindow ? GL_UPPER_LEFT : GL_LOWER_LEFT);
    return m_complete;
}

void DrawTarget::viewport(const D3DVIEWPORT9& v) {
    m_cache.viewport(static_cast<GLint>(v.X), row(static_cast<LONG>(v.Y), static_cast<LONG>(v.Height)),
                     static_cast<GLsizei>(v.Width), static_cast<GLsizei>(v.Height));
    m_cache.depthRange(v.MinZ, v.MaxZ);
}

void DrawTarget::scissor(bool on, const RECT& r) {
    m_cache.enable(GL_SCISSOR_TEST, on);
    if (on) m_cache.scissor(r.left, row(r.top, r.bottom - r.top), r.right - r.left, r.bottom - r.top);
}

// glClear, not glClearBuffer: Mesa's EGL pbuffers (the windows of SDL's
// offscreen driver) drop a glClearBuffer of the default framebuffer's colour.
void DrawTarget::beginClear(DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    // glClear obeys the write masks and the scissor test, so masks left by the last draw would
    // hold back channels, and the scissor is what confines clear to its rectangle.
    m_cache.colorMask(0xF);
    m_cache.depthMask(true);
    m_cache.stencilMask(0xFF);
    m_cache.enable(GL_SCISSOR_TEST, true);
    if (flags & D3DCLEAR_TARGET) {
        const std::array<float, 4> rgba = ColorToFloat4(color);
        glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    if (flags & D3DCLEAR_ZBUFFER) glClearDepth(std::clamp(z, 0.0f, 1.0f));
    if (flags & D3DCLEAR_STENCIL) glClearStencil(static_cast<GLint>(stencil & 0xFF));
}

void DrawTarget::clear(DWORD flags, const RECT& r) {
    m_cache.scissor(r.left, row(r.top, r.bottom - r.top), r.right - r.left, r.bottom - r.top);
    glClear(((flags & D3DCLEAR_TARGET) ? GL_COLOR_BUFFER_BIT : 0) |
            ((flags & D3DCLEAR_ZBUFFER) ? GL_DEPTH_BUFFER_BIT : 0) |
            ((flags & D3DCLEAR_STENCIL) ? GL_STENCIL_BUFFER_BIT : 0));
}

GLint DrawTarget::row(LONG top, LONG height) const {
    // GL wants the lowest row of the rectangle. In a window 600 high, top 20 and height 100 give
    // 480; off screen the same rectangle starts at 20.
    return m_isWindow ? m_windowHeight - static_cast<GLint>(top + height) : static_cast<GLint>(top);
}

void DrawTarget::read(Surface& source, BYTE* pixels, UINT pitch) {
    const FormatInfo* format = source.format();
    const UINT width = source.width(), height = source.height();
    const GLsizei w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    if (source.kind() != Surface::Kind::Window) {
        UINT level = 0;
        const GLuint texture = source.resolvedTexture(&level);
        m_cache.bindReadFramebuffer(m_names->read.get());
        // The texture is attached just for this read and detached below, so the read framebuffer
        // keeps no reference to it.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture,
                               static_cast<GLint>(level));
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(0, 0, w, h, format->glFormat, format->glType, pixels);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        return;
    }
    m_cache.bindReadFramebuffer(0);
    glReadBuffer(GL_BACK);
    // Surface row 0 is the window's highest row, so a surface 480 high in a window of 600 is read
    // from y 120 up. GL returns the bottom row first, and the loop swaps rows from both ends
    // inwards; of five rows the middle one stays. pitch must equal the tightly packed row size,
    // because glReadPixels is not told it.
    glReadPixels(0, m_windowHeight - h, w, h, format->glFormat, format->glType, pixels);
    for (UINT top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(pixels + static_cast<size_t>(top) * pitch, pixels + static_cast<size_t>(top + 1) * pitch,
                         pixels + static_cast<size_t>(bottom) * pitch);
}

// The window's framebuffer is GL's default one: its back buffer and depth-
// stencil surface go together and with nothing else.
bool DrawTarget::mixesWindow(Surface* const (&renderTargets)[kMaxRenderTargets], const Surface* depthStencil) const {
    bool windowSurface = false, otherSurface = false;
    for (const Surface* surface : renderTargets) {
        if (surface) (surface->kind() == Surface::Kind::Window ? windowSurface : otherSurface) = true;
    }
    if (depthStencil) (depthStencil->kind() == Surface::Kind::Window ? windowSurface : otherSurface) = true;
    return windowSurface && otherSurface;
}

// Bindings the window's framebuffer cannot take: the implicit surfaces move
// into storage of their own with their pixels, until the next Reset, and
// Present copies the back buffer to the window again.
void DrawTarget::moveOffWindow(Surface* backBuffer, Surface* autoDepth) {
    // Collects just the planes whose surface really left the window. For a D24S8 depth surface the
    // stencil bit joins the depth bit, while D24X8 copies depth alone.
    GLbitfield copied = 0;
    for (Surface* surface : {backBuffer, autoDepth}) {
        if (surface && surface->leaveWindow())
            copied |= surface->format()->depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
    }
    if (autoDepth && autoDepth->format()->stencil && (copied & GL_DEPTH_BUFFER_BIT)) copied |= GL_STENCIL_BUFFER_BIT;
    // A temporary framebuffer receives the pixels, leaving the draw framebuffer's attachments and
    // their record untouched.
    const GlNames<GlKind::Framebuffer> framebuffer(m_names->context);
    m_cache.bindDrawFramebuffer(framebuffer.get());
    if (copied & GL_COLOR_BUFFER_BIT)
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer->textureName(), 0);
    if (copied & GL_DEPTH_BUFFER_BIT) {
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER,
                                  (copied & GL_STENCIL_BUFFER_BIT) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, autoDepth->renderbufferName());
    }
    m_cache.bindReadFramebuffer(0);
    glReadBuffer(GL_BACK);
    // The scissor test clips blits too, so a rectangle left from drawing would cut the copy short.
    m_cache.enable(GL_SCISSOR_TEST, false);
    const RECT whole = {0, 0, static_cast<LONG>(backBuffer->width()), static_cast<LONG>(backBuffer->height())};
    // GL accepts depth and stencil blits with nearest filtering only.
    BlitWindow(false, whole, whole, m_windowHeight, copied, GL_NEAREST);
    m_cache.bindDrawFramebuffer(0);
}

void DrawTarget::attachSurfaces(Surface* const (&renderTargets)[kMaxRenderTargets], const Surface* depthStencil) {
    m_cache.bindDrawFramebuffer(m_names->draw.get());
    GLenum drawBuffers[kMaxRenderTargets];
    for (int i = 0; i < kMaxRenderTargets; ++i) {
        const Surface* rt = renderTargets[i];
        const bool renderbuffer = rt && rt->kind() == Surface::Kind::Renderbuffer;
        const GLuint name = rt ? (renderbuffer ? rt->renderbufferName() : rt->textureName()) : 0;
        const UINT level = rt ? rt->level() : 0;
        drawBuffers[i] = rt ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        // Textures and renderbuffers are numbered separately, so texture 7 and renderbuffer 7 can
        // both exist; the name alone does not show that a slot is unchanged. The mip level counts
        // too, as two levels of one texture share a name.
        if (m_color[i] == name && m_colorIsRenderbuffer[i] == renderbuffer && m_colorLevel[i] == level) {
            continue;
        }
        if (m_colorIsRenderbuffer[i] && !renderbuffer) {
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, 0);
        }
        m_cache.attachColor(i, name, renderbuffer, static_cast<GLint>(level));
        m_color[i] = name;
        m_colorIsRenderbuffer[i] = renderbuffer;
        m_colorLevel[i] = level;
    }
    const Surface* ds = depthStencil;
    const GLuint depth = ds ? ds->renderbufferName() : 0;
    const bool stencil = ds && ds->format()->stencil;
    if (depth != m_depth || stencil != m_depthHasStencil) {
        m_cache.attachDepthStencil(depth, stencil);
        m_depth = depth;
        m_depthHasStencil = stencil;
    }
    // The draw buffer list belongs to the bound framebuffer, and an empty slot gets GL_NONE so
    // that its shader output is discarded. The completeness check comes last, once attachments and
    // list are final; bind reports its result.
    m_cache.drawBuffers(drawBuffers);
    m_complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool DrawTarget::holds(GLuint name, bool renderbuffer) const {
    for (int i = 0; i < kMaxRenderTargets; ++i) {
        if (m_color[i] == name && m_colorIsRenderbuffer[i] == renderbuffer) return true;
    }
    return renderbuffer && m_depth == name;
}

void DrawTarget::detach(GLuint name, bool renderbuffer) {
    m_cache.bindDrawFramebuffer(m_names->draw.get());
    for (int i = 0; i < kMaxRenderTargets; ++i) {
        if (m_color[i] != name || m_colorIsRenderbuffer[i] != renderbuffer) continue;
        if (renderbuffer)
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, 0);
        else
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        // GL may hand a deleted name out again. Were the old one still recorded, attachSurfaces
        // would take a new object of that name for attached and skip it.
        m_color[i] = 0;
    }
    if (renderbuffer && m_depth == name) {
        // The combined attachment point clears depth and stencil together, whichever of them the
        // renderbuffer was attached to.
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        m_depth = 0;
    }
}

}  // namespace lensora::d3d9
