// Device enumeration and matching.
#include "platform/dxut/enumeration.h"

#include <algorithm>
#include <cstdlib>

namespace lensora::dxut {

namespace {

// Builds a list of the device configurations that Direct3D and the caller's filter accept, picks
// the entry closest to a request and turns it into device creation settings. EnumerateDevices
// fills adapters, their devices and their combinations, with fillCombo adding the details of each
// combination. FindBestDevice then scores that list and returns pointers into it, so the list must
// outlive the choice and stay unmodified while the choice is used. SettingsForChoice reads through
// those pointers and needs a choice whose combo is not null. Nothing is kept between calls.
constexpr D3DFORMAT kBackBufferFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10,
                                            D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
constexpr D3DFORMAT kDepthFormats[] = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16,
                                       D3DFMT_D32,   D3DFMT_D15S1, D3DFMT_D24X4S4};
constexpr UINT kPresentIntervals[] = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT,
                                      D3DPRESENT_INTERVAL_ONE};

// Expects the adapter, device type, formats and windowed flag of combo to be set already, since
// the queries below read them. It only appends to the lists.
void fillCombo(IDirect3D9* d3d, const D3DCAPS9& caps, DXUTDeviceCombo& combo) {
    for (D3DFORMAT depth : kDepthFormats) {
        if (FAILED(d3d->CheckDeviceFormat(combo.AdapterOrdinal, combo.DeviceType, combo.AdapterFormat,
                                          D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth)))
            continue;
        // A depth format the adapter supports can still be unusable beside this back buffer, so
        // both checks must pass before it is listed.
        if (FAILED(d3d->CheckDepthStencilMatch(combo.AdapterOrdinal, combo.DeviceType, combo.AdapterFormat,
                                               combo.BackBufferFormat, depth)))
            continue;
        combo.depthStencilFormats.push_back(depth);
    }
    for (DWORD type = D3DMULTISAMPLE_NONE; type <= D3DMULTISAMPLE_16_SAMPLES; ++type) {
        DWORD qualities = 0;
        const auto ms = static_cast<D3DMULTISAMPLE_TYPE>(type);
        if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(combo.AdapterOrdinal, combo.DeviceType, combo.BackBufferFormat,
                                                      combo.Windowed, ms, &qualities))) {
            // The two lists grow together: entry i of the qualities belongs to entry i of the
            // types.
            combo.multiSampleTypes.push_back(ms);
            combo.multiSampleQualities.push_back(qualities);
        }
    }
    // DEFAULT is zero, so masking it against the caps would give zero on every device; it is let
    // through by name, as is IMMEDIATE. Only ONE depends on its caps bit.
    for (UINT interval : kPresentIntervals)
        if (interval == D3DPRESENT_INTERVAL_IMMEDIATE || interval == D3DPRESENT_INTERVAL_DEFAULT ||
            (caps.PresentationIntervals & interval))
            combo.presentIntervals.push_back(interval);
    // Without hardware transform and lighting, only software processing is listed. With it the
    // order is pure hardware when offered, plain hardware, mixed, then software.
    if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
        if (caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
            combo.vertexProcessingTypes.push_back(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
        combo.vertexProcessingTypes.push_back(D3DCREATE_HARDWARE_VERTEXPROCESSING);
        combo.vertexProcessingTypes.push_back(D3DCREATE_MIXED_VERTEXPROCESSING);
    }
    combo.vertexProcessingTypes.push_back(D3DCREATE_SOFTWARE_VERTEXPROCESSING);
}

bool hasFormat(const std::vector<D3DFORMAT>& formats, D3DFORMAT f) {
    return std::find(formats.begin(), formats.end(), f) != formats.end();
}

}  // namespace

// Goes from adapter to device type to back-buffer format to windowed flag, and attaches a device
// or adapter to its parent only when something was accepted beneath it. A failed query skips just
// the item it was asked about. A null d3d gives an empty list.
std::vector<DXUTAdapterInfo> EnumerateDevices(IDirect3D9* d3d, const std::vector<D3DDEVTYPE>& deviceTypes,
                                              LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE isAcceptable, void* userContext) {
    std::vector<DXUTAdapterInfo> adapters;
    if (!d3d) return adapters;
    const UINT adapterCount = d3d->GetAdapterCount();
    for (UINT a = 0; a < adapterCount; ++a) {
        DXUTAdapterInfo adapter{};
        adapter.AdapterOrdinal = a;
        if (FAILED(d3d->GetAdapterIdentifier(a, 0, &adapter.AdapterIdentifier))) continue;
        D3DDISPLAYMODE desktop{};
        if (FAILED(d3d->GetAdapterDisplayMode(a, &desktop))) continue;
        const UINT modeCount = d3d->GetAdapterModeCount(a, desktop.Format);
        for (UINT m = 0; m < modeCount; ++m) {
            D3DDISPLAYMODE mode{};
            if (SUCCEEDED(d3d->EnumAdapterModes(a, desktop.Format, m, &mode))) adapter.displayModes.push_back(mode);
        }
        // Keeps displayModes from being empty: the current desktop mode stands in when no mode
        // could be read.
        if (adapter.displayModes.empty()) adapter.displayModes.push_back(desktop);

        for (D3DDEVTYPE type : deviceTypes) {
            DXUTDeviceInfo device{};
            device.AdapterOrdinal = a;
            device.DeviceType = type;
            if (FAILED(d3d->GetDeviceCaps(a, type, &device.Caps))) continue;
            for (D3DFORMAT backBuffer : kBackBufferFormats) {
                for (bool windowed : {true, false}) {
                    if (FAILED(d3d->CheckDeviceType(a, type, desktop.Format, backBuffer, windowed))) continue;
                    if (isAcceptable && !isAcceptable(&device.Caps, desktop.Format, backBuffer, windowed, userContext))
                        continue;
                    DXUTDeviceCombo combo{};
                    combo.AdapterOrdinal = a;
                    combo.DeviceType = type;
                    combo.AdapterFormat = desktop.Format;
                    combo.BackBufferFormat = backBuffer;
                    combo.Windowed = windowed;
                    fillCombo(d3d, device.Caps, combo);
                    device.deviceCombos.push_back(std::move(combo));
                }
            }
            if (!device.deviceCombos.empty()) adapter.deviceInfos.push_back(std::move(device));
        }
        if (!adapter.deviceInfos.empty()) adapters.push_back(std::move(adapter));
    }
    return adapters;
}

// Scans the combinations that survive the required flags and keeps the highest score. With none
// left, the three pointers stay null.
DeviceChoice FindBestDevice(const std::vector<DXUTAdapterInfo>& adapters, const DeviceRequest& request) {
    DeviceChoice best;
    long bestScore = -1;
    for (const DXUTAdapterInfo& adapter : adapters) {
        if (request.adapterRequired && adapter.AdapterOrdinal != request.adapter) continue;
        for (const DXUTDeviceInfo& device : adapter.deviceInfos) {
            if (request.deviceTypeRequired && device.DeviceType != request.deviceType) continue;
            for (const DXUTDeviceCombo& combo : device.deviceCombos) {
                if (request.windowedRequired && combo.Windowed != request.windowed) continue;
                const D3DFORMAT wantedFormat =
                    request.backBufferFormat == D3DFMT_UNKNOWN ? combo.AdapterFormat : request.backBufferFormat;
                // Weights in strict order of importance: each outranks all below it together.
                long score = 0;
                // For adapter 0, windowed, HAL and an unknown format on an X8R8G8B8 desktop, a
                // windowed X8R8G8B8 combination with D24S8 gets 1000 + 100 + 10 + 4 + 1 = 1115.
                // Its A8R8G8B8 sibling gets 2 instead of 4 and ends at 1113.
                if (adapter.AdapterOrdinal == request.adapter) score += 1000;
                if (combo.Windowed == request.windowed) score += 100;
                if (device.DeviceType == request.deviceType) score += 10;
                if (combo.BackBufferFormat == wantedFormat)
                    score += 4;
                else if (combo.BackBufferFormat == D3DFMT_A8R8G8B8 || combo.BackBufferFormat == D3DFMT_X8R8G8B8)
                    score += 2;
                if (hasFormat(combo.depthStencilFormats, D3DFMT_D24S8) ||
                    hasFormat(combo.depthStencilFormats, D3DFMT_D16))
                    score += 1;
                // The strict comparison lets the first of equal scores win, so the order of
                // enumeration, and with it the order of the format table, settles ties.
                if (score > bestScore) {
                    bestScore = score;
                    best = {&adapter, &device, &combo};
                }
            }
        }
    }
    return best;
}

DXUTDeviceSettings SettingsForChoice(const DeviceChoice& choice, const DeviceRequest& request,
                                     const CommandLineOptions& options, HWND window,
                                     const D3DDISPLAYMODE& desktopMode) {
    const DXUTDeviceCombo& combo = *choice.combo;
    const D3DCAPS9& caps = choice.device->Caps;
    DXUTDeviceSettings s{};
    s.AdapterOrdinal = combo.AdapterOrdinal;
    s.DeviceType = combo.DeviceType;
    s.AdapterFormat = combo.AdapterFormat;

    const bool hwTnl = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    // Software processing comes first, whether forced or for want of hardware support, so it also
    // overrides a pure-device request. A pure request without the caps bit falls through to plain
    // hardware processing.
    if (options.forceSwvp || !hwTnl)
        s.BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    else if (options.forcePureHwvp && (caps.DevCaps & D3DDEVCAPS_PUREDEVICE))
        s.BehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
    else
        s.BehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;

    D3DPRESENT_PARAMETERS& pp = s.pp;
    pp.Windowed = combo.Windowed;
    if (combo.Windowed) {
        pp.BackBufferWidth = request.width;
        pp.BackBufferHeight = request.height;
        pp.FullScreen_RefreshRateInHz = 0;
    } else {
        pp.BackBufferWidth = desktopMode.Width;
        pp.BackBufferHeight = desktopMode.Height;
        pp.FullScreen_RefreshRateInHz = desktopMode.RefreshRate;
    }
    pp.BackBufferFormat = combo.BackBufferFormat;
    pp.BackBufferCount = 1;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.MultiSampleQuality = 0;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.EnableAutoDepthStencil = !combo.depthStencilFormats.empty();
    // D3DFMT_UNKNOWN is reached only when the list is empty, which is also when the auto
    // depth-stencil was switched off above; the two must stay in step.
    if (hasFormat(combo.depthStencilFormats, D3DFMT_D24S8))
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    else if (hasFormat(combo.depthStencilFormats, D3DFMT_D16))
        pp.AutoDepthStencilFormat = D3DFMT_D16;
    else if (!combo.depthStencilFormats.empty())
        pp.AutoDepthStencilFormat = combo.depthStencilFormats.front();
    else
        pp.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    pp.Flags = 0;
    // The vsync option may be unset, which counts as off, so only an explicit true selects the
    // waiting interval.
    pp.PresentationInterval =
        options.vsync.value_or(false) ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
    return s;
}

}  // namespace lensora::dxut
