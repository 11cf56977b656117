// The device: creation, lifetime, Reset, Present and the state setters.
// Setters only record into the shadow state and mark dirty groups; GL sees
// the state at the next draw or clear (device_draw.cpp).
//
// Conventions fixed for the whole layer: every vertex stage flips y as it
// hands its position to GL (shader_program.cpp) and clip-space z runs from 0
// to w. The HAL device draws its back buffer straight into the window's
// framebuffer when that holds it (the back buffer's size and formats, no
// multisampling): there the upper-left clip origin undoes the stage's flip, so
// the picture stands upright with the same pixel centres, tie rule and facing.
// Which way each target's rows run is draw_target.h's alone; how a frame
// reaches the window, presenter.h's.
#include "platform/d3d9/device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/d3d9/log.h"
#include "platform/d3d9/vertex_format.h"

namespace lensora::d3d9 {
namespace {

// A format that FindFormat has no row for counts as unsuitable, so callers need no null check of
// their own.
bool isBackBufferFormat(D3DFORMAT format) {
    const FormatInfo* info = FindFormat(format);
    return info && info->backBuffer;
}

// D3DMULTISAMPLE_TYPE values equal their sample counts, so the type is compared as a number. With
// maxSamples at 8, types 2, 4 and 8 pass, 16 is beyond the driver, and 3 or the non-maskable type
// (1) is refused however many samples there are.
bool validMultiSample(D3DMULTISAMPLE_TYPE type, const GlFacts& facts) {
    if (type == D3DMULTISAMPLE_NONE) return true;
    const DWORD n = type;
    return (n == 2 || n == 4 || n == 8 || n == 16) && static_cast<int>(n) <= facts.maxSamples;
}

}  // namespace

// An unchecked downcast: the pointer must come from this layer, since nothing here can tell
// another implementation of the interface apart.
Device* AsDevice(IDirect3DDevice9* device) { return static_cast<Device*>(device); }

// Does no GL work and cannot fail; initialize makes the context and the surfaces. The reference
// taken here keeps the Direct3D object alive for as long as the device, including the time it
// waits as a released shell.
Device::Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviorFlags)
    : m_d3d(d3d), m_creation{adapter, type, window, behaviorFlags} {
    m_d3d->AddRef();
}

// By the time Release leads here the GL side is already torn down, so the reference on the
// Direct3D object is the last thing to give back.
Device::~Device() { m_d3d->Release(); }

// Builds the device in dependency order: context, checked parameters, GL helpers, implicit
// surfaces, default state. A failure returns at once and leaves what was built so far in the
// members; Release copes with such a half-made device, with or without a context. The defaults
// that validation fills in are written to the caller's own structure.
HRESULT Device::initialize(D3DPRESENT_PARAMETERS* pp, const char* call) {
    SDL_Window* window = reinterpret_cast<SDL_Window*>(m_creation.hFocusWindow);
    HRESULT hr = D3D_OK;
    // The reference device draws in a context of its own, so the presenter opens the window's
    // context separately and first. The other device types draw in the window's context itself.
    if (m_creation.DeviceType == D3DDEVTYPE_REF) {
        hr = m_presenter.openWindowContext(window, call);
        if (FAILED(hr)) return hr;
        m_context = GlContext::CreateReference(call, &hr);
    } else {
        m_context = GlContext::CreateOnWindow(window, call, &hr);
    }
    // The creating call has put its failure in hr, so there is nothing more to report here.
    if (!m_context) return hr;
    // Without clip control the whole layer would need flipped rows and a
    // remapped depth range in every shader; GL 4.5 drivers all have it.
    if (!facts().clipControl) return Report(LogItem::NO_CLIP_CONTROL, call);
    hr = validatePresentParameters(pp, call);
    if (FAILED(hr)) return hr;
    // createImplicitSurfaces and setDefaultState read sizes and formats from m_pp, not from pp, so
    // it has to be stored before either runs.
    m_pp = *pp;

    // The target and the three helpers below take the context, and GL calls act on whichever
    // context is current, so this comes before them. The helpers also share m_cache, their common
    // record with the presenter's copy.
    makeCurrent();
    m_target.begin(*m_context);
    m_input = std::make_unique<VertexInput>(*m_context, m_cache);
    m_units = std::make_unique<TextureUnits>(*m_context, m_cache);
    m_programs = std::make_unique<Programs>(*m_context, m_cache);
    hr = createImplicitSurfaces(call);
    if (FAILED(hr)) return hr;
    // Comes after the surfaces are made, because it binds them as render target 0 and
    // depth-stencil and takes the viewport from their size.
    setDefaultState();
    return D3D_OK;
}

// Checks the parameters and fills in defaults in place as it goes, so a refusal may leave pp
// partly filled; Reset passes a copy for that reason. Example: a windowed request with format
// UNKNOWN, count 0 and size 0 by 0 on an 800 by 600 window comes out as X8R8G8B8, one back buffer,
// 800 by 600.
HRESULT Device::validatePresentParameters(D3DPRESENT_PARAMETERS* pp, const char* call) {
    if (!pp) return Report(LogItem::NULL_ARGUMENT, call);
    auto refuse = [call](const char* detail) { return Report(LogItem::BAD_PRESENT_PARAMETERS, call, detail); };
    // The default is for windowed devices; a full-screen request with an unknown format goes to
    // the check below as it stands.
    if (pp->BackBufferFormat == D3DFMT_UNKNOWN && pp->Windowed) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
    if (!isBackBufferFormat(pp->BackBufferFormat)) return refuse("BackBufferFormat");
    if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
    if (pp->BackBufferCount > 3) return refuse("BackBufferCount above 3");
    // Width and height are filled in separately, so a caller may fix one and leave the other at 0.
    // The floor of 1 covers a window that reports no drawable area, which would otherwise give a
    // surface of size 0.
    if (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0) {
        int w = 0, h = 0;
        GlContext::DrawableSize(reinterpret_cast<SDL_Window*>(m_creation.hFocusWindow), &w, &h);
        if (pp->BackBufferWidth == 0) pp->BackBufferWidth = static_cast<UINT>(std::max(w, 1));
        if (pp->BackBufferHeight == 0) pp->BackBufferHeight = static_cast<UINT>(std::max(h, 1));
    }
    // Checked after the defaults, so a size taken from the window is held to the same limit as one
    // the caller gave.
    const UINT maxSize = static_cast<UINT>(facts().maxTextureSize);
    if (pp->BackBufferWidth > maxSize || pp->BackBufferHeight > maxSize) return refuse("back-buffer size");
    if (!validMultiSample(pp->MultiSampleType, facts()) || pp->MultiSampleQuality != 0) {
        return refuse("MultiSampleType or MultiSampleQuality");
    }
    // AutoDepthStencilFormat is looked at only when the surface is asked for; otherwise any value
    // in it is ignored.
    if (pp->EnableAutoDepthStencil) {
        const FormatInfo* depth = FindFormat(pp->AutoDepthStencilFormat);
        if (!depth || !depth->depth) return refuse("AutoDepthStencilFormat");
    }
    // Intervals of two or more refreshes are refused, since createImplicitSurfaces can set a swap
    // interval of 0 or 1 and nothing else.
    if (pp->PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT &&
        pp->PresentationInterval != D3DPRESENT_INTERVAL_ONE &&
        pp->PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE) {
        return refuse("PresentationInterval");
    }
    // Present casts this handle to the SDL window it shows the frame in, so it must name the focus
    // window when the caller left it null.
    if (!pp->hDeviceWindow) pp->hDeviceWindow = m_creation.hFocusWindow;
    return D3D_OK;
}

// The window's framebuffer can be the back buffer and the auto depth-stencil
// surface when it is their size and has their channels.
bool Device::windowHoldsImplicitSurfaces() {
    // A picture that travels through memory is not drawn in the window's context at all, and a
    // multisampled back buffer needs storage with its own samples, so both rule the window out
    // before any size is compared.
    if (m_presenter.throughMemory() || m_pp.MultiSampleType != D3DMULTISAMPLE_NONE) return false;
    int width = 0, height = 0;
    // The match must be exact in both directions: a 1280 by 720 back buffer in a 1281 by 720
    // framebuffer gets storage of its own and is copied at Present.
    m_context->windowFramebufferSize(&width, &height);
    if (width != static_cast<int>(m_pp.BackBufferWidth) || height != static_cast<int>(m_pp.BackBufferHeight))
        return false;
    // A null depth format tells the target that no depth-stencil surface was asked for, so the
    // colour channels alone decide.
    return m_target.windowHas(FindFormat(m_pp.BackBufferFormat),
                              m_pp.EnableAutoDepthStencil ? FindFormat(m_pp.AutoDepthStencilFormat) : nullptr);
}

// Makes the back buffer and, if asked for, the depth-stencil surface from m_pp, then readies the
// presenter for their size. Both members must be empty on entry, since they are overwritten
// without a delete. Each surface is stored in its member before its storage is tried, so after a
// failure destroyImplicitSurfaces still finds it and can free it.
HRESULT Device::createImplicitSurfaces(const char* call) {
    const FormatInfo* format = FindFormat(m_pp.BackBufferFormat);
    const bool multisampled = m_pp.MultiSampleType != D3DMULTISAMPLE_NONE;
    const bool onWindow = windowHoldsImplicitSurfaces();
    m_target.setWindowHeight(static_cast<int>(m_pp.BackBufferHeight));
    // The back buffer may have moved between the window and an object of its own, so the
    // framebuffer binding has to be worked out again at the next draw.
    m_dirty |= kDirtyFramebuffer;
    // The window wins when it fits, which already implies no multisampling; then samples call for
    // a renderbuffer, and a plain back buffer becomes a texture.
    const Surface::Kind colourKind = onWindow       ? Surface::Kind::Window
                                     : multisampled ? Surface::Kind::Renderbuffer
                                                    : Surface::Kind::OwnTexture;
    m_backBuffer = new Surface(this, colourKind, format, m_pp.BackBufferWidth, m_pp.BackBufferHeight,
                               D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, m_pp.MultiSampleType, true);
    if (!m_backBuffer->createStorage()) return Report(LogItem::OUT_OF_VIDEO_MEMORY, call, "back buffer");
    if (m_pp.EnableAutoDepthStencil) {
        // Depth goes wherever colour went: GL cannot combine the window's own framebuffer with
        // attachments from a framebuffer object, so the two surfaces are both in the window or
        // both outside it.
        m_autoDepth = new Surface(this, onWindow ? Surface::Kind::Window : Surface::Kind::Renderbuffer,
                                  FindFormat(m_pp.AutoDepthStencilFormat), m_pp.BackBufferWidth, m_pp.BackBufferHeight,
                                  D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, m_pp.MultiSampleType, true);
        if (!m_autoDepth->createStorage()) return Report(LogItem::OUT_OF_VIDEO_MEMORY, call, "depth-stencil surface");
    }
    // DEFAULT and ONE both wait for one refresh. The interval belongs to the context that shows
    // the window, which for a reference device is not m_context, so makeCurrent follows to bring
    // the device's own context back.
    m_presenter.windowContext(*m_context)
        .setSwapInterval(m_pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    makeCurrent();
    if (!m_presenter.resize(m_pp.BackBufferWidth, m_pp.BackBufferHeight))
        return Report(LogItem::OUT_OF_MEMORY, call, "the presented picture");
    return CheckShaderAddressSpace(call);
}

// Empties both members, so a second call finds nothing to do. Where there is a context the caller
// makes it current first, because deleting a surface frees its GL storage.
void Device::destroyImplicitSurfaces() {
    for (Surface** surface : {&m_backBuffer, &m_autoDepth}) {
        if (!*surface) continue;
        // A surface the caller still holds outlives the device's use of it;
        // its last Release deletes it (see orphanReleased).
        if ((*surface)->callerRefs() == 0)
            delete *surface;
        else
            ++m_life.orphans;
        *surface = nullptr;
    }
}

// Looks at the caller's references alone. The device's bindings take none on these surfaces, so a
// back buffer that is merely bound as the render target does not stand in the way of a Reset.
bool Device::implicitHeld() const {
    return (m_backBuffer && m_backBuffer->callerRefs() > 0) || (m_autoDepth && m_autoDepth->callerRefs() > 0);
}

// Writes the Direct3D defaults and binds the implicit surfaces. Old bindings are overwritten, not
// released, so releaseStateReferences must run first wherever any may be held, as Reset does.
// Textures, stream, indices, program and the render targets above 0 are left alone here; that call
// is what clears them.
void Device::setDefaultState() {
    ShadowState& s = m_state;
    // The zeroes stay in place for states the tables below have no row for, and the Get calls
    // return them.
    std::memset(s.renderStates, 0, sizeof s.renderStates);
    std::memset(s.samplerStates, 0, sizeof s.samplerStates);
    std::memset(s.stageStates, 0, sizeof s.stageStates);
    for (const StateRow& row : RenderStateRows()) s.renderStates[row.state] = row.defaultValue;
    // Direct3D turns the depth test on when it makes the depth-stencil surface.
    s.renderStates[D3DRS_ZENABLE] = m_pp.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    for (auto& sampler : s.samplerStates) {
        for (const StateRow& row : SamplerStateRows()) sampler[row.state] = row.defaultValue;
    }
    // Stage 0 has defaults of its own because Direct3D starts with it switched on (its colour
    // operation modulates) and the later stages disabled.
    for (int stage = 0; stage < kMaxTextureStages; ++stage) {
        for (const StateRow& row : StageStateRows())
            s.stageStates[stage][row.state] = stage == 0 ? row.stageZeroDefault : row.defaultValue;
    }
    // Plain pointers with no AddRef, which matches holdSurface and dropSurface passing over
    // implicit surfaces.
    s.renderTargets[0] = m_backBuffer;
    s.depthStencil = m_autoDepth;
    s.viewport = {0, 0, m_pp.BackBufferWidth, m_pp.BackBufferHeight, 0.0f, 1.0f};
    s.scissor = {0, 0, static_cast<LONG>(m_pp.BackBufferWidth), static_cast<LONG>(m_pp.BackBufferHeight)};
    s.fvf = 0;
    s.streamOffset = 0;
    s.streamStride = 0;
    // Every group and every sampler is marked, so the next draw sends the whole state to GL and
    // does not depend on what an earlier one left there.
    m_dirty = kDirtyAll;
    m_dirtySamplers = ~0u;
}

// Bindings hold a reference, except on the device's own implicit surfaces,
// whose count is the caller's alone.
template <class T>
static void holdRef(T* object) {
    if (object) object->AddRef();
}
template <class T>
static void dropRef(T* object) {
    if (object) object->Release();
}
// Were a binding counted on an implicit surface, callerRefs would no longer mean the caller's
// references, and implicitHeld would refuse a Reset because of the device's own binding.
static void holdSurface(Surface* surface) {
    if (surface && !surface->implicit()) surface->AddRef();
}
// Must make the same exception as holdSurface; otherwise unbinding the back buffer would take away
// a reference that belongs to the caller.
static void dropSurface(Surface* surface) {
    if (surface && !surface->implicit()) surface->Release();
}

// Drops what the bindings hold and nulls the slots. An object held by nothing else dies here and
// lowers the live counts, which is why Reset and Release count afterwards. Render target 0 is left
// null, so a device that goes on living needs setDefaultState straight after: SetViewport uses
// that slot without a check.
void Device::releaseStateReferences() {
    ShadowState& s = m_state;
    for (Texture*& t : s.textures) {
        dropRef(t);
        t = nullptr;
    }
    for (Surface*& rt : s.renderTargets) {
        dropSurface(rt);
        rt = nullptr;
    }
    dropSurface(s.depthStencil);
    s.depthStencil = nullptr;
    dropRef(s.stream);
    s.stream = nullptr;
    dropRef(s.indices);
    s.indices = nullptr;
    dropRef(s.program);
    s.program = nullptr;
    m_dirty = kDirtyAll;
}

// Tears down in the reverse of the order initialize built. The context must be current and still
// exist while the surfaces and helpers free their GL objects, and the target must outlast the
// surfaces, whose attachments it may hold. The presenter goes last, as it may own the window's
// context.
void Device::destroyGl() {
    makeCurrent();
    destroyImplicitSurfaces();
    m_programs.reset();
    m_units.reset();
    m_input.reset();
    m_target.end();
    m_context.reset();
    m_presenter.destroy();
}

ULONG Device::AddRef() { return ++m_life.refs; }

// At the last reference the device takes itself apart and returns how many objects the caller
// still holds, not 0. Example: with one texture unreleased and the back buffer still held, the
// result is 2. A surplus call on a device already at zero returns 0 and does nothing.
ULONG Device::Release() {
    if (m_life.refs == 0) return 0;
    if (--m_life.refs > 0) return m_life.refs;
    releaseStateReferences();
    // Counted after the bindings let go, so objects that only they held are left out, and before
    // the teardown, which nulls the surface pointers that the count reads.
    const ULONG held = liveObjectCount();
    // There is no context when initialize failed before making one, and then there is no GL work
    // to do.
    if (m_context)
        destroyGl();
    else
        destroyImplicitSurfaces();
    // Set only after the teardown: children that die during it call childDestroyed, and with the
    // flag already set the device could delete itself in the middle of its own Release. After
    // deleteIfUnused the object may be gone, so the result sits in a local.
    m_life.dead = true;
    deleteIfUnused();
    return held;
}

// An implicit surface adds one when the caller holds it, whatever the number of references: three
// on the back buffer still count as one object.
ULONG Device::liveObjectCount() const {
    ULONG count = m_life.liveChildren;
    if (m_backBuffer && m_backBuffer->callerRefs() > 0) ++count;
    if (m_autoDepth && m_autoDepth->callerRefs() > 0) ++count;
    return count;
}

// Default-pool objects are in both counts: liveChildren decides when a released device may be
// deleted, liveDefaultPool whether a Reset may go ahead.
void Device::childCreated(D3DPOOL pool) {
    ++m_life.liveChildren;
    if (pool == D3DPOOL_DEFAULT) ++m_life.liveDefaultPool;
}

// Needs the same pool that childCreated was given, or the default-pool count drifts. This may
// delete the device, so the child must not touch it afterwards.
void Device::childDestroyed(D3DPOOL pool) {
    --m_life.liveChildren;
    if (pool == D3DPOOL_DEFAULT) --m_life.liveDefaultPool;
    deleteIfUnused();
}

// Undoes the count that destroyImplicitSurfaces made when it left a surface to its holder. Like
// childDestroyed, it may delete the device.
void Device::orphanReleased() {
    --m_life.orphans;
    deleteIfUnused();
}

// A released device waits as an inert shell for its last child.
void Device::deleteIfUnused() {
    // All three must hold: children and orphaned surfaces keep a pointer to the device and report
    // their end to it, so deleting it earlier would leave them calling into freed memory.
    if (m_life.dead && m_life.liveChildren == 0 && m_life.orphans == 0) delete this;
}

// [SECTION] Device-wide queries
HRESULT Device::TestCooperativeLevel() {
    LENSORA_D3D9_CALL("IDirect3DDevice9::TestCooperativeLevel");
    // The flag is set by a failed Reset and cleared by the next one that succeeds. Until then
    // Present answers with its own item, DEVICE_LOST.
    return m_needsReset ? Report(LogItem::DEVICE_NOT_RESET, kCall) : D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** ppD3D9) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetDirect3D");
    if (!ppD3D9) return Report(LogItem::NULL_ARGUMENT, kCall);
    m_d3d->AddRef();
    *ppD3D9 = m_d3d;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* pCaps) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetDeviceCaps");
    return m_d3d->GetDeviceCaps(m_creation.AdapterOrdinal, m_creation.DeviceType, pCaps);
}

HRESULT Device::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetDisplayMode");
    // The device has a single swap chain, number 0.
    if (iSwapChain != 0) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall, "iSwapChain");
    return m_d3d->GetAdapterDisplayMode(m_creation.AdapterOrdinal, pMode);
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetCreationParameters");
    if (!pParameters) return Report(LogItem::NULL_ARGUMENT, kCall);
    *pParameters = m_creation;
    return D3D_OK;
}

// [SECTION] Reset and Present
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::Reset");
    if (!pPresentationParameters) return Report(LogItem::NULL_ARGUMENT, kCall);
    // Direct3D ends an open scene and unbinds everything before it looks for
    // default-pool resources, so objects held only by bindings do not count.
    m_inScene = false;
    releaseStateReferences();
    // Puts the current back buffer and depth-stencil surface back in their slots, so that a Reset
    // refused just below does not leave render target 0 empty.
    setDefaultState();
    if (m_life.liveDefaultPool > 0 || implicitHeld()) {
        char alive[96];
        std::snprintf(alive, sizeof alive, "%u default-pool object(s)%s", static_cast<unsigned>(m_life.liveDefaultPool),
                      implicitHeld() ? " and a held back buffer or depth-stencil surface" : "");
        // From here on Present refuses and TestCooperativeLevel asks for a Reset, until one
        // succeeds. The old surfaces and m_pp stay as they were.
        m_needsReset = true;
        return Report(LogItem::RESET_WITH_LIVE_RESOURCES, kCall, alive);
    }
    // Validation fills in defaults, and working on a copy means the caller's structure changes
    // only once the whole Reset has succeeded.
    D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
    HRESULT hr = validatePresentParameters(&pp, kCall);
    if (FAILED(hr)) {
        m_needsReset = true;
        return hr;
    }
    makeCurrent();
    // The old surfaces go before the new ones are made, so the two sets need not fit in video
    // memory together. No caller holds them at this point, so they are deleted and not orphaned.
    destroyImplicitSurfaces();
    m_pp = pp;
    hr = createImplicitSurfaces(kCall);
    if (FAILED(hr)) {
        m_needsReset = true;
        return hr;
    }
    *pPresentationParameters = pp;
    // Needed a second time: the first call bound the surfaces that have since been deleted and
    // took the viewport and scissor from the old size.
    setDefaultState();
    m_needsReset = false;
    return D3D_OK;
}

// Shows the frame in one of two ways: a back buffer that is the window's framebuffer is swapped,
// and any other is copied to the window by the presenter. Either way the frame's records are
// closed by endFrame; a refused call returns before that and leaves the frame open.
HRESULT Device::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                        const void* pDirtyRegion) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::Present");
    (void)pDirtyRegion;
    // An override is accepted only if it names the device window itself.
    if (hDestWindowOverride && hDestWindowOverride != m_pp.hDeviceWindow) {
        return Report(LogItem::UNSUPPORTED_PRESENT_WINDOW, kCall);
    }
    // Has to come before the back buffer is used, because after a Reset that failed halfway it may
    // have no storage.
    if (m_needsReset) return Report(LogItem::DEVICE_LOST, kCall);
    SDL_Window* window = reinterpret_cast<SDL_Window*>(m_pp.hDeviceWindow);
    int windowWidth = 0, windowHeight = 0;
    GlContext::DrawableSize(window, &windowWidth, &windowHeight);
    // Without rectangles the whole back buffer goes to the whole drawable area of the window,
    // stretched where their sizes differ.
    const RECT source =
        pSourceRect ? *pSourceRect
                    : RECT{0, 0, static_cast<LONG>(m_backBuffer->width()), static_cast<LONG>(m_backBuffer->height())};
    const RECT dest = pDestRect ? *pDestRect : RECT{0, 0, windowWidth, windowHeight};
    // Right and bottom are exclusive. For a 640 by 480 back buffer {0, 0, 640, 480} is accepted,
    // while {0, 0, 641, 480} reaches outside and {10, 0, 10, 480} is empty, so both are refused.
    if (source.left < 0 || source.top < 0 || source.right > static_cast<LONG>(m_backBuffer->width()) ||
        source.bottom > static_cast<LONG>(m_backBuffer->height()) || source.left >= source.right ||
        source.top >= source.bottom) {
        return Report(LogItem::BAD_RECT, kCall, "pSourceRect");
    }
    makeCurrent();
    if (m_backBuffer->kind() == Surface::Kind::Window) {
        const RECT whole = {0, 0, static_cast<LONG>(m_backBuffer->width()), static_cast<LONG>(m_backBuffer->height())};
        // A swap shows the framebuffer as it is, so both rectangles must be the whole picture. The
        // test reads pDestRect, not dest: with none given, a window that has just changed size
        // still swaps. RECT is four LONGs without padding, which makes memcmp a fair comparison.
        if (std::memcmp(&source, &whole, sizeof whole) != 0 ||
            (pDestRect && std::memcmp(pDestRect, &whole, sizeof whole) != 0)) {
            return Report(LogItem::UNSUPPORTED_PARTIAL_PRESENT, kCall);
        }
        m_presenter.swap(window);
        // A window resized ahead of the Reset that follows keeps the picture
        // at its top-left corner.
        int width = 0, height = 0;
        // GL counts window rows from the bottom, so the top-left corner moves with the height. If
        // the window grows from 600 to 700 rows, a 600-row picture has to start at row 100 to stay
        // at the top, hence the new height and the viewport mark.
        m_context->windowFramebufferSize(&width, &height);
        m_target.setWindowHeight(height);
        m_dirty |= kDirtyViewport;
        endFrame();
        return D3D_OK;
    }
    // The copy changes GL state behind the shadow state's back, so the groups it disturbs are
    // marked for the next draw. Framebuffer bindings are spared when the picture goes through
    // memory.
    m_presenter.copy(m_cache, m_target.readFramebuffer(), *m_backBuffer, source, dest, windowHeight, window);
    m_dirty |= kDirtyRaster;
    if (!m_presenter.throughMemory()) m_dirty |= kDirtyFramebuffer;
    endFrame();
    return D3D_OK;
}

// Moves the running frame's records to last and starts afresh, so last describes a complete,
// presented frame.
void Device::endFrame() {
    m_frames.last = m_frames.current;
    m_frames.current = {};
    m_frames.renderTarget = nullptr;
}

HRESULT Device::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                              IDirect3DSurface9** ppBackBuffer) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetBackBuffer");
    if (!ppBackBuffer) return Report(LogItem::NULL_ARGUMENT, kCall);
    *ppBackBuffer = nullptr;
    // Indices below BackBufferCount are accepted, but there is one surface behind them all: with a
    // count of 3, indices 0, 1 and 2 return the same back buffer.
    if (iSwapChain != 0 || iBackBuffer >= m_pp.BackBufferCount || Type != D3DBACKBUFFER_TYPE_MONO) {
        return Report(LogItem::INDEX_OUT_OF_RANGE, kCall, "iSwapChain, iBackBuffer or Type");
    }
    // This is a caller's reference on an implicit surface, so it has to be released before a Reset
    // can succeed.
    m_backBuffer->AddRef();
    *ppBackBuffer = m_backBuffer;
    return D3D_OK;
}

// [SECTION] Resource creation
// What every Create* checks the same way: an out pointer (cleared here) and
// no shared handle; and, for the calls that take them, usage bits of the
// allowed set in one of the three pools, a dynamic resource not managed.
template <class Interface>
HRESULT Device::checkCreation(const char* call, Interface** out, HANDLE* shared, DWORD usage, DWORD allowedUsage,
                              D3DPOOL pool) {
    // The out pointer is cleared before the remaining checks, so a later refusal, here or in the
    // Create* call, leaves the caller with null and not with an old value.
    if (!out) return Report(LogItem::NULL_ARGUMENT, call);
    *out = nullptr;
    if (shared) return Report(LogItem::SHARED_HANDLE, call);
    // Any bit outside the allowed set is refused: a vertex buffer asked for with
    // D3DUSAGE_RENDERTARGET ends here, and a call that passes 0 as the allowed set accepts no
    // usage at all.
    if (usage & ~allowedUsage) return Report(LogItem::BAD_USAGE, call);
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM) {
        return Report(LogItem::UNKNOWN_POOL, call);
    }
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return Report(LogItem::DYNAMIC_MANAGED, call);
    return D3D_OK;
}

// The new object with its storage goes to the caller; without, it is released.
template <class Object, class Interface>
HRESULT Device::finishCreation(const char* call, Object* object, Interface** out, LogItem storageFailure) {
    // The object carries its creator's reference, which passes to the caller on success. On
    // failure the Release gives it up and so frees the object, while *out keeps the null from
    // checkCreation.
    if (!object->createStorage()) {
        object->Release();
        return Report(storageFailure, call);
    }
    *out = object;
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::CreateTexture");
    // D3DUSAGE_DEPTHSTENCIL is not in the set, so depth textures are refused as bad usage.
    constexpr DWORD kTextureUsages = D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_DYNAMIC |
                                     D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING;
    HRESULT hr = checkCreation(kCall, ppTexture, pSharedHandle, Usage, kTextureUsages, Pool);
    if (FAILED(hr)) return hr;
    const FormatInfo* format = FindFormat(Format);
    if (!format || !format->texture) return Report(LogItem::UNSUITABLE_FORMAT, kCall, FormatName(Format));
    const UINT maxSize = static_cast<UINT>(facts().maxTextureSize);
    if (Width == 0 || Height == 0 || Width > maxSize || Height > maxSize) return Report(LogItem::BAD_SIZE, kCall);
    if ((Usage & D3DUSAGE_RENDERTARGET) && (Pool != D3DPOOL_DEFAULT || !format->renderable)) {
        return Report(LogItem::RENDER_TARGET_USAGE, kCall);
    }
    // Counts halvings of the longer side down to 1, plus the top level. 256 by 64 takes 8 halvings
    // and gives 9 levels; 5 goes 5, 2, 1 and gives 3.
    UINT fullChain = 1;
    for (UINT size = std::max(Width, Height); size > 1; size >>= 1) ++fullChain;
    // With generated mipmaps the caller may ask for 0 levels or 1; more would be levels that it
    // expects to fill itself.
    if ((Usage & D3DUSAGE_AUTOGENMIPMAP) && (Pool == D3DPOOL_SYSTEMMEM || !format->renderable || Levels > 1)) {
        return Report(LogItem::AUTOGENMIPMAP_USAGE, kCall);
    }
    if (Levels > fullChain) return Report(LogItem::BAD_LEVEL_COUNT, kCall);
    makeCurrent();
    // A level count of 0 asks for the full chain, so the texture is given the real number and not
    // the 0.
    return finishCreation(kCall,
                          new Texture(this, format, Width, Height, Levels == 0 ? fullChain : Levels, Usage, Pool),
                          ppTexture, LogItem::OUT_OF_VIDEO_MEMORY);
}

constexpr DWORD kBufferUsages = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_SOFTWAREPROCESSING;

HRESULT Device::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                   IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::CreateVertexBuffer");
    HRESULT hr = checkCreation(kCall, ppVertexBuffer, pSharedHandle, Usage, kBufferUsages, Pool);
    if (FAILED(hr)) return hr;
    if (Length == 0) return Report(LogItem::BAD_SIZE, kCall);
    makeCurrent();
    // Both buffer types take the same constructor arguments: a vertex buffer passes its FVF and
    // the fixed format VERTEXDATA, an index buffer an FVF of 0 and its index format.
    return finishCreation(kCall, new VertexBuffer(this, Length, Usage, Pool, FVF, D3DFMT_VERTEXDATA), ppVertexBuffer,
                          LogItem::OUT_OF_VIDEO_MEMORY);
}

HRESULT Device::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::CreateIndexBuffer");
    HRESULT hr = checkCreation(kCall, ppIndexBuffer, pSharedHandle, Usage, kBufferUsages, Pool);
    if (FAILED(hr)) return hr;
    if (Length == 0) return Report(LogItem::BAD_SIZE, kCall);
    if (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32) return Report(LogItem::BAD_INDEX_FORMAT, kCall);
    makeCurrent();
    return finishCreation(kCall, new IndexBuffer(this, Length, Usage, Pool, 0, Format), ppIndexBuffer,
                          LogItem::OUT_OF_VIDEO_MEMORY);
}

HRESULT Device::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                          DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface,
                                          HANDLE* pSharedHandle) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::CreateDepthStencilSurface");
    (void)Discard;  // contents are never read back, so discarding changes nothing here
    // This call has neither a usage nor a pool argument, so the fixed values leave just the out
    // pointer and the shared handle to be checked.
    HRESULT hr = checkCreation(kCall, ppSurface, pSharedHandle, 0, 0, D3DPOOL_DEFAULT);
    if (FAILED(hr)) return hr;
    const FormatInfo* format = FindFormat(Format);
    if (!format || !format->depth) return Report(LogItem::UNSUITABLE_FORMAT, kCall, FormatName(Format));
    const UINT maxSize = static_cast<UINT>(facts().maxTextureSize);
    if (Width == 0 || Height == 0 || Width > maxSize || Height > maxSize) return Report(LogItem::BAD_SIZE, kCall);
    if (!validMultiSample(MultiSample, facts()) || MultisampleQuality != 0) {
        return Report(LogItem::BAD_MULTISAMPLE, kCall);
    }
    makeCurrent();
    return finishCreation(kCall,
                          new Surface(this, Surface::Kind::Renderbuffer, format, Width, Height, D3DUSAGE_DEPTHSTENCIL,
                                      D3DPOOL_DEFAULT, MultiSample, false),
                          ppSurface, LogItem::OUT_OF_VIDEO_MEMORY);
}

HRESULT Device::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                            IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::CreateOffscreenPlainSurface");
    HRESULT hr = checkCreation(kCall, ppSurface, pSharedHandle, 0, 0, Pool);
    if (FAILED(hr)) return hr;
    const FormatInfo* format = FindFormat(Format);
    if (!format || !format->lockable) return Report(LogItem::UNSUITABLE_FORMAT, kCall, FormatName(Format));
    // The bound is a constant and not the driver's texture limit, because the surface lives in
    // system memory. For the same reason no context is made current here.
    if (Width == 0 || Height == 0 || Width > 16384 || Height > 16384) return Report(LogItem::BAD_SIZE, kCall);
    // checkCreation has already turned away unknown pools, so this is where the default and
    // managed pools are refused.
    if (Pool != D3DPOOL_SYSTEMMEM) return Report(LogItem::UNSUPPORTED_POOL, kCall);
    return finishCreation(
        kCall,
        new Surface(this, Surface::Kind::SystemMemory, format, Width, Height, 0, Pool, D3DMULTISAMPLE_NONE, false),
        ppSurface, LogItem::OUT_OF_MEMORY);
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetRenderTargetData");
    if (!pRenderTarget || !pDestSurface) return Report(LogItem::NULL_ARGUMENT, kCall);
    Surface* source = static_cast<Surface*>(pRenderTarget);
    Surface* dest = static_cast<Surface*>(pDestSurface);
    if (!(source->usage() & D3DUSAGE_RENDERTARGET)) return Report(LogItem::NOT_A_RENDER_TARGET, kCall);
    // The read neither scales nor converts, so size and format must agree. Formats are compared by
    // the address of their table row.
    if (dest->kind() != Surface::Kind::SystemMemory || source->width() != dest->width() ||
        source->height() != dest->height() || source->format() != dest->format()) {
        return Report(LogItem::READBACK_MISMATCH, kCall);
    }
    makeCurrent();
    m_target.read(*source, dest->systemMemory(), dest->pitch());
    return D3D_OK;
}

// [SECTION] Render targets
HRESULT Device::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::SetRenderTarget");
    if (RenderTargetIndex >= kMaxRenderTargets) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall);
    // Slot 0 may not be emptied: SetViewport and the code below use its surface without a null
    // check.
    if (RenderTargetIndex == 0 && !pRenderTarget) return Report(LogItem::NO_RENDER_TARGET_ZERO, kCall);
    Surface* surface = static_cast<Surface*>(pRenderTarget);
    if (surface && !(surface->usage() & D3DUSAGE_RENDERTARGET)) return Report(LogItem::NOT_A_RENDER_TARGET, kCall);
    Surface*& slot = m_state.renderTargets[RenderTargetIndex];
    if (slot != surface) {
        holdSurface(surface);
        dropSurface(slot);
        slot = surface;
        m_dirty |= kDirtyFramebuffer;
    }
    // Stands outside the comparison above on purpose: setting the same target again also resets
    // the viewport and scissor, so a caller with a viewport of its own must set it after this
    // call.
    if (RenderTargetIndex == 0) {
        // Direct3D resets the viewport and scissor rectangle to the new target.
        m_state.viewport = {0, 0, surface->width(), surface->height(), 0.0f, 1.0f};
        m_state.scissor = {0, 0, static_cast<LONG>(surface->width()), static_cast<LONG>(surface->height())};
        m_dirty |= kDirtyViewport;
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetRenderTarget");
    if (!ppRenderTarget) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (RenderTargetIndex >= kMaxRenderTargets) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall);
    Surface* surface = m_state.renderTargets[RenderTargetIndex];
    *ppRenderTarget = surface;
    // An empty slot is an ordinary answer: the caller gets null and NOTFOUND, and nothing is
    // logged.
    if (!surface) return D3DERR_NOTFOUND;
    surface->AddRef();
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::SetDepthStencilSurface");
    Surface* surface = static_cast<Surface*>(pNewZStencil);
    if (surface && !(surface->usage() & D3DUSAGE_DEPTHSTENCIL)) return Report(LogItem::NOT_A_DEPTH_STENCIL, kCall);
    // Null is allowed and unbinds depth. The raster group is marked along with the framebuffer,
    // which SetRenderTarget does not do.
    if (m_state.depthStencil != surface) {
        holdSurface(surface);
        dropSurface(m_state.depthStencil);
        m_state.depthStencil = surface;
        m_dirty |= kDirtyFramebuffer | kDirtyRaster;
    }
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetDepthStencilSurface");
    if (!ppZStencilSurface) return Report(LogItem::NULL_ARGUMENT, kCall);
    *ppZStencilSurface = m_state.depthStencil;
    if (!m_state.depthStencil) return D3DERR_NOTFOUND;
    m_state.depthStencil->AddRef();
    return D3D_OK;
}

// [SECTION] Scenes, viewport, scissor
HRESULT Device::BeginScene() {
    LENSORA_D3D9_CALL("IDirect3DDevice9::BeginScene");
    if (m_inScene) return Report(LogItem::SCENE_ALREADY_BEGUN, kCall);
    // The flag serves to pair BeginScene with EndScene; Reset also clears it, so a scene left open
    // does not outlive one.
    m_inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    LENSORA_D3D9_CALL("IDirect3DDevice9::EndScene");
    if (!m_inScene) return Report(LogItem::NO_SCENE, kCall);
    m_inScene = false;
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* pViewport) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::SetViewport");
    if (!pViewport) return Report(LogItem::NULL_ARGUMENT, kCall);
    const Surface* target = m_state.renderTargets[0];
    const D3DVIEWPORT9& v = *pViewport;
    // The sums are made in 64 bits: X = 0xFFFFFFFF with Width = 2 would wrap to 1 in 32 bits and
    // pass. The depth tests are written as negated ranges so that NaN, which fails every
    // comparison, is refused too. MinZ above MaxZ is accepted.
    if (v.Width == 0 || v.Height == 0 || static_cast<uint64_t>(v.X) + v.Width > target->width() ||
        static_cast<uint64_t>(v.Y) + v.Height > target->height() || !(v.MinZ >= 0.0f && v.MinZ <= 1.0f) ||
        !(v.MaxZ >= 0.0f && v.MaxZ <= 1.0f)) {
        return Report(LogItem::BAD_VIEWPORT, kCall);
    }
    m_state.viewport = v;
    m_dirty |= kDirtyViewport;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* pViewport) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetViewport");
    if (!pViewport) return Report(LogItem::NULL_ARGUMENT, kCall);
    *pViewport = m_state.viewport;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* pRect) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::SetScissorRect");
    if (!pRect) return Report(LogItem::NULL_ARGUMENT, kCall);
    // An empty rectangle is accepted, unlike the source of Present, and so is one that reaches
    // beyond the render target.
    if (pRect->left < 0 || pRect->top < 0 || pRect->right < pRect->left || pRect->bottom < pRect->top) {
        return Report(LogItem::BAD_RECT, kCall);
    }
    m_state.scissor = *pRect;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* pRect) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetScissorRect");
    if (!pRect) return Report(LogItem::NULL_ARGUMENT, kCall);
    *pRect = m_state.scissor;
    return D3D_OK;
}

// [SECTION] Render, texture-stage and sampler states
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::SetRenderState");
    // The state's row supplies both the check on the value and the dirty group to mark. A state
    // without a row is refused before it can index the array.
    const StateRow* row = FindRenderState(State);
    if (!row) return Report(LogItem::UNKNOWN_STATE, kCall);
    const HRESULT hr = CheckStateValue(*row, Value, kCall);
    if (FAILED(hr)) return hr;
    // Setting a value that is already there marks nothing, so repeated calls cost no GL work at
    // the next draw.
    if (m_state.renderStates[State] != Value) {
        m_state.renderStates[State] = Value;
        m_dirty |= row->dirty;
    }
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetRenderState");
    if (!pValue) return Report(LogItem::NULL_ARGUMENT, kCall);
    // Checked against the size of the array and not the table, so a state in range without a row
    // is answered with the zero from setDefaultState, though SetRenderState refuses it.
    if (State >= kRenderStateCount) return Report(LogItem::UNKNOWN_STATE, kCall);
    *pValue = m_state.renderStates[State];
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::SetTexture");
    if (Stage >= kMaxSamplers) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall);
    Texture* texture = static_cast<Texture*>(pTexture);
    Texture*& slot = m_state.textures[Stage];
    // The new texture is held before the old one is released. The fixed-function group is marked,
    // but no sampler: its states belong to the stage and stay the same when the texture changes.
    if (slot != texture) {
        holdRef(texture);
        dropRef(slot);
        slot = texture;
        m_dirty |= kDirtyFixedFunction;
    }
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetTexture");
    if (!ppTexture) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (Stage >= kMaxSamplers) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall);
    *ppTexture = m_state.textures[Stage];
    // The reference is the caller's to release. An empty stage gives null and still succeeds,
    // unlike an empty render-target slot.
    if (*ppTexture) (*ppTexture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::SetTextureStageState");
    if (Stage >= kMaxTextureStages) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall);
    const StateRow* row = FindStageState(Type);
    if (!row) return Report(LogItem::UNKNOWN_STATE, kCall);
    const HRESULT hr = CheckStateValue(*row, Value, kCall);
    if (FAILED(hr)) return hr;
    // Stages past the fixed-function limit may be given other states, but their colour or alpha
    // operation cannot be switched on. D3DTOP_DISABLE passes, so code that turns off all the upper
    // stages works.
    if (Stage >= kFixedFunctionStages && Value != D3DTOP_DISABLE && (Type == D3DTSS_COLOROP || Type == D3DTSS_ALPHAOP))
        return Report(LogItem::TOO_MANY_STAGES, kCall);
    if (m_state.stageStates[Stage][Type] != Value) {
        m_state.stageStates[Stage][Type] = Value;
        m_dirty |= row->dirty;
    }
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetTextureStageState");
    if (!pValue) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (Stage >= kMaxTextureStages) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall);
    if (Type >= kStageStateCount) return Report(LogItem::UNKNOWN_STATE, kCall);
    *pValue = m_state.stageStates[Stage][Type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::SetSamplerState");
    if (Sampler >= kMaxSamplers) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall);
    const StateRow* row = FindSamplerState(Type);
    if (!row) return Report(LogItem::UNKNOWN_STATE, kCall);
    const HRESULT hr = CheckStateValue(*row, Value, kCall);
    if (FAILED(hr)) return hr;
    if (m_state.samplerStates[Sampler][Type] != Value) {
        m_state.samplerStates[Sampler][Type] = Value;
        // Sampler changes are tracked per sampler and not in m_dirty: a change on sampler 3 sets
        // bit 0x8. A state whose row names another group is recorded for GetSamplerState and marks
        // nothing.
        if (row->dirty == kDirtySampler) m_dirtySamplers |= 1u << Sampler;
    }
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetSamplerState");
    if (!pValue) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (Sampler >= kMaxSamplers) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall);
    if (Type >= kSamplerStateCount) return Report(LogItem::UNKNOWN_STATE, kCall);
    *pValue = m_state.samplerStates[Sampler][Type];
    return D3D_OK;
}

// [SECTION] Vertex input
HRESULT Device::SetFVF(DWORD FVF) {
    // Only a change of position type marks the raster group: from XYZ to XYZRHW does, while adding
    // a normal to XYZ does not.
    LENSORA_D3D9_CALL("IDirect3DDevice9::SetFVF");
    if (!DecodeFvf(FVF).valid) return Report(LogItem::UNSUPPORTED_FVF, kCall);
    // Pre-transformed vertices keep their fill under the wireframe view.
    if ((m_state.fvf & D3DFVF_POSITION_MASK) != (FVF & D3DFVF_POSITION_MASK)) m_dirty |= kDirtyRaster;
    m_state.fvf = FVF;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* pFVF) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetFVF");
    if (!pFVF) return Report(LogItem::NULL_ARGUMENT, kCall);
    *pFVF = m_state.fvf;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                UINT Stride) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::SetStreamSource");
    if (StreamNumber != 0) return Report(LogItem::UNSUPPORTED_STREAM, kCall);
    VertexBuffer* buffer = static_cast<VertexBuffer*>(pStreamData);
    // The comparison spares just the reference counting; offset and stride are stored each time,
    // since callers often move them within one buffer. They are not checked here against the
    // buffer's length. A null buffer unbinds the stream.
    if (buffer != m_state.stream) {
        holdRef(buffer);
        dropRef(m_state.stream);
        m_state.stream = buffer;
    }
    m_state.streamOffset = OffsetInBytes;
    m_state.streamStride = Stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                                UINT* pStride) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetStreamSource");
    // All three outputs are required, and nothing is written until every check has passed.
    if (!ppStreamData || !pOffsetInBytes || !pStride) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (StreamNumber != 0) return Report(LogItem::UNSUPPORTED_STREAM, kCall);
    *ppStreamData = m_state.stream;
    if (m_state.stream) m_state.stream->AddRef();
    *pOffsetInBytes = m_state.streamOffset;
    *pStride = m_state.streamStride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::SetIndices");
    IndexBuffer* buffer = static_cast<IndexBuffer*>(pIndexData);
    if (buffer != m_state.indices) {
        holdRef(buffer);
        dropRef(m_state.indices);
        m_state.indices = buffer;
    }
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** ppIndexData) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::GetIndices");
    if (!ppIndexData) return Report(LogItem::NULL_ARGUMENT, kCall);
    *ppIndexData = m_state.indices;
    if (m_state.indices) m_state.indices->AddRef();
    return D3D_OK;
}

// Direct3D leaves stream 0 (and, after an indexed draw, the indices) unset
// after a user-pointer draw.
void Device::unbindUserPointerStreams(bool indices) {
    // Drops the binding's reference and clears the offset and stride with it, so a GetStreamSource
    // afterwards answers null, 0 and 0. The caller must set its buffers again before the next draw
    // from them.
    dropRef(m_state.stream);
    m_state.stream = nullptr;
    m_state.streamOffset = 0;
    m_state.streamStride = 0;
    if (indices) {
        dropRef(m_state.indices);
        m_state.indices = nullptr;
    }
}

// Not an interface call, so it has no fault point, and it cannot fail. A null program unbinds the
// current one; the fixed-function group is marked because the program in use has to be chosen
// again.
HRESULT Device::setShaderProgram(ShaderProgram* program) {
    if (program == m_state.program) return D3D_OK;
    holdRef(program);
    dropRef(m_state.program);
    m_state.program = program;
    m_dirty |= kDirtyFixedFunction;
    return D3D_OK;
}

// Takes a GL object out of the target's framebuffers. GL may hand a deleted name out again, and a
// remembered attachment would then pass for the new object. The kind is needed as well as the
// name, since texture 5 and renderbuffer 5 can exist side by side. A dead device has no context
// left to work in, and name 0 means no object, so both return early.
void Device::forgetAttachment(GLuint name, bool renderbuffer) {
    if (m_life.dead || !name || !m_target.holds(name, renderbuffer)) return;
    makeCurrent();
    m_target.detach(name, renderbuffer);
    m_dirty |= kDirtyFramebuffer;
}

}  // namespace lensora::d3d9
