// CRenderTarget: creation, the Begin/End bracket and the saved device state.
#include "program/rendertarget.h"

#include <new>

#include "platform/d3dx9/d3dx9.h"
#include "platform/dxut/dxut.h"

IDirect3DSurface9* g_apOriginalRenderTarget[4] = {};
IDirect3DSurface9* g_pOriginalZbuffer = nullptr;
D3DVIEWPORT9 g_aViewport[4] = {};

namespace {

D3DFORMAT ColourFormat(int formatKind) {
    switch (formatKind) {
        case RTFMT_A16B16G16R16F:
            return D3DFMT_A16B16G16R16F;
        case RTFMT_A32B32G32R32F:
            return D3DFMT_A32B32G32R32F;
        case RTFMT_R16F:
            return D3DFMT_R16F;
        case RTFMT_R32F:
            return D3DFMT_R32F;
        default:
            return D3DFMT_A8R8G8B8;
    }
}

D3DFORMAT DepthFormat(int depthKind) {
    switch (depthKind) {
        case RTFMT_D16:
            return D3DFMT_D16;
        case RTFMT_D24S8:
            return D3DFMT_D24S8;
        default:
            return D3DFMT_UNKNOWN;
    }
}

}  // namespace

CRenderTarget* CRenderTarget::Create(IDirect3DDevice9* pd3dDevice, UINT width, UINT height, int formatKind,
                                     int depthKind, DWORD createFlags) {
    CRenderTarget* pTarget = new (std::nothrow) CRenderTarget();
    if (pTarget) pTarget->Init(pd3dDevice, width, height, formatKind, depthKind, createFlags);
    return pTarget;
}

HRESULT CRenderTarget::Init(IDirect3DDevice9* pd3dDevice, UINT width, UINT height, int formatKind, int depthKind,
                            DWORD createFlags) {
    HRESULT hr;
    const D3DFORMAT format = ColourFormat(formatKind);
    UINT uMip = 1;
    DWORD uUsage = D3DUSAGE_RENDERTARGET;
    if (createFlags & RTCREATE_MIPMAP) {
        uMip = 0;
        uUsage = D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP;
    }

    // The trace prints these call texts as written.
    // clang-format off
    V_RETURN(D3DXCreateTexture( pd3dDevice, width, height, uMip, uUsage, format, D3DPOOL_DEFAULT, &m_pTexture ));
    V_RETURN(m_pTexture->GetSurfaceLevel(0, &m_pSurface ));

    const D3DFORMAT formatZ = DepthFormat(depthKind);
    if (formatZ != D3DFMT_UNKNOWN) {
        V_RETURN(pd3dDevice->CreateDepthStencilSurface(width, height, formatZ, D3DMULTISAMPLE_NONE, 0, TRUE, &m_pSurfaceZ, 0));
    }
    // clang-format on

    m_Viewport = {0, 0, width, height, 0.0f, 1.0f};
    m_pd3dDevice = pd3dDevice;
    return S_OK;
}

CRenderTarget::~CRenderTarget() {
    m_pd3dDevice = nullptr;  // never referenced: nothing to release
    SAFE_RELEASE(m_pSurfaceZ);
    SAFE_RELEASE(m_pSurface);
    SAFE_RELEASE(m_pTexture);
}

void CRenderTarget::Release() { delete this; }

HRESULT CRenderTarget::Begin(int mrt, DWORD flags) {
    // A target whose Init failed has no device to bind to; its failure was
    // reported when it was made, so say nothing more each frame.
    if (!m_pd3dDevice) return D3DERR_INVALIDCALL;

    m_dwFlags = flags;  // SaveOriginal reads it
    // Without the surface that was bound, End could not bind it again.
    HRESULT hr = SaveOriginal(mrt);
    if (FAILED(hr)) return Abandon(mrt, hr, Progress::NothingBound);

    // The trace prints these call texts as written.
    // clang-format off
    V(m_pd3dDevice->SetRenderTarget( mrt, m_pSurface ));
    // clang-format on
    if (FAILED(hr)) return Abandon(mrt, hr, Progress::NothingBound);
    if (mrt != 0) {
        m_iActiveMrt = mrt;
        return S_OK;
    }

    // The trace prints these call texts as written.
    // clang-format off
    if (!(flags & RTBEGIN_KEEPDEPTH)) {
        V(m_pd3dDevice->SetDepthStencilSurface( m_pSurfaceZ ));
        if (FAILED(hr)) return Abandon(mrt, hr, Progress::Bound);
    }
    V(m_pd3dDevice->BeginScene());
    if (FAILED(hr)) return Abandon(mrt, hr, Progress::Bound);
    V(m_pd3dDevice->SetViewport(&m_Viewport));
    if (FAILED(hr)) return Abandon(mrt, hr, Progress::SceneOpen);
    // clang-format on
    m_iActiveMrt = 0;
    return S_OK;
}

HRESULT CRenderTarget::Abandon(int mrt, HRESULT hr, Progress progress) {
    // Slots 1-3 save nothing, and their failed bind changed nothing.
    if (mrt == 0) {
        if (progress == Progress::SceneOpen) m_pd3dDevice->EndScene();
        if (progress == Progress::NothingBound) {
            SAFE_RELEASE(g_apOriginalRenderTarget[0]);
            SAFE_RELEASE(g_pOriginalZbuffer);
        } else {
            RestoreOriginal(0);
        }
    }
    m_dwFlags = 0;
    return hr;
}

void CRenderTarget::End() {
    if (m_iActiveMrt < 0) return;  // idle: nothing to close
    if (m_iActiveMrt == 0) m_pd3dDevice->EndScene();
    RestoreOriginal(m_iActiveMrt);
    m_iActiveMrt = -1;
    m_dwFlags = 0;
}

HRESULT CRenderTarget::SaveOriginal(int mrt) {
    if (mrt != 0) return S_OK;
    HRESULT hr;
    // A second Begin before End would otherwise leak what the first one saved.
    SAFE_RELEASE(g_apOriginalRenderTarget[0]);
    // The trace prints these call texts as written.
    // clang-format off
    V(m_pd3dDevice->GetRenderTarget( mrt, &g_apOriginalRenderTarget[mrt] ));
    const HRESULT hrColour = hr;
    if (!(m_dwFlags & RTBEGIN_KEEPDEPTH)) {
        SAFE_RELEASE(g_pOriginalZbuffer);
        V(m_pd3dDevice->GetDepthStencilSurface( &g_pOriginalZbuffer ));
    }
    V(m_pd3dDevice->GetViewport(&g_aViewport[mrt]));
    // clang-format on
    return hrColour;
}

void CRenderTarget::RestoreOriginal(int mrt) {
    HRESULT hr;
    // The trace prints these call texts as written.
    // clang-format off
    if (mrt != 0) {
        V(m_pd3dDevice->SetRenderTarget( mrt, 0 ));
        return;
    }
    V(m_pd3dDevice->SetRenderTarget( mrt, g_apOriginalRenderTarget[mrt] ));
    if (!(m_dwFlags & RTBEGIN_KEEPDEPTH)) {
        V(m_pd3dDevice->SetDepthStencilSurface( g_pOriginalZbuffer ));
        SAFE_RELEASE(g_pOriginalZbuffer);
    }
    V(m_pd3dDevice->SetViewport(&g_aViewport[mrt]));
    // clang-format on
    SAFE_RELEASE(g_apOriginalRenderTarget[mrt]);
}

void CRenderTarget::BeginDepth() {
    if (!m_pd3dDevice) return;
    HRESULT hr;
    SAFE_RELEASE(g_pOriginalZbuffer);
    // The trace prints these call texts as written.
    // clang-format off
    V(m_pd3dDevice->GetDepthStencilSurface( &g_pOriginalZbuffer ));
    if (m_pSurfaceZ) V(m_pd3dDevice->SetDepthStencilSurface( m_pSurfaceZ ));
    // clang-format on
}

void CRenderTarget::EndDepth() {
    if (!m_pd3dDevice) return;
    HRESULT hr;
    // The trace prints these call texts as written.
    // clang-format off
    V(m_pd3dDevice->SetDepthStencilSurface( g_pOriginalZbuffer ));
    // clang-format on
    SAFE_RELEASE(g_pOriginalZbuffer);
}
