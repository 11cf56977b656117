// The framework's device-settings dialog: shows the current device settings
// and lets the user pick another combination among those the enumeration
// offers (and so the program's IsDeviceAcceptable accepted), then applies it
// through the framework's change of settings.
#pragma once

#include <string>
#include <vector>

#include "platform/dxut/dxut.h"
#include "platform/dxut/gui.h"

namespace lensora::dxut {

// [SECTION] The choice behind the dialog
// A full set of device settings kept consistent with an enumeration: every
// change snaps the fields below it to the nearest value the enumeration still
// allows, in the order adapter, device type, windowed, adapter format,
// back-buffer format, resolution, refresh rate, depth-stencil format,
// multisample type and quality, vertex processing, presentation interval.
class SettingsChoice {
public:
    struct Resolution {
        UINT width;
        UINT height;
    };

    SettingsChoice() = default;
    // Holds pointers into its own copy of the enumeration.
    SettingsChoice(const SettingsChoice&) = delete;
    SettingsChoice& operator=(const SettingsChoice&) = delete;

    // Copies the enumeration, so that the framework may enumerate again while
    // the dialog is shown. False when it offers no device at all. A window
    // may take any size; it is offered the display modes' sizes, the current
    // size and the program's default size (0 x 0 for none), so that a change
    // can always be undone.
    bool reset(const std::vector<DXUTAdapterInfo>& enumeration, const DXUTDeviceSettings& current,
               Resolution windowedDefault = {0, 0});
    bool valid() const { return m_pCombo != nullptr; }
    const DXUTDeviceSettings& settings() const { return m_settings; }

    void setAdapter(UINT ordinal);
    void setDeviceType(D3DDEVTYPE type);
    void setWindowed(bool windowed);
    void setAdapterFormat(D3DFORMAT format);
    void setBackBufferFormat(D3DFORMAT format);
    void setResolution(UINT width, UINT height);
    void setRefreshRate(UINT hz);
    void setDepthStencilFormat(D3DFORMAT format);
    void setMultiSampleType(D3DMULTISAMPLE_TYPE type);
    void setMultiSampleQuality(DWORD quality);
    void setVertexProcessing(DWORD flags);
    void setPresentInterval(UINT interval);

    // What each field may be, given the fields above it.
    const std::vector<UINT>& adapters() const { return m_adapters; }
    const std::vector<D3DDEVTYPE>& deviceTypes() const { return m_deviceTypes; }
    const std::vector<bool>& windowedModes() const { return m_windowedModes; }
    const std::vector<D3DFORMAT>& adapterFormats() const { return m_adapterFormats; }
    const std::vector<D3DFORMAT>& backBufferFormats() const { return m_backBufferFormats; }
    const std::vector<Resolution>& resolutions() const { return m_resolutions; }
    const std::vector<UINT>& refreshRates() const { return m_refreshRates; }
    const std::vector<D3DFORMAT>& depthStencilFormats() const { return m_depthStencilFormats; }
    const std::vector<D3DMULTISAMPLE_TYPE>& multiSampleTypes() const { return m_multiSampleTypes; }
    DWORD multiSampleQualityCount() const { return m_qualityCount; }
    const std::vector<DWORD>& vertexProcessingTypes() const { return m_vertexProcessing; }
    const std::vector<UINT>& presentIntervals() const { return m_presentIntervals; }

    // The adapter's description, as Direct3D reports it.
    const char* adapterDescription(UINT ordinal) const;

private:
    void snap();
    const DXUTAdapterInfo* findAdapter(UINT ordinal) const;

    std::vector<DXUTAdapterInfo> m_enumeration;
    Resolution m_currentSize = {0, 0};
    Resolution m_windowedDefault = {0, 0};
    const DXUTAdapterInfo* m_pAdapter = nullptr;
    const DXUTDeviceInfo* m_pDevice = nullptr;
    const DXUTDeviceCombo* m_pCombo = nullptr;
    DXUTDeviceSettings m_settings = {};

    std::vector<UINT> m_adapters;
    std::vector<D3DDEVTYPE> m_deviceTypes;
    std::vector<bool> m_windowedModes;
    std::vector<D3DFORMAT> m_adapterFormats;
    std::vector<D3DFORMAT> m_backBufferFormats;
    std::vector<Resolution> m_resolutions;
    std::vector<UINT> m_refreshRates;
    std::vector<D3DFORMAT> m_depthStencilFormats;
    std::vector<D3DMULTISAMPLE_TYPE> m_multiSampleTypes;
    DWORD m_qualityCount = 0;
    std::vector<DWORD> m_vertexProcessing;
    std::vector<UINT> m_presentIntervals;
};

// The settings dialog's items, for keyboard order and for tests that click
// them.
enum class SettingsItem {
    Adapter,
    DeviceType,
    Windowed,
    AdapterFormat,
    Resolution,
    RefreshRate,
    BackBufferFormat,
    DepthStencilFormat,
    MultiSampleType,
    MultiSampleQuality,
    VertexProcessing,
    PresentInterval,
    Ok,
    Cancel,
    Count,
};

// Names as the dialog shows them (formats: FormatName of stats.h).
const char* VertexProcessingName(DWORD behaviorFlags);
const char* PresentIntervalName(UINT interval);

}  // namespace lensora::dxut

// [SECTION] The dialog
class CD3DSettingsDlg {
public:
    CD3DSettingsDlg();
    ~CD3DSettingsDlg();
    CD3DSettingsDlg(const CD3DSettingsDlg&) = delete;
    CD3DSettingsDlg& operator=(const CD3DSettingsDlg&) = delete;

    // Draws through the manager's device resources; hidden until shown.
    void Init(CDXUTDialogResourceManager* pManager);
    HRESULT OnCreateDevice(IDirect3DDevice9* pd3dDevice);
    HRESULT OnResetDevice();
    void OnLostDevice();
    void OnDestroyDevice();

    // Showing refills the dialog from the framework's current settings, and
    // so does every device reset while it is shown.
    void SetActive(bool bActive);
    bool IsActive() const { return m_bActive; }

    // Input for the dialog's widgets. A key-down of VK_F2 hides it (an
    // auto-repeated one does not); VK_RETURN presses OK when no list is
    // open; VK_ESCAPE closes an open list and keeps the framework from
    // acting on it. Its OK applies the choice through
    // DXUTCreateDeviceFromSettings and hides it; Cancel hides it. Returns
    // nonzero when the dialog used the message: every key and mouse message.
    LRESULT MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // Clears the render target and draws the dialog alone, in a scene of its
    // own.
    HRESULT OnRender(float fElapsedTime);

    // Framework internals, and what tests drive the dialog with.
    lensora::dxut::SettingsChoice& GetChoice() { return m_choice; }
    // Where an item was laid out at the last frame, in client coordinates;
    // false when it was not. A radio item has one rectangle per option; the
    // open combo box's list has one per entry (GetOptionRect).
    bool GetItemRect(lensora::dxut::SettingsItem item, RECT* pRect, int option = 0) const;
    bool GetOptionRect(int index, RECT* pRect) const;
    // The result of the last apply through OK (S_OK before any).
    HRESULT GetLastApplyResult() const { return m_lastApply; }

private:
    enum class Action { None, Ok, Cancel };

    HRESULT runFrame(float deltaTime, bool render);
    void buildUi(float width, float height);
    void recordItem(lensora::dxut::SettingsItem item, int option, float x0, float y0, float x1, float y1);
    template <typename T, typename Name, typename Apply>
    void combo(lensora::dxut::SettingsItem item, const char* label, const std::vector<T>& options, const T& current,
               Name name, Apply apply);
    void finishAction();
    void releaseInput();
    void refill();
    bool listOpen() const;

    CDXUTDialogResourceManager* m_pManager = nullptr;
    lensora::dxut::SettingsChoice m_choice;
    bool m_bActive = false;
    bool m_bJustShown = false;
    Action m_action = Action::None;
    HRESULT m_lastApply = S_OK;
    static constexpr int kItemCount = static_cast<int>(lensora::dxut::SettingsItem::Count);
    static constexpr int kMaxRadioOptions = 4;
    RECT m_itemRects[kItemCount][kMaxRadioOptions] = {};
    bool m_itemLaidOut[kItemCount][kMaxRadioOptions] = {};
    std::vector<RECT> m_optionRects;
    char m_label[128] = {};
};
