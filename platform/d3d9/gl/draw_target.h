// The surfaces bound for drawing and the one place that knows which way
// their rows run. Off-screen surfaces are drawn with the lower-left clip
// origin, so GL's row 0 is Direct3D's top row and rectangles pass to GL as
// they are. The window's framebuffer (GL's default one, which can hold the
// HAL device's implicit surfaces) is drawn with the upper-left origin, which
// undoes the vertex stage's flip; its rows count from the bottom, so its
// rectangles and read-backs are flipped against its height here.
#pragma once

#include "platform/d3d9/gl/state_cache.h"
#include "platform/d3d9/objects.h"

namespace lensora::d3d9 {

class DrawTarget {
public:
    explicit DrawTarget(StateCache& cache) : m_cache(cache) {}
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    // framebuffer: the device's draw framebuffer for off-screen surfaces.
    // Sets the context's clip origin to the one the state cache starts with.
    void begin(GLuint framebuffer);
    // Rows of the window's framebuffer, after it was made or resized.
    void setWindowHeight(GLint height) { m_windowHeight = height; }

    // Takes the bindings: the implicit surfaces leave the window for good
    // when the bindings mix it with other surfaces.
    void attach(Surface* const (&renderTargets)[kMaxRenderTargets], const Surface* depthStencil, Surface* backBuffer,
                Surface* autoDepth);
    // Binds the target for a draw or clear; false when the framebuffer is
    // incomplete.
    bool bind();
    // GL's first row of a rectangle of the bound target.
    GLint row(LONG top, LONG height) const;
    // Copies a window surface's pixels (GL format and type) into memory, top row first.
    void readWindow(const FormatInfo* format, UINT width, UINT height, BYTE* pixels, UINT pitch);

    bool holds(GLuint name, bool renderbuffer) const;
    // Detaches a GL name that is going away, with the device's context current.
    void detach(GLuint name, bool renderbuffer);

private:
    bool mixesWindow(Surface* const (&renderTargets)[kMaxRenderTargets], const Surface* depthStencil) const;
    void moveOffWindow(Surface* backBuffer, Surface* autoDepth);
    void attachSurfaces(Surface* const (&renderTargets)[kMaxRenderTargets], const Surface* depthStencil);

    StateCache& m_cache;
    GLuint m_framebuffer = 0;
    bool m_complete = false;
    bool m_isWindow = false;  // draws go to the window's framebuffer
    GLint m_windowHeight = 0;
    GLuint m_color[kMaxRenderTargets] = {};
    bool m_colorIsRenderbuffer[kMaxRenderTargets] = {};
    UINT m_colorLevel[kMaxRenderTargets] = {};
    GLuint m_depth = 0;
    bool m_depthHasStencil = false;
};

}  // namespace lensora::d3d9
