// Lensora: a textured object turning in a textured room, rendered into an
// off-screen target and drawn over the window through a fish-eye lens.
//
// [SECTION] Program-wide objects
// [SECTION] Entry point and device choice
// [SECTION] Device objects
// [SECTION] Scene animation and scene pass
// [SECTION] Fish-eye composition and frame rendering
// [SECTION] Control panel, input routing and statistics text
#include "program/main.h"

#include <cstddef>
#include <cwchar>
#include <new>

#include "platform/dxut/text_helper.h"

// [SECTION] Program-wide objects
// Defined in this order: it is their order of construction, and the dialogs
// must outlive the framework's shutdown, which runs the device callbacks.
CFirstPersonCamera g_Camera;
CDXUTDialogResourceManager g_DialogResourceManager;
CD3DSettingsDlg g_SettingsDlg;
CDXUTDialog g_HUD;
CDXUTDialog g_SampleUI;
VERTEX g_Vertex[4];
D3DXMATRIXA16 g_matObjWorld;
D3DXMATRIXA16 g_matMapWorld;

ID3DXFont* g_pFont = NULL;
ID3DXMesh* g_pObjMesh = NULL;
ID3DXMesh* g_pMapMesh = NULL;
IDirect3DTexture9* g_pObjMeshTexture = NULL;
IDirect3DTexture9* g_pMapMeshTexture = NULL;
ID3DXEffect* g_pEffect = NULL;
CRenderTarget* g_pRT_FullScreen = NULL;
D3DXHANDLE g_hWorld = NULL;
D3DXHANDLE g_hWorldViewProjection = NULL;
D3DXHANDLE g_hMeshTexture = NULL;
D3DXHANDLE g_hTechScene = NULL;
D3DXHANDLE g_hTechFishEye = NULL;
D3DVIEWPORT9 g_Viewport;

float g_fTime = 2.5132742f;  // 0.8 pi
float g_fCurvature = 1.0f;
bool g_bPause = false;
DWORD g_dwBackgroundColor;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThumbnailSize = 128.0f;

void FormatCurvature(WCHAR* sz, size_t cch) {
    swprintf(sz, cch, L"Curvature: %0.2f", static_cast<double>(g_fCurvature));
}

}  // namespace

// [SECTION] Entry point and device choice
void RegisterCallbacks() {
    DXUTSetCallbackD3D9DeviceCreated(OnCreateDevice);
    DXUTSetCallbackD3D9DeviceReset(OnResetDevice);
    DXUTSetCallbackD3D9DeviceLost(OnLostDevice);
    DXUTSetCallbackD3D9DeviceDestroyed(OnDestroyDevice);
    DXUTSetCallbackMsgProc(MsgProc);
    DXUTSetCallbackD3D9FrameRender(OnFrameRender);
    DXUTSetCallbackFrameMove(OnFrameMove);
}

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RegisterCallbacks();
    DXUTSetCursorSettings(true, true);
    InitApp();
    DXUTInit(true, true, true, true);
    DXUTCreateWindow(L"Lensora", NULL, NULL, NULL, CW_USEDEFAULT, CW_USEDEFAULT);
    DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 512, 512, IsDeviceAcceptable, ModifyDeviceSettings, NULL);
    DXUTMainLoop(NULL);
    return DXUTGetExitCode();
}

bool IsDeviceAcceptable(D3DCAPS9* pCaps, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat, bool, void*) {
    IDirect3D9* pD3D = DXUTGetD3DObject();
    if (FAILED(pD3D->CheckDeviceFormat(pCaps->AdapterOrdinal, pCaps->DeviceType, AdapterFormat,
                                       D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, BackBufferFormat)))
        return false;
    if (pCaps->PixelShaderVersion < D3DPS_VERSION(2, 0)) return false;
    return true;
}

bool ModifyDeviceSettings(DXUTDeviceSettings* pDeviceSettings, const D3DCAPS9* pCaps, void*) {
    // Weak hardware: software vertex processing, dropping every other flag.
    if ((pCaps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) == 0 || pCaps->VertexShaderVersion < D3DVS_VERSION(2, 0))
        pDeviceSettings->BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

    // Only the very first device chosen can bring up the warning.
    static bool s_bFirstTime = true;
    if (s_bFirstTime) {
        s_bFirstTime = false;
        if (pDeviceSettings->DeviceType == D3DDEVTYPE_REF) DXUTDisplaySwitchingToREFWarning();
    }
    return true;
}

// [SECTION] Device objects
HRESULT OnCreateDevice(IDirect3DDevice9* pd3dDevice, const D3DSURFACE_DESC*, void*) {
    HRESULT hr;
    WCHAR str[MAX_PATH];

    // The trace prints these call texts as written.
    // clang-format off
    V_RETURN(g_DialogResourceManager.OnCreateDevice( pd3dDevice ));
    V_RETURN(g_SettingsDlg.OnCreateDevice( pd3dDevice ));
    V_RETURN(D3DXCreateFont( pd3dDevice, 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial", &g_pFont ));

    V_RETURN(LoadMesh( pd3dDevice, TEXT("orlo.x"), &g_pObjMesh ));
    V_RETURN(OptimizeMesh( pd3dDevice, &g_pObjMesh ));
    V_RETURN(LoadMesh( pd3dDevice, TEXT("room.x"), &g_pMapMesh ));
    V_RETURN(OptimizeMesh( pd3dDevice, &g_pMapMesh ));

    V_RETURN(DXUTFindDXSDKMediaFileCch( str, MAX_PATH, L"orlo.bmp" ));
    V_RETURN(D3DXCreateTextureFromFile( pd3dDevice, str, &g_pObjMeshTexture));
    V_RETURN(DXUTFindDXSDKMediaFileCch( str, MAX_PATH, L"room.bmp" ));
    V_RETURN(D3DXCreateTextureFromFile( pd3dDevice, str, &g_pMapMeshTexture));

    DWORD dwShaderFlags = D3DXFX_NOT_CLONEABLE;
    V_RETURN(DXUTFindDXSDKMediaFileCch( str, MAX_PATH, L"main.fx" ));
    V_RETURN(D3DXCreateEffectFromFile( pd3dDevice, str, NULL, NULL, dwShaderFlags, NULL, &g_pEffect, NULL ));
    // clang-format on
    return S_OK;
}

HRESULT LoadMesh(IDirect3DDevice9* pd3dDevice, LPCWSTR strFileName, ID3DXMesh** ppMesh) {
    HRESULT hr;
    WCHAR str[MAX_PATH];
    ID3DXMesh* pMesh = NULL;

    // The trace prints these call texts as written.
    // clang-format off
    V_RETURN(DXUTFindDXSDKMediaFileCch( str, MAX_PATH, strFileName ));
    V_RETURN(D3DXLoadMeshFromX(str, D3DXMESH_MANAGED, pd3dDevice, NULL, NULL, NULL, NULL, &pMesh));

    if (!(pMesh->GetFVF() & D3DFVF_NORMAL)) {
        ID3DXMesh* pTempMesh = NULL;
        V(pMesh->CloneMeshFVF( pMesh->GetOptions(), pMesh->GetFVF() | D3DFVF_NORMAL, pd3dDevice, &pTempMesh ));
        // Without a clone the loaded mesh stays in use, without normals.
        if (pTempMesh) {
            V(D3DXComputeNormals( pTempMesh, NULL ));
            SAFE_RELEASE(pMesh);
            pMesh = pTempMesh;
        }
    }
    // clang-format on

    *ppMesh = pMesh;
    return S_OK;
}

HRESULT OptimizeMesh(IDirect3DDevice9*, ID3DXMesh** ppMesh) {
    HRESULT hr;
    ID3DXMesh* pMesh = *ppMesh;

    DWORD* rgdwAdjacency = new (std::nothrow) DWORD[static_cast<size_t>(pMesh->GetNumFaces()) * 3];
    if (!rgdwAdjacency) return E_OUTOFMEMORY;

    // The trace prints these call texts as written.
    // clang-format off
    V(pMesh->GenerateAdjacency(1e-6f,rgdwAdjacency));
    // Entries never set name no neighbours truthfully, so skip the reordering.
    if (SUCCEEDED(hr)) V(pMesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, rgdwAdjacency, NULL, NULL, NULL));
    // clang-format on

    delete[] rgdwAdjacency;
    *ppMesh = pMesh;
    return S_OK;
}

HRESULT OnResetDevice(IDirect3DDevice9* pd3dDevice, const D3DSURFACE_DESC* pBackBufferSurfaceDesc, void*) {
    HRESULT hr;

    // The trace prints these call texts as written.
    // clang-format off
    V_RETURN(g_DialogResourceManager.OnResetDevice());
    V_RETURN(g_SettingsDlg.OnResetDevice());
    if (g_pFont) V_RETURN(g_pFont->OnResetDevice());
    if (g_pEffect) V_RETURN(g_pEffect->OnResetDevice());

    D3DXVECTOR3 vecEye(0.0f, 0.0f, 4.0f);
    D3DXVECTOR3 vecAt(0.0f, 0.0f, 0.0f);
    g_Camera.SetViewParams(&vecEye, &vecAt);
    g_Camera.SetProjParams(kHalfPi, 1.0f, 0.5f, 100.0f);
    g_Camera.SetRotateButtons(true, false, false, false);

    pd3dDevice->GetViewport(&g_Viewport);

    // A target whose own creation failed stays in use (its trace told why);
    // only a target that could not even be allocated stops the reset.
    g_pRT_FullScreen = CRenderTarget::Create(pd3dDevice, 1024, 1024, RTFMT_A8R8G8B8, RTFMT_D16, 0);
    if (!g_pRT_FullScreen) return DXUTTrace(__FILE__, __LINE__, E_OUTOFMEMORY, L"CRenderTarget::Create", true);

    SetupFullScreenQuad(pBackBufferSurfaceDesc);

    g_hWorld = g_pEffect->GetParameterByName(NULL, "mWorld");
    g_hWorldViewProjection = g_pEffect->GetParameterByName(NULL, "mWorldViewProjection");
    g_hMeshTexture = g_pEffect->GetParameterByName(NULL, "MeshTexture");
    g_hTechScene = g_pEffect->GetTechniqueByName("TechScene");
    g_hTechFishEye = g_pEffect->GetTechniqueByName("TechFishEye");

    V_RETURN(g_pEffect->SetTexture("RenderTargetTexture", g_pRT_FullScreen->GetTexture()));
    // clang-format on

    pd3dDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    pd3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

    const int W = static_cast<int>(pBackBufferSurfaceDesc->Width);
    const int H = static_cast<int>(pBackBufferSurfaceDesc->Height);
    g_HUD.SetLocation(W - 170, 0);
    g_HUD.SetSize(170, 170);
    g_SampleUI.SetLocation(W - 170, H - 300);
    g_SampleUI.SetSize(170, 250);
    return S_OK;
}

void OnLostDevice(void*) {
    g_DialogResourceManager.OnLostDevice();
    g_SettingsDlg.OnLostDevice();
    if (g_pFont) g_pFont->OnLostDevice();
    if (g_pEffect) g_pEffect->OnLostDevice();
    if (g_pRT_FullScreen) {
        g_pRT_FullScreen->Release();
        g_pRT_FullScreen = NULL;
    }
}

void OnDestroyDevice(void*) {
    g_DialogResourceManager.OnDestroyDevice();
    g_SettingsDlg.OnDestroyDevice();
    SAFE_RELEASE(g_pEffect);
    SAFE_RELEASE(g_pFont);
    SAFE_RELEASE(g_pMapMeshTexture);
    SAFE_RELEASE(g_pObjMeshTexture);
    SAFE_RELEASE(g_pMapMesh);
    SAFE_RELEASE(g_pObjMesh);
}

// [SECTION] Scene animation and scene pass
void OnFrameMove(IDirect3DDevice9*, double, float fElapsedTime, void*) {
    g_Camera.FrameMove(fElapsedTime);

    if (!DXUTIsTimePaused() && !g_bPause) {
        g_fTime = static_cast<float>(static_cast<double>(g_fTime) + 2.0 * static_cast<double>(fElapsedTime));
        // One subtraction a frame, not a remainder: a very long frame unwinds
        // over several frames.
        if (g_fTime > kTwoPi) g_fTime -= kTwoPi;
    }

    D3DXMATRIXA16 mRotation, mPlacement;
    D3DXMatrixRotationY(&mRotation, g_fTime);
    D3DXMatrixTranslation(&mPlacement, 0.0f, 0.0f, -0.5f);
    D3DXMatrixMultiply(&g_matObjWorld, &mRotation, &mPlacement);

    D3DXMatrixScaling(&mPlacement, 3.5f, 3.5f, 3.5f);
    D3DXMatrixRotationY(&mRotation, -kHalfPi);
    D3DXMatrixMultiply(&g_matMapWorld, &mPlacement, &mRotation);
}

void RenderToTarget(IDirect3DDevice9* pd3dDevice) {
    HRESULT hr;
    // Begin has reported its own failure; the frame's scene pass is skipped.
    if (FAILED(g_pRT_FullScreen->Begin(0, 0))) return;
    // The trace prints these call texts as written.
    // clang-format off
    V(pd3dDevice->Clear(0, NULL, D3DCLEAR_TARGET|D3DCLEAR_ZBUFFER, g_dwBackgroundColor, 1.0f, 0));
    // clang-format on
    RenderScene(pd3dDevice);
    g_pRT_FullScreen->End();
}

void RenderScene(IDirect3DDevice9*) {
    HRESULT hr;
    D3DXMATRIXA16 mViewProj;
    D3DXMatrixMultiply(&mViewProj, g_Camera.GetViewMatrix(), g_Camera.GetProjMatrix());
    D3DXMATRIXA16 matWorldViewProj;
    // After a failed Begin the pass count is undefined, so no pass runs.
    UINT cPasses;

    // The trace prints these call texts as written.
    // clang-format off
    V(g_pEffect->SetTechnique( g_hTechScene ));

    D3DXMatrixMultiply(&matWorldViewProj, &g_matObjWorld, &mViewProj);
    V(g_pEffect->SetMatrix( g_hWorld, &g_matObjWorld));
    V(g_pEffect->SetMatrix( g_hWorldViewProjection, &matWorldViewProj));
    V(g_pEffect->SetTexture( g_hMeshTexture, g_pObjMeshTexture));
    cPasses = 0;
    V(g_pEffect->Begin(&cPasses, 0));
    if (FAILED(hr)) cPasses = 0;
    for (UINT iPass = 0; iPass < cPasses; iPass++) {
        V(g_pEffect->BeginPass(iPass));
        V(g_pObjMesh->DrawSubset(0));
        V(g_pEffect->EndPass());
    }
    V(g_pEffect->End());

    D3DXMatrixMultiply(&matWorldViewProj, &g_matMapWorld, &mViewProj);
    V(g_pEffect->SetMatrix( g_hWorld, &g_matMapWorld));
    V(g_pEffect->SetMatrix( g_hWorldViewProjection, &matWorldViewProj));
    V(g_pEffect->SetTexture( g_hMeshTexture, g_pMapMeshTexture));
    cPasses = 0;
    V(g_pEffect->Begin(&cPasses, 0));
    if (FAILED(hr)) cPasses = 0;
    for (UINT iPass = 0; iPass < cPasses; iPass++) {
        V(g_pEffect->BeginPass(iPass));
        V(g_pMapMesh->DrawSubset(0));
        V(g_pEffect->EndPass());
    }
    V(g_pEffect->End());
    // clang-format on
}

// [SECTION] Fish-eye composition and frame rendering
void SetupFullScreenQuad(const D3DSURFACE_DESC* pBackBufferSurfaceDesc) {
    // Direct3D samples pixel centres at integer coordinates: a quad from -0.5
    // to W - 0.5 maps texels to pixels one to one.
    const float fRight = static_cast<float>(static_cast<double>(pBackBufferSurfaceDesc->Width) - 0.5);
    const float fBottom = static_cast<float>(static_cast<double>(pBackBufferSurfaceDesc->Height) - 0.5);
    g_Vertex[0] = {D3DXVECTOR4(fRight, -0.5f, 0.0f, 1.0f), D3DXVECTOR2(1.0f, 0.0f)};
    g_Vertex[1] = {D3DXVECTOR4(fRight, fBottom, 0.0f, 1.0f), D3DXVECTOR2(1.0f, 1.0f)};
    g_Vertex[2] = {D3DXVECTOR4(-0.5f, -0.5f, 0.0f, 1.0f), D3DXVECTOR2(0.0f, 0.0f)};
    g_Vertex[3] = {D3DXVECTOR4(-0.5f, fBottom, 0.0f, 1.0f), D3DXVECTOR2(0.0f, 1.0f)};
}

void DrawFullScreenQuad(IDirect3DDevice9* pd3dDevice, D3DXHANDLE hTech) {
    HRESULT hr;
    // The trace prints these call texts as written.
    // clang-format off
    V(g_pEffect->SetTechnique(hTech));
    V(pd3dDevice->SetFVF(VERTEX::FVF));
    UINT cPasses = 0;
    V(g_pEffect->Begin(&cPasses, 0));
    // After a failed Begin the pass count is undefined, so no pass runs.
    if (FAILED(hr)) cPasses = 0;
    for (UINT iPass = 0; iPass < cPasses; iPass++) {
        V(g_pEffect->BeginPass(iPass));
        V(pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, g_Vertex, sizeof(VERTEX)));
        V(g_pEffect->EndPass());
    }
    V(g_pEffect->End());
    // clang-format on
}

static void DrawPreviewStrip(IDirect3DDevice9* pd3dDevice) {
    pd3dDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pd3dDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    pd3dDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pd3dDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    pd3dDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);

    IDirect3DTexture9* pTextures[] = {g_pRT_FullScreen->GetTexture(), NULL};
    const float fBottom = static_cast<float>(g_Viewport.Height);
    for (UINT i = 0; pTextures[i]; i++) {
        const float fLeft = static_cast<float>(i) * kThumbnailSize;
        const float fRight = (static_cast<float>(i) + 1) * kThumbnailSize;
        const float fTop = fBottom - kThumbnailSize;
        VERTEX v[4] = {
            {D3DXVECTOR4(fLeft, fTop, 0.0f, 1.0f), D3DXVECTOR2(0.0f, 0.0f)},
            {D3DXVECTOR4(fRight, fTop, 0.0f, 1.0f), D3DXVECTOR2(1.0f, 0.0f)},
            {D3DXVECTOR4(fRight, fBottom, 0.0f, 1.0f), D3DXVECTOR2(1.0f, 1.0f)},
            {D3DXVECTOR4(fLeft, fBottom, 0.0f, 1.0f), D3DXVECTOR2(0.0f, 1.0f)},
        };
        pd3dDevice->SetTexture(0, pTextures[i]);
        pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(VERTEX));
    }
}

void OnFrameRender(IDirect3DDevice9* pd3dDevice, double, float fElapsedTime, void*) {
    if (g_SettingsDlg.IsActive()) {
        g_SettingsDlg.OnRender(fElapsedTime);
        return;
    }

    HRESULT hr;
    IDirect3DSurface9* pOriginalRenderTarget = NULL;
    IDirect3DSurface9* pOriginalZbuffer = NULL;
    // The trace prints these call texts as written.
    // clang-format off
    V(pd3dDevice->GetRenderTarget( 0, &pOriginalRenderTarget ));
    V(pd3dDevice->GetDepthStencilSurface( &pOriginalZbuffer ));
    const bool bZbufferSaved = SUCCEEDED(hr);
    RenderToTarget(pd3dDevice);
    // Bound again even when the scene pass stopped with the target's surfaces
    // bound, so that the composition reaches the back buffer; what could not
    // be saved is left as the pass left it rather than unbound.
    if (pOriginalRenderTarget) V(pd3dDevice->SetRenderTarget( 0, pOriginalRenderTarget ));
    if (bZbufferSaved) V(pd3dDevice->SetDepthStencilSurface( pOriginalZbuffer ));
    SAFE_RELEASE(pOriginalRenderTarget);
    SAFE_RELEASE(pOriginalZbuffer);

    if (FAILED(pd3dDevice->BeginScene())) return;
    pd3dDevice->SetViewport(&g_Viewport);
    g_pEffect->SetFloat("fCurvature", g_fCurvature);
    DrawFullScreenQuad(pd3dDevice, g_hTechFishEye);
    V(g_HUD.OnRender( fElapsedTime ));
    V(g_SampleUI.OnRender( fElapsedTime ));
    // clang-format on
    RenderText();
    DrawPreviewStrip(pd3dDevice);
    pd3dDevice->EndScene();
}

// [SECTION] Control panel, input routing and statistics text
void InitApp() {
    g_pFont = NULL;
    g_pRT_FullScreen = NULL;
    g_pEffect = NULL;
    g_dwBackgroundColor = 0x00003F3F;

    g_SettingsDlg.Init(&g_DialogResourceManager);
    g_HUD.Init(&g_DialogResourceManager, true);
    g_SampleUI.Init(&g_DialogResourceManager, true);

    g_HUD.SetCallback(OnGUIEvent, NULL);
    int iY = 10;
    g_HUD.AddButton(IDC_TOGGLEFULLSCREEN, L"Toggle full screen", 35, iY, 125, 22);
    g_HUD.AddButton(IDC_TOGGLEREF, L"Toggle REF (F3)", 35, iY += 24, 125, 22);
    g_HUD.AddButton(IDC_CHANGEDEVICE, L"Change device (F2)", 35, iY += 24, 125, 22, VK_F2);

    g_SampleUI.SetCallback(OnGUIEvent, NULL);
    iY = 224;
    g_SampleUI.AddCheckBox(IDC_PAUSE, L"PAUSE", 50, iY, 145, 22, g_bPause);
    WCHAR sz[100];
    FormatCurvature(sz, 100);
    g_SampleUI.AddStatic(IDC_CURVATURE_TEXT, sz, 35, iY += 24, 125, 22);
    g_SampleUI.AddSlider(IDC_CURVATURE, 50, iY += 24, 100, 22, 0, 300,
                         static_cast<int>((static_cast<double>(g_fCurvature) + 1.0) * 100.0));
}

void OnGUIEvent(UINT, int nControlID, CDXUTControl*, void*) {
    switch (nControlID) {
        case IDC_TOGGLEFULLSCREEN:
            DXUTToggleFullScreen();
            break;
        case IDC_TOGGLEREF:
            DXUTToggleREF();
            break;
        case IDC_CHANGEDEVICE:
            g_SettingsDlg.SetActive(!g_SettingsDlg.IsActive());
            break;
        case IDC_PAUSE:
            // Controls that could not be created are simply not there.
            if (CDXUTCheckBox* pCheckBox = g_SampleUI.GetCheckBox(IDC_PAUSE)) g_bPause = pCheckBox->GetChecked();
            break;
        case IDC_CURVATURE:
            if (CDXUTSlider* pSlider = g_SampleUI.GetSlider(IDC_CURVATURE)) {
                g_fCurvature = static_cast<float>(pSlider->GetValue()) * 0.01f - 1.0f;
                if (CDXUTStatic* pStatic = g_SampleUI.GetStatic(IDC_CURVATURE_TEXT)) {
                    WCHAR sz[100];
                    FormatCurvature(sz, 100);
                    pStatic->SetText(sz);
                }
            }
            break;
    }
}

LRESULT MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, bool* pbNoFurtherProcessing, void*) {
    *pbNoFurtherProcessing = g_DialogResourceManager.MsgProc(hWnd, uMsg, wParam, lParam);
    if (*pbNoFurtherProcessing) return 0;

    // The framework's hot keys still act while the dialog is shown.
    if (g_SettingsDlg.IsActive()) {
        g_SettingsDlg.MsgProc(hWnd, uMsg, wParam, lParam);
        return 0;
    }

    *pbNoFurtherProcessing = g_HUD.MsgProc(hWnd, uMsg, wParam, lParam);
    if (*pbNoFurtherProcessing) return 0;
    *pbNoFurtherProcessing = g_SampleUI.MsgProc(hWnd, uMsg, wParam, lParam);
    if (*pbNoFurtherProcessing) return 0;

    g_Camera.HandleMessages(hWnd, uMsg, wParam, lParam);
    return 0;
}

void RenderText() {
    CDXUTTextHelper txtHelper(g_pFont, NULL, 15);
    txtHelper.Begin();
    txtHelper.SetInsertionPos(5, 5);
    txtHelper.SetForegroundColor(D3DXCOLOR(1.0f, 1.0f, 0.0f, 1.0f));
    txtHelper.DrawTextLine(DXUTGetFrameStats(false));
    txtHelper.DrawTextLine(DXUTGetDeviceStats());
    txtHelper.SetForegroundColor(D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
    txtHelper.DrawFormattedTextLine(L"FPS: %0.4f", static_cast<double>(DXUTGetFPS()));
    txtHelper.End();
}
