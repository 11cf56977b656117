// The settings dialog's choice: device settings kept consistent with the
// framework's enumeration.
#include <algorithm>
#include <cstdlib>

#include "platform/dxut/settings_dlg.h"

namespace lensora::dxut {

namespace {

// Keeps one set of device settings in step with what the enumeration offers. reset and the setters
// only store what they are given, then call snap, which rebuilds the option lists and the adapter,
// device and combination pointers from scratch. It works from the adapter downwards, so each list
// is filtered by fields already settled. A stored value that is not on offer is therefore replaced
// within the same call, mostly through pick. The pointers refer to elements of m_enumeration, so
// replacing that vector must be followed by snap.
constexpr DWORD kVertexProcessingMask = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                        D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;

// T is deduced from both arguments, so the value must have exactly the vector's element type. The
// linear search keeps first-seen order, which decides what front() later falls back to.
template <typename T>
void addUnique(std::vector<T>& values, const T& value) {
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
}

template <typename T>
bool contains(const std::vector<T>& values, const T& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Keeps the current value when allowed, else takes the preferred one when
// allowed, else the first allowed.
template <typename T>
T pick(const std::vector<T>& allowed, const T& current, const T& preferred) {
    // An empty list leaves the current value alone, which also keeps front() below from being
    // called on an empty vector.
    if (allowed.empty() || contains(allowed, current)) return current;
    if (contains(allowed, preferred)) return preferred;
    return allowed.front();
}

}  // namespace

bool SettingsChoice::reset(const std::vector<DXUTAdapterInfo>& enumeration, const DXUTDeviceSettings& current,
                           Resolution windowedDefault) {
    // Assigning here leaves the three pointers from an earlier reset stale; snap clears them
    // before it derives new ones.
    m_enumeration = enumeration;
    m_settings = current;
    // Kept apart from m_settings, whose size later changes overwrite, so that the starting size
    // stays on offer for a window.
    m_currentSize = {current.pp.BackBufferWidth, current.pp.BackBufferHeight};
    m_windowedDefault = windowedDefault;
    snap();
    return valid();
}

const DXUTAdapterInfo* SettingsChoice::findAdapter(UINT ordinal) const {
    for (const DXUTAdapterInfo& adapter : m_enumeration)
        if (adapter.AdapterOrdinal == ordinal) return &adapter;
    return nullptr;
}

const char* SettingsChoice::adapterDescription(UINT ordinal) const {
    const DXUTAdapterInfo* pAdapter = findAdapter(ordinal);
    return pAdapter ? pAdapter->AdapterIdentifier.Description : "";
}

// Can run after any change, since nothing is carried over but m_settings itself. When no adapter
// offers a combination it returns early with empty lists, null pointers and the settings as they
// were stored.
void SettingsChoice::snap() {
    m_pAdapter = nullptr;
    m_pDevice = nullptr;
    m_pCombo = nullptr;
    m_adapters.clear();
    m_deviceTypes.clear();
    m_windowedModes.clear();
    m_adapterFormats.clear();
    m_backBufferFormats.clear();
    m_resolutions.clear();
    m_refreshRates.clear();
    m_depthStencilFormats.clear();
    m_multiSampleTypes.clear();
    m_qualityCount = 0;
    m_vertexProcessing.clear();
    m_presentIntervals.clear();
    D3DPRESENT_PARAMETERS& pp = m_settings.pp;

    // Adapter: one that offers at least one device combination.
    for (const DXUTAdapterInfo& adapter : m_enumeration) {
        bool offersDevice = false;
        // Adapters whose devices all lack combinations are left out. The steps below rely on this:
        // they dereference m_pDevice and m_pCombo without a null check.
        for (const DXUTDeviceInfo& device : adapter.deviceInfos) offersDevice |= !device.deviceCombos.empty();
        if (offersDevice) m_adapters.push_back(adapter.AdapterOrdinal);
    }
    if (m_adapters.empty()) return;
    m_settings.AdapterOrdinal = pick(m_adapters, m_settings.AdapterOrdinal, m_adapters.front());
    m_pAdapter = findAdapter(m_settings.AdapterOrdinal);

    for (const DXUTDeviceInfo& device : m_pAdapter->deviceInfos)
        if (!device.deviceCombos.empty()) addUnique(m_deviceTypes, device.DeviceType);
    m_settings.DeviceType = pick(m_deviceTypes, m_settings.DeviceType, D3DDEVTYPE_HAL);
    // Repeats the filter that built m_deviceTypes, so the chosen type has a match here; if several
    // devices match, the last one wins.
    for (const DXUTDeviceInfo& device : m_pAdapter->deviceInfos)
        if (device.DeviceType == m_settings.DeviceType && !device.deviceCombos.empty()) m_pDevice = &device;

    for (const DXUTDeviceCombo& combo : m_pDevice->deviceCombos) addUnique(m_windowedModes, combo.Windowed);
    const bool windowed = pick(m_windowedModes, pp.Windowed != FALSE, true);
    pp.Windowed = windowed ? TRUE : FALSE;

    for (const DXUTDeviceCombo& combo : m_pDevice->deviceCombos)
        if (combo.Windowed == windowed) addUnique(m_adapterFormats, combo.AdapterFormat);
    m_settings.AdapterFormat = pick(m_adapterFormats, m_settings.AdapterFormat, D3DFMT_X8R8G8B8);

    for (const DXUTDeviceCombo& combo : m_pDevice->deviceCombos)
        if (combo.Windowed == windowed && combo.AdapterFormat == m_settings.AdapterFormat)
            addUnique(m_backBufferFormats, combo.BackBufferFormat);
    pp.BackBufferFormat = pick(m_backBufferFormats, pp.BackBufferFormat, m_settings.AdapterFormat);
    // The three fields were picked from lists built with these same conditions, so at least one
    // combination matches and m_pCombo ends up non-null.
    for (const DXUTDeviceCombo& combo : m_pDevice->deviceCombos)
        if (combo.Windowed == windowed && combo.AdapterFormat == m_settings.AdapterFormat &&
            combo.BackBufferFormat == pp.BackBufferFormat)
            m_pCombo = &combo;

    // Resolution: full screen takes a display mode of the adapter format; a
    // window may keep any size, and offers the display modes' sizes besides.
    const auto offer = [&](UINT width, UINT height) {
        // A headless display may report a mode without a size.
        if (width == 0 || height == 0) return;
        const bool known = std::any_of(m_resolutions.begin(), m_resolutions.end(),
                                       [&](const Resolution& r) { return r.width == width && r.height == height; });
        if (!known) m_resolutions.push_back({width, height});
    };
    if (windowed) {
        // Offering the requested size itself means a window keeps any size whose width and height
        // are both nonzero.
        offer(pp.BackBufferWidth, pp.BackBufferHeight);
        offer(m_currentSize.width, m_currentSize.height);
        offer(m_windowedDefault.width, m_windowedDefault.height);
    }
    // A mode listed at several refresh rates gives one resolution; the rates are gathered further
    // down, once the size is settled.
    for (const D3DDISPLAYMODE& mode : m_pAdapter->displayModes)
        if (mode.Format == m_settings.AdapterFormat) offer(mode.Width, mode.Height);
    std::sort(m_resolutions.begin(), m_resolutions.end(), [](const Resolution& a, const Resolution& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    const bool sizeAllowed = std::any_of(m_resolutions.begin(), m_resolutions.end(), [&](const Resolution& r) {
        return r.width == pp.BackBufferWidth && r.height == pp.BackBufferHeight;
    });
    if (!sizeAllowed && !m_resolutions.empty()) {
        // The nearest size by area, so a switch to full screen keeps roughly
        // what the window showed.
        const long long wanted = static_cast<long long>(pp.BackBufferWidth) * pp.BackBufferHeight;
        // For a wanted 1000 x 700 (700000 pixels), 800 x 600 is off by 220000, 1024 x 768 by 86432
        // and 1280 x 720 by 221600, so 1024 x 768 is taken. On a tie the earlier entry in sorted
        // order stays.
        const Resolution* pBest = &m_resolutions.front();
        for (const Resolution& r : m_resolutions) {
            const long long area = static_cast<long long>(r.width) * r.height;
            const long long bestArea = static_cast<long long>(pBest->width) * pBest->height;
            if (std::llabs(area - wanted) < std::llabs(bestArea - wanted)) pBest = &r;
        }
        pp.BackBufferWidth = pBest->width;
        pp.BackBufferHeight = pBest->height;
    }

    if (windowed) {
        // Direct3D 9 requires 0 for a window. The earlier rate is lost, so a return to full screen
        // takes the highest rate unless 0 is itself listed.
        pp.FullScreen_RefreshRateInHz = 0;
    } else {
        for (const D3DDISPLAYMODE& mode : m_pAdapter->displayModes)
            if (mode.Format == m_settings.AdapterFormat && mode.Width == pp.BackBufferWidth &&
                mode.Height == pp.BackBufferHeight)
                addUnique(m_refreshRates, mode.RefreshRate);
        std::sort(m_refreshRates.begin(), m_refreshRates.end());
        // Relies on the sort above. With 60, 75 and 144 on offer, a request for 100 becomes 144,
        // not the nearest rate.
        const UINT highest = m_refreshRates.empty() ? 0 : m_refreshRates.back();
        pp.FullScreen_RefreshRateInHz = pick(m_refreshRates, pp.FullScreen_RefreshRateInHz, highest);
    }

    m_depthStencilFormats = m_pCombo->depthStencilFormats;
    if (pp.EnableAutoDepthStencil)
        pp.AutoDepthStencilFormat = pick(m_depthStencilFormats, pp.AutoDepthStencilFormat, D3DFMT_D24S8);

    m_multiSampleTypes = m_pCombo->multiSampleTypes;
    pp.MultiSampleType = pick(m_multiSampleTypes, pp.MultiSampleType, D3DMULTISAMPLE_NONE);
    // Qualities are matched to types by index; a type without an entry leaves the count at 0.
    for (size_t i = 0; i < m_multiSampleTypes.size() && i < m_pCombo->multiSampleQualities.size(); ++i)
        if (m_multiSampleTypes[i] == pp.MultiSampleType) m_qualityCount = m_pCombo->multiSampleQualities[i];
    // Valid levels run from 0 to the count minus one: with a count of 4, a quality of 6 becomes 3.
    // This must follow the choice of type, which sets the count.
    if (pp.MultiSampleQuality >= m_qualityCount) pp.MultiSampleQuality = m_qualityCount > 0 ? m_qualityCount - 1 : 0;

    m_vertexProcessing = m_pCombo->vertexProcessingTypes;
    // The masked bits are compared as a whole, so hardware with the pure-device bit is a different
    // entry from hardware alone.
    const DWORD vp = pick(m_vertexProcessing, m_settings.BehaviorFlags & kVertexProcessingMask,
                          DWORD{D3DCREATE_HARDWARE_VERTEXPROCESSING});
    // Creation flags outside the mask pass through unchanged.
    m_settings.BehaviorFlags = (m_settings.BehaviorFlags & ~kVertexProcessingMask) | vp;

    m_presentIntervals = m_pCombo->presentIntervals;
    pp.PresentationInterval = pick(m_presentIntervals, pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
}

void SettingsChoice::setAdapter(UINT ordinal) {
    m_settings.AdapterOrdinal = ordinal;
    snap();
}
void SettingsChoice::setDeviceType(D3DDEVTYPE type) {
    m_settings.DeviceType = type;
    snap();
}
void SettingsChoice::setWindowed(bool windowed) {
    m_settings.pp.Windowed = windowed ? TRUE : FALSE;
    snap();
}
void SettingsChoice::setAdapterFormat(D3DFORMAT format) {
    m_settings.AdapterFormat = format;
    snap();
}
void SettingsChoice::setBackBufferFormat(D3DFORMAT format) {
    m_settings.pp.BackBufferFormat = format;
    snap();
}
// Full screen may replace the pair with the mode nearest in area, so callers should read the
// result back from settings().
void SettingsChoice::setResolution(UINT width, UINT height) {
    m_settings.pp.BackBufferWidth = width;
    m_settings.pp.BackBufferHeight = height;
    snap();
}
// Has no lasting effect while windowed, because snap sets the rate back to 0.
void SettingsChoice::setRefreshRate(UINT hz) {
    m_settings.pp.FullScreen_RefreshRateInHz = hz;
    snap();
}
// The format is checked against the list only while EnableAutoDepthStencil is set; otherwise it
// stays as given.
void SettingsChoice::setDepthStencilFormat(D3DFORMAT format) {
    m_settings.pp.AutoDepthStencilFormat = format;
    snap();
}
void SettingsChoice::setMultiSampleType(D3DMULTISAMPLE_TYPE type) {
    m_settings.pp.MultiSampleType = type;
    snap();
}
void SettingsChoice::setMultiSampleQuality(DWORD quality) {
    m_settings.pp.MultiSampleQuality = quality;
    snap();
}
void SettingsChoice::setVertexProcessing(DWORD flags) {
    m_settings.BehaviorFlags = (m_settings.BehaviorFlags & ~kVertexProcessingMask) | (flags & kVertexProcessingMask);
    snap();
}
void SettingsChoice::setPresentInterval(UINT interval) {
    m_settings.pp.PresentationInterval = interval;
    snap();
}

const char* VertexProcessingName(DWORD behaviorFlags) {
    // Tested first because a pure device also carries the hardware bit and would otherwise be
    // named "Hardware".
    if (behaviorFlags & D3DCREATE_PUREDEVICE) return "Pure hardware";
    if (behaviorFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING) return "Hardware";
    if (behaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING) return "Mixed";
    if (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) return "Software";
    return "Unknown";
}

const char* PresentIntervalName(UINT interval) {
    switch (interval) {
        case D3DPRESENT_INTERVAL_IMMEDIATE:
            return "Immediate (vsync off)";
        case D3DPRESENT_INTERVAL_DEFAULT:
            return "Default (vsync on)";
        case D3DPRESENT_INTERVAL_ONE:
            return "One (vsync on)";
        // Intervals of two or more refreshes end up here too.
        default:
            return "Unknown";
    }
}

}  // namespace lensora::dxut
