// The dialog resource manager, the dialog and its controls: message routing,
// hit-testing, focus, capture, events and drawing.
//
// [SECTION] Resource manager
// [SECTION] Dialog
// [SECTION] Controls
#include "platform/dxut/gui.h"

#include <imgui_internal.h>

#include <algorithm>

#include "platform/base/call.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/framework_state.h"
#include "platform/dxut/gui_render.h"
#include "platform/dxut/log.h"

using lensora::dxut::ContextScope;
using lensora::dxut::ControlLook;
using lensora::dxut::GuiDevice;
using lensora::dxut::LogItem;
using lensora::dxut::Painter;
using lensora::dxut::Report;

namespace {

// The dialog font: the helper library's, by the face the controls' labels
// were sized for.
constexpr int kDialogFontHeight = 15;
constexpr const wchar_t* kDialogFontFace = L"Arial";

// Messages not listed here never reach handleMouse: CDXUTDialog::MsgProc returns false for them
// unless they are key messages, so a new kind of mouse input has to be added here first.
bool isMouseMessage(UINT uMsg) {
    switch (uMsg) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
        case WM_MOUSEWHEEL:
            return true;
        default:
            return false;
    }
}

// WM_CHAR is not among these, so translated characters pass through a dialog untaken; controls
// work from key codes alone.
bool isKeyMessage(UINT uMsg) {
    return uMsg == WM_KEYDOWN || uMsg == WM_KEYUP || uMsg == WM_SYSKEYDOWN || uMsg == WM_SYSKEYUP;
}

// Also takes a partly filled GuiDevice: OnCreateDevice calls it with only a font when the font
// lookup fails. The pointers are cleared as it goes, so a second call releases nothing twice.
void releaseGui(GuiDevice& gui) {
    if (gui.context) {
        ContextScope scope(gui.context);
        // The list points into the context's shared draw data, so it has to go before the context
        // does.
        if (gui.drawList) IM_DELETE(gui.drawList);
        gui.drawList = nullptr;
        ImGui::DestroyContext(gui.context);
        gui.context = nullptr;
    }
    // The font is released after the context, which was created on the font's glyph atlas and does
    // not own it. imFont and atlas were got from the font and are only cleared, not released.
    SAFE_RELEASE(gui.font);
    gui.imFont = nullptr;
    gui.atlas = nullptr;
    SAFE_RELEASE(gui.device);
}

// The look shared by the dialogs and the settings dialog's ImGui widgets.
void applyStyle(ImGuiStyle& style) {
    // This fills the whole colour table, so it comes first; the entries set below replace its
    // values, and colours not named below keep ImGui's dark defaults.
    ImGui::StyleColorsDark(&style);
    style.WindowRounding = 6.0f;
    style.FrameRounding = lensora::dxut::skin::kRounding;
    style.GrabRounding = lensora::dxut::skin::kRounding;
    style.PopupRounding = lensora::dxut::skin::kRounding;
    style.WindowBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f;
    const ImVec4 panel = ImGui::ColorConvertU32ToFloat4(lensora::dxut::skin::kPanel);
    const ImVec4 hover = ImGui::ColorConvertU32ToFloat4(lensora::dxut::skin::kPanelHover);
    const ImVec4 accent = ImGui::ColorConvertU32ToFloat4(lensora::dxut::skin::kAccent);
    const ImVec4 pressed = ImGui::ColorConvertU32ToFloat4(lensora::dxut::skin::kAccentPressed);
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0.09f, 0.10f, 0.13f, 0.96f);
    style.Colors[ImGuiCol_PopupBg] = ImVec4(0.11f, 0.12f, 0.16f, 0.98f);
    style.Colors[ImGuiCol_Text] = ImGui::ColorConvertU32ToFloat4(lensora::dxut::skin::kText);
    style.Colors[ImGuiCol_TextDisabled] = ImGui::ColorConvertU32ToFloat4(lensora::dxut::skin::kTextDisabled);
    style.Colors[ImGuiCol_Border] = ImGui::ColorConvertU32ToFloat4(lensora::dxut::skin::kBorder);
    style.Colors[ImGuiCol_FrameBg] = panel;
    style.Colors[ImGuiCol_FrameBgHovered] = hover;
    style.Colors[ImGuiCol_FrameBgActive] = pressed;
    style.Colors[ImGuiCol_Button] = panel;
    style.Colors[ImGuiCol_ButtonHovered] = hover;
    style.Colors[ImGuiCol_ButtonActive] = pressed;
    style.Colors[ImGuiCol_Header] = pressed;
    style.Colors[ImGuiCol_HeaderHovered] = hover;
    style.Colors[ImGuiCol_HeaderActive] = accent;
    style.Colors[ImGuiCol_CheckMark] = accent;
    style.Colors[ImGuiCol_NavHighlight] = accent;
    style.Colors[ImGuiCol_TitleBg] = panel;
    style.Colors[ImGuiCol_TitleBgActive] = panel;
}

// Expects gui.context to be the current context and gui.imFont to be set: GetIO and GetStyle act
// on the current context, while the shared draw data is reached through gui.context.
void configureContext(GuiDevice& gui) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // a framework dialog stores nothing
    io.LogFilename = nullptr;
    // Without this ImGui would take the first font in the atlas, whichever that is.
    io.FontDefault = gui.imFont;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Promises that the renderer applies each draw command's vertex offset. ImGui then splits a
    // large mesh into several commands instead of overflowing 16-bit indices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.BackendRendererName = "lensora_dxut";
    // io.KeysDown is indexed by virtual-key code.
    io.KeyMap[ImGuiKey_Tab] = VK_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = VK_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = VK_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = VK_UP;
    io.KeyMap[ImGuiKey_DownArrow] = VK_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = VK_PRIOR;
    io.KeyMap[ImGuiKey_PageDown] = VK_NEXT;
    io.KeyMap[ImGuiKey_Home] = VK_HOME;
    io.KeyMap[ImGuiKey_End] = VK_END;
    io.KeyMap[ImGuiKey_Insert] = VK_INSERT;
    io.KeyMap[ImGuiKey_Delete] = VK_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = VK_BACK;
    io.KeyMap[ImGuiKey_Space] = VK_SPACE;
    io.KeyMap[ImGuiKey_Enter] = VK_RETURN;
    io.KeyMap[ImGuiKey_Escape] = VK_ESCAPE;
    // Windows gives both Enter keys the same virtual-key code, so ImGui sees the two go down
    // together.
    io.KeyMap[ImGuiKey_KeyPadEnter] = VK_RETURN;
    // A letter's virtual-key code is its upper-case ASCII code. These six serve ImGui's text
    // shortcuts: select all, copy, paste, cut, redo and undo.
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_C] = 'C';
    io.KeyMap[ImGuiKey_V] = 'V';
    io.KeyMap[ImGuiKey_X] = 'X';
    io.KeyMap[ImGuiKey_Y] = 'Y';
    io.KeyMap[ImGuiKey_Z] = 'Z';
    applyStyle(ImGui::GetStyle());

    // The dialogs draw into their own list between ImGui frames, so the
    // shared data is filled here the way NewFrame fills it.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFontAtlas* pAtlas = gui.imFont->ContainerAtlas;
    ImDrawListSharedData& shared = gui.context->DrawListSharedData;
    shared.Font = gui.imFont;
    shared.FontSize = gui.imFont->FontSize;
    shared.TexUvWhitePixel = pAtlas->TexUvWhitePixel;
    shared.TexUvLines = pAtlas->TexUvLines;
    shared.CurveTessellationTol = style.CurveTessellationTol;
    // A setter rather than an assignment, because it also recomputes the table of segment counts
    // per circle radius.
    shared.SetCircleTessellationMaxError(style.CircleTessellationMaxError);
    shared.InitialFlags =
        ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AllowVtxOffset;
    // Textured lines sample rows baked into the atlas. An atlas built without those rows must keep
    // the flag off, or lines would sample unrelated texels.
    if (!(pAtlas->Flags & ImFontAtlasFlags_NoBakedLines)) shared.InitialFlags |= ImDrawListFlags_AntiAliasedLinesUseTex;
    // The list keeps this pointer for its whole life, so the context must outlive it.
    gui.drawList = IM_NEW(ImDrawList)(&shared);
}

}  // namespace

// [SECTION] Resource manager
CDXUTDialogResourceManager::CDXUTDialogResourceManager() = default;

// Each registered dialog is detached with Init(nullptr, false), which clears its manager pointer;
// otherwise a dialog destroyed later would call ForgetDialog on a dead manager.
CDXUTDialogResourceManager::~CDXUTDialogResourceManager() {
    if (m_pGui) releaseGui(*m_pGui);
    // Init unregisters from this manager, so walk a copy.
    const std::vector<CDXUTDialog*> dialogs = m_dialogs;
    for (CDXUTDialog* pDialog : dialogs) pDialog->Init(nullptr, false);
}

// Everything is built in a local GuiDevice and moved into m_pGui only at the end. The previous one
// is destroyed first, so after a failure past the null check the manager has no GUI at all, never
// a half-built one.
HRESULT CDXUTDialogResourceManager::OnCreateDevice(IDirect3DDevice9* pd3dDevice) {
    LENSORA_CALL("CDXUTDialogResourceManager::OnCreateDevice");
    if (!pd3dDevice) return Report(LogItem::NULL_DEVICE, kCall);
    OnDestroyDevice();

    auto pGui = std::make_unique<GuiDevice>();
    HRESULT hr =
        D3DXCreateFontW(pd3dDevice, kDialogFontHeight, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kDialogFontFace, &pGui->font);
    if (FAILED(hr)) return hr;
    pGui->imFont = lensora::d3dx9::GetImFont(pGui->font);
    pGui->atlas = lensora::d3dx9::GetAtlasTexture(pGui->font);
    if (!pGui->imFont || !pGui->imFont->ContainerAtlas || !pGui->atlas) {
        releaseGui(*pGui);
        return Report(LogItem::NO_DIALOG_FONT, kCall);
    }
    pGui->device = pd3dDevice;
    // This reference is the one releaseGui gives back.
    pd3dDevice->AddRef();
    {
        ImGuiContext* pPrevious = ImGui::GetCurrentContext();
        // Created on the font's own atlas, so the context shares the glyphs instead of building a
        // second set. CreateContext makes the new context current only when there was none, hence
        // the explicit switch, and the earlier context, possibly null, is put back afterwards.
        pGui->context = ImGui::CreateContext(pGui->imFont->ContainerAtlas);
        ImGui::SetCurrentContext(pGui->context);
        configureContext(*pGui);
        ImGui::SetCurrentContext(pPrevious);
    }
    lensora::dxut::GetRenderTargetSize(pd3dDevice, &pGui->width, &pGui->height);
    m_pGui = std::move(pGui);
    return S_OK;
}

// The font is restored first and its failure ends the call. The size is then read again because a
// reset can change the back buffer; if it cannot be read, the old size stays and the call still
// succeeds.
HRESULT CDXUTDialogResourceManager::OnResetDevice() {
    LENSORA_CALL("CDXUTDialogResourceManager::OnResetDevice");
    if (!m_pGui) return Report(LogItem::NO_RESOURCE_MANAGER, kCall);
    const HRESULT hr = m_pGui->font->OnResetDevice();
    if (FAILED(hr)) return hr;
    IDirect3DSurface9* pBackBuffer = nullptr;
    if (SUCCEEDED(m_pGui->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer)) && pBackBuffer) {
        D3DSURFACE_DESC desc = {};
        if (SUCCEEDED(pBackBuffer->GetDesc(&desc))) {
            m_pGui->width = desc.Width;
            m_pGui->height = desc.Height;
        }
        // GetBackBuffer added a reference, to be dropped even when GetDesc fails: a back buffer
        // still held makes the next device reset fail.
        pBackBuffer->Release();
    }
    return S_OK;
}

// Ends presses and drags but leaves the focus alone. The capture is cleared outright at the end,
// which also covers a control whose dialog uses this manager without being registered.
void CDXUTDialogResourceManager::cancelInput() {
    for (CDXUTDialog* pDialog : m_dialogs) pDialog->CancelInput();
    m_pCapture = nullptr;
}

// Input is cancelled even when there is no GUI to tell about the loss.
void CDXUTDialogResourceManager::OnLostDevice() {
    cancelInput();
    if (m_pGui) m_pGui->font->OnLostDevice();
}

// Does nothing when there is no GUI, which lets OnCreateDevice call it unconditionally. The
// dialogs stay registered and draw again once a device is created.
void CDXUTDialogResourceManager::OnDestroyDevice() {
    if (!m_pGui) return;
    releaseGui(*m_pGui);
    m_pGui.reset();
}

// It returns false for each message, so the caller goes on to pass the message to the dialogs. It
// should see a message before they do: stale presses are then already cancelled when a dialog
// handles it.
bool CDXUTDialogResourceManager::MsgProc(HWND, UINT uMsg, WPARAM wParam, LPARAM) {
    // The settings dialog took or gave back the input: a press or drag that
    // began before is over, its release going where the panels do not see it.
    if (m_nHeldInputGeneration != lensora::dxut::HeldInputGeneration()) {
        // Stored before cancelling, so that one change of generation cancels input once and not on
        // each following message.
        m_nHeldInputGeneration = lensora::dxut::HeldInputGeneration();
        cancelInput();
    }
    switch (uMsg) {
        case WM_ACTIVATEAPP:
            // wParam is zero when the application is being deactivated; the button release may
            // then go to another window.
            if (!wParam) cancelInput();
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // An automated run drives the dialogs from the keyboard.
            if (DXUTGetAutomation())
                for (CDXUTDialog* pDialog : m_dialogs) pDialog->EnableKeyboardInput(true);
            break;
        default:
            break;
    }
    return false;
}

// The pointer is lent without an added reference, and is null before OnCreateDevice succeeds and
// after OnDestroyDevice.
IDirect3DDevice9* CDXUTDialogResourceManager::GetD3D9Device() const { return m_pGui ? m_pGui->device : nullptr; }

// Setting the focus to its present holder sends no out and in pair. OnFocusOut runs while m_pFocus
// still names the old control; null takes the focus from everyone.
void CDXUTDialogResourceManager::SetFocus(CDXUTControl* pControl) {
    if (m_pFocus == pControl) return;
    if (m_pFocus) m_pFocus->OnFocusOut();
    m_pFocus = pControl;
    if (m_pFocus) m_pFocus->OnFocusIn();
}

// A null or already registered dialog is ignored, so no dialog is walked twice. The order of
// registration is also the order in which NextFocus visits the dialogs.
void CDXUTDialogResourceManager::RegisterDialog(CDXUTDialog* pDialog) {
    if (pDialog && std::find(m_dialogs.begin(), m_dialogs.end(), pDialog) == m_dialogs.end())
        m_dialogs.push_back(pDialog);
}

void CDXUTDialogResourceManager::UnregisterDialog(CDXUTDialog* pDialog) {
    m_dialogs.erase(std::remove(m_dialogs.begin(), m_dialogs.end(), pDialog), m_dialogs.end());
}

// The focus and capture are dropped without OnFocusOut, since the dialog may be in its destructor.
// Its controls must still exist, because GetDialog is called on them to find out whose they are.
// It works for unregistered dialogs too.
void CDXUTDialogResourceManager::ForgetDialog(CDXUTDialog* pDialog) {
    UnregisterDialog(pDialog);
    if (m_pFocus && m_pFocus->GetDialog() == pDialog) m_pFocus = nullptr;
    if (m_pCapture && m_pCapture->GetDialog() == pDialog) m_pCapture = nullptr;
}

// Strings the focusable controls of all visible, keyboard-enabled dialogs into one list and moves
// through it by step, wrapping at both ends. Null means that no control can take the focus.
CDXUTControl* CDXUTDialogResourceManager::NextFocus(CDXUTControl* pFrom, int step) const {
    std::vector<CDXUTControl*> order;
    for (CDXUTDialog* pDialog : m_dialogs) {
        if (!pDialog->GetVisible() || !pDialog->IsKeyboardInputEnabled()) continue;
        pDialog->AppendFocusable(order);
    }
    if (order.empty()) return nullptr;
    const auto it = std::find(order.begin(), order.end(), pFrom);
    // With no focus, or with a focus no longer in the list, a forward step starts at the first
    // control and a backward one at the last.
    if (it == order.end()) return step >= 0 ? order.front() : order.back();
    const int count = static_cast<int>(order.size());
    const int index = static_cast<int>(it - order.begin());
    // The remainder of a negative number is negative in C++, so count is added before the second
    // remainder. With 3 controls, index 0 and step -1: -1 % 3 is -1, plus 3 is 2, the last
    // control. Index 2 and step 1 give 0, the first.
    return order[static_cast<size_t>(((index + step) % count + count) % count)];
}

// [SECTION] Dialog
CDXUTDialog::CDXUTDialog() = default;

// The body runs before the members are destroyed, so m_controls is still whole when ForgetDialog
// asks the focused and capturing controls for their dialog.
CDXUTDialog::~CDXUTDialog() {
    if (m_pManager) m_pManager->ForgetDialog(this);
}

// Leaves the old manager first, even when it is the same one, so a repeated call drops this
// dialog's focus and capture and moves it to the end of the registration order. An unregistered
// dialog can still draw and take messages, but the manager's cancelInput and NextFocus pass it by.
void CDXUTDialog::Init(CDXUTDialogResourceManager* pManager, bool bRegisterDialog) {
    if (m_pManager) m_pManager->ForgetDialog(this);
    m_pManager = pManager;
    if (m_pManager && bRegisterDialog) m_pManager->RegisterDialog(this);
}

void CDXUTDialog::SetCallback(PCALLBACKDXUTGUIEVENT pCallback, void* pUserContext) {
    m_pCallbackEvent = pCallback;
    m_pCallbackEventUserContext = pUserContext;
}

// The dialog owns its controls. They are held by pointer, so the raw pointers kept elsewhere
// (focus, capture, hover, the caller's ppCreated) stay valid when the vector grows.
HRESULT CDXUTDialog::addControl(std::unique_ptr<CDXUTControl> pControl) {
    m_controls.push_back(std::move(pControl));
    return S_OK;
}

// Runs before a control is made, so a failed Add call adds nothing and leaves *ppCreated
// untouched. Zero sizes pass; such a control covers no pixel and cannot be hit.
HRESULT CDXUTDialog::checkAdd(const char* call, int width, int height) const {
    if (!m_pManager) return Report(LogItem::NO_RESOURCE_MANAGER, call);
    if (width < 0 || height < 0) return Report(LogItem::BAD_ARGUMENT, call, "a negative width or height");
    return S_OK;
}

HRESULT CDXUTDialog::AddButton(int ID, LPCWSTR strText, int x, int y, int width, int height, UINT nHotkey,
                               bool bIsDefault, CDXUTButton** ppCreated) {
    const HRESULT hr = checkAdd("CDXUTDialog::AddButton", width, height);
    if (FAILED(hr)) return hr;
    auto pButton = std::make_unique<CDXUTButton>(this);
    pButton->SetID(ID);
    pButton->SetText(strText);
    pButton->SetLocation(x, y);
    pButton->SetSize(width, height);
    pButton->SetHotkey(nHotkey);
    pButton->SetDefault(bIsDefault);
    // Taken before the move below, which empties pButton. The caller gets a borrowed pointer that
    // lasts as long as the dialog keeps the control.
    if (ppCreated) *ppCreated = pButton.get();
    return addControl(std::move(pButton));
}

HRESULT CDXUTDialog::AddCheckBox(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bChecked,
                                 UINT nHotkey, bool bIsDefault, CDXUTCheckBox** ppCreated) {
    const HRESULT hr = checkAdd("CDXUTDialog::AddCheckBox", width, height);
    if (FAILED(hr)) return hr;
    auto pCheckBox = std::make_unique<CDXUTCheckBox>(this);
    pCheckBox->SetID(ID);
    pCheckBox->SetText(strText);
    pCheckBox->SetLocation(x, y);
    pCheckBox->SetSize(width, height);
    pCheckBox->SetHotkey(nHotkey);
    pCheckBox->SetDefault(bIsDefault);
    pCheckBox->SetChecked(bChecked);
    if (ppCreated) *ppCreated = pCheckBox.get();
    return addControl(std::move(pCheckBox));
}

HRESULT CDXUTDialog::AddStatic(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bIsDefault,
                               CDXUTStatic** ppCreated) {
    const HRESULT hr = checkAdd("CDXUTDialog::AddStatic", width, height);
    if (FAILED(hr)) return hr;
    auto pStatic = std::make_unique<CDXUTStatic>(this);
    pStatic->SetID(ID);
    pStatic->SetText(strText);
    pStatic->SetLocation(x, y);
    pStatic->SetSize(width, height);
    pStatic->SetDefault(bIsDefault);
    if (ppCreated) *ppCreated = pStatic.get();
    return addControl(std::move(pStatic));
}

HRESULT CDXUTDialog::AddSlider(int ID, int x, int y, int width, int height, int min, int max, int value,
                               bool bIsDefault, CDXUTSlider** ppCreated) {
    const HRESULT hr = checkAdd("CDXUTDialog::AddSlider", width, height);
    if (FAILED(hr)) return hr;
    auto pSlider = std::make_unique<CDXUTSlider>(this);
    pSlider->SetID(ID);
    pSlider->SetLocation(x, y);
    pSlider->SetSize(width, height);
    // The range goes in before the value, since setValueInternal clamps to whatever range is held
    // at that moment.
    pSlider->SetRange(min, max);
    pSlider->SetValue(value);
    pSlider->SetDefault(bIsDefault);
    if (ppCreated) *ppCreated = pSlider.get();
    return addControl(std::move(pSlider));
}

// IDs are not checked for uniqueness: with duplicates the first one added is found. Null when
// there is none.
CDXUTControl* CDXUTDialog::GetControl(int ID) {
    for (const auto& pControl : m_controls)
        if (pControl->GetID() == ID) return pControl.get();
    return nullptr;
}

CDXUTControl* CDXUTDialog::GetControl(int ID, DXUT_CONTROL_TYPE nControlType) {
    for (const auto& pControl : m_controls)
        if (pControl->GetID() == ID && pControl->GetType() == nControlType) return pControl.get();
    return nullptr;
}

// The type must match exactly, so a check box is not found here although its class derives from
// CDXUTButton. The match is also what makes the cast valid; a null result stays null.
CDXUTButton* CDXUTDialog::GetButton(int ID) { return static_cast<CDXUTButton*>(GetControl(ID, DXUT_CONTROL_BUTTON)); }
CDXUTCheckBox* CDXUTDialog::GetCheckBox(int ID) {
    return static_cast<CDXUTCheckBox*>(GetControl(ID, DXUT_CONTROL_CHECKBOX));
}
CDXUTStatic* CDXUTDialog::GetStatic(int ID) { return static_cast<CDXUTStatic*>(GetControl(ID, DXUT_CONTROL_STATIC)); }
CDXUTSlider* CDXUTDialog::GetSlider(int ID) { return static_cast<CDXUTSlider*>(GetControl(ID, DXUT_CONTROL_SLIDER)); }

CDXUTControl* CDXUTDialog::GetControlAtPoint(POINT pt) {
    // The last added is drawn on top, so it is hit first.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        CDXUTControl* pControl = it->get();
        // Hidden and disabled controls are passed over, so the pointer reaches whatever lies
        // beneath them.
        if (pControl->GetVisible() && pControl->GetEnabled() && pControl->ContainsPoint(pt)) return pControl;
    }
    return nullptr;
}

// Appends without clearing, because NextFocus collects several dialogs into one list. Controls
// follow each other in the order they were added.
void CDXUTDialog::AppendFocusable(std::vector<CDXUTControl*>& order) const {
    for (const auto& pControl : m_controls)
        if (pControl->CanHaveFocus()) order.push_back(pControl.get());
}

bool CDXUTDialog::ownsControl(const CDXUTControl* pControl) const { return pControl && pControl->GetDialog() == this; }

void CDXUTDialog::SendEvent(UINT nEvent, bool bTriggeredByUser, CDXUTControl* pControl) {
    // Values the program sets notify nobody.
    if (!bTriggeredByUser || !m_pCallbackEvent || !pControl) return;
    m_pCallbackEvent(nEvent, pControl->GetID(), pControl, m_pCallbackEventUserContext);
}

// The controls end their own presses first; the capture is then released only if one of them holds
// it, so a drag in another dialog goes on.
void CDXUTDialog::CancelInput() {
    for (const auto& pControl : m_controls) pControl->CancelInput();
    if (m_pManager && ownsControl(m_pManager->GetCapture())) m_pManager->SetCapture(nullptr);
}

// Hiding gives up presses, focus and hover, since a hidden dialog gets no more messages that could
// end them. Showing restores none of it.
void CDXUTDialog::SetVisible(bool bVisible) {
    m_bVisible = bVisible;
    if (bVisible || !m_pManager) return;
    CancelInput();
    if (ownsControl(m_pManager->GetFocus())) m_pManager->SetFocus(nullptr);
    setMouseOver(nullptr);
}

// Keeps at most one control of the dialog hovered, and pairs each enter with a leave. Moves within
// the same control send nothing.
void CDXUTDialog::setMouseOver(CDXUTControl* pControl) {
    if (m_pMouseOver == pControl) return;
    if (m_pMouseOver) m_pMouseOver->OnMouseLeave();
    m_pMouseOver = pControl;
    if (m_pMouseOver) m_pMouseOver->OnMouseEnter();
}

// Called after the control's flag has changed, and acts only when the control has become hidden or
// disabled. It must let go of the capture then: handleMouse sends everything to the capturing
// control without looking at its visibility, so the other controls would get no mouse input.
void CDXUTDialog::ControlStateChanged(CDXUTControl* pControl) {
    if (!pControl->GetVisible() || !pControl->GetEnabled()) {
        pControl->CancelInput();
        if (m_pMouseOver == pControl) setMouseOver(nullptr);
        if (m_pManager && m_pManager->GetFocus() == pControl) m_pManager->SetFocus(nullptr);
        if (m_pManager && m_pManager->GetCapture() == pControl) m_pManager->SetCapture(nullptr);
    }
}

// True means the message was taken and should go no further. The null check here lets
// handleKeyboard and handleMouse use m_pManager freely.
bool CDXUTDialog::MsgProc(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (!m_bVisible || !m_pManager) return false;
    if (isKeyMessage(uMsg)) return handleKeyboard(uMsg, wParam, lParam);
    if (isMouseMessage(uMsg)) return handleMouse(uMsg, wParam, lParam);
    return false;
}

// A key is offered to the focused control, then to the hot keys, and last to focus movement. Hot
// keys work even with keyboard input off; the other two do not.
bool CDXUTDialog::handleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CDXUTControl* pFocus = m_pManager->GetFocus();
    // A click focuses a control, but its keys stay the camera's unless
    // keyboard input is on.
    if (m_bKeyboardInput && ownsControl(pFocus) && pFocus->HandleKeyboard(uMsg, wParam, lParam)) return true;
    // Key releases concern only the focused control; everything below acts on presses.
    if (uMsg != WM_KEYDOWN && uMsg != WM_SYSKEYDOWN) return false;

    for (const auto& pControl : m_controls) {
        if (pControl->GetHotkey() == 0 || pControl->GetHotkey() != wParam) continue;
        if (!pControl->GetVisible() || !pControl->GetEnabled()) continue;
        // A held key repeats its key-down; the hot key acts once per press.
        if (!(lParam & KF_REPEAT_LPARAM)) pControl->OnHotkey();
        // A repeated key-down is taken as well, so that holding a hot key does not leak repeats to
        // later handlers.
        return true;
    }

    // Focus held in another dialog is left for that dialog to move; with no focus anywhere, this
    // one may start it.
    if (!m_bKeyboardInput || (pFocus && !ownsControl(pFocus))) return false;
    int step = 0;
    switch (wParam) {
        case VK_TAB:
            step = 1;
            break;
        case VK_RIGHT:
        case VK_DOWN:
            // Arrows only move a focus that exists, while Tab can also start one. A focused slider
            // has already taken the arrows for its value, so they get here from controls such as
            // buttons.
            step = pFocus ? 1 : 0;
            break;
        case VK_LEFT:
        case VK_UP:
            step = pFocus ? -1 : 0;
            break;
        default:
            break;
    }
    if (step == 0) return false;
    // The search spans all registered dialogs, so the focus can move on into another one.
    CDXUTControl* pNext = m_pManager->NextFocus(pFocus, step);
    if (!pNext) return false;
    m_pManager->SetFocus(pNext);
    return true;
}

bool CDXUTDialog::handleMouse(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // These macros keep the sign. During a drag left of the window x may be -5, which LOWORD would
    // turn into 65531.
    const POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};

    // A control holding the capture gets every mouse message until it lets go,
    // wherever the pointer is; other dialogs keep out of its way.
    if (CDXUTControl* pCapture = m_pManager->GetCapture()) {
        if (!ownsControl(pCapture)) return false;
        // During a capture only the capturing control can be hovered, so a pressed button loses
        // its pressed look when the pointer leaves it, and other controls do not light up.
        if (uMsg == WM_MOUSEMOVE) setMouseOver(pCapture->ContainsPoint(pt) ? pCapture : nullptr);
        pCapture->HandleMouse(uMsg, pt, wParam, lParam);
        return true;
    }

    CDXUTControl* pControl = GetControlAtPoint(pt);
    if (uMsg == WM_MOUSEMOVE) setMouseOver(pControl);
    if (pControl && pControl->HandleMouse(uMsg, pt, wParam, lParam)) return true;

    // A click beside the controls takes the focus away from this dialog's
    // control, and goes on to whoever is next.
    if ((uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK) && ownsControl(m_pManager->GetFocus()))
        m_pManager->SetFocus(nullptr);
    return false;
}

// A missing manager or GUI is reported as an error, while a hidden or empty dialog succeeds
// without drawing.
HRESULT CDXUTDialog::OnRender(float fElapsedTime) {
    LENSORA_CALL("CDXUTDialog::OnRender");
    GuiDevice* pGui = m_pManager ? m_pManager->GetGuiDevice() : nullptr;
    if (!pGui) return Report(LogItem::NO_RESOURCE_MANAGER, kCall);
    if (!m_bVisible || m_controls.empty()) return S_OK;

    UINT width = 0;
    UINT height = 0;
    // Asked for at each draw, so the dialog fits the target it is drawn into, which need not have
    // the size stored at creation or reset.
    lensora::dxut::GetRenderTargetSize(pGui->device, &width, &height);
    ImDrawList& list = lensora::dxut::BeginDrawList(*pGui, width, height);
    Painter painter(list, pGui->imFont);
    for (const auto& pControl : m_controls)
        if (pControl->GetVisible()) pControl->Render(painter, fElapsedTime);
    const ImDrawList* pList = &list;
    return pGui->renderer.render(pGui->device, pGui->atlas, &pList, 1);
}

// [SECTION] Controls
CDXUTControl::CDXUTControl(CDXUTDialog* pDialog, DXUT_CONTROL_TYPE type) : m_pDialog(pDialog), m_Type(type) {}

// Controls are placed relative to their dialog. A dialog at (100, 50) with a control at (10, 20)
// of 80 by 22 gives left 110, top 70, right 190, bottom 92.
RECT CDXUTControl::GetScreenRect() const {
    POINT origin = {0, 0};
    if (m_pDialog) m_pDialog->GetLocation(origin);
    return RECT{origin.x + m_x, origin.y + m_y, origin.x + m_x + m_width, origin.y + m_y + m_height};
}

// Right and bottom are exclusive: with edges 110 and 190, x = 189 is inside and 190 is not.
// Controls that touch therefore never share a pixel.
bool CDXUTControl::ContainsPoint(POINT pt) const {
    const RECT rc = GetScreenRect();
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

// The flag is set before the dialog is told, because ControlStateChanged reads the new state back
// from the control.
void CDXUTControl::SetEnabled(bool bEnabled) {
    m_bEnabled = bEnabled;
    if (m_pDialog) m_pDialog->ControlStateChanged(this);
}

void CDXUTControl::SetVisible(bool bVisible) {
    m_bVisible = bVisible;
    if (m_pDialog) m_pDialog->ControlStateChanged(this);
}

// Returning false lets the dialog go on to hot keys and focus movement.
bool CDXUTControl::HandleKeyboard(UINT, WPARAM, LPARAM) { return false; }
bool CDXUTControl::HandleMouse(UINT, POINT, WPARAM, LPARAM) { return false; }

// The caller decides what counts as pressed: buttons also require the pointer to be over them, the
// slider does not.
ControlLook CDXUTControl::look(bool bPressed) const {
    return ControlLook{m_bEnabled, m_bMouseOver, bPressed, m_bHasFocus};
}

// Static
CDXUTStatic::CDXUTStatic(CDXUTDialog* pDialog) : CDXUTStatic(pDialog, DXUT_CONTROL_STATIC) {}
CDXUTStatic::CDXUTStatic(CDXUTDialog* pDialog, DXUT_CONTROL_TYPE type) : CDXUTControl(pDialog, type) {}

HRESULT CDXUTStatic::SetText(LPCWSTR strText) {
    // Null becomes an empty text, since a wstring cannot be assigned from a null pointer. The text
    // is copied, so the caller's buffer may go.
    m_strText.assign(strText ? strText : L"");
    return S_OK;
}

void CDXUTStatic::Render(Painter& painter, float) {
    painter.staticText(GetScreenRect(), m_strText.c_str(), m_bEnabled);
}

// Button
CDXUTButton::CDXUTButton(CDXUTDialog* pDialog) : CDXUTButton(pDialog, DXUT_CONTROL_BUTTON) {}
CDXUTButton::CDXUTButton(CDXUTDialog* pDialog, DXUT_CONTROL_TYPE type) : CDXUTStatic(pDialog, type) {}

void CDXUTButton::onClick() {
    if (m_pDialog) m_pDialog->SendEvent(EVENT_BUTTON_CLICKED, true, this);
}

// Acts at once on the key press and leaves m_bPressed alone, unlike Space, which clicks on
// release.
void CDXUTButton::OnHotkey() { onClick(); }

// Space arms the button on the way down and clicks on the way up, so a held key clicks once
// however often it repeats. Other keys are refused, leaving them to hot keys and focus movement.
bool CDXUTButton::HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM) {
    if (wParam != VK_SPACE) return false;
    if (uMsg == WM_KEYDOWN) {
        m_bPressed = true;
        return true;
    }
    // A release without a press seen here, as when the focus arrived with Space already down, does
    // not click.
    if (uMsg == WM_KEYUP && m_bPressed) {
        m_bPressed = false;
        onClick();
        return true;
    }
    return false;
}

bool CDXUTButton::HandleMouse(UINT uMsg, POINT pt, WPARAM, LPARAM) {
    CDXUTDialogResourceManager* pManager = manager();
    switch (uMsg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (!ContainsPoint(pt)) return false;
            m_bPressed = true;
            if (pManager) {
                // The capture brings the release here even if the pointer has left the button by
                // then.
                pManager->SetCapture(this);
                pManager->SetFocus(this);
            }
            return true;
        case WM_LBUTTONUP:
            if (!m_bPressed) return false;
            // The press and the capture are ended before onClick, so a callback that hides this
            // dialog or opens another finds no press in progress.
            m_bPressed = false;
            if (pManager) pManager->SetCapture(nullptr);
            // Releasing outside the button cancels the click.
            if (ContainsPoint(pt)) onClick();
            return true;
        case WM_MOUSEMOVE:
            return m_bPressed;
        default:
            return false;
    }
}

void CDXUTButton::Render(Painter& painter, float) {
    // Drawn as pressed only while the pointer is over it, which shows whether letting go now would
    // click.
    painter.button(GetScreenRect(), m_strText.c_str(), look(m_bPressed && m_bMouseOver));
}

// Check box
CDXUTCheckBox::CDXUTCheckBox(CDXUTDialog* pDialog) : CDXUTButton(pDialog, DXUT_CONTROL_CHECKBOX) {}

// Replaces the button's click event with a change event. The new state is stored before the event
// goes out, so the callback reads the new value.
void CDXUTCheckBox::onClick() { setCheckedInternal(!m_bChecked, true); }

void CDXUTCheckBox::setCheckedInternal(bool bChecked, bool bFromInput) {
    m_bChecked = bChecked;
    if (m_pDialog) m_pDialog->SendEvent(EVENT_CHECKBOX_CHANGED, bFromInput, this);
}

void CDXUTCheckBox::Render(Painter& painter, float) {
    painter.checkBox(GetScreenRect(), m_strText.c_str(), m_bChecked, look(m_bPressed && m_bMouseOver));
}

// Slider
CDXUTSlider::CDXUTSlider(CDXUTDialog* pDialog) : CDXUTControl(pDialog, DXUT_CONTROL_SLIDER) {}

// A maximum below the minimum collapses the range, so (10, 5) becomes 10 to 10; std::clamp is
// undefined for reversed limits. The present value is then clamped silently: 80 in a new range of
// 0 to 50 becomes 50 without an event.
void CDXUTSlider::SetRange(int nMin, int nMax) {
    m_nMin = nMin;
    m_nMax = std::max(nMin, nMax);
    setValueInternal(m_nValue, false);
}

void CDXUTSlider::setValueInternal(int nValue, bool bFromInput) {
    nValue = std::clamp(nValue, m_nMin, m_nMax);
    // An unchanged value sends no event, so a drag within one step or a key press at the end of
    // the range stays quiet.
    if (nValue == m_nValue) return;
    m_nValue = nValue;
    if (m_pDialog) m_pDialog->SendEvent(EVENT_SLIDER_VALUE_CHANGED, bFromInput, this);
}

// About half the height, but at most a quarter of the width and at least 4 pixels. At 100 by 22 it
// is min(12, 25) = 12; at 8 by 22 the quarter is 2, raised to 4.
int CDXUTSlider::thumbWidth() const { return std::max(4, std::min(m_height / 2 + 1, m_width / 4)); }

// Maps the value onto the travel left beside the thumb, where half the span added before dividing
// rounds to the nearest pixel. At 100 by 22 with range 0 to 100, the thumb is 12 and the travel
// 88, so value 50 gives (4400 + 50) / 100 = 44. An empty range puts the thumb at the left. The
// 64-bit products hold even the full int range.
RECT CDXUTSlider::GetThumbRect() const {
    const RECT rc = GetScreenRect();
    const int thumb = thumbWidth();
    const int travel = std::max(0, m_width - thumb);
    const long long span = static_cast<long long>(m_nMax) - m_nMin;
    const int offset =
        span > 0 ? static_cast<int>(((static_cast<long long>(m_nValue) - m_nMin) * travel + span / 2) / span) : 0;
    return RECT{rc.left + offset, rc.top + 2, rc.left + offset + thumb, rc.bottom - 2};
}

// The inverse of GetThumbRect, taking x as the thumb's centre. With width 100, thumb 12 and range
// 0 to 100, x = left + 50 gives t = 44 / 88 = 0.5, then 50.5, cut to 50. Positions beyond the ends
// clamp to the minimum or maximum.
int CDXUTSlider::valueFromX(int x) const {
    const RECT rc = GetScreenRect();
    const int thumb = thumbWidth();
    const int travel = m_width - thumb;
    if (travel <= 0) return m_nMin;
    const double t = std::clamp(static_cast<double>(x - rc.left - thumb / 2) / travel, 0.0, 1.0);
    const double span = static_cast<double>(m_nMax) - m_nMin;
    // Added in 64 bits because the distance from the minimum can exceed an int when the range is
    // very wide, though the sum fits again.
    return static_cast<int>(static_cast<long long>(m_nMin) + static_cast<long long>(t * span + 0.5));
}

bool CDXUTSlider::HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM) {
    if (uMsg != WM_KEYDOWN) return false;
    // A page is a tenth of the range but at least 1, so that a range of 0 to 5 still moves; 0 to
    // 255 gives 25.
    const int page = std::max(1, static_cast<int>((static_cast<long long>(m_nMax) - m_nMin) / 10));
    switch (wParam) {
        case VK_HOME:
            setValueInternal(m_nMin, true);
            return true;
        case VK_END:
            setValueInternal(m_nMax, true);
            return true;
        case VK_LEFT:
        case VK_DOWN:
            // The check keeps the subtraction from overflowing at the lowest int. The key counts
            // as taken even at the end of the range, so an arrow does not suddenly move the focus
            // to another control.
            if (m_nValue > m_nMin) setValueInternal(m_nValue - 1, true);
            return true;
        case VK_RIGHT:
        case VK_UP:
            if (m_nValue < m_nMax) setValueInternal(m_nValue + 1, true);
            return true;
        case VK_PRIOR:
            // Less than a page from the end, the value goes to the end itself: with minimum 0 and
            // page 10, a value of 7 becomes 0. Page up lowers the value and page down raises it.
            setValueInternal(m_nValue > m_nMin + page ? m_nValue - page : m_nMin, true);
            return true;
        case VK_NEXT:
            setValueInternal(m_nValue < m_nMax - page ? m_nValue + page : m_nMax, true);
            return true;
        default:
            return false;
    }
}

bool CDXUTSlider::HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM) {
    CDXUTDialogResourceManager* pManager = manager();
    switch (uMsg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (!ContainsPoint(pt)) return false;
            const RECT thumb = GetThumbRect();
            // The grab point is remembered relative to the centre, as valueFromX expects a centre.
            // A thumb from 44 to 56 grabbed at 53 gives an offset of 3, so moving the pointer to
            // 63 puts the centre at 60.
            const int centre = (thumb.left + thumb.right) / 2;
            if (pt.x >= thumb.left && pt.x < thumb.right) {
                // Grabbing the thumb keeps it where it is under the pointer.
                m_nDragOffset = pt.x - centre;
            } else {
                // A click on the track jumps there and goes on as a drag.
                m_nDragOffset = 0;
                setValueInternal(valueFromX(pt.x), true);
            }
            m_bPressed = true;
            if (pManager) {
                // Keeps the drag going when the pointer leaves the slider, until the button is
                // released.
                pManager->SetCapture(this);
                pManager->SetFocus(this);
            }
            return true;
        }
        case WM_MOUSEMOVE:
            if (!m_bPressed) return false;
            setValueInternal(valueFromX(pt.x - m_nDragOffset), true);
            return true;
        case WM_LBUTTONUP:
            if (!m_bPressed) return false;
            m_bPressed = false;
            // Letting go leaves the value where the last move put it.
            if (pManager) pManager->SetCapture(nullptr);
            return true;
        case WM_MOUSEWHEEL: {
            // One position a notch, so that every value is in reach of the
            // mouse; wheel up raises it.
            const long long value = static_cast<long long>(m_nValue) + GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
            // Clamped while still 64 bits wide, so a step past the largest int cannot wrap round.
            // The wheel needs no focus, only the pointer over the slider or a drag in progress.
            setValueInternal(static_cast<int>(std::clamp<long long>(value, m_nMin, m_nMax)), true);
            return true;
        }
        default:
            return false;
    }
}

// The pressed look lasts for the whole drag, wherever the pointer is, since the drag goes on
// outside the slider too.
void CDXUTSlider::Render(Painter& painter, float) { painter.slider(GetScreenRect(), GetThumbRect(), look(m_bPressed)); }
