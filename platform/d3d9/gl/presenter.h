// Showing the back buffer in the window, each way once: a swap when the
// device drew into the window's framebuffer; else a copy of the back buffer
// into it with the picture's one flip; the reference device's frames pass
// through memory to a context of the window's own, which copies them the
// same way.
#pragma once

#include <memory>
#include <vector>

#include "platform/d3d9/gl/gl_context.h"
#include "platform/d3d9/gl/gl_names.h"
#include "platform/d3d9/gl/state_cache.h"

namespace lensora::d3d9 {

class Surface;

class Presenter {
public:
    Presenter() = default;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;
    ~Presenter() { destroy(); }

    // REF: opens the window-side context; D3D_OK or the reason's report.
    HRESULT openWindowContext(SDL_Window* window, const char* call);
    bool throughMemory() const { return m_windowContext != nullptr; }
    // The context that shows the frames: the window-side one, else device's.
    GlContext& windowContext(GlContext& device) { return m_windowContext ? *m_windowContext : device; }
    // For a back buffer of this size; false when memory for the picture runs out.
    bool resize(UINT width, UINT height);
    void swap(SDL_Window* window);
    // Copies the back buffer's colour, with the device's context current, to
    // the window's framebuffer (windowHeight rows high), source to dest, and
    // swaps, with the scissor test off and every channel written. The
    // device's read framebuffer is left bound with nothing attached; through
    // memory, the window-side context is left current.
    void copy(StateCache& cache, GLuint readFramebuffer, Surface& backBuffer, const RECT& source, const RECT& dest,
              int windowHeight, SDL_Window* window);
    // Deletes the window-side GL objects and context.
    void destroy();

private:
    void upload(UINT width, UINT height);

    // REF only: the window-side context, and the names it shows frames with.
    struct WindowNames {
        explicit WindowNames(GlContext& context) : texture(context), framebuffer(context) {}
        GlNames<GlKind::Texture> texture;
        GlNames<GlKind::Framebuffer> framebuffer;
    };
    std::unique_ptr<GlContext> m_windowContext;
    std::unique_ptr<WindowNames> m_names;
    UINT m_textureWidth = 0;
    UINT m_textureHeight = 0;
    std::vector<BYTE> m_pixels;
};

}  // namespace lensora::d3d9
