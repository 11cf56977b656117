// The framework's on-screen dialogs: the resource manager the dialogs share,
// the dialog itself and its controls (button, check box, static text,
// slider). Messages arrive as WM_* with VK codes and client coordinates in
// back-buffer pixels; controls are drawn through the device.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/win32.h"

class CDXUTDialog;
class CDXUTControl;
class CDXUTButton;
class CDXUTCheckBox;
class CDXUTStatic;
class CDXUTSlider;

namespace lensora::dxut {
struct GuiDevice;  // the manager's per-device resources (gui_render.h)
class Painter;     // the default skin (gui_render.h)
struct ControlLook;
}  // namespace lensora::dxut

// [SECTION] Events
constexpr UINT EVENT_BUTTON_CLICKED = 0x0101;
constexpr UINT EVENT_CHECKBOX_CHANGED = 0x0401;
constexpr UINT EVENT_SLIDER_VALUE_CHANGED = 0x0501;

typedef void (*PCALLBACKDXUTGUIEVENT)(UINT nEvent, int nControlID, CDXUTControl* pControl, void* pUserContext);

enum DXUT_CONTROL_TYPE {
    DXUT_CONTROL_BUTTON,
    DXUT_CONTROL_STATIC,
    DXUT_CONTROL_CHECKBOX,
    DXUT_CONTROL_SLIDER,
};

// [SECTION] Resource manager
// Holds what every dialog draws with: the device, the dialog font (the helper
// library's), one ImGui context whose draw-list data the dialogs share, and
// the draw-list renderer. Follows the four device callbacks. Also owns the
// focus and the mouse capture, which are global across dialogs.
class CDXUTDialogResourceManager {
public:
    CDXUTDialogResourceManager();
    ~CDXUTDialogResourceManager();
    CDXUTDialogResourceManager(const CDXUTDialogResourceManager&) = delete;
    CDXUTDialogResourceManager& operator=(const CDXUTDialogResourceManager&) = delete;

    HRESULT OnCreateDevice(IDirect3DDevice9* pd3dDevice);
    HRESULT OnResetDevice();
    void OnLostDevice();
    void OnDestroyDevice();
    // Sees every message first. Takes none itself: it drops the dialogs'
    // pressed and dragging states when the application loses activation, and
    // under automation turns on keyboard input in every dialog.
    bool MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    IDirect3DDevice9* GetD3D9Device() const;
    int GetDialogCount() const { return static_cast<int>(m_dialogs.size()); }

    // Framework internals: the per-device resources (null without a device),
    // focus and capture.
    lensora::dxut::GuiDevice* GetGuiDevice() const { return m_pGui.get(); }
    CDXUTControl* GetFocus() const { return m_pFocus; }
    void SetFocus(CDXUTControl* pControl);
    CDXUTControl* GetCapture() const { return m_pCapture; }
    void SetCapture(CDXUTControl* pControl) { m_pCapture = pControl; }
    void RegisterDialog(CDXUTDialog* pDialog);
    void UnregisterDialog(CDXUTDialog* pDialog);
    // Unregisters the dialog and drops the focus or capture one of its
    // controls holds.
    void ForgetDialog(CDXUTDialog* pDialog);
    // The next control to focus, step forward or back from pFrom, through the
    // focusable controls of the visible registered dialogs that take keyboard
    // input, in registration order.
    CDXUTControl* NextFocus(CDXUTControl* pFrom, int step) const;

private:
    // Drops every dialog's press or drag and the capture.
    void cancelInput();

    std::unique_ptr<lensora::dxut::GuiDevice> m_pGui;
    std::vector<CDXUTDialog*> m_dialogs;
    CDXUTControl* m_pFocus = nullptr;
    CDXUTControl* m_pCapture = nullptr;
    unsigned m_nHeldInputGeneration = 0;
};

// [SECTION] Dialog
class CDXUTDialog {
public:
    CDXUTDialog();
    ~CDXUTDialog();
    CDXUTDialog(const CDXUTDialog&) = delete;
    CDXUTDialog& operator=(const CDXUTDialog&) = delete;

    // Must precede SetCallback and the Add* calls.
    void Init(CDXUTDialogResourceManager* pManager, bool bRegisterDialog = true);
    void SetCallback(PCALLBACKDXUTGUIEVENT pCallback, void* pUserContext = nullptr);

    HRESULT AddButton(int ID, LPCWSTR strText, int x, int y, int width, int height, UINT nHotkey = 0,
                      bool bIsDefault = false, CDXUTButton** ppCreated = nullptr);
    HRESULT AddCheckBox(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bChecked = false,
                        UINT nHotkey = 0, bool bIsDefault = false, CDXUTCheckBox** ppCreated = nullptr);
    HRESULT AddStatic(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bIsDefault = false,
                      CDXUTStatic** ppCreated = nullptr);
    HRESULT AddSlider(int ID, int x, int y, int width, int height, int min = 0, int max = 100, int value = 50,
                      bool bIsDefault = false, CDXUTSlider** ppCreated = nullptr);

    void SetLocation(int x, int y) {
        m_x = x;
        m_y = y;
    }
    void GetLocation(POINT& pt) const {
        pt.x = m_x;
        pt.y = m_y;
    }
    void SetSize(int width, int height) {
        m_width = width;
        m_height = height;
    }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    void SetVisible(bool bVisible);
    bool GetVisible() const { return m_bVisible; }
    // Off by default (the automation switch turns it on): only then does the
    // focused control take keys, and Tab and the arrows move the focus.
    void EnableKeyboardInput(bool bEnable) { m_bKeyboardInput = bEnable; }
    bool IsKeyboardInputEnabled() const { return m_bKeyboardInput; }

    CDXUTControl* GetControl(int ID);
    CDXUTControl* GetControl(int ID, DXUT_CONTROL_TYPE nControlType);
    CDXUTButton* GetButton(int ID);
    CDXUTCheckBox* GetCheckBox(int ID);
    CDXUTStatic* GetStatic(int ID);
    CDXUTSlider* GetSlider(int ID);
    // The topmost visible, enabled control that takes the mouse at a point in
    // client coordinates, by its own rectangle (not clipped to the dialog).
    CDXUTControl* GetControlAtPoint(POINT pt);

    // True when a control took the message or a key-down matched a hot key.
    bool MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    HRESULT OnRender(float fElapsedTime);

    // Framework internals.
    void SendEvent(UINT nEvent, bool bTriggeredByUser, CDXUTControl* pControl);
    CDXUTDialogResourceManager* GetManager() const { return m_pManager; }
    // Drops pressed and dragging states (lost activation, dialog hidden).
    void CancelInput();
    // A control was hidden or disabled: it loses hover, focus and capture.
    void ControlStateChanged(CDXUTControl* pControl);
    void AppendFocusable(std::vector<CDXUTControl*>& order) const;

private:
    HRESULT addControl(std::unique_ptr<CDXUTControl> pControl);
    // The checks every Add* makes, reported under call.
    HRESULT checkAdd(const char* call, int width, int height) const;
    bool handleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam);
    bool handleMouse(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void setMouseOver(CDXUTControl* pControl);
    bool ownsControl(const CDXUTControl* pControl) const;

    CDXUTDialogResourceManager* m_pManager = nullptr;
    PCALLBACKDXUTGUIEVENT m_pCallbackEvent = nullptr;
    void* m_pCallbackEventUserContext = nullptr;
    std::vector<std::unique_ptr<CDXUTControl>> m_controls;
    CDXUTControl* m_pMouseOver = nullptr;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_bVisible = true;
    bool m_bKeyboardInput = false;
};

// [SECTION] Controls
class CDXUTControl {
public:
    CDXUTControl(CDXUTDialog* pDialog, DXUT_CONTROL_TYPE type);
    virtual ~CDXUTControl() = default;
    CDXUTControl(const CDXUTControl&) = delete;
    CDXUTControl& operator=(const CDXUTControl&) = delete;

    int GetID() const { return m_ID; }
    void SetID(int ID) { m_ID = ID; }
    DXUT_CONTROL_TYPE GetType() const { return m_Type; }
    CDXUTDialog* GetDialog() const { return m_pDialog; }

    void SetLocation(int x, int y) {
        m_x = x;
        m_y = y;
    }
    void SetSize(int width, int height) {
        m_width = width;
        m_height = height;
    }
    // The control's rectangle in client coordinates: the dialog's location
    // plus the control's own position.
    RECT GetScreenRect() const;

    void SetHotkey(UINT nHotkey) { m_nHotkey = nHotkey; }
    UINT GetHotkey() const { return m_nHotkey; }
    void SetEnabled(bool bEnabled);
    bool GetEnabled() const { return m_bEnabled; }
    void SetVisible(bool bVisible);
    bool GetVisible() const { return m_bVisible; }
    void SetUserData(void* pUserData) { m_pUserData = pUserData; }
    void* GetUserData() const { return m_pUserData; }
    bool IsDefault() const { return m_bIsDefault; }
    void SetDefault(bool bIsDefault) { m_bIsDefault = bIsDefault; }

    bool IsMouseOver() const { return m_bMouseOver; }
    bool HasFocus() const { return m_bHasFocus; }

    // Whether the control takes the mouse at a point in client coordinates.
    virtual bool ContainsPoint(POINT pt) const;
    virtual bool CanHaveFocus() const { return false; }
    // Both return true when the control took the message; pt is in client
    // coordinates.
    virtual bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam);
    virtual void OnHotkey() {}
    virtual void OnFocusIn() { m_bHasFocus = true; }
    virtual void OnFocusOut() { m_bHasFocus = false; }
    virtual void OnMouseEnter() { m_bMouseOver = true; }
    virtual void OnMouseLeave() { m_bMouseOver = false; }
    // Forgets a press or drag in progress without acting on it.
    virtual void CancelInput() {}
    virtual void Render(lensora::dxut::Painter& painter, float fElapsedTime) = 0;

protected:
    CDXUTDialogResourceManager* manager() const { return m_pDialog ? m_pDialog->GetManager() : nullptr; }
    lensora::dxut::ControlLook look(bool bPressed) const;

    CDXUTDialog* m_pDialog;
    DXUT_CONTROL_TYPE m_Type;
    int m_ID = 0;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    UINT m_nHotkey = 0;
    bool m_bIsDefault = false;
    bool m_bEnabled = true;
    bool m_bVisible = true;
    bool m_bMouseOver = false;
    bool m_bHasFocus = false;
    void* m_pUserData = nullptr;
};

class CDXUTStatic : public CDXUTControl {
public:
    explicit CDXUTStatic(CDXUTDialog* pDialog = nullptr);

    // The text is copied; nothing is notified.
    HRESULT SetText(LPCWSTR strText);
    LPCWSTR GetText() const { return m_strText.c_str(); }

    // A static never takes the mouse: clicks on it go on to the camera.
    bool ContainsPoint(POINT) const override { return false; }
    void Render(lensora::dxut::Painter& painter, float fElapsedTime) override;

protected:
    CDXUTStatic(CDXUTDialog* pDialog, DXUT_CONTROL_TYPE type);

    std::wstring m_strText;
};

class CDXUTButton : public CDXUTStatic {
public:
    explicit CDXUTButton(CDXUTDialog* pDialog = nullptr);

    bool ContainsPoint(POINT pt) const override { return CDXUTControl::ContainsPoint(pt); }
    bool CanHaveFocus() const override { return m_bVisible && m_bEnabled; }
    bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) override;
    void OnHotkey() override;
    void CancelInput() override { m_bPressed = false; }
    void Render(lensora::dxut::Painter& painter, float fElapsedTime) override;

    bool IsPressed() const { return m_bPressed; }

protected:
    CDXUTButton(CDXUTDialog* pDialog, DXUT_CONTROL_TYPE type);
    // A completed click: the button's event, or the check box's toggle.
    virtual void onClick();

    bool m_bPressed = false;
};

class CDXUTCheckBox : public CDXUTButton {
public:
    explicit CDXUTCheckBox(CDXUTDialog* pDialog = nullptr);

    bool GetChecked() const { return m_bChecked; }
    // A value set by the program: no event.
    void SetChecked(bool bChecked) { setCheckedInternal(bChecked, false); }
    void Render(lensora::dxut::Painter& painter, float fElapsedTime) override;

protected:
    void onClick() override;
    void setCheckedInternal(bool bChecked, bool bFromInput);

    bool m_bChecked = false;
};

// Dragged or clicked on its track; the mouse wheel over it steps it one
// position a notch; with keyboard input on, the arrows, Home, End, Page Up
// and Page Down move it.
class CDXUTSlider : public CDXUTControl {
public:
    explicit CDXUTSlider(CDXUTDialog* pDialog = nullptr);

    int GetValue() const { return m_nValue; }
    // Values set by the program are clamped to the range and notify nobody.
    void SetValue(int nValue) { setValueInternal(nValue, false); }
    // A range given upside down is taken as [nMin, nMin].
    void SetRange(int nMin, int nMax);
    void GetRange(int& nMin, int& nMax) const {
        nMin = m_nMin;
        nMax = m_nMax;
    }

    bool CanHaveFocus() const override { return m_bVisible && m_bEnabled; }
    bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) override;
    void CancelInput() override { m_bPressed = false; }
    void Render(lensora::dxut::Painter& painter, float fElapsedTime) override;

    bool IsDragging() const { return m_bPressed; }
    // The thumb's rectangle in client coordinates, for the skin and for tests.
    RECT GetThumbRect() const;

protected:
    void setValueInternal(int nValue, bool bFromInput);
    int valueFromX(int x) const;
    int thumbWidth() const;

    int m_nMin = 0;
    int m_nMax = 100;
    int m_nValue = 50;
    bool m_bPressed = false;
    int m_nDragOffset = 0;  // mouse x minus the thumb's centre when the drag began
};
