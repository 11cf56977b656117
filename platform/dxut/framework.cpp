// Framework state, callback registration, initialisation, the window,
// queries and shutdown.
#include <SDL.h>
#include <SDL_syswm.h>

#include <strings.h>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/diagnostics.h"
#include "platform/d3dx9/utf8.h"
#include "platform/dxut/framework_state.h"
#include "platform/dxut/log.h"

namespace lensora::dxut {

namespace {

// Keeps the whole framework in one state record that comes into being at the first call needing
// it, so callbacks and arguments can be set before initialisation. Initialisation starts SDL video
// and creates the Direct3D object; window creation runs it when nobody has, then makes a hidden
// window for the device layer. Shutdown takes things down in the opposite order: device, Direct3D
// object, window, video. It runs from an explicit call or from this exit hook, whichever comes
// first. The queries read the same record.
void shutdownAtExit() { DXUTShutdown(); }

// Outside the framework's state, which is built later than the camera may ask.
unsigned heldInputGeneration = 0;

}  // namespace

// Clears nothing itself: the number goes up, and a reader that kept the earlier value sees from
// the difference that input held until now no longer counts.
void ForgetHeldInput() { ++heldInputGeneration; }
unsigned HeldInputGeneration() { return heldInputGeneration; }

FrameworkState& State() {
    // Built at first use, which is the program's first registration call;
    // the shutdown hook registered right after it therefore runs before the
    // program's static objects are destroyed, and before this one.
    static FrameworkState state;
    // The comma expression registers the hook while the flag is initialised, which happens once
    // however often State() is called.
    static const bool hooked = (std::atexit(shutdownAtExit), true);
    (void)hooked;
    return state;
}

void RecordExitCode(ExitCode exitCode) {
    FrameworkState& s = State();
    // The first code stays: after kExitCreatingDevice, a later DXUTShutdown(1) still leaves 6. The
    // separate flag is needed because kExitNormal is 0 and can itself be a recorded code.
    if (s.exitCodeSet) return;
    s.exitCode = exitCode;
    s.exitCodeSet = true;
}

// Marks the run as ending and takes the window off the screen at once. The window and device stay
// alive here; DXUTShutdown releases them.
void RequestQuit() {
    FrameworkState& s = State();
    s.quitting = true;
    if (s.window) SDL_HideWindow(s.window);
}

// The size is in pixels, which on a high-DPI display can be larger than the window's own size.
// Without a window both values are 0.
void DrawableSize(int* width, int* height) {
    *width = *height = 0;
    if (State().window) SDL_GL_GetDrawableSize(State().window, width, height);
}

}  // namespace lensora::dxut

using namespace lensora::dxut;

// [SECTION] Callbacks
void DXUTSetCallbackD3D9DeviceCreated(LPDXUTCALLBACKD3D9DEVICECREATED pCallback, void* pUserContext) {
    // Function and context are stored as a pair, so registering again replaces both. The other
    // registrations below work the same way.
    State().deviceCreated = {pCallback, pUserContext};
}
void DXUTSetCallbackD3D9DeviceReset(LPDXUTCALLBACKD3D9DEVICERESET pCallback, void* pUserContext) {
    State().deviceReset = {pCallback, pUserContext};
}
void DXUTSetCallbackD3D9DeviceLost(LPDXUTCALLBACKD3D9DEVICELOST pCallback, void* pUserContext) {
    State().deviceLost = {pCallback, pUserContext};
}
void DXUTSetCallbackD3D9DeviceDestroyed(LPDXUTCALLBACKD3D9DEVICEDESTROYED pCallback, void* pUserContext) {
    State().deviceDestroyed = {pCallback, pUserContext};
}
void DXUTSetCallbackMsgProc(LPDXUTCALLBACKMSGPROC pCallback, void* pUserContext) {
    State().msgProc = {pCallback, pUserContext};
}
void DXUTSetCallbackD3D9FrameRender(LPDXUTCALLBACKD3D9FRAMERENDER pCallback, void* pUserContext) {
    State().frameRender = {pCallback, pUserContext};
}
void DXUTSetCallbackFrameMove(LPDXUTCALLBACKFRAMEMOVE pCallback, void* pUserContext) {
    State().frameMove = {pCallback, pUserContext};
}

// [SECTION] Start-up
void DXUTSetCommandLine(int argc, const char* const* argv) {
    FrameworkState& s = State();
    // Replaces earlier arguments and skips argv[0], the program name. DXUTInit parses this list,
    // so call this before it.
    s.args.clear();
    for (int i = 1; argv && i < argc; ++i)
        if (argv[i]) s.args.emplace_back(argv[i]);
}

void DXUTSetCursorSettings(bool bShowCursorWhenFullScreen, bool bClipCursorWhenFullScreen) {
    FrameworkState& s = State();
    s.showCursorWhenFullScreen = bShowCursorWhenFullScreen;
    s.clipCursorWhenFullScreen = bClipCursorWhenFullScreen;
}

HRESULT DXUTInit(bool bParseCommandLine, bool bHandleDefaultHotkeys, bool bShowMsgBoxOnError, bool bHandleAltEnter) {
    FrameworkState& s = State();
    if (s.initDone) return S_OK;
    // An earlier attempt failed.
    if (s.initCalled && !s.shutdownDone) return Report(LogItem::NO_DIRECT3D, "DXUTInit");
    if (s.shutdownDone) {
        // A new run in the same process (tests): what was registered stays.
        static_cast<RunState&>(s) = RunState();
    }
    s.initCalled = true;
    s.handleHotkeys = bHandleDefaultHotkeys;
    s.showMsgBoxes = bShowMsgBoxOnError;
    s.handleAltEnter = bHandleAltEnter;
    if (bParseCommandLine) {
        CommandLineParse parsed = ParseCommandLine(s.args);
        for (const std::string& flag : parsed.unrecognized) WriteDebugLine("Unrecognized flag: " + flag);
        s.options = parsed.options;
        if (s.options.noErrorMsgBoxes) s.showMsgBoxes = false;
    }

    InstallEndHandlers();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        WriteDebugLine(std::string("Lensora: the video subsystem could not start: ") + SDL_GetError());
        Fail(kExitNoDirect3D);
        return Report(LogItem::NO_DIRECT3D, "DXUTInit");
    }
    s.videoStarted = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    s.headless = driver && strcasecmp(driver, "offscreen") == 0;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (s.headless && !(asked && strcasecmp(asked, "offscreen") == 0)) {
        // SDL fell back to its offscreen driver by itself: a window nobody
        // can see would run for ever.
        WriteDebugLine(
            "Lensora: no display found (set DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER=offscreen to run "
            "headless).");
        Fail(kExitNoDirect3D);
        return Report(LogItem::NO_DIRECT3D, "DXUTInit");
    }

    // Built against one SDL, running on another: refuse an older one.
    SDL_version compiled;
    SDL_version linked;
    SDL_VERSION(&compiled);
    SDL_GetVersion(&linked);
    if (SDL_VERSIONNUM(linked.major, linked.minor, 0) < SDL_VERSIONNUM(compiled.major, compiled.minor, 0)) {
        WriteDebugLine("Lensora: SDL " + std::to_string(linked.major) + "." + std::to_string(linked.minor) +
                       " is older than the " + std::to_string(compiled.major) + "." + std::to_string(compiled.minor) +
                       " it was built with.");
        Fail(kExitIncorrectVersion);
        return Report(LogItem::INCORRECT_VERSION, "DXUTInit");
    }

    s.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!s.d3d) {
        Fail(kExitNoDirect3D);
        return Report(LogItem::NO_DIRECT3D, "DXUTInit");
    }
    s.initDone = true;
    return S_OK;
}

namespace {

// The icon handle is really a pointer to a DXUTIconGroup. Without one, the program's first icon
// group is used if there is any; with no usable image the window keeps its default icon.
void setProgramIcon(SDL_Window* window, HICON hIcon) {
    const DXUTIconGroup* group = reinterpret_cast<const DXUTIconGroup*>(hIcon);
    if (!group && DXUTGetProgramIcons) {
        int count = 0;
        const DXUTIconGroup* groups = DXUTGetProgramIcons(&count);
        if (groups && count > 0) group = &groups[0];
    }
    if (!group || group->imageCount <= 0 || !group->images) return;
    // The largest full-colour image; the window manager scales it down.
    const DXUTIconImage* best = nullptr;
    for (int i = 0; i < group->imageCount; ++i) {
        const DXUTIconImage& image = group->images[i];
        if (!image.pixels || image.width <= 0 || image.height <= 0) continue;
        // Colour depth decides before size: a 32-bit image 16 wide beats an 8-bit one 48 wide. On
        // a full tie the earlier image stays.
        if (!best || image.bitsPerPixel > best->bitsPerPixel ||
            (image.bitsPerPixel == best->bitsPerPixel && image.width > best->width))
            best = &image;
    }
    if (!best) return;
    // The surface refers to the icon's pixels without copying them, 4 bytes each with alpha in the
    // top byte, so they must outlive it.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<DWORD*>(best->pixels), best->width, best->height, 32, best->width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    // SDL_SetWindowIcon has made its own copy by now, and freeing the surface leaves the borrowed
    // pixels alone.
    SDL_FreeSurface(surface);
}

}  // namespace

HRESULT DXUTCreateWindow(const WCHAR* strWindowTitle, HINSTANCE, HICON hIcon, HMENU, int x, int y) {
    FrameworkState& s = State();
    if (!s.initCalled) DXUTInit();
    if (!s.initDone) return Report(LogItem::NO_DIRECT3D, "DXUTCreateWindow");
    if (s.window) return S_OK;
    s.caption = lensora::d3dx9::toUtf8(strWindowTitle ? strWindowTitle : L"");

    // The device layer makes its GL 3.3 core context on this window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The auto depth-stencil surface's D24S8 in the window's own framebuffer,
    // so that the device draws the back buffer straight into it.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    // The click that focuses the window is a click too: SDL drops the press
    // that comes with focus under a window manager, and the release alone
    // presses no button.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");

    int px = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
    int py = y == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
    if (s.options.startX) px = *s.options.startX;
    if (s.options.startY) py = *s.options.startY;
    // SDL's X11 driver makes a GL context of its own with the first GL
    // window, and Xlib ends the process when that fails for want of address
    // space: the device's own check speaks first.
    if (const HRESULT hr = lensora::d3d9::CheckContextAddressSpace("DXUTCreateWindow"); FAILED(hr)) {
        Fail(kExitCreatingDevice);
        return hr;
    }
    // Hidden until the device has sized it, so it never shows at a wrong size.
    s.window =
        SDL_CreateWindow(s.caption.c_str(), px, py, 640, 480,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!s.window) {
        WriteDebugLine(std::string("Lensora: the window could not be created: ") + SDL_GetError());
        Fail(kExitFailure);
        return Report(LogItem::NO_WINDOW, "DXUTCreateWindow");
    }
    setProgramIcon(s.window, hIcon);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(s.window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
        WatchDisplayConnection(ConnectionNumber(info.info.x11.display), DisplayString(info.info.x11.display));
    return S_OK;
}

// [SECTION] Shutdown
void DXUTShutdown(int nExitCode) {
    FrameworkState& s = State();
    // Lets an explicit call and the exit hook both arrive: the second one finds shutdownDone set.
    // Without a DXUTInit there is nothing to undo.
    if (s.shutdownDone || !s.initCalled) return;
    // Zero is not recorded, so the plain call from the exit hook leaves the exit code as it is.
    if (nExitCode != 0) RecordExitCode(static_cast<ExitCode>(nExitCode));
    // Comes first because the device was created from the Direct3D object and draws through a GL
    // context on the window, both released below.
    ReleaseDevice();
    if (s.d3d) {
        s.d3d->Release();
        s.d3d = nullptr;
    }
    // With deviceOutlived set, the window and the video subsystem are left in place, since a
    // device that still exists depends on them.
    if (s.window && !s.deviceOutlived) {
        SDL_DestroyWindow(s.window);
        s.window = nullptr;
    }
    if (s.videoStarted && !s.deviceOutlived) {
        // Done while the connection is still open, because stopping video closes the one being
        // watched.
        StopWatchingDisplayConnection();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        s.videoStarted = false;
    }
    s.enumeration.clear();
    s.enumerated = false;
    s.initDone = false;
    s.shutdownDone = true;
    RemoveEndHandlers();
}

int DXUTGetExitCode() { return State().exitCode; }

// [SECTION] Queries
IDirect3D9* DXUTGetD3DObject() { return State().d3d; }
IDirect3DDevice9* DXUTGetD3D9Device() { return State().device; }
// Returns a copy, while the two queries below give pointers into the state that are not null even
// without a device.
DXUTDeviceSettings DXUTGetDeviceSettings() { return State().settings; }
const D3DSURFACE_DESC* DXUTGetD3D9BackBufferSurfaceDesc() { return &State().backBufferDesc; }
const D3DCAPS9* DXUTGetD3D9DeviceCaps() { return &State().caps; }
// The handle is the SDL_Window pointer in another type, and null when there is no window.
HWND DXUTGetHWND() { return reinterpret_cast<HWND>(State().window); }
bool DXUTIsWindowed() {
    const FrameworkState& s = State();
    // Without a device the answer is windowed.
    return !s.device || s.settings.pp.Windowed;
}
bool DXUTIsTimePaused() {
    const FrameworkState& s = State();
    return s.pauseTimeCount > 0 || s.userPause || s.minimized;
}
bool DXUTIsRenderingPaused() {
    const FrameworkState& s = State();
    return s.pauseRenderingCount > 0 || s.minimized;
}
// Each flag moves its own count up for true and down for false, so pauses nest: two calls with
// true need two with false. A count stops at 0, so a surplus resume does not cancel the next
// pause. From 0 and 0, (true, false) gives 1 and 0.
void DXUTPause(bool bPauseTime, bool bPauseRendering) {
    FrameworkState& s = State();
    s.pauseTimeCount += bPauseTime ? 1 : -1;
    if (s.pauseTimeCount < 0) s.pauseTimeCount = 0;
    s.pauseRenderingCount += bPauseRendering ? 1 : -1;
    if (s.pauseRenderingCount < 0) s.pauseRenderingCount = 0;
}
double DXUTGetTime() { return State().clock.time(); }
float DXUTGetElapsedTime() { return State().clock.elapsed(); }
float DXUTGetFPS() { return State().frameRate.fps(); }
LPCWSTR DXUTGetFrameStats(bool bIncludeFPS) {
    const FrameworkState& s = State();
    // Points into a string of the state, so a caller that keeps the text past the next update must
    // copy it.
    return bIncludeFPS ? s.frameStatsWithFps.c_str() : s.frameStats.c_str();
}
LPCWSTR DXUTGetDeviceStats() { return State().deviceStats.c_str(); }
bool DXUTGetShowMsgBoxOnError() { return State().showMsgBoxes; }
bool DXUTGetAutomation() { return State().options.automation; }

const std::vector<DXUTAdapterInfo>& DXUTGetD3D9Enumeration() {
    // The list is filled on demand. The reference is to the state's own vector, which DXUTShutdown
    // empties.
    EnsureEnumeration();
    return State().enumeration;
}
