/*
 * Puts the back buffer's colour in the window by one of two routes, chosen by whether a
 * window-side context is open. Without one, the back buffer's texture is attached to the read
 * framebuffer and blitted straight to the window. With one, the pixels are read into memory,
 * uploaded to a texture in the window's context and blitted from there. That route needs
 * openWindowContext, then resize to the back buffer's size, before copy.
 */
#include "platform/d3d9/gl/presenter.h"

#include <new>

#include "platform/d3d9/gl/draw_target.h"
#include "platform/d3d9/objects.h"

namespace lensora::d3d9 {
namespace {

// The frame's one flip: surfaces are top-down, the window is not.
void blitToWindow(const RECT& source, const RECT& dest, int windowHeight) {
    // Sizes alone decide: 640x480 to 1280x960 filters linearly, while an equal-sized rectangle at
    // another offset keeps exact pixels with GL_NEAREST.
    const bool scaled =
        source.right - source.left != dest.right - dest.left || source.bottom - source.top != dest.bottom - dest.top;
    BlitWindow(true, source, dest, windowHeight, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
}

}  // namespace

HRESULT Presenter::openWindowContext(SDL_Window* window, const char* call) {
    HRESULT hr = D3D_OK;
    m_windowContext = GlContext::CreateOnWindow(window, call, &hr);
    return hr;
}

bool Presenter::resize(UINT width, UINT height) {
    if (!m_windowContext) return true;
    try {
        // Widened first so that the product is formed in size_t; 1920x1080 takes 8,294,400 bytes,
        // the amount copy's glReadPixels writes here.
        m_pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void Presenter::swap(SDL_Window* window) { GlContext::SwapWindow(window); }

void Presenter::copy(StateCache& cache, GLuint readFramebuffer, Surface& backBuffer, const RECT& source,
                     const RECT& dest, int windowHeight, SDL_Window* window) {
    UINT level = 0;
    const GLuint texture = backBuffer.resolvedTexture(&level);
    const UINT width = backBuffer.width(), height = backBuffer.height();
    cache.enable(GL_SCISSOR_TEST, false);
    cache.colorMask(0xF);
    cache.bindReadFramebuffer(readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture,
                           static_cast<GLint>(level));
    if (!m_windowContext) {
        cache.bindDrawFramebuffer(0);
        blitToWindow(source, dest, windowHeight);
        // Detached so that the framebuffer does not keep hold of the texture after the frame.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        swap(window);
        return;
    }
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                 m_pixels.data());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // From here on bindings are made with plain GL calls, since cache shadows the device's
    // context, not this one.
    m_windowContext->makeCurrent();
    upload(width, height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_names->framebuffer.get());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_names->texture.get(), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    blitToWindow(source, dest, windowHeight);
    swap(window);
}

// The frame read back into the window-side texture, with that context current.
void Presenter::upload(UINT width, UINT height) {
    if (!m_names) m_names = std::make_unique<WindowNames>(*m_windowContext);
    glBindTexture(GL_TEXTURE_2D, m_names->texture.get());
    // The sizes start at 0, so the first frame allocates storage; later frames of the same size
    // only overwrite it.
    if (m_textureWidth != width || m_textureHeight != height) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, m_pixels.data());
        m_textureWidth = width;
        m_textureHeight = height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                        GL_UNSIGNED_BYTE, m_pixels.data());
    }
}

void Presenter::destroy() {
    // Names go before their context, while it can still delete them; the zeroed size makes a later
    // upload allocate anew.
    if (m_names) {
        m_windowContext->makeCurrent();
        m_names.reset();
    }
    m_textureWidth = m_textureHeight = 0;
    m_windowContext.reset();
}

}  // namespace lensora::d3d9
