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
                                                      D3DFORMAT BackBufferFormat, bool bWindowed, void* pUserContext);
using LPDXUTCALLBACKMODIFYDEVICESETTINGS = bool (*)(DXUTDeviceSettings* pDeviceSettings, const D3DCAPS9* pCaps,
                                                    void* pUserContext);
using LPDXUTCALLBACKD3D9DEVICECREATED = HRESULT (*)(IDirect3DDevice9* pd3dDevice,
                                                    const D3DSURFACE_DESC* pBackBufferSurfaceDesc, void* pUserContext);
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
// An SDL window (HiDPI-aware; the back buffer is its drawable size), hidden
// until the device has sized it. hIcon, when given, is a const DXUTIconGroup*;
// without one the window takes the program's first icon group. The caption
// also titles the framework's message boxes. "startx"/"starty" override x, y.
HRESULT DXUTCreateWindow(const WCHAR* strWindowTitle = L"Direct3D Window", HINSTANCE hInstance = nullptr,
                         HICON hIcon = nullptr, HMENU hMenu = nullptr, int x = CW_USEDEFAULT, int y = CW_USEDEFAULT);
// Enumerates, picks the best match (the command-line switches applied over
// the request), calls ModifyDeviceSettings, creates the device and calls the
// created and reset callbacks. Nothing acceptable: exit code 3.
HRESULT DXUTCreateDevice(UINT AdapterOrdinal = D3DADAPTER_DEFAULT, bool bWindowed = true, int nSuggestedWidth = 0,
                         int nSuggestedHeight = 0,
                         LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE pCallbackIsDeviceAcceptable = nullptr,
                         LPDXUTCALLBACKMODIFYDEVICESETTINGS pCallbackModifyDeviceSettings = nullptr,
                         void* pUserContext = nullptr);
// Applies new settings: ModifyDeviceSettings, then a reset or a re-creation;
// a failed change is undone.
HRESULT DXUTCreateDeviceFromSettings(DXUTDeviceSettings* pDeviceSettings, bool bPreserveInput = false,
                                     bool bClipWindowToSingleAdapter = true);
// Every window message goes to MsgProc first; the framework handles it (hot
// keys Esc, Pause, F3, F8, Alt+Enter, resize, close) only when MsgProc leaves
// its flag false. When no message waits: frame move, frame render, present.
// Ends when the window closes; exit code 0, or 11 on the reference device,
// unless a failure fixed one before.
HRESULT DXUTMainLoop(HACCEL hAccel = nullptr);
// Lost and destroyed callbacks, release of the device (the exit-code-5
// message when objects remain) and of the Direct3D object. Runs by itself at
// process exit, before the program's static objects are destroyed; callable
// earlier. A non-zero nExitCode is recorded only when no code was yet.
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
// Paused while minimised, between two presses of Pause, and while DXUTPause
// holds it. SDL reports no interactive move or resize, so those do not pause.
bool DXUTIsTimePaused();
bool DXUTIsRenderingPaused();
void DXUTPause(bool bPauseTime, bool bPauseRendering);
double DXUTGetTime();
float DXUTGetElapsedTime();
float DXUTGetFPS();
// Framework's statistics lines (texts as the statistics text shows them),
// rebuilt when a device is created or its settings are applied; empty and
// never updated with "nostats". The frame rate is measured over spans of at
// least 0.3 s.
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
// folder in each, their parents, then the installed data directory, and
// writes the first path that exists. E_INVALIDARG for bad arguments;
// STRSAFE_E_INSUFFICIENT_BUFFER when the path needs more than cchDest
// characters (nothing past them is written); DXUTERR_MEDIANOTFOUND, with the
// bare name in the buffer, when no folder has the file.
HRESULT DXUTFindDXSDKMediaFileCch(WCHAR* strDestPath, int cchDest, LPCWSTR strFilename);

// One line to stderr ("%S(%s): ", the call text, " hr=%s (0x%0.8x)") and, while
// error message boxes are on and bPopMsgBox, the "Unexpected error
// encountered" box; its yes raises SIGTRAP when a debugger is attached.
// Headless (SDL's offscreen driver) no box is shown: the answer is no.
// Returns hr.
HRESULT DXUTTrace(const char* strFile, DWORD dwLine, HRESULT hr, const WCHAR* strMsg, bool bPopMsgBox);
// Symbolic name of any code the layers return, e.g. "D3DERR_INVALIDCALL".
const char* DXUTGetErrorString(HRESULT hr);
// Writes a wide text to the debugger output (stderr).
void DXUTOutputDebugString(LPCWSTR strMsg);
// The reference-rasterizer warning: Yes, No and "Yes, don't show again" (SDL
// boxes have no check box). No ends the run with exit code 1. Not shown
// headless, with error boxes off, or once "don't show again" was chosen (kept
// as ShowRefWarning=0 in $XDG_CONFIG_HOME/lensora/settings).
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
        delete[](p);         \
        (p) = nullptr;       \
    } while (0)

// [SECTION] What the program provides
// The program's entry point; the framework's main() hands the process over to it.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// The program's icon resources, the way a program file carries them: groups of
// images of several sizes and colour depths. The framework takes the first
// group as the window icon when DXUTCreateWindow gets none. A program without
// icons simply does not define DXUTGetProgramIcons; one with icons defines it
// in a file compiled into the executable, since a weak reference pulls nothing
// out of a static library.
struct DXUTIconImage {
    int width;
    int height;
    int bitsPerPixel;     // 4, 8 or 32: the depth the image was drawn for
    const DWORD* pixels;  // width * height ARGB pixels, rows top-down
};
struct DXUTIconGroup {
    int id;
    int imageCount;
    const DXUTIconImage* images;
};
const DXUTIconGroup* DXUTGetProgramIcons(int* pGroupCount) __attribute__((weak));
