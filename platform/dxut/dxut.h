// The framework's core: callbacks, initialisation, window, device choice and
// changes, the main loop, the timer, the failure trace, exit codes, media
// search and the statistics lines. SDL stays behind this header.
#pragma once

#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/win32.h"

// [SECTION] Result codes of the framework
constexpr HRESULT DXUTERR_NODIRECT3D = static_cast<HRESULT>(0x80040901u);
constexpr HRESULT DXUTERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x80040902u);
constexpr HRESULT DXUTERR_MEDIANOTFOUND = static_cast<HRESULT>(0x80040903u);
constexpr HRESULT DXUTERR_NONZEROREFCOUNT = static_cast<HRESULT>(0x80040904u);
constexpr HRESULT DXUTERR_CREATINGDEVICE = static_cast<HRESULT>(0x80040905u);
constexpr HRESULT DXUTERR_RESETTINGDEVICE = static_cast<HRESULT>(0x80040906u);
constexpr HRESULT DXUTERR_CREATINGDEVICEOBJECTS = static_cast<HRESULT>(0x80040907u);
constexpr HRESULT DXUTERR_RESETTINGDEVICEOBJECTS = static_cast<HRESULT>(0x80040908u);
constexpr HRESULT DXUTERR_INCORRECTVERSION = static_cast<HRESULT>(0x80040909u);
// A caller's buffer too small for the result (the media search's path).
constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007Au);

// [SECTION] Device settings and callbacks
struct DXUTDeviceSettings {
    UINT AdapterOrdinal;
    D3DDEVTYPE DeviceType;
    D3DFORMAT AdapterFormat;
    DWORD BehaviorFlags;
    D3DPRESENT_PARAMETERS pp;
};

using LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE = bool (*)(D3DCAPS9* pCaps, D3DFORMAT AdapterFormat,
                                                      D3DFORMAT BackBufferFormat, bool bWindowed,
                                                      void* pUserContext);
using LPDXUTCALLBACKMODIFYDEVICESETTINGS = bool (*)(DXUTDeviceSettings* pDeviceSettings, const D3DCAPS9* pCaps,
                                                    void* pUserContext);
using LPDXUTCALLBACKD3D9DEVICECREATED = HRESULT (*)(IDirect3DDevice9* pd3dDevice,
                                                    const D3DSURFACE_DESC* pBackBufferSurfaceDesc,
                                                    void* pUserContext);
using LPDXUTCALLBACKD3D9DEVICERESET = HRESULT (*)(IDirect3DDevice9* pd3dDevice,
                                                  const D3DSURFACE_DESC* pBackBufferSurfaceDesc, void* pUserContext);
using LPDXUTCALLBACKD3D9DEVICELOST = void (*)(void* pUserContext);
using LPDXUTCALLBACKD3D9DEVICEDESTROYED = void (*)(void* pUserContext);
using LPDXUTCALLBACKMSGPROC = LRESULT (*)(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                          bool* pbNoFurtherProcessing, void* pUserContext);
using LPDXUTCALLBACKD3D9FRAMERENDER = void (*)(IDirect3DDevice9* pd3dDevice, double fTime, float fElapsedTime,
                                               void* pUserContext);
using LPDXUTCALLBACKFRAMEMOVE = void (*)(IDirect3DDevice9* pd3dDevice, double fTime, float fElapsedTime,
                                         void* pUserContext);

void DXUTSetCallbackD3D9DeviceCreated(LPDXUTCALLBACKD3D9DEVICECREATED pCallback, void* pUserContext = nullptr);
void DXUTSetCallbackD3D9DeviceReset(LPDXUTCALLBACKD3D9DEVICERESET pCallback, void* pUserContext = nullptr);
void DXUTSetCallbackD3D9DeviceLost(LPDXUTCALLBACKD3D9DEVICELOST pCallback, void* pUserContext = nullptr);
void DXUTSetCallbackD3D9DeviceDestroyed(LPDXUTCALLBACKD3D9DEVICEDESTROYED pCallback, void* pUserContext = nullptr);
void DXUTSetCallbackMsgProc(LPDXUTCALLBACKMSGPROC pCallback, void* pUserContext = nullptr);
void DXUTSetCallbackD3D9FrameRender(LPDXUTCALLBACKD3D9FRAMERENDER pCallback, void* pUserContext = nullptr);
void DXUTSetCallbackFrameMove(LPDXUTCALLBACKFRAMEMOVE pCallback, void* pUserContext = nullptr);

// [SECTION] Start-up, loop, shutdown
// The process's arguments, handed over by the framework's main before WinMain
// runs; DXUTInit parses them when asked to.
void DXUTSetCommandLine(int argc, const char* const* argv);

void DXUTSetCursorSettings(bool bShowCursorWhenFullScreen, bool bClipCursorWhenFullScreen);
// Also creates the Direct3D object and checks the versions.
HRESULT DXUTInit(bool bParseCommandLine = true, bool bHandleDefaultHotkeys = true, bool bShowMsgBoxOnError = true,
                 bool bHandleAltEnter = true);
HRESULT DXUTCreateWindow(const WCHAR* strWindowTitle = L"Direct3D Window", HINSTANCE hInstance = nullptr,
                         HICON hIcon = nullptr, HMENU hMenu = nullptr, int x = CW_USEDEFAULT,
                         int y = CW_USEDEFAULT);
HRESULT DXUTCreateDevice(UINT AdapterOrdinal = D3DADAPTER_DEFAULT, bool bWindowed = true, int nSuggestedWidth = 0,
                         int nSuggestedHeight = 0,
                         LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE pCallbackIsDeviceAcceptable = nullptr,
                         LPDXUTCALLBACKMODIFYDEVICESETTINGS pCallbackModifyDeviceSettings = nullptr,
                         void* pUserContext = nullptr);
// Applies new settings: ModifyDeviceSettings, then a reset or a re-creation;
// a failed change is undone.
HRESULT DXUTCreateDeviceFromSettings(DXUTDeviceSettings* pDeviceSettings, bool bPreserveInput = false,
                                     bool bClipWindowToSingleAdapter = true);
HRESULT DXUTMainLoop(HACCEL hAccel = nullptr);
// Lost and destroyed callbacks, release of the device and of the Direct3D
// object. Runs by itself at process exit; callable earlier.
void DXUTShutdown(int nExitCode = 0);
int DXUTGetExitCode();

// [SECTION] Queries and toggles
IDirect3D9* DXUTGetD3DObject();
IDirect3DDevice9* DXUTGetD3D9Device();
DXUTDeviceSettings DXUTGetDeviceSettings();
const D3DSURFACE_DESC* DXUTGetD3D9BackBufferSurfaceDesc();
const D3DCAPS9* DXUTGetD3D9DeviceCaps();
HWND DXUTGetHWND();
bool DXUTIsWindowed();
bool DXUTIsTimePaused();
bool DXUTIsRenderingPaused();
void DXUTPause(bool bPauseTime, bool bPauseRendering);
double DXUTGetTime();
float DXUTGetElapsedTime();
float DXUTGetFPS();
// Framework's statistics lines (texts as the statistics text shows them).
LPCWSTR DXUTGetFrameStats(bool bIncludeFPS = false);
LPCWSTR DXUTGetDeviceStats();
bool DXUTGetShowMsgBoxOnError();
bool DXUTGetAutomation();
HRESULT DXUTToggleFullScreen();
HRESULT DXUTToggleREF();

// [SECTION] Device enumeration, as the settings dialog offers it
struct DXUTDeviceCombo {
    UINT AdapterOrdinal;
    D3DDEVTYPE DeviceType;
    D3DFORMAT AdapterFormat;
    D3DFORMAT BackBufferFormat;
    bool Windowed;
    std::vector<D3DFORMAT> depthStencilFormats;
    std::vector<D3DMULTISAMPLE_TYPE> multiSampleTypes;
    std::vector<DWORD> multiSampleQualities;  // quality levels per entry of multiSampleTypes
    std::vector<UINT> presentIntervals;
    std::vector<DWORD> vertexProcessingTypes;  // D3DCREATE_*_VERTEXPROCESSING, with PUREDEVICE for pure hw
};
struct DXUTDeviceInfo {
    UINT AdapterOrdinal;
    D3DDEVTYPE DeviceType;
    D3DCAPS9 Caps;
    std::vector<DXUTDeviceCombo> deviceCombos;  // only those IsDeviceAcceptable accepted
};
struct DXUTAdapterInfo {
    UINT AdapterOrdinal;
    D3DADAPTER_IDENTIFIER9 AdapterIdentifier;
    std::vector<D3DDISPLAYMODE> displayModes;
    std::vector<DXUTDeviceInfo> deviceInfos;
};
const std::vector<DXUTAdapterInfo>& DXUTGetD3D9Enumeration();

// [SECTION] Media, trace, messages
// Searches the current directory, the executable's directory, a "media"
// folder in each, their parents, then the installed data directory.
HRESULT DXUTFindDXSDKMediaFileCch(WCHAR* strDestPath, int cchDest, LPCWSTR strFilename);

// One line to stderr ("%S(%s): ", the call text, " hr=%s (0x%0.8x)") and, while
// error message boxes are on and bPopMsgBox, the "Unexpected error
// encountered" box. Returns hr.
HRESULT DXUTTrace(const char* strFile, DWORD dwLine, HRESULT hr, const WCHAR* strMsg, bool bPopMsgBox);
// Symbolic name of any code the layers return, e.g. "D3DERR_INVALIDCALL".
const char* DXUTGetErrorString(HRESULT hr);
// Writes a wide text to the debugger output (stderr).
void DXUTOutputDebugString(LPCWSTR strMsg);
void DXUTDisplaySwitchingToREFWarning();

#define DXUT_WIDEN2(s) L##s
#define DXUT_WIDEN(s) DXUT_WIDEN2(s)
// The call text is the expression exactly as written at the call site.
#define V(x)                                                                     \
    do {                                                                         \
        hr = (x);                                                                \
        if (FAILED(hr)) DXUTTrace(__FILE__, __LINE__, hr, DXUT_WIDEN(#x), true); \
    } while (0)
#define V_RETURN(x)                                                                     \
    do {                                                                                \
        hr = (x);                                                                       \
        if (FAILED(hr)) return DXUTTrace(__FILE__, __LINE__, hr, DXUT_WIDEN(#x), true); \
    } while (0)

#define SAFE_RELEASE(p)     \
    do {                    \
        if (p) {            \
            (p)->Release(); \
            (p) = nullptr;  \
        }                   \
    } while (0)
#define SAFE_DELETE(p) \
    do {               \
        delete (p);    \
        (p) = nullptr; \
    } while (0)
#define SAFE_DELETE_ARRAY(p) \
    do {                     \
        delete[] (p);        \
        (p) = nullptr;       \
    } while (0)

// [SECTION] What the program provides
// The program's entry point; the framework's main() hands the process over to it.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// The program's icon resources, the way a program file carries them: groups of
// images of several sizes and colour depths. The framework takes the first
// group as the window icon when DXUTCreateWindow gets none. A program without
// icons simply does not define DXUTGetProgramIcons.
struct DXUTIconImage {
    int width;
    int height;
    int bitsPerPixel;       // 4, 8 or 32: the depth the image was drawn for
    const DWORD* pixels;    // width * height ARGB pixels, rows top-down
};
struct DXUTIconGroup {
    int id;
    int imageCount;
    const DXUTIconImage* images;
};
const DXUTIconGroup* DXUTGetProgramIcons(int* pGroupCount) __attribute__((weak));
