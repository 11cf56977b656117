// The program's callbacks, passes and globals, declared for the tests that
// drive them; main.cpp defines them all.
#pragma once

#include "platform/d3dx9/d3dx9.h"
#include "platform/dxut/camera.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/gui.h"
#include "platform/dxut/settings_dlg.h"
#include "program/rendertarget.h"

// Pre-transformed textured vertex of the full-screen quad and the thumbnail.
struct VERTEX {
    D3DXVECTOR4 pos;
    D3DXVECTOR2 tex;
    // Must match the order of pos and tex: 16 bytes, then 8, giving the 24-byte stride the draw
    // calls pass.
    static const DWORD FVF = D3DFVF_XYZRHW | D3DFVF_TEX1;
};

// Control IDs, unique across both dialogs.
enum {
    IDC_TOGGLEFULLSCREEN = 1,
    IDC_TOGGLEREF = 2,
    IDC_CHANGEDEVICE = 3,
    IDC_PAUSE = 10,
    IDC_CURVATURE_TEXT = 11,
    // Slider positions 0 to 300 stand for curvatures -1 to 2, as position * 0.01 - 1; the starting
    // curvature 1.0 gives (1 + 1) * 100 = 200.
    IDC_CURVATURE = 12,
};

extern CFirstPersonCamera g_Camera;
extern CDXUTDialogResourceManager g_DialogResourceManager;
extern CD3DSettingsDlg g_SettingsDlg;
extern CDXUTDialog g_HUD;
extern CDXUTDialog g_SampleUI;
extern VERTEX g_Vertex[4];
extern D3DXMATRIXA16 g_matObjWorld;
extern D3DXMATRIXA16 g_matMapWorld;

extern ID3DXFont* g_pFont;
extern ID3DXMesh* g_pObjMesh;
extern ID3DXMesh* g_pMapMesh;
extern IDirect3DTexture9* g_pObjMeshTexture;
extern IDirect3DTexture9* g_pMapMeshTexture;
extern ID3DXEffect* g_pEffect;
// Held from a device reset to the next loss, while meshes and textures stay until the device is
// destroyed.
extern CRenderTarget* g_pRT_FullScreen;
extern D3DXHANDLE g_hWorld;
extern D3DXHANDLE g_hWorldViewProjection;
extern D3DXHANDLE g_hMeshTexture;
extern D3DXHANDLE g_hTechScene;
extern D3DXHANDLE g_hTechFishEye;
extern D3DVIEWPORT9 g_Viewport;

// The object's angle in radians, advancing 2 per second: 6.2 plus a 0.1 s frame gives 6.4, which
// wraps to about 0.117.
extern float g_fTime;
extern float g_fCurvature;
extern bool g_bPause;
extern DWORD g_dwBackgroundColor;

bool IsDeviceAcceptable(D3DCAPS9* pCaps, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat, bool bWindowed,
                        void* pUserContext);
bool ModifyDeviceSettings(DXUTDeviceSettings* pDeviceSettings, const D3DCAPS9* pCaps, void* pUserContext);
HRESULT OnCreateDevice(IDirect3DDevice9* pd3dDevice, const D3DSURFACE_DESC* pBackBufferSurfaceDesc, void* pUserContext);
HRESULT OnResetDevice(IDirect3DDevice9* pd3dDevice, const D3DSURFACE_DESC* pBackBufferSurfaceDesc, void* pUserContext);
void OnLostDevice(void* pUserContext);
void OnDestroyDevice(void* pUserContext);
void OnFrameMove(IDirect3DDevice9* pd3dDevice, double fTime, float fElapsedTime, void* pUserContext);
void OnFrameRender(IDirect3DDevice9* pd3dDevice, double fTime, float fElapsedTime, void* pUserContext);
// The resource manager is asked first, then the settings dialog if active, then g_HUD, g_SampleUI
// and the camera, so input a control has taken does not turn the view.
LRESULT MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, bool* pbNoFurtherProcessing, void* pUserContext);
void OnGUIEvent(UINT nEvent, int nControlID, CDXUTControl* pControl, void* pUserContext);

// Every callback the program gives the framework, as WinMain registers them;
// the tests that start the program without its loop register the same.
void RegisterCallbacks();
// Call before a device exists: it sets g_pFont, g_pEffect and g_pRT_FullScreen to NULL without
// releasing them.
void InitApp();
HRESULT LoadMesh(IDirect3DDevice9* pd3dDevice, LPCWSTR strFileName, ID3DXMesh** ppMesh);
// Failed reordering still returns S_OK, as it only serves speed; failing to allocate three
// adjacency entries per face is an error.
HRESULT OptimizeMesh(IDirect3DDevice9* pd3dDevice, ID3DXMesh** ppMesh);
void RenderToTarget(IDirect3DDevice9* pd3dDevice);
void RenderScene(IDirect3DDevice9* pd3dDevice);
void SetupFullScreenQuad(const D3DSURFACE_DESC* pBackBufferSurfaceDesc);
void DrawFullScreenQuad(IDirect3DDevice9* pd3dDevice, D3DXHANDLE hTech);
void RenderText();
