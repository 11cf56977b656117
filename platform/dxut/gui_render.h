// Framework internals behind the dialogs: the resources a dialog resource
// manager keeps per device, the ImGui draw-list renderer that draws through
// the device, and the default skin. Only platform/dxut and its tests include
// this header.
#pragma once

#include <imgui.h>

#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"

namespace lensora::dxut {

// [SECTION] Draw-list renderer
// Draws ImGui draw lists as XYZRHW|DIFFUSE|TEX1 triangles with 16-bit indices
// (DrawIndexedPrimitiveUP), one scissor rectangle per command, alpha blended
// and modulated by one texture: the dialog font's glyph atlas, which also holds
// the white texel that untextured shapes sample. Every device state it changes
// is put back before it returns.
class DrawListRenderer {
public:
    HRESULT render(IDirect3DDevice9* pDevice, IDirect3DBaseTexture9* pTexture, const ImDrawList* const* ppLists,
                   int listCount);

private:
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };
    static constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

    std::vector<Vertex> m_vertices;  // reused: no allocation once warm
};

// [SECTION] Per-device resources of a dialog resource manager
struct GuiDevice {
    IDirect3DDevice9* device = nullptr;  // one reference held
    ID3DXFont* font = nullptr;           // the dialog font
    ImFont* imFont = nullptr;            // the font's glyphs, in the font's own atlas
    IDirect3DTexture9* atlas = nullptr;  // the atlas texture, owned by the font
    ImGuiContext* context = nullptr;     // shares the font's atlas; its draw-list data serves every dialog
    ImDrawList* drawList = nullptr;      // reused by every dialog's OnRender
    DrawListRenderer renderer;
    UINT width = 0;  // back buffer, as of the last reset
    UINT height = 0;
};

// Makes an ImGui context current for a scope and puts the previous one back,
// so that other users of ImGui in the process keep theirs.
class ContextScope {
public:
    explicit ContextScope(ImGuiContext* pContext);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ImGuiContext* m_pPrevious;
};

// Starts the manager's draw list for a surface of the given size: empty, full
// clip rectangle, the atlas texture.
ImDrawList& BeginDrawList(GuiDevice& gui, UINT width, UINT height);

// The size of the surface bound as render target 0 (0 x 0 when none).
void GetRenderTargetSize(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight);

// Wide text to UTF-8 into a caller's buffer, always terminated; characters
// that do not fit are dropped whole. Returns the byte count written.
size_t WideToUtf8(const wchar_t* text, char* buffer, size_t bufferSize);

// [SECTION] Default skin
// Colours as ImGui packs them (IM_COL32: R in the low byte).
namespace skin {
constexpr ImU32 kPanel = IM_COL32(28, 32, 40, 210);
constexpr ImU32 kPanelHover = IM_COL32(52, 60, 76, 225);
constexpr ImU32 kAccent = IM_COL32(64, 156, 255, 255);
constexpr ImU32 kAccentPressed = IM_COL32(38, 112, 214, 240);
constexpr ImU32 kBorder = IM_COL32(255, 255, 255, 48);
constexpr ImU32 kText = IM_COL32(236, 240, 245, 255);
constexpr ImU32 kTextDisabled = IM_COL32(130, 136, 146, 255);
constexpr ImU32 kThumb = IM_COL32(214, 220, 230, 255);
constexpr ImU32 kThumbHover = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kTrack = IM_COL32(20, 22, 28, 220);
constexpr ImU32 kTick = IM_COL32(255, 255, 255, 255);
// Under every label, so that text without a panel reads on a bright scene.
constexpr ImU32 kTextShadow = IM_COL32(0, 0, 0, 200);
constexpr float kRounding = 4.0f;
}  // namespace skin

struct ControlLook {
    bool enabled;
    bool hover;
    bool pressed;
    bool focus;
};

// Draws controls in the default skin into a draw list; each control is
// clipped to its own rectangle.
class Painter {
public:
    Painter(ImDrawList& list, ImFont* pFont);

    void button(const RECT& rc, const wchar_t* text, const ControlLook& look);
    void checkBox(const RECT& rc, const wchar_t* text, bool checked, const ControlLook& look);
    void staticText(const RECT& rc, const wchar_t* text, bool enabled);
    void slider(const RECT& rc, const RECT& thumb, const ControlLook& look);

private:
    void text(const RECT& rc, const wchar_t* text, ImU32 color, bool centred, float left);

    ImDrawList& m_list;
    ImFont* m_pFont;
    char m_utf8[1024];
};

}  // namespace lensora::dxut
