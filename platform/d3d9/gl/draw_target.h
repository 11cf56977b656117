// The surfaces bound for drawing and the one place that knows which way
// their rows run. Off-screen surfaces are drawn with the lower-left clip
// origin, so GL's row 0 is Direct3D's top row and rectangles pass to GL as
// they are. The window's framebuffer (GL's default one, which can hold the
// HAL device's implicit surfaces) is drawn with the upper-left origin, which
// undoes the vertex stage's flip; its rows count from the bottom, so its
// rectangles and read-backs are flipped against its height here.
#pragma once

#include <memory>

#include "platform/d3d9/gl/gl_names.h"
#include "platform/d3d9/gl/state_cache.h"
#include "platform/d3d9/objects.h"

namespace lensora::d3d9 {

// A copy between the bound read and draw framebuffers, one of them the
// window's: surface and window are rectangles in Direct3D's rows of each,
// and the window's side is flipped against its height.
void BlitWindow(bool toWindow, const RECT& surface, const RECT& window, GLint windowHeight, GLbitfield mask,
                GLenum filter);

class DrawTarget {
public:
    explicit DrawTarget(StateCache& cache) : m_cache(cache) {}
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    // Makes the framebuffers off-screen surfaces are drawn and read through,
    // with context current, and sets its clip origin to the one the state
    // cache starts with.
    void begin(GlContext& context);
    // Deletes the framebuffers, with the context current.
    void end() { m_names.reset(); }
    // Rows of the window's framebuffer, after it was made or resized.
    void setWindowHeight(GLint height) { m_windowHeight = height; }
    // Whether the window's framebuffer has the channels of colour and, when
    // given, of depth: the implicit surfaces may then live in it.
    bool windowHas(const FormatInfo* colour, const FormatInfo* depth);

    // Takes the bindings: the implicit surfaces leave the window for good
    // when the bindings mix it with other surfaces.
    void attach(Surface* const (&renderTargets)[kMaxRenderTargets], const Surface* depthStencil, Surface* backBuffer,
                Surface* autoDepth);
    // Binds the target for a draw or clear; false when the framebuffer is
    // incomplete.
    bool bind();
    // Rectangles of the bound target, in Direct3D's rows.
    void viewport(const D3DVIEWPORT9& viewport);
    void scissor(bool on, const RECT& rect);
    // Every channel writable, the scissor test on and the values a clear of
    // those D3DCLEAR_* flags writes; clear then clears one rectangle.
    void beginClear(DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    void clear(DWORD flags, const RECT& rect);
    // Copies a colour surface's pixels into memory, top row first.
    void read(Surface& source, BYTE* pixels, UINT pitch);
    // The framebuffer the device reads off-screen colour through.
    GLuint readFramebuffer() const { return m_names->read.get(); }

    bool holds(GLuint name, bool renderbuffer) const;
    // Detaches a GL name that is going away, with the device's context current.
    void detach(GLuint name, bool renderbuffer);

private:
    // GL's first row of a rectangle of the bound target.
    GLint row(LONG top, LONG height) const;
    bool mixesWindow(Surface* const (&renderTargets)[kMaxRenderTargets], const Surface* depthStencil) const;
    void moveOffWindow(Surface* backBuffer, Surface* autoDepth);
    void attachSurfaces(Surface* const (&renderTargets)[kMaxRenderTargets], const Surface* depthStencil);

    struct Names {
        explicit Names(GlContext& context) : context(context), draw(context), read(context) {}
        GlContext& context;
        GlNames<GlKind::Framebuffer> draw;
        GlNames<GlKind::Framebuffer> read;
    };

    StateCache& m_cache;
    std::unique_ptr<Names> m_names;
    bool m_complete = false;
    bool m_isWindow = false;  // draws go to the window's framebuffer
    GLint m_windowHeight = 0;
    // What the draw framebuffer has attached.
    GLuint m_color[kMaxRenderTargets] = {};
    bool m_colorIsRenderbuffer[kMaxRenderTargets] = {};
    UINT m_colorLevel[kMaxRenderTargets] = {};
    GLuint m_depth = 0;
    bool m_depthHasStencil = false;
};

}  // namespace lensora::d3d9
