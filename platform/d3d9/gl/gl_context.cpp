// Context creation and switching. Under X11 libglvnd refuses to make an EGL
// context current while a GLX one is (EGL_BAD_ACCESS), so the current context
// is always released before another kind is made current. Under SDL's
// offscreen driver the window's own context is EGL too, on a display of SDL's.
#include "platform/d3d9/gl/gl_context.h"

#include "platform/d3d9/gl/gl_names.h"

#include "platform/d3d9/diagnostics.h"
#include "platform/d3d9/log.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace lensora::d3d9 {
namespace {

GlContext* g_current = nullptr;

EGLDisplay g_referenceDisplay = EGL_NO_DISPLAY;
bool g_referenceProbed = false;
// The REF device's facts once a REF context was made; until then, what any
// GL 3.3 core context guarantees, without multisampling.
GlFacts g_referenceFacts;
bool g_referenceFactsQueried = false;

bool deviceIsSoftware(EGLDeviceEXT device) {
    const char* extensions = eglQueryDeviceStringEXT(device, EGL_EXTENSIONS);
    return extensions && std::strstr(extensions, "EGL_MESA_device_software");
}

bool deviceEnumeration() {
    return epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration") ||
           epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_base");
}

// Whether EGL lists a software device and has the surfaceless platform the
// reference display is made on: no display initialised, no driver loaded, so
// asking costs nothing at start-up.
bool referenceDeviceListed() {
    if (!deviceEnumeration() || !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        return false;
    }
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!eglQueryDevicesEXT(16, devices, &count)) return false;
    for (EGLint i = 0; i < count; ++i)
        if (deviceIsSoftware(devices[i])) return true;
    return false;
}

GlFacts gl33Minimums() {
    GlFacts facts;
    facts.valid = true;
    std::snprintf(facts.renderer, sizeof facts.renderer, "OpenGL");
    facts.maxTextureSize = 1024;
    facts.maxSamples = 4;
    facts.maxDrawBuffers = 8;
    return facts;
}

// An environment variable set for the length of a scope; with keepSet, a
// value already there stays.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value, bool keepSet) : m_name(name) {
        const char* previous = std::getenv(name);
        m_hadValue = previous != nullptr;
        if (previous) m_previous = previous;
        if (!previous || !keepSet) setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (m_hadValue)
            setenv(m_name, m_previous.c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::string m_previous;
    bool m_hadValue = false;
};

// The software rasterizer's display, one of the device's own, initialised
// once and kept for the process. SDL's offscreen driver initialises the
// software device's display of EGL's device platform with Mesa's default
// driver (llvmpipe, the HAL's); the surfaceless platform gives a display
// nobody else makes, and Mesa picks its driver when it is initialised:
// softpipe, the reference rasterizer, unless GALLIUM_DRIVER names another.
EGLDisplay referenceDisplay() {
    if (g_referenceProbed) return g_referenceDisplay;
    g_referenceProbed = true;
    if (!referenceDeviceListed()) return EGL_NO_DISPLAY;
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
    EGLBoolean initialised = EGL_FALSE;
    {
        // A software rasterizer even where a GPU would serve the surfaceless platform.
        const ScopedEnvironment software("LIBGL_ALWAYS_SOFTWARE", "1", false);
        const ScopedEnvironment driver("GALLIUM_DRIVER", "softpipe", true);
        initialised = eglInitialize(display, nullptr, nullptr);
    }
    if (!initialised || !epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") ||
        !epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
        return EGL_NO_DISPLAY;
    }
    g_referenceDisplay = display;
    return g_referenceDisplay;
}

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds only: Mesa unloads its driver when the last display is
// terminated, before LeakSanitizer runs, and the driver's own leaks would
// then show as "<unknown module>" that no suppression can name. Pinning the
// loaded driver keeps them attributable (tests/lsan.supp).
void pinDriverModules() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name &&
                (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") || std::strstr(name, "libLLVM"))) {
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}
#else
void pinDriverModules() {}
#endif

// Under an address-space limit (ulimit -v) Mesa's software drivers crash
// rather than fail: a new context starts threads for every core, and LLVM's
// JIT does not survive a mapping that fails while it compiles a shader. A
// context is therefore made only while the limit leaves this much for its
// threads and shaders (about 300 MiB on 16 cores), and kept only while this
// much is left after it and after the device's surfaces (the first frames
// take about 60 MiB more, whatever the core count and the back buffer's size).
constexpr unsigned long long kContextAddressSpace = 512ull << 20;
constexpr unsigned long long kShaderAddressSpace = 128ull << 20;

// Under an address-space limit each thread that allocates would take a
// 64 MiB arena of it: a dozen of the driver's threads would use up a limit
// of a gigabyte. Capped before main, since SDL's X11 driver starts the
// driver's threads (in a context of its own) when it makes the first GL
// window, and the arenas they took stay reserved.
const bool g_arenasCapped = [] {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && mallopt(M_ARENA_MAX, 1) == 1;
}();

// D3D_OK, or the item's result after its report when the limit leaves less than needed.
HRESULT checkAddressSpace(unsigned long long needed, const char* call) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return D3D_OK;
    unsigned long long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    const bool known = statm && std::fscanf(statm, "%llu", &pages) == 1;
    if (statm) std::fclose(statm);
    if (!known) return D3D_OK;
    const unsigned long long used = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    const unsigned long long left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
    if (left >= needed) return D3D_OK;
    char detail[128];
    std::snprintf(detail, sizeof detail, "%llu MiB of %llu MiB left, %llu MiB needed", left >> 20,
                  static_cast<unsigned long long>(limit.rlim_cur) >> 20, needed >> 20);
    return Report(LogItem::ADDRESS_SPACE_SHORT, call, detail);
}

}  // namespace

HRESULT CheckShaderAddressSpace(const char* call) { return checkAddressSpace(kShaderAddressSpace, call); }

HRESULT CheckContextAddressSpace(const char* call) { return checkAddressSpace(kContextAddressSpace, call); }

namespace {

void releaseCurrent() {
    if (!g_current) {
        // Someone else's context may be current (a fact query, the caller):
        // release both kinds so that the next make-current is legal.
        if (SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
        return;
    }
    if (g_current->isReference()) {
        eglMakeCurrent(g_referenceDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    } else {
        SDL_GL_MakeCurrent(g_current->window(), nullptr);
    }
    g_current = nullptr;
}

#ifdef LENSORA_GL_DEBUG
constexpr bool kDebugContexts = true;

// Errors of GL calls only: the shader compiler's own go back to the caller in
// the program's log, and running out of memory is the machine's doing, which
// every allocation checks for (D3D9_OUT_OF_VIDEO_MEMORY).
void GLAPIENTRY onGlMessage(GLenum source, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message, const void*) {
    if (source != GL_DEBUG_SOURCE_API || type != GL_DEBUG_TYPE_ERROR) return;
    if (std::strncmp(message, "GL_OUT_OF_MEMORY", 16) == 0) return;
    Report(LogItem::GL_ERROR, LastCall(), message);
}

// Test builds: every GL error reaches the log at once, under the device call
// that caused it.
void enableDebugOutput() {
    if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_KHR_debug")) return;
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(onGlMessage, nullptr);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
}
#else
constexpr bool kDebugContexts = false;
void enableDebugOutput() {}
#endif

// Rows of pixels the layer hands GL or reads back have no padding.
void packPixelRows() {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

void setContextAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, kDebugContexts ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
}

}  // namespace

std::unique_ptr<GlContext> GlContext::CreateOnWindow(SDL_Window* window, const char* call, HRESULT* pHr) {
    if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        *pHr = Report(LogItem::NO_GL_WINDOW, call);
        return nullptr;
    }
    releaseCurrent();
    *pHr = checkAddressSpace(kContextAddressSpace, call);
    if (FAILED(*pHr)) return nullptr;
    setContextAttributes();
    SDL_GLContext sdlContext = SDL_GL_CreateContext(window);
    if (!sdlContext) {
        *pHr = Report(LogItem::NO_GL_CONTEXT, call, SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<GlContext> context(new GlContext);
    context->m_window = window;
    context->m_sdlContext = sdlContext;
    g_current = context.get();
    pinDriverModules();
    *pHr = checkAddressSpace(kShaderAddressSpace, call);
    if (FAILED(*pHr)) return nullptr;
    context->queryFacts();
    if (epoxy_gl_version() < 33) {
        *pHr = Report(LogItem::NO_GL_CONTEXT, call, "the window's context is older than 3.3");
        return nullptr;
    }
    enableDebugOutput();
    packPixelRows();
    *pHr = D3D_OK;
    return context;
}

std::unique_ptr<GlContext> GlContext::CreateReference(const char* call, HRESULT* pHr) {
    EGLDisplay display = referenceDisplay();
    if (display == EGL_NO_DISPLAY) {
        *pHr = Report(LogItem::NO_REFERENCE_DEVICE, call);
        return nullptr;
    }
    releaseCurrent();
    *pHr = checkAddressSpace(kContextAddressSpace, call);
    if (FAILED(*pHr)) return nullptr;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_CONTEXT_FLAGS_KHR,
                                 kDebugContexts ? EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR : 0,
                                 EGL_NONE};
    EGLContext eglContext = eglBindAPI(EGL_OPENGL_API)
                                ? eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes)
                                : EGL_NO_CONTEXT;
    char reason[64];
    if (eglContext == EGL_NO_CONTEXT) {
        std::snprintf(reason, sizeof reason, "the reference context (EGL error 0x%x)", eglGetError());
        *pHr = Report(LogItem::NO_GL_CONTEXT, call, reason);
        return nullptr;
    }
    std::unique_ptr<GlContext> context(new GlContext);
    context->m_eglContext = eglContext;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext)) {
        std::snprintf(reason, sizeof reason, "the reference context is not current (EGL error 0x%x)", eglGetError());
        *pHr = Report(LogItem::NO_GL_CONTEXT, call, reason);
        return nullptr;
    }
    g_current = context.get();
    pinDriverModules();
    *pHr = checkAddressSpace(kShaderAddressSpace, call);
    if (FAILED(*pHr)) return nullptr;
    context->queryFacts();
    g_referenceFacts = context->facts();
    g_referenceFactsQueried = true;
    enableDebugOutput();
    packPixelRows();
    *pHr = D3D_OK;
    return context;
}

GlContext::~GlContext() {
    if (g_current == this) releaseCurrent();
    if (isReference()) {
        eglDestroyContext(g_referenceDisplay, m_eglContext);
    } else if (m_sdlContext) {
        SDL_GL_DeleteContext(m_sdlContext);
    }
    WriteOffGlNames(*m_nameLedger);
}

void GlContext::makeCurrent() {
    if (g_current == this) return;
    releaseCurrent();
    if (isReference()) {
        eglBindAPI(EGL_OPENGL_API);
        eglMakeCurrent(g_referenceDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, m_eglContext);
    } else {
        SDL_GL_MakeCurrent(m_window, m_sdlContext);
    }
    g_current = this;
}

void GlContext::windowFramebufferSize(int* pWidth, int* pHeight) const {
    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    EGLint width = 0, height = 0;
    if (display != EGL_NO_DISPLAY && surface != EGL_NO_SURFACE &&
        eglQuerySurface(display, surface, EGL_WIDTH, &width) &&
        eglQuerySurface(display, surface, EGL_HEIGHT, &height)) {
        *pWidth = width;
        *pHeight = height;
        return;
    }
    SDL_GL_GetDrawableSize(m_window, pWidth, pHeight);
}

void GlContext::setSwapInterval(int interval) {
    makeCurrent();
    SDL_GL_SetSwapInterval(interval);
}

void GlContext::SwapWindow(SDL_Window* window) { SDL_GL_SwapWindow(window); }

void GlContext::DrawableSize(SDL_Window* window, int* pWidth, int* pHeight) {
    SDL_GL_GetDrawableSize(window, pWidth, pHeight);
}

void GlContext::queryFacts() {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::snprintf(m_facts.renderer, sizeof m_facts.renderer, "%s", renderer ? renderer : "OpenGL");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_facts.maxTextureSize);
    glGetIntegerv(GL_MAX_SAMPLES, &m_facts.maxSamples);
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &m_facts.maxDrawBuffers);
    m_facts.clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    m_facts.anisotropic = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                          epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    if (m_facts.anisotropic) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_facts.maxAnisotropy);
    m_facts.valid = true;
}

const GlFacts& DeviceTypeFacts(D3DDEVTYPE type) {
    static GlFacts hal;
    static bool halQueried = false;
    if (type == D3DDEVTYPE_HAL) {
        if (!halQueried) {
            halQueried = true;
            SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (window) {
                HRESULT hr;
                std::unique_ptr<GlContext> context = GlContext::CreateOnWindow(window, LastCall(), &hr);
                if (context) hal = context->facts();
                context.reset();
                SDL_DestroyWindow(window);
            }
        }
        return hal;
    }
    static const GlFacts none;
    if (type != D3DDEVTYPE_REF) return none;
    // A software context costs a driver's start and its memory: enumeration
    // only needs to know that one can be made.
    if (!g_referenceFactsQueried) {
        static const GlFacts listed = [] {
            if (!referenceDeviceListed()) return GlFacts{};
            GlFacts facts = gl33Minimums();
            // softpipe, the driver the reference device prefers, has no
            // multisampling at all, below what 3.3 promises.
            facts.maxSamples = 1;
            return facts;
        }();
        return listed;
    }
    return g_referenceFacts;
}

bool DrainGlErrors() {
    bool raised = false;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) raised = true;
    return raised;
}

}  // namespace lensora::d3d9
