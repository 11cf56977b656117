// GL contexts behind the devices: a HAL context on the caller's SDL window,
// a REF context on Mesa's software device through EGL's device platform, and
// the GL facts (limits, extensions) each kind reports. Only one context is
// current on the thread at a time; every device makes its own current before
// it touches GL.
#pragma once

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <memory>

#include "platform/d3d9/d3d9.h"

namespace lensora::d3d9 {

struct GlFacts {
    bool valid = false;
    char renderer[256] = {};
    GLint maxTextureSize = 0;
    GLint maxSamples = 0;
    GLint maxDrawBuffers = 0;
    bool clipControl = false;
    bool anisotropic = false;
    float maxAnisotropy = 1.0f;
};

class GlContext;

// The names one context made that are still live (gl_names.h), shared by the
// context and its names.
struct GlNameLedger {
    GlContext* context = nullptr;  // null once the context is gone
    long live = 0;
};

class GlContext {
public:
    // A GL 3.3 core context on an SDL_WINDOW_OPENGL window. The device sets
    // the context attributes itself, so any such window will do; one made
    // with a 24-bit depth and an 8-bit stencil buffer lets the HAL device
    // draw a D24S8 or D24X8 back buffer straight into it.
    static std::unique_ptr<GlContext> CreateOnWindow(SDL_Window* window, const char* call, HRESULT* pHr);
    // A surfaceless GL 3.3 core context on the software device.
    static std::unique_ptr<GlContext> CreateReference(const char* call, HRESULT* pHr);
    // Both report why they made no context to the log, under call.
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    void makeCurrent();
    bool isReference() const { return m_eglContext != EGL_NO_CONTEXT; }
    SDL_Window* window() const { return m_window; }
    // The size of the window's own framebuffer, with this context current:
    // an EGL surface's (SDL's offscreen driver keeps the pbuffer of the
    // window's first size), else the window's drawable.
    void windowFramebufferSize(int* pWidth, int* pHeight) const;
    const GlFacts& facts() const { return m_facts; }
    // Of this context's window, which it makes current on the way.
    void setSwapInterval(int interval);
    static void SwapWindow(SDL_Window* window);
    // The window's drawable size in pixels.
    static void DrawableSize(SDL_Window* window, int* pWidth, int* pHeight);

    // The names made in this context; the destructor writes off whatever is
    // left, since destroying the context frees it.
    const std::shared_ptr<GlNameLedger>& nameLedger() const { return m_nameLedger; }

private:
    GlContext() = default;
    void queryFacts();

    SDL_Window* m_window = nullptr;
    SDL_GLContext m_sdlContext = nullptr;
    EGLContext m_eglContext = EGL_NO_CONTEXT;
    GlFacts m_facts;
    std::shared_ptr<GlNameLedger> m_nameLedger = std::make_shared<GlNameLedger>(GlNameLedger{this, 0});
};

// Facts of a device type: HAL's queried once through a hidden window; REF's
// from the last REF context made, and before the first one GL 3.3 core's
// guaranteed minimums wherever EGL lists a software device and has the
// surfaceless platform. Invalid when that device type cannot exist.
const GlFacts& DeviceTypeFacts(D3DDEVTYPE type);

// Takes every error GL raised since the last call; true when there was one.
// GL reports a refused allocation only this way.
bool DrainGlErrors();

// D3D_OK unless an address-space limit leaves the driver too little to
// compile the shaders the next frames draw with; then the reason's report.
// Checked after every large allocation of a device, where a shortfall can
// still fail the call instead of crashing the draw that compiles.
HRESULT CheckShaderAddressSpace(const char* call);

}  // namespace lensora::d3d9
