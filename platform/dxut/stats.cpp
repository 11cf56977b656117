// Statistics lines and the one table of format names.
#include "platform/dxut/stats.h"

#include <cstdio>
#include <cwchar>

#include "platform/d3dx9/utf8.h"

namespace lensora::dxut {

namespace {
// Turns a device-settings record into the two lines of statistics text, with no state kept between
// calls. Format names start as narrow strings in one table; FormatName looks them up and widen
// converts them before they join a wide line. The frame line and the device line are built
// independently of each other. The frame rate is put in front of a finished frame line, so that
// line can be built once and reused while the rate changes.
struct FormatNameEntry {
    D3DFORMAT format;
    const char* name;
};
constexpr FormatNameEntry kFormatNames[] = {
    {D3DFMT_R8G8B8, "R8G8B8"},
    {D3DFMT_A8R8G8B8, "A8R8G8B8"},
    {D3DFMT_X8R8G8B8, "X8R8G8B8"},
    {D3DFMT_R5G6B5, "R5G6B5"},
    {D3DFMT_X1R5G5B5, "X1R5G5B5"},
    {D3DFMT_A1R5G5B5, "A1R5G5B5"},
    {D3DFMT_A4R4G4B4, "A4R4G4B4"},
    {D3DFMT_A8, "A8"},
    {D3DFMT_A2B10G10R10, "A2B10G10R10"},
    {D3DFMT_A8B8G8R8, "A8B8G8R8"},
    {D3DFMT_X8B8G8R8, "X8B8G8R8"},
    {D3DFMT_A2R10G10B10, "A2R10G10B10"},
    {D3DFMT_L8, "L8"},
    {D3DFMT_D32, "D32"},
    {D3DFMT_D15S1, "D15S1"},
    {D3DFMT_D24S8, "D24S8"},
    {D3DFMT_D24X8, "D24X8"},
    {D3DFMT_D24X4S4, "D24X4S4"},
    {D3DFMT_D16, "D16"},
    {D3DFMT_VERTEXDATA, "VERTEXDATA"},
    {D3DFMT_INDEX16, "INDEX16"},
    {D3DFMT_INDEX32, "INDEX32"},
    {D3DFMT_R16F, "R16F"},
    {D3DFMT_G16R16F, "G16R16F"},
    {D3DFMT_A16B16G16R16F, "A16B16G16R16F"},
    {D3DFMT_R32F, "R32F"},
    {D3DFMT_G32R32F, "G32R32F"},
    {D3DFMT_A32B32G32R32F, "A32B32G32R32F"},
};

// A null text becomes an empty string, so a null adapter description leaves "HAL (hw vp): " with
// nothing after the colon.
std::wstring widen(const char* text) { return d3dx9::fromUtf8(text ? text : ""); }
}  // namespace

// Searches the table from the top. The result is a string literal in either case: never null,
// valid for the whole run and not to be freed.
const char* FormatName(D3DFORMAT format) {
    for (const FormatNameEntry& entry : kFormatNames)
        if (entry.format == format) return entry.name;
    return "Unknown format";
}

std::wstring BuildFrameStats(const DXUTDeviceSettings& settings) {
    const D3DPRESENT_PARAMETERS& pp = settings.pp;
    std::wstring line = L"Vsync ";
    // Only the immediate interval reads as off; the default interval and the multiples of the
    // refresh all read as on.
    line += pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? L"off" : L"on";
    line += L" (" + std::to_wstring(pp.BackBufferWidth) + L"x" + std::to_wstring(pp.BackBufferHeight) + L"), ";
    // One name stands for both formats when they agree; otherwise the text becomes, for example,
    // "backbuf A8R8G8B8, adapter X8R8G8B8".
    if (pp.BackBufferFormat == settings.AdapterFormat) {
        line += widen(FormatName(pp.BackBufferFormat));
    } else {
        line += L"backbuf " + widen(FormatName(pp.BackBufferFormat)) + L", adapter " +
                widen(FormatName(settings.AdapterFormat));
    }
    // The depth format has a meaning only while the automatic depth-stencil surface is enabled.
    if (pp.EnableAutoDepthStencil) line += L" (" + widen(FormatName(pp.AutoDepthStencilFormat)) + L")";
    // Must come before the numeric case: this enumerator has the value 1 and would otherwise read
    // as "1x Multisample".
    if (pp.MultiSampleType == D3DMULTISAMPLE_NONMASKABLE) {
        line += L" (Nonmaskable Multisample)";
    } else if (pp.MultiSampleType != D3DMULTISAMPLE_NONE) {
        // The remaining enumerators equal their sample counts, so D3DMULTISAMPLE_4_SAMPLES prints
        // as "4x Multisample".
        line += L" (" + std::to_wstring(static_cast<unsigned>(pp.MultiSampleType)) + L"x Multisample)";
    }
    return line;
}

std::wstring BuildDeviceStats(const DXUTDeviceSettings& settings, const char* adapterDescription) {
    std::wstring line;
    switch (settings.DeviceType) {
        case D3DDEVTYPE_HAL:
            line = L"HAL";
            break;
        case D3DDEVTYPE_REF:
            line = L"REF";
            break;
        case D3DDEVTYPE_SW:
            line = L"SW";
            break;
        case D3DDEVTYPE_NULLREF:
            line = L"NULLREF";
            break;
        default:
            line = L"Unknown device type";
            break;
    }
    const DWORD flags = settings.BehaviorFlags;
    const bool simulated = settings.DeviceType != D3DDEVTYPE_HAL;
    const wchar_t* prefix = simulated ? L" (simulated " : L" (";
    // The pure-device case is tested first because it also carries the hardware flag, and the next
    // branch would hide it.
    if ((flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (flags & D3DCREATE_PUREDEVICE)) {
        line += prefix + std::wstring(L"pure hw vp)");
    } else if (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) {
        line += prefix + std::wstring(L"hw vp)");
    } else if (flags & D3DCREATE_MIXED_VERTEXPROCESSING) {
        line += prefix + std::wstring(L"mixed vp)");
    } else if (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
        // Software processing takes no "simulated" on any device type, so the reference device
        // reads "REF (sw vp)". With none of the flags set, nothing is added.
        line += L" (sw vp)";
    }
    if (!simulated) line += L": " + widen(adapterDescription);
    return line;
}

std::wstring FrameStatsWithFps(float fps, const std::wstring& frameStats) {
    wchar_t buffer[32];
    // The size is given in wide characters, not bytes, and includes the terminator.
    std::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%0.2f fps ", static_cast<double>(fps));
    return buffer + frameStats;
}

}  // namespace lensora::dxut
