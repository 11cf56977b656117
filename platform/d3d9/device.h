// The device: the API's argument checks, shadow state, dirty groups and
// resource bookkeeping. What GL sees is the business of the owners in gl/,
// each applying its dirty group at the flush.
#pragma once

#include <memory>

#include "platform/d3d9/gl/draw_target.h"
#include "platform/d3d9/gl/presenter.h"
#include "platform/d3d9/gl/programs.h"
#include "platform/d3d9/gl/texture_units.h"
#include "platform/d3d9/gl/vertex_input.h"
#include "platform/d3d9/log.h"
#include "platform/d3d9/objects.h"
#include "platform/d3d9/state_table.h"

namespace lensora::d3d9 {

// Keeps the state a Direct3D 9 application sets as a plain copy and brings GL into line with it
// when a draw or clear needs it. ShadowState holds the values; the bits in m_dirty and
// m_dirtySamplers say which of them have yet to be applied, and the private apply methods hand the
// marked groups to DrawTarget, StateCache, TextureUnits and Programs. The device also holds the GL
// context and those owners, counts the work of each frame and tracks what still keeps it alive.
// The draw and clear paths make the context current before they touch GL.
struct ShadowState {
    // Indexed directly by the D3DRS_ value, so the count has to exceed the highest state number in
    // use.
    DWORD renderStates[kRenderStateCount];
    // One row per sampler; applyTextures passes the whole row to TextureUnits::bind.
    DWORD samplerStates[kMaxSamplers][kSamplerStateCount];
    DWORD stageStates[kMaxTextureStages][kStageStateCount];
    Texture* textures[kMaxSamplers];
    // Slots may be null. Slot 0 is the one compared with the back buffer to find the frame's
    // render target.
    Surface* renderTargets[kMaxRenderTargets];
    // Null means no depth buffer: rasterizer state is then applied without depth or stencil, and a
    // Clear that asks for either is refused.
    Surface* depthStencil;
    D3DVIEWPORT9 viewport;
    RECT scissor;
    // The position bits decide whether a draw is possible: none set is an error, and anything but
    // D3DFVF_XYZRHW needs a program with a vertex shader.
    DWORD fvf;
    // There is a single stream slot. While it is null, DrawPrimitive and DrawIndexedPrimitive
    // fail, but the UP draws bring their own vertices.
    VertexBuffer* stream;
    // In bytes, not vertices; it is added once, before the start vertex is multiplied by the
    // stride.
    UINT streamOffset;
    UINT streamStride;
    IndexBuffer* indices;
    // Null selects the fixed-function stages, described by stageStates; otherwise the program
    // replaces them.
    ShaderProgram* program;
};

// A method that changes m_state has to mark every dirty group that reads the value, or GL keeps
// the old one until something else marks that group. The groups overlap: the FVF and the depth
// surface also feed the raster group, and whether a texture is bound feeds the fixed-function
// setting.
class Device final : public IDirect3DDevice9 {
public:
    Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviorFlags);
    ~Device() override;
    // call: the Direct3D call that creates the device, for the log.
    HRESULT initialize(D3DPRESENT_PARAMETERS* pp, const char* call);

    // [SECTION] IUnknown
    ULONG AddRef() override;
    ULONG Release() override;

    // [SECTION] IDirect3DDevice9
    HRESULT TestCooperativeLevel() override;
    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const void* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer) override;
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                      DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface,
                                      HANDLE* pSharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
    HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetScissorRect(const RECT* pRect) override;
    HRESULT GetScissorRect(RECT* pRect) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT GetFVF(DWORD* pFVF) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                            UINT* pStride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                            UINT VertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                   UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                   const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;

    // [SECTION] Layer-internal interface
    void makeCurrent() { m_context->makeCurrent(); }
    // Needs an existing context: m_context starts empty and is dereferenced as it is.
    GlContext& context() { return *m_context; }
    StateCache& cache() { return m_cache; }
    bool dead() const { return m_life.dead; }
    const GlFacts& facts() const { return m_context->facts(); }
    void childCreated(D3DPOOL pool);
    void childDestroyed(D3DPOOL pool);
    // An implicit surface the caller held past the device's final Release is gone.
    void orphanReleased();
    ULONG liveObjectCount() const;
    // Returned by value, so the caller's copy does not change when a later frame replaces the
    // counters.
    FrameCounters lastFrameCounters() const { return m_frames.last; }
    // False also while there is no back buffer.
    bool drawsIntoWindow() const { return m_backBuffer && m_backBuffer->kind() == Surface::Kind::Window; }
    // The last slot 0 target, other than the back buffer, that a draw or a colour clear went to.
    // Later draws into the back buffer leave it in place, so a scene rendered to a texture target
    // is still found after it has been copied to the back buffer.
    Surface* frameRenderTarget() const { return m_frames.renderTarget; }
    // A surface is going away: it is no longer this frame's render target.
    void forgetFrameRenderTarget(const Surface* surface) {
        // The pointer holds no reference, so without this frameRenderTarget() would hand out a
        // destroyed surface. Another surface's end must not clear it, hence the comparison.
        if (m_frames.renderTarget == surface) m_frames.renderTarget = nullptr;
    }
    HRESULT setShaderProgram(ShaderProgram* program);
    ShaderProgram* shaderProgram() const { return m_state.program; }
    // Not device state: a Reset keeps it (wireframe_view.h).
    void setWireframeView(bool on) {
        m_wireframeView = on;
        // applyRaster does nothing unless its group is marked, so the switch would otherwise wait
        // for an unrelated state change.
        m_dirty |= kDirtyRaster;
    }
    bool wireframeView() const { return m_wireframeView; }
    // A colour or depth GL name is going away: detach it from the draw framebuffer.
    void forgetAttachment(GLuint name, bool renderbuffer);

private:
    HRESULT validatePresentParameters(D3DPRESENT_PARAMETERS* pp, const char* call);
    template <class Interface>
    HRESULT checkCreation(const char* call, Interface** out, HANDLE* shared, DWORD usage, DWORD allowedUsage,
                          D3DPOOL pool);
    template <class Object, class Interface>
    HRESULT finishCreation(const char* call, Object* object, Interface** out, LogItem storageFailure);
    HRESULT createImplicitSurfaces(const char* call);
    bool windowHoldsImplicitSurfaces();
    void endFrame();
    void destroyImplicitSurfaces();
    void setDefaultState();
    void releaseStateReferences();
    void destroyGl();
    bool implicitHeld() const;

    // Flush (device_draw.cpp): each marked group goes to its owner.
    HRESULT applyFramebuffer(const char* call);
    void applyViewport();
    void applyRaster();
    void applyTextures(bool fixedFunction);
    HRESULT applyProgram(const char* call);
    // Fills pShape with the vertex or index count that the callers' size checks need, so those
    // checks can only follow it.
    HRESULT prepareDraw(const char* call, D3DPRIMITIVETYPE type, UINT primitiveCount, DrawShape* pShape);
    void afterDraw();
    void markTargetsRendered();
    void unbindUserPointerStreams(bool indices);
    FixedFunctionSetting currentFixedFunctionSetting() const;

    // What keeps the device alive: the caller's references, then its
    // children and the implicit surfaces a caller still holds.
    struct Lifetime {
        // Starts at one for the reference that the creator receives, as is usual for COM objects.
        ULONG refs = 1;
        bool dead = false;
        ULONG liveChildren = 0;
        // In Direct3D 9 a Reset fails while default-pool resources are alive, hence a count for
        // that pool.
        ULONG liveDefaultPool = 0;
        ULONG orphans = 0;
    };
    // The work of the frame since the last Present, and of the one before.
    struct Frames {
        // m_cache keeps the address of this struct, so it has to be cleared or replaced in place.
        FrameCounters current = {};
        FrameCounters last = {};
        Surface* renderTarget = nullptr;  // no reference: surfaces forget themselves
    };

    Direct3D* m_d3d;
    const D3DDEVICE_CREATION_PARAMETERS m_creation;
    Lifetime m_life;
    void deleteIfUnused();

    D3DPRESENT_PARAMETERS m_pp = {};
    Surface* m_backBuffer = nullptr;
    Surface* m_autoDepth = nullptr;
    // Draws are refused while this is false; Clear does not look at it.
    bool m_inScene = false;
    bool m_needsReset = false;
    bool m_wireframeView = false;

    ShadowState m_state = {};
    // Everything starts marked, so the first draw applies each group it needs without relying on
    // GL's initial state.
    unsigned m_dirty = kDirtyAll;
    // One bit per sampler, bit 0 for sampler 0. A bit is cleared only when a texture is bound
    // there, so settings made on an empty sampler are not lost.
    unsigned m_dirtySamplers = ~0u;
    Frames m_frames;

    // The GL side: the context, and the owners made with it and gone before it.
    std::unique_ptr<GlContext> m_context;
    // Members are destroyed in reverse order of declaration. This one and those below it must stay
    // after m_context, so that their GL objects go while the context still exists.
    Presenter m_presenter;
    // Takes the address of a member of m_frames, which is therefore declared earlier.
    StateCache m_cache{&m_frames.current};
    // Built from m_cache, so it has to follow it.
    DrawTarget m_target{m_cache};
    std::unique_ptr<VertexInput> m_input;
    std::unique_ptr<TextureUnits> m_units;
    std::unique_ptr<Programs> m_programs;
};

Device* AsDevice(IDirect3DDevice9* device);

}  // namespace lensora::d3d9
