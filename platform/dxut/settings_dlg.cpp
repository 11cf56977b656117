// The device-settings dialog: Dear ImGui widgets over the settings choice,
// fed from the window messages it receives and drawn through the dialogs'
// draw-list renderer.
//
// Every message that carries input runs one ImGui frame of its own, so that
// a click or a key press is seen by the widgets at once, from the message
// loop, where applying new device settings is safe; OnRender runs the frames
// that are drawn.
#include "platform/dxut/settings_dlg.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "platform/base/call.h"
#include "platform/dxut/framework_state.h"
#include "platform/dxut/gui_render.h"
#include "platform/dxut/log.h"
#include "platform/dxut/stats.h"

using lensora::dxut::ContextScope;
using lensora::dxut::GuiDevice;
using lensora::dxut::LogItem;
using lensora::dxut::Report;
using lensora::dxut::SettingsItem;

namespace {

// Keeps an edited copy of the device settings in m_choice and applies it when the user confirms.
// MsgProc writes input into the ImGui state and runs an undrawn frame, while OnRender runs a drawn
// one; both go through runFrame and buildUi, which changes m_choice and records where the widgets
// lie. The buttons merely set m_action, and finishAction carries it out once the frame has ended,
// so a device reset never starts inside an ImGui frame or a scene. The ImGui context belongs to
// the dialog manager, so each use is wrapped in a ContextScope, and Init and the manager's device
// resources must come first.
constexpr D3DCOLOR kBackground = D3DCOLOR_XRGB(14, 16, 22);
constexpr float kMessageFrameTime = 1.0f / 120.0f;
constexpr float kLabelWidth = 150.0f;

// Guards the indexing of ImGui's KeysDown array, which has 512 entries. WPARAM is unsigned, so no
// lower bound is needed.
bool isVirtualKey(WPARAM wParam) { return wParam < 512; }

// Derives the modifier flags from KeysDown, where either the general key code or a left or right
// one counts. Call it after every change to that array, or shortcuts act on stale modifiers.
void updateModifiers(ImGuiIO& io) {
    io.KeyCtrl = io.KeysDown[VK_CONTROL] || io.KeysDown[VK_LCONTROL] || io.KeysDown[VK_RCONTROL];
    io.KeyShift = io.KeysDown[VK_SHIFT] || io.KeysDown[VK_LSHIFT] || io.KeysDown[VK_RSHIFT];
    io.KeyAlt = io.KeysDown[VK_MENU] || io.KeysDown[VK_LMENU] || io.KeysDown[VK_RMENU];
}

const char* deviceTypeName(D3DDEVTYPE type) {
    switch (type) {
        case D3DDEVTYPE_HAL:
            return "HAL";
        case D3DDEVTYPE_REF:
            return "REF";
        case D3DDEVTYPE_SW:
            return "SW";
        default:
            return "Unknown";
    }
}

}  // namespace

CD3DSettingsDlg::CD3DSettingsDlg() = default;
CD3DSettingsDlg::~CD3DSettingsDlg() = default;

// Must run before OnCreateDevice, which refuses a null manager. It writes m_bActive directly, so
// none of SetActive's input handling takes place.
void CD3DSettingsDlg::Init(CDXUTDialogResourceManager* pManager) {
    m_pManager = pManager;
    m_bActive = false;
}

HRESULT CD3DSettingsDlg::OnCreateDevice(IDirect3DDevice9* pd3dDevice) {
    LENSORA_CALL("CD3DSettingsDlg::OnCreateDevice");
    if (!pd3dDevice) return Report(LogItem::NULL_DEVICE, kCall);
    // It draws with the manager's resources, which must exist by now.
    if (!m_pManager || !m_pManager->GetGuiDevice()) return Report(LogItem::NO_RESOURCE_MANAGER, kCall);
    return S_OK;
}

HRESULT CD3DSettingsDlg::OnResetDevice() {
    LENSORA_CALL("CD3DSettingsDlg::OnResetDevice");
    if (!m_pManager || !m_pManager->GetGuiDevice()) return Report(LogItem::NO_RESOURCE_MANAGER, kCall);
    // Every change of device ends in a reset: a shown dialog follows it, so
    // that its OK does not undo a switch made while it was shown.
    if (m_bActive) refill();
    return S_OK;
}

// Drops a button press not yet carried out, so that it is not acted on after the device has gone.
void CD3DSettingsDlg::OnLostDevice() { m_action = Action::None; }

void CD3DSettingsDlg::OnDestroyDevice() { m_action = Action::None; }

// Marks every key and mouse button as up. A hidden dialog ignores messages, so without this a key
// released while it is hidden would still count as held when it is shown again. No frame runs
// here; the widgets notice at the next one.
void CD3DSettingsDlg::releaseInput() {
    GuiDevice* pGui = m_pManager ? m_pManager->GetGuiDevice() : nullptr;
    if (!pGui) return;
    ContextScope scope(pGui->context);
    ImGuiIO& io = ImGui::GetIO();
    std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
    std::fill(std::begin(io.MouseDown), std::end(io.MouseDown), false);
    updateModifiers(io);
}

void CD3DSettingsDlg::refill() {
    const lensora::dxut::FrameworkState& s = lensora::dxut::State();
    // Starts again from the settings now in force, so choices made but not confirmed are lost.
    m_choice.reset(DXUTGetD3D9Enumeration(), DXUTGetDeviceSettings(), {s.defaultWidth, s.defaultHeight});
    m_optionRects.clear();
    // Old positions stop being valid: GetItemRect returns false until a new frame has laid the
    // items out.
    for (auto& row : m_itemLaidOut) std::fill(std::begin(row), std::end(row), false);
    if (GuiDevice* pGui = m_pManager ? m_pManager->GetGuiDevice() : nullptr) {
        // A list open on the old settings closes with them.
        ContextScope scope(pGui->context);
        ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
        // A widget still held by the mouse or keyboard is let go too, so it does not act on the
        // new choice.
        ImGui::ClearActiveID();
    }
}

// Calling it with true while already shown still refills the dialog and discards unconfirmed
// choices, but leaves the framework's held input alone because nothing changed hands.
void CD3DSettingsDlg::SetActive(bool bActive) {
    // The releases of what is held now go to whoever has the input after the
    // change, so what was held stops counting (the camera lets go).
    if (bActive != m_bActive) lensora::dxut::ForgetHeldInput();
    if (bActive) {
        refill();
        // Makes the next buildUi give the window the focus, once.
        m_bJustShown = true;
    }
    m_action = Action::None;
    m_bActive = bActive;
    releaseInput();
}

// Asked between frames, so it tells the state the last frame left behind. MsgProc uses it to
// decide whether Enter and Esc belong to a list. Without a manager or its device resources the
// answer is false.
bool CD3DSettingsDlg::listOpen() const {
    GuiDevice* pGui = m_pManager ? m_pManager->GetGuiDevice() : nullptr;
    if (!pGui) return false;
    ContextScope scope(pGui->context);
    return ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
}

// Returns 1 for a message the dialog used up and 0 for one it leaves to the caller, which covers
// everything while it is hidden.
LRESULT CD3DSettingsDlg::MsgProc(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (!m_bActive) return 0;
    // F2 hides the dialog; a held key's repeated key-downs do not.
    if ((uMsg == WM_KEYDOWN || uMsg == WM_SYSKEYDOWN) && wParam == VK_F2) {
        // A repeat can arrive while the dialog is active if the F2 press that showed it is still
        // held. It is used up without hiding the dialog again.
        if (!(lParam & KF_REPEAT_LPARAM)) SetActive(false);
        return 1;
    }
    // Enter presses OK, the default button, unless a list is open (where it
    // is the list's).
    if (uMsg == WM_KEYDOWN && wParam == VK_RETURN && !listOpen()) {
        // The valid() test matches the disabled OK button in buildUi. Enter is handled here
        // without an ImGui frame and never enters KeysDown; with a list open it falls through to
        // the switch as an ordinary key.
        if (!(lParam & KF_REPEAT_LPARAM) && m_choice.valid()) {
            m_action = Action::Ok;
            finishAction();
        }
        return 1;
    }
    // Esc closes an open list, and only that: the window stays.
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE && listOpen()) lensora::dxut::State().keyTakenByDialog = true;
    GuiDevice* pGui = m_pManager ? m_pManager->GetGuiDevice() : nullptr;
    if (!pGui) return 0;

    bool bInput = true;
    {
        // The scope ends with the switch, so finishAction runs the device callbacks with the
        // previous ImGui context current again.
        ContextScope scope(pGui->context);
        ImGuiIO& io = ImGui::GetIO();
        // The macros give signed coordinates, as needed for a drag past the left or top edge. Only
        // the move and button cases use the point; a wheel message carries screen coordinates, so
        // it leaves MousePos alone.
        const ImVec2 pt(static_cast<float>(GET_X_LPARAM(lParam)), static_cast<float>(GET_Y_LPARAM(lParam)));
        switch (uMsg) {
            case WM_MOUSEMOVE:
                io.MousePos = pt;
                break;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_LBUTTONUP:
                io.MousePos = pt;
                // A double click arrives as down, up, double-click, up. The third message must
                // count as a press, or the second click would be lost.
                io.MouseDown[0] = uMsg != WM_LBUTTONUP;
                break;
            case WM_RBUTTONDOWN:
            case WM_RBUTTONDBLCLK:
            case WM_RBUTTONUP:
                io.MousePos = pt;
                io.MouseDown[1] = uMsg != WM_RBUTTONUP;
                break;
            case WM_MBUTTONDOWN:
            case WM_MBUTTONDBLCLK:
            case WM_MBUTTONUP:
                io.MousePos = pt;
                io.MouseDown[2] = uMsg != WM_MBUTTONUP;
                break;
            case WM_MOUSEWHEEL:
                // One notch of 120 adds 1.0, and a delta of -240 adds -2.0. ImGui clears the sum
                // when the frame ends.
                io.MouseWheel += static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
                break;
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                if (!isVirtualKey(wParam)) return 0;
                // A repeated key-down is a new press for the widgets: let
                // the key go for one frame first.
                if (io.KeysDown[wParam]) {
                    io.KeysDown[wParam] = false;
                    updateModifiers(io);
                    // This opens a second ContextScope on the same context and puts that context
                    // back on return, so io stays usable afterwards. A button action set in this
                    // frame waits for finishAction below.
                    runFrame(kMessageFrameTime, false);
                }
                io.KeysDown[wParam] = true;
                updateModifiers(io);
                break;
            case WM_KEYUP:
            case WM_SYSKEYUP:
                if (!isVirtualKey(wParam)) return 0;
                // Runs for keys that were never seen going down as well; clearing an entry that is
                // already false does no harm.
                io.KeysDown[wParam] = false;
                updateModifiers(io);
                break;
            case WM_CHAR:
                if (wParam > 0 && wParam < 0x10000) io.AddInputCharacter(static_cast<unsigned>(wParam));
                break;
            case WM_ACTIVATEAPP:
                bInput = false;
                break;
            default:
                return 0;
        }
    }
    if (!bInput) {
        // A zero wParam means the application is losing activation, and the releases of held keys
        // will go elsewhere. The message is left to the caller in both cases.
        if (!wParam) releaseInput();
        return 0;
    }
    // ImGui buttons fire on release: the mouse-down frame makes OK the active widget, and the
    // mouse-up frame has Button return true and sets m_action. finishAction then applies it in the
    // same call.
    runFrame(kMessageFrameTime, false);
    finishAction();
    return 1;
}

HRESULT CD3DSettingsDlg::OnRender(float fElapsedTime) {
    GuiDevice* pGui = m_pManager ? m_pManager->GetGuiDevice() : nullptr;
    if (!pGui) return Report(LogItem::NO_RESOURCE_MANAGER, "CD3DSettingsDlg::OnRender");
    IDirect3DDevice9* pDevice = pGui->device;
    HRESULT hr = pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
    if (FAILED(hr)) return hr;
    hr = pDevice->BeginScene();
    if (FAILED(hr)) return hr;
    hr = runFrame(fElapsedTime, true);
    // Runs even when runFrame failed, since a successful BeginScene must be paired with EndScene.
    // An error from the drawing takes precedence over one from here.
    const HRESULT hrEnd = pDevice->EndScene();
    return FAILED(hr) ? hr : hrEnd;
}

// Runs one complete ImGui frame on the manager's context, drawn or not. NewFrame must be matched
// by EndFrame or by Render, which ends the frame itself, so both ways out after buildUi do one of
// them.
HRESULT CD3DSettingsDlg::runFrame(float deltaTime, bool render) {
    GuiDevice* pGui = m_pManager ? m_pManager->GetGuiDevice() : nullptr;
    if (!pGui) return Report(LogItem::NO_RESOURCE_MANAGER, "CD3DSettingsDlg::MsgProc");
    ContextScope scope(pGui->context);
    ImGuiIO& io = ImGui::GetIO();
    const float width = static_cast<float>(pGui->width);
    const float height = static_cast<float>(pGui->height);
    // Layout is in back-buffer pixels, the same units as the mouse positions MsgProc stores.
    io.DisplaySize = ImVec2(width, height);
    // ImGui needs time to pass; a paused clock still draws the dialog.
    io.DeltaTime = std::max(deltaTime, 1e-4f);
    ImGui::NewFrame();
    buildUi(width, height);
    if (!render) {
        ImGui::EndFrame();
        return S_OK;
    }
    ImGui::Render();
    // The draw data belongs to the current context and holds until its next NewFrame, so it is
    // used up within this scope.
    const ImDrawData* pData = ImGui::GetDrawData();
    if (!pData || pData->CmdListsCount == 0) return S_OK;
    return pGui->renderer.render(pGui->device, pGui->atlas, pData->CmdLists, pData->CmdListsCount);
}

void CD3DSettingsDlg::recordItem(SettingsItem item, int option, float x0, float y0, float x1, float y1) {
    const int i = static_cast<int>(item);
    // Options past the limit are still shown by buildUi, but no rectangle is kept for them.
    if (option < 0 || option >= kMaxRadioOptions) return;
    // The casts cut fractions off towards zero, so an edge at 10.7 is stored as 10.
    m_itemRects[i][option] =
        RECT{static_cast<LONG>(x0), static_cast<LONG>(y0), static_cast<LONG>(x1), static_cast<LONG>(y1)};
    m_itemLaidOut[i][option] = true;
}

// Gives the position recorded when the item was last laid out, which may be some frames ago;
// refill is what invalidates it. On failure the caller's rectangle is untouched. Combos and
// buttons use option 0, while radio rows count from the left.
bool CD3DSettingsDlg::GetItemRect(SettingsItem item, RECT* pRect, int option) const {
    const int i = static_cast<int>(item);
    if (!pRect || i < 0 || i >= kItemCount || option < 0 || option >= kMaxRadioOptions) return false;
    if (!m_itemLaidOut[i][option]) return false;
    *pRect = m_itemRects[i][option];
    return true;
}

// The index is that of the option in whichever list is open. With no list open the vector is
// emptied by the next frame, and every index fails.
bool CD3DSettingsDlg::GetOptionRect(int index, RECT* pRect) const {
    if (!pRect || index < 0 || index >= static_cast<int>(m_optionRects.size())) return false;
    *pRect = m_optionRects[static_cast<size_t>(index)];
    return true;
}

// Lays out one labelled row with a drop-down list. T needs operator==, name gives the text of a
// value and apply receives the one picked. The text from name is used before name is called again,
// which is why several callers can format into the one m_label buffer.
template <typename T, typename Name, typename Apply>
void CD3DSettingsDlg::combo(SettingsItem item, const char* label, const std::vector<T>& options, const T& current,
                            Name name, Apply apply) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(kLabelWidth);
    // A negative width is measured from the right edge, so the box fills the rest of the row.
    ImGui::SetNextItemWidth(-1.0f);
    // All combos share the label "##value", so this ID is what keeps their states apart.
    ImGui::PushID(static_cast<int>(item));
    // The combo's frame, taken before BeginCombo moves on to its list.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float frameWidth = ImGui::CalcItemWidth();
    recordItem(item, 0, pos.x, pos.y, pos.x + frameWidth, pos.y + ImGui::GetFrameHeight());
    // With nothing to choose from, the row is greyed out and shows "-", and name is not asked
    // about a current value that matches no option.
    ImGui::BeginDisabled(options.empty());
    if (ImGui::BeginCombo("##value", options.empty() ? "-" : name(current))) {
        // Refilled in each frame the list is open, so rectangle i stays the place of option i
        // after scrolling.
        m_optionRects.clear();
        for (size_t i = 0; i < options.size(); ++i) {
            // The index tells apart options that happen to have the same text.
            ImGui::PushID(static_cast<int>(i));
            const bool selected = options[i] == current;
            if (ImGui::Selectable(name(options[i]), selected)) apply(options[i]);
            if (selected) ImGui::SetItemDefaultFocus();
            const ImVec2 min = ImGui::GetItemRectMin();
            const ImVec2 max = ImGui::GetItemRectMax();
            m_optionRects.push_back(RECT{static_cast<LONG>(min.x), static_cast<LONG>(min.y), static_cast<LONG>(max.x),
                                         static_cast<LONG>(max.y)});
            ImGui::PopID();
        }
        // ImGui requires this call only when BeginCombo returned true, unlike EndDisabled and
        // PopID, which are always due.
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

void CD3DSettingsDlg::buildUi(float width, float height) {
    using lensora::dxut::FormatName;
    using lensora::dxut::SettingsChoice;
    // A 1024 x 768 back buffer gives a 480 x 440 window at (272, 164); 320 x 240 gives 304 x 224
    // at (8, 8). Below 216 pixels the minimum of 200 takes over from the margin.
    const float w = std::max(200.0f, std::min(width - 16.0f, 480.0f));
    const float h = std::max(200.0f, std::min(height - 16.0f, 440.0f));
    ImGui::SetNextWindowPos(ImVec2(std::floor((width - w) * 0.5f), std::floor((height - h) * 0.5f)));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    if (m_bJustShown) {
        ImGui::SetNextWindowFocus();
        m_bJustShown = false;
    }
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::Begin("Device settings", nullptr, flags)) {
        // ImGui wants End after every Begin, even one that returned false.
        ImGui::End();
        return;
    }
    if (!ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) m_optionRects.clear();
    const DXUTDeviceSettings& s = m_choice.settings();
    const D3DPRESENT_PARAMETERS& pp = s.pp;
    SettingsChoice& choice = m_choice;
    char* label = m_label;
    const size_t labelSize = sizeof(m_label);

    // Without a valid combination the rows are left out and OK is disabled, but Cancel still
    // works.
    if (!choice.valid()) {
        ImGui::TextWrapped("No device combination is available.");
    } else {
        combo(
            SettingsItem::Adapter, "Display adapter", choice.adapters(), s.AdapterOrdinal,
            [&](UINT ordinal) { return choice.adapterDescription(ordinal); },
            [&](UINT ordinal) { choice.setAdapter(ordinal); });

        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Render device");
        ImGui::SameLine(kLabelWidth);
        // Numbers the buttons by their place in the list, so GetItemRect's option follows that
        // order and not the D3DDEVTYPE value.
        int option = 0;
        for (D3DDEVTYPE type : choice.deviceTypes()) {
            ImGui::PushID(static_cast<int>(type));
            if (ImGui::RadioButton(deviceTypeName(type), s.DeviceType == type)) choice.setDeviceType(type);
            recordItem(SettingsItem::DeviceType, option++, ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                       ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y);
            ImGui::PopID();
            ImGui::SameLine();
        }
        // Each button ends with SameLine, ready for another; this ends the row after the last one.
        ImGui::NewLine();

        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Display mode");
        ImGui::SameLine(kLabelWidth);
        option = 0;
        for (bool windowed : choice.windowedModes()) {
            ImGui::PushID(windowed ? 1 : 0);
            // Windowed is a BOOL, in which any nonzero value means true, so it is reduced to a
            // bool before comparing.
            if (ImGui::RadioButton(windowed ? "Windowed" : "Full screen", (pp.Windowed != FALSE) == windowed))
                choice.setWindowed(windowed);
            recordItem(SettingsItem::Windowed, option++, ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                       ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y);
            ImGui::PopID();
            ImGui::SameLine();
        }
        ImGui::NewLine();

        combo(SettingsItem::AdapterFormat, "Adapter format", choice.adapterFormats(), s.AdapterFormat, FormatName,
              [&](D3DFORMAT f) { choice.setAdapterFormat(f); });

        using Resolution = SettingsChoice::Resolution;
        struct SameSize {
            bool operator()(const Resolution& a, const Resolution& b) const {
                return a.width == b.width && a.height == b.height;
            }
        };
        {
            // Resolutions compare by size; the combo helper wants operator==.
            struct Size {
                Resolution r;
                bool operator==(const Size& o) const { return SameSize()(r, o.r); }
            };
            std::vector<Size> sizes;
            for (const Resolution& r : choice.resolutions()) sizes.push_back({r});
            combo(
                SettingsItem::Resolution, "Resolution", sizes, Size{{pp.BackBufferWidth, pp.BackBufferHeight}},
                [&](const Size& z) {
                    // Writes text such as "1280 x 720" into the shared label buffer, overwriting
                    // the text of the previous option.
                    std::snprintf(label, labelSize, "%u x %u", z.r.width, z.r.height);
                    return static_cast<const char*>(label);
                },
                [&](const Size& z) { choice.setResolution(z.r.width, z.r.height); });
        }

        combo(
            SettingsItem::RefreshRate, "Refresh rate", choice.refreshRates(), pp.FullScreen_RefreshRateInHz,
            [&](UINT hz) {
                // Zero is Direct3D's value for the default rate, so it is not shown as "0 Hz".
                if (hz == 0)
                    std::snprintf(label, labelSize, "Default");
                else
                    std::snprintf(label, labelSize, "%u Hz", hz);
                return static_cast<const char*>(label);
            },
            [&](UINT hz) { choice.setRefreshRate(hz); });

        combo(SettingsItem::BackBufferFormat, "Back buffer format", choice.backBufferFormats(), pp.BackBufferFormat,
              FormatName, [&](D3DFORMAT f) { choice.setBackBufferFormat(f); });

        // Without an automatic depth buffer the format means nothing; passing an empty list makes
        // combo grey the row out.
        static const std::vector<D3DFORMAT> kNoDepth;
        combo(SettingsItem::DepthStencilFormat, "Depth/stencil format",
              pp.EnableAutoDepthStencil ? choice.depthStencilFormats() : kNoDepth, pp.AutoDepthStencilFormat,
              FormatName, [&](D3DFORMAT f) { choice.setDepthStencilFormat(f); });

        combo(
            SettingsItem::MultiSampleType, "Multisample type", choice.multiSampleTypes(), pp.MultiSampleType,
            [&](D3DMULTISAMPLE_TYPE t) {
                // The other enum values equal their sample count, so 4 reads "4 samples". The
                // non-maskable type has the value 1 and would read "1 samples" if it were not
                // caught first.
                if (t == D3DMULTISAMPLE_NONE)
                    std::snprintf(label, labelSize, "None");
                else if (t == D3DMULTISAMPLE_NONMASKABLE)
                    std::snprintf(label, labelSize, "Non-maskable");
                else
                    std::snprintf(label, labelSize, "%u samples", static_cast<unsigned>(t));
                return static_cast<const char*>(label);
            },
            [&](D3DMULTISAMPLE_TYPE t) { choice.setMultiSampleType(t); });

        // Quality levels count from zero: a count of 3 offers 0, 1 and 2, and a count of 0
        // disables the row.
        std::vector<DWORD> qualities;
        for (DWORD q = 0; q < choice.multiSampleQualityCount(); ++q) qualities.push_back(q);
        combo(
            SettingsItem::MultiSampleQuality, "Multisample quality", qualities, pp.MultiSampleQuality,
            [&](DWORD q) {
                std::snprintf(label, labelSize, "%u", static_cast<unsigned>(q));
                return static_cast<const char*>(label);
            },
            [&](DWORD q) { choice.setMultiSampleQuality(q); });

        // Keeps just the vertex-processing bits and the pure-device bit, because another creation
        // flag, such as the multithreaded one, would stop the value from equalling any option.
        combo(SettingsItem::VertexProcessing, "Vertex processing", choice.vertexProcessingTypes(),
              s.BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                 D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_PUREDEVICE),
              lensora::dxut::VertexProcessingName, [&](DWORD vp) { choice.setVertexProcessing(vp); });

        combo(SettingsItem::PresentInterval, "Vertical sync", choice.presentIntervals(), pp.PresentationInterval,
              lensora::dxut::PresentIntervalName, [&](UINT i) { choice.setPresentInterval(i); });
    }

    // OK and Cancel at the bottom right.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float buttonWidth = 84.0f;
    // At the bottom, or below the last row when a small back buffer leaves
    // no room (the window then scrolls).
    const float buttonsY = std::max(ImGui::GetCursorPosY() + style.ItemSpacing.y,
                                    ImGui::GetWindowContentRegionMax().y - ImGui::GetFrameHeight());
    // With the content edge at 472 and a spacing of 8, OK starts at 472 - 168 - 8 = 296 and ends
    // at 380, and Cancel runs from 388 to 472.
    ImGui::SetCursorPos(
        ImVec2(ImGui::GetWindowContentRegionMax().x - 2.0f * buttonWidth - style.ItemSpacing.x, buttonsY));
    ImGui::BeginDisabled(!choice.valid());
    if (ImGui::Button("OK", ImVec2(buttonWidth, 0.0f))) m_action = Action::Ok;
    ImGui::EndDisabled();
    recordItem(SettingsItem::Ok, 0, ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
               ImGui::GetItemRectMax().y);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(buttonWidth, 0.0f))) m_action = Action::Cancel;
    recordItem(SettingsItem::Cancel, 0, ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
               ImGui::GetItemRectMax().y);
    ImGui::End();
}

void CD3DSettingsDlg::finishAction() {
    const Action action = m_action;
    // Cleared before acting, because SetActive and the device callbacks write m_action too. The
    // local copy decides, and a second call does nothing.
    m_action = Action::None;
    if (action == Action::Cancel) {
        SetActive(false);
    } else if (action == Action::Ok) {
        // Hidden first: the change of settings runs the device callbacks,
        // and the frame after it shows the program again.
        DXUTDeviceSettings settings = m_choice.settings();
        // Being inactive also makes OnResetDevice skip its refill while the new settings are
        // applied.
        SetActive(false);
        // The result is kept in m_lastApply; after a failure this method does not show the dialog
        // again.
        m_lastApply = DXUTCreateDeviceFromSettings(&settings);
    }
}
