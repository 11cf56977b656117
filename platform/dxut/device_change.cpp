// Device choice, creation, reset and re-creation, and the toggles. The
// callback order here is what the program relies on: created before the
// first reset; lost before every reset and before release; destroyed only
// after a successful created; lost at once after a reset callback that
// failed during a reset; nothing rendered between lost and reset.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/d3d9/diagnostics.h"
#include "platform/d3d9/wireframe_view.h"
#include "platform/dxut/enumeration.h"
#include "platform/dxut/framework_state.h"
#include "platform/dxut/log.h"
#include "platform/dxut/settings_dlg.h"
#include "platform/dxut/stats.h"

namespace lensora::dxut {

namespace {

// A callback that could not find its media says so with the framework's own code.
ExitCode callbackFailureCode(HRESULT hr, ExitCode otherwise) {
    return hr == DXUTERR_MEDIANOTFOUND ? kExitMediaNotFound : otherwise;
}

void rebuildStats() {
    FrameworkState& s = State();
    if (s.options.noStats || !s.device) return;
    D3DADAPTER_IDENTIFIER9 identifier{};
    if (FAILED(s.d3d->GetAdapterIdentifier(s.settings.AdapterOrdinal, 0, &identifier))) identifier.Description[0] = 0;
    identifier.Description[sizeof identifier.Description - 1] = 0;
    s.frameStats = BuildFrameStats(s.settings);
    s.frameStatsWithFps = FrameStatsWithFps(s.frameRate.fps(), s.frameStats);
    s.deviceStats = BuildDeviceStats(s.settings, identifier.Description);
}

// What every successful CreateDevice or Reset leaves behind.
void recordDevice(const DXUTDeviceSettings& settings) {
    FrameworkState& s = State();
    s.settings = settings;
    s.device->GetDeviceCaps(&s.caps);
    s.backBufferDesc = {};
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(s.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        backBuffer->GetDesc(&s.backBufferDesc);
        backBuffer->Release();
    }
    if (settings.pp.Windowed) {
        s.windowedWidth = settings.pp.BackBufferWidth;
        s.windowedHeight = settings.pp.BackBufferHeight;
    }
    s.deviceLostByPresent = false;
    rebuildStats();
}

// Without a window manager nobody else keeps a grown window on its display:
// move it, frame included, as far as needed to fit, its top-left corner
// first when it is larger than the display.
void fitWindowOnDisplay() {
    FrameworkState& s = State();
    SDL_Rect area{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(s.window), &area) != 0) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(s.window, &top, &left, &bottom, &right);  // none without a window manager
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(s.window, &x, &y);
    SDL_GetWindowSize(s.window, &w, &h);
    const int fitX = std::max(area.x + left, std::min(x, area.x + area.w - w - right));
    const int fitY = std::max(area.y + top, std::min(y, area.y + area.h - h - bottom));
    if (fitX != x || fitY != y) SDL_SetWindowPosition(s.window, fitX, fitY);
}

void sizeWindowToBackBuffer(UINT width, UINT height) {
    FrameworkState& s = State();
    int dw = 0, dh = 0, ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(s.window, &dw, &dh);
    SDL_GetWindowSize(s.window, &ww, &wh);
    if (dw == static_cast<int>(width) && dh == static_cast<int>(height)) return;
    // HiDPI: the window is sized in screen units, the back buffer in pixels.
    const double scaleX = ww > 0 && dw > 0 ? static_cast<double>(dw) / ww : 1.0;
    const double scaleY = wh > 0 && dh > 0 ? static_cast<double>(dh) / wh : 1.0;
    const int newWidth = static_cast<int>(std::lround(width / scaleX));
    const int newHeight = static_cast<int>(std::lround(height / scaleY));
    // The window first takes its size before it shows, where it was asked
    // to be (-startx, -starty) or where the system puts it; later growth may
    // push it off its display.
    const bool shown = !(SDL_GetWindowFlags(s.window) & SDL_WINDOW_HIDDEN);
    SDL_SetWindowSize(s.window, newWidth, newHeight);
    if (shown && (newWidth > ww || newHeight > wh)) fitWindowOnDisplay();
}

void applyWindowMode(const DXUTDeviceSettings& settings) {
    FrameworkState& s = State();
    if (!s.window) return;
    const bool wasFullScreen = s.simulatedFullScreen || (SDL_GetWindowFlags(s.window) & SDL_WINDOW_FULLSCREEN);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!settings.pp.Windowed) {
        if (!wasFullScreen) {
            SDL_GetWindowPosition(s.window, &s.windowedFrameX, &s.windowedFrameY);
            SDL_GetWindowBordersSize(s.window, &top, &left, &bottom, &right);
            s.windowedFrameX -= left;
            s.windowedFrameY -= top;
        }
        // Cover the display first: without a window manager (a bare X server)
        // the full-screen request below changes nothing, and with one it is
        // what the window returns from.
        SDL_Rect bounds{0, 0, 0, 0};
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(s.window), &bounds);
        SDL_SetWindowPosition(s.window, bounds.x, bounds.y);
        SDL_SetWindowSize(s.window, static_cast<int>(settings.pp.BackBufferWidth),
                          static_cast<int>(settings.pp.BackBufferHeight));
        // No screen to take over headless: the window's size is all there is.
        if (s.headless)
            s.simulatedFullScreen = true;
        else
            SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_ShowCursor(s.showCursorWhenFullScreen ? SDL_ENABLE : SDL_DISABLE);
        SDL_SetWindowGrab(s.window, s.clipCursorWhenFullScreen ? SDL_TRUE : SDL_FALSE);
        return;
    }
    if (wasFullScreen) {
        if (!s.headless) SDL_SetWindowFullscreen(s.window, 0);
        s.simulatedFullScreen = false;
        SDL_ShowCursor(SDL_ENABLE);
        SDL_SetWindowGrab(s.window, SDL_FALSE);
        // SDL places the client by the borders it knows now, which may still
        // be full screen's none: the frame lands where it was only when
        // asked for by those.
        SDL_GetWindowBordersSize(s.window, &top, &left, &bottom, &right);
        SDL_SetWindowPosition(s.window, s.windowedFrameX + left, s.windowedFrameY + top);
    }
    sizeWindowToBackBuffer(settings.pp.BackBufferWidth, settings.pp.BackBufferHeight);
    // Where the window was may not hold it at the size it comes back with.
    if (wasFullScreen) fitWindowOnDisplay();
}

// A device asked for without a window: after a failure the framework has
// said why already.
HRESULT refuseWithoutWindow(const char* call) {
    return Report(State().exitCodeSet ? LogItem::ENDED_BEFORE : LogItem::NOT_INITIALISED, call);
}

// Fatal for the device: record the code, release what there is, end the loop.
HRESULT fatal(ExitCode exitCode, HRESULT hr) {
    Fail(exitCode);
    ReleaseDevice();
    RequestQuit();
    return hr;
}

HRESULT createDevice(const DXUTDeviceSettings& wanted) {
    FrameworkState& s = State();
    ReleaseDevice();
    DXUTDeviceSettings settings = wanted;
    IDirect3DDevice9* device = nullptr;
    HRESULT hr = s.d3d->CreateDevice(settings.AdapterOrdinal, settings.DeviceType, DXUTGetHWND(),
                                     settings.BehaviorFlags, &settings.pp, &device);
    if (FAILED(hr)) return DXUTTrace(__FILE__, __LINE__, hr, L"CreateDevice", false);
    s.device = device;
    // The frame rate is the new device's from its first span on, without
    // the old one's frames or the time the change took.
    s.frameRate.reset(MonotonicSeconds());
    // A new device starts without the wireframe view.
    lensora::d3d9::SetWireframeView(s.device, s.wireframe);
    recordDevice(settings);

    if (s.deviceCreated.fn) {
        hr = s.deviceCreated.fn(s.device, &s.backBufferDesc, s.deviceCreated.context);
        if (FAILED(hr)) return fatal(callbackFailureCode(hr, kExitCreatingDeviceObjects), hr);
    }
    s.deviceObjectsCreated = true;
    if (s.deviceReset.fn) {
        hr = s.deviceReset.fn(s.device, &s.backBufferDesc, s.deviceReset.context);
        // Right after creation: no lost callback, only destroyed (in fatal).
        if (FAILED(hr)) return fatal(callbackFailureCode(hr, kExitResettingDeviceObjects), hr);
    }
    s.deviceObjectsReset = true;
    return S_OK;
}

HRESULT resetDevice(const DXUTDeviceSettings& wanted) {
    FrameworkState& s = State();
    if (s.deviceObjectsReset) {
        s.deviceObjectsReset = false;
        if (s.deviceLost.fn) s.deviceLost.fn(s.deviceLost.context);
    }
    DXUTDeviceSettings settings = wanted;
    HRESULT hr = s.device->Reset(&settings.pp);
    if (FAILED(hr)) return DXUTTrace(__FILE__, __LINE__, hr, L"Reset", false);
    recordDevice(settings);
    if (s.deviceReset.fn) {
        hr = s.deviceReset.fn(s.device, &s.backBufferDesc, s.deviceReset.context);
        if (FAILED(hr)) {
            // The objects that did get made must go before the device does.
            if (s.deviceLost.fn) s.deviceLost.fn(s.deviceLost.context);
            return fatal(callbackFailureCode(hr, kExitResettingDeviceObjects), hr);
        }
    }
    s.deviceObjectsReset = true;
    return S_OK;
}

bool needsNewDevice(const DXUTDeviceSettings& a, const DXUTDeviceSettings& b) {
    return a.AdapterOrdinal != b.AdapterOrdinal || a.DeviceType != b.DeviceType || a.BehaviorFlags != b.BehaviorFlags;
}

D3DDISPLAYMODE desktopMode(UINT adapter) {
    D3DDISPLAYMODE mode{};
    if (FAILED(State().d3d->GetAdapterDisplayMode(adapter, &mode))) mode = {640, 480, 0, D3DFMT_X8R8G8B8};
    return mode;
}

// Settings for a combination that fits the request, keeping what the current
// settings chose where the combination allows it: a toggle there and back
// returns to the depth-stencil format, multisampling and presentation the user
// picked. Vertex processing stays only on the same device type; another one
// takes it from its caps and the force switches.
HRESULT settingsFor(const DeviceRequest& request, DXUTDeviceSettings* out) {
    FrameworkState& s = State();
    EnsureEnumeration();
    const DeviceChoice choice = FindBestDevice(s.enumeration, request);
    if (!choice.combo) return Report(LogItem::NO_COMPATIBLE_DEVICES, "DXUTCreateDevice");
    *out = SettingsForChoice(choice, request, s.options, DXUTGetHWND(), desktopMode(choice.combo->AdapterOrdinal));
    if (!s.device) return S_OK;
    DXUTDeviceSettings wanted = *out;
    if (choice.combo->DeviceType == s.settings.DeviceType) wanted.BehaviorFlags = s.settings.BehaviorFlags;
    wanted.pp.AutoDepthStencilFormat = s.settings.pp.AutoDepthStencilFormat;
    wanted.pp.MultiSampleType = s.settings.pp.MultiSampleType;
    wanted.pp.MultiSampleQuality = s.settings.pp.MultiSampleQuality;
    wanted.pp.PresentationInterval = s.settings.pp.PresentationInterval;
    SettingsChoice kept;
    if (kept.reset(s.enumeration, wanted)) *out = kept.settings();
    return S_OK;
}

DeviceRequest requestFromCurrent() {
    const FrameworkState& s = State();
    DeviceRequest request;
    request.adapter = s.settings.AdapterOrdinal;
    request.windowed = s.settings.pp.Windowed;
    request.deviceType = s.settings.DeviceType;
    request.width = s.windowedWidth;
    request.height = s.windowedHeight;
    request.backBufferFormat = s.settings.pp.BackBufferFormat;
    return request;
}

}  // namespace

void EnsureEnumeration() {
    FrameworkState& s = State();
    if (s.enumerated || !s.d3d) return;
    // A forced device type is the only one there is: F3 and the settings
    // dialog find no other. -forceref wins over -forcehal.
    const bool hal = !s.options.forceRef, ref = s.options.forceRef || !s.options.forceHal;
    std::vector<D3DDEVTYPE> types;
    if (hal) types.push_back(D3DDEVTYPE_HAL);
    if (ref && lensora::d3d9::IsReferenceDeviceAvailable()) types.push_back(D3DDEVTYPE_REF);
    s.enumeration = EnumerateDevices(s.d3d, types, s.isDeviceAcceptable.fn, s.isDeviceAcceptable.context);
    s.enumerated = true;
}

void ReleaseDevice() {
    FrameworkState& s = State();
    if (!s.device) return;
    if (s.deviceObjectsReset) {
        s.deviceObjectsReset = false;
        if (s.deviceLost.fn) s.deviceLost.fn(s.deviceLost.context);
    }
    if (s.deviceObjectsCreated) {
        s.deviceObjectsCreated = false;
        if (s.deviceDestroyed.fn) s.deviceDestroyed.fn(s.deviceDestroyed.context);
    }
    IDirect3DDevice9* device = s.device;
    s.device = nullptr;
    // The last release answers how many of the device's objects still live.
    if (device->Release() != 0) {
        s.deviceOutlived = true;
        Fail(kExitDeviceStillReferenced);
    }
}

HRESULT ApplyDeviceSettings(DXUTDeviceSettings wanted, bool forceNewDevice, bool undoable) {
    constexpr const char* kCall = "DXUTCreateDeviceFromSettings";
    FrameworkState& s = State();
    if (!s.d3d || !s.window) return Report(LogItem::NOT_INITIALISED, kCall);
    wanted.pp.hDeviceWindow = DXUTGetHWND();
    D3DCAPS9 caps{};
    HRESULT hr = s.d3d->GetDeviceCaps(wanted.AdapterOrdinal, wanted.DeviceType, &caps);
    if (FAILED(hr)) return DXUTTrace(__FILE__, __LINE__, hr, L"GetDeviceCaps", false);
    if (s.modifyDeviceSettings.fn && !s.modifyDeviceSettings.fn(&wanted, &caps, s.modifyDeviceSettings.context))
        return Report(LogItem::SETTINGS_DECLINED, kCall);
    // The reference-rasterizer warning was declined inside the callback.
    if (s.quitting) {
        ReleaseDevice();
        return Report(LogItem::SETTINGS_DECLINED, kCall, "the reference-device warning");
    }

    const bool hadDevice = s.device != nullptr;
    const DXUTDeviceSettings old = s.settings;
    const bool newDevice = forceNewDevice || !hadDevice || needsNewDevice(wanted, old);
    applyWindowMode(wanted);
    hr = newDevice ? createDevice(wanted) : resetDevice(wanted);
    if (SUCCEEDED(hr) || s.quitting) return hr;

    if (undoable && hadDevice) {
        WriteDebugLine("Lensora: the device change failed; going back to the previous settings.");
        applyWindowMode(old);
        const HRESULT undo = (newDevice || !s.device) ? createDevice(old) : resetDevice(old);
        if (SUCCEEDED(undo) || s.quitting) return hr;
    }
    if (newDevice) return fatal(kExitCreatingDevice, Report(LogItem::CREATING_DEVICE_FAILED, kCall));
    return fatal(kExitResettingDevice, Report(LogItem::RESETTING_DEVICE_FAILED, kCall));
}

}  // namespace lensora::dxut

using namespace lensora::dxut;

HRESULT DXUTCreateDevice(UINT AdapterOrdinal, bool bWindowed, int nSuggestedWidth, int nSuggestedHeight,
                         LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE pCallbackIsDeviceAcceptable,
                         LPDXUTCALLBACKMODIFYDEVICESETTINGS pCallbackModifyDeviceSettings, void* pUserContext) {
    FrameworkState& s = State();
    if (!s.initDone || !s.window || s.quitting) return refuseWithoutWindow("DXUTCreateDevice");
    if (s.device) return S_OK;
    s.isDeviceAcceptable = {pCallbackIsDeviceAcceptable, pUserContext};
    s.modifyDeviceSettings = {pCallbackModifyDeviceSettings, pUserContext};
    s.enumerated = false;

    const CommandLineOptions& o = s.options;
    // The first device keeps the adapter and the windowed mode asked for.
    DeviceRequest request;
    request.adapter = o.adapter.value_or(AdapterOrdinal);
    request.adapterRequired = true;
    request.windowed = o.fullScreen ? false : (o.windowed ? true : bWindowed);
    request.windowedRequired = true;
    if (o.forceRef || o.forceHal) {
        request.deviceType = o.forceRef ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
        request.deviceTypeRequired = true;
    }
    int dw = 0, dh = 0;
    DrawableSize(&dw, &dh);
    s.defaultWidth = static_cast<UINT>(nSuggestedWidth > 0 ? nSuggestedWidth : dw);
    s.defaultHeight = static_cast<UINT>(nSuggestedHeight > 0 ? nSuggestedHeight : dh);
    request.width = o.width ? static_cast<UINT>(*o.width) : s.defaultWidth;
    request.height = o.height ? static_cast<UINT>(*o.height) : s.defaultHeight;

    DXUTDeviceSettings settings{};
    if (FAILED(settingsFor(request, &settings))) {
        const UINT adapters = s.d3d->GetAdapterCount();
        if (request.adapter >= adapters)
            WriteDebugLine("Lensora: there is no adapter " + std::to_string(request.adapter) + "; this machine has " +
                           std::to_string(adapters) + ".");
        Fail(kExitNoCompatibleDevices);
        RequestQuit();
        return LogItemResult(LogItem::NO_COMPATIBLE_DEVICES);
    }
    s.windowedWidth = request.width;
    s.windowedHeight = request.height;
    const HRESULT hr = ApplyDeviceSettings(settings, true, false);
    if (SUCCEEDED(hr))
        SDL_ShowWindow(s.window);
    else if (!s.quitting) {
        Fail(kExitFailure);
        RequestQuit();
    }
    return hr;
}

HRESULT DXUTCreateDeviceFromSettings(DXUTDeviceSettings* pDeviceSettings, bool, bool) {
    constexpr const char* kCall = "DXUTCreateDeviceFromSettings";
    if (!pDeviceSettings) return Report(LogItem::NULL_ARGUMENT, kCall);
    FrameworkState& s = State();
    if (!s.initDone || !s.window || s.quitting) return refuseWithoutWindow(kCall);
    const bool first = !s.device;
    const HRESULT hr = ApplyDeviceSettings(*pDeviceSettings, first, !first);
    if (SUCCEEDED(hr) && first) SDL_ShowWindow(s.window);
    return hr;
}

HRESULT DXUTToggleFullScreen() {
    FrameworkState& s = State();
    if (!s.device || s.quitting) return Report(LogItem::NO_DEVICE, "DXUTToggleFullScreen");
    DeviceRequest request = requestFromCurrent();
    request.windowed = !s.settings.pp.Windowed;
    request.windowedRequired = true;
    request.deviceType = s.settings.DeviceType;
    request.deviceTypeRequired = true;
    DXUTDeviceSettings settings{};
    const HRESULT hr = settingsFor(request, &settings);
    if (FAILED(hr)) return hr;
    return ApplyDeviceSettings(settings, false, true);
}

HRESULT DXUTToggleREF() {
    FrameworkState& s = State();
    if (!s.device || s.quitting) return Report(LogItem::NO_DEVICE, "DXUTToggleREF");
    DeviceRequest request = requestFromCurrent();
    request.deviceType = s.settings.DeviceType == D3DDEVTYPE_HAL ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
    request.deviceTypeRequired = true;
    // Full-screen back buffers follow the desktop mode; windowed ones stay.
    if (!request.windowed) request.windowedRequired = true;
    DXUTDeviceSettings settings{};
    const HRESULT hr = settingsFor(request, &settings);
    // No such device type here: nothing changes.
    if (FAILED(hr)) return hr;
    return ApplyDeviceSettings(settings, false, true);
}
