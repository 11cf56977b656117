// CRenderTarget: an off-screen colour texture with an optional depth-stencil
// surface of its own and a covering viewport, drawn into between Begin and End.
#pragma once

#include "platform/d3d9/d3d9.h"

// Format kinds taken by Create: 1-5 colour formats, 6-7 depth formats.
enum {
    RTFMT_A8R8G8B8 = 1,
    RTFMT_A16B16G16R16F = 2,
    RTFMT_A32B32G32R32F = 3,
    RTFMT_R16F = 4,
    RTFMT_R32F = 5,
    RTFMT_D16 = 6,
    RTFMT_D24S8 = 7,
};

// Create flag: a full mip chain, regenerated automatically.
constexpr DWORD RTCREATE_MIPMAP = 1;
// Begin flag: slot 0 keeps the device's current depth-stencil surface.
constexpr DWORD RTBEGIN_KEEPDEPTH = 1;

// Saved state shared by every target: at most one slot-0 bracket is open at a
// time. Only entry 0 of each array is used.
extern IDirect3DSurface9* g_apOriginalRenderTarget[4];
extern IDirect3DSurface9* g_pOriginalZbuffer;
extern D3DVIEWPORT9 g_aViewport[4];

class CRenderTarget {
public:
    // Returns the target whatever Init returned; a failure shows only in the trace.
    static CRenderTarget* Create(IDirect3DDevice9* pd3dDevice, UINT width, UINT height, int formatKind, int depthKind,
                                 DWORD createFlags);

    HRESULT Init(IDirect3DDevice9* pd3dDevice, UINT width, UINT height, int formatKind, int depthKind,
                 DWORD createFlags);
    void Release();

    // No reference is added; null when the texture could not be created.
    IDirect3DTexture9* GetTexture() { return m_pTexture; }

    // S_OK, or the first failure, after which the device's bindings, viewport
    // and scene are as they were before.
    HRESULT Begin(int mrt, DWORD flags);
    void End();
    void BeginDepth();
    void EndDepth();

    // Read-only views for tests and callers that inspect the bracket.
    IDirect3DSurface9* GetSurface() const { return m_pSurface; }
    IDirect3DSurface9* GetDepthSurface() const { return m_pSurfaceZ; }
    const D3DVIEWPORT9& GetViewport() const { return m_Viewport; }
    IDirect3DDevice9* GetDevice() const { return m_pd3dDevice; }
    int GetActiveMrt() const { return m_iActiveMrt; }
    DWORD GetFlags() const { return m_dwFlags; }

private:
    CRenderTarget() = default;
    ~CRenderTarget();
    CRenderTarget(const CRenderTarget&) = delete;
    CRenderTarget& operator=(const CRenderTarget&) = delete;

    // How far a failing Begin got.
    enum class Progress { NothingBound, Bound, SceneOpen };
    // A failed Begin puts back what it changed, so that the frame goes on
    // with the device as it was: the scene it opened is closed and the saved
    // bindings are bound again; either way they are released. Returns hr.
    HRESULT Abandon(int mrt, HRESULT hr, Progress progress);
    // The result of saving the colour surface: without it, no bracket.
    HRESULT SaveOriginal(int mrt);
    void RestoreOriginal(int mrt);

    IDirect3DTexture9* m_pTexture = nullptr;
    IDirect3DSurface9* m_pSurface = nullptr;
    IDirect3DSurface9* m_pSurfaceZ = nullptr;
    D3DVIEWPORT9 m_Viewport;                   // set by a successful Init
    IDirect3DDevice9* m_pd3dDevice = nullptr;  // not owned
    int m_iActiveMrt = -1;
    DWORD m_dwFlags = 0;
};
