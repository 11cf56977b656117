// The dialogs' drawing: ImGui draw lists rendered through the device, and the
// default skin that fills them.
#include "platform/dxut/gui_render.h"

#include "platform/d3dx9/state_block_2d.h"
#include "platform/d3dx9/utf8.h"
#include "platform/dxut/log.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace lensora::dxut {

// [SECTION] Device state
namespace {

// The panels draw in the helper library's 2D state block, which the text
// draws in too, clipped to each command's scissor rectangle.
HRESULT applyUiState(IDirect3DDevice9* pDevice, IDirect3DBaseTexture9* pTexture, DWORD fvf) {
    // The texture is bound only once the 2D state has gone in, so the caller gets the first
    // failure and no texture is set after one.
    HRESULT hr = lensora::d3dx9::Set2DState(pDevice, fvf, lensora::d3dx9::Clip::Scissor);
    if (SUCCEEDED(hr)) hr = pDevice->SetTexture(0, pTexture);
    return hr;
}

// Clamping comes before the cast, so for an 800-pixel surface -3 becomes 0 and 812 becomes 800. A
// size of 0 turns any value into 0.
LONG clampToSurface(float v, UINT size) { return static_cast<LONG>(std::clamp(v, 0.0f, static_cast<float>(size))); }

// ImGui packs R in the low byte, Direct3D packs B there.
constexpr D3DCOLOR toD3DColor(ImU32 c) { return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu); }

}  // namespace

// [SECTION] Draw-list renderer
static_assert(sizeof(ImDrawIdx) == 2, "the renderer hands ImGui's indices to the device as D3DFMT_INDEX16");

// Converts one list at a time into m_vertices and issues its commands in order. A failed draw
// doesn't stop the rest: the first failure is kept in result and returned at the end. A command
// with bad offsets does stop the call at once. pTexture is used for all the lists; a command's own
// texture is not read.
HRESULT DrawListRenderer::render(IDirect3DDevice9* pDevice, IDirect3DBaseTexture9* pTexture,
                                 const ImDrawList* const* ppLists, int listCount) {
    constexpr const char* kCall = "lensora::dxut::DrawListRenderer::render";
    // A null ppLists is accepted when listCount is 0.
    if (!pDevice || !pTexture || (listCount > 0 && !ppLists)) return Report(LogItem::NULL_DEVICE, kCall);
    if (listCount < 0) return Report(LogItem::BAD_ARGUMENT, kCall, "a negative list count");
    UINT width = 0;
    UINT height = 0;
    GetRenderTargetSize(pDevice, &width, &height);

    // Whatever the panels change is written back when saved goes, so a dialog
    // drawn between the program's own draws leaves them alone.
    lensora::d3dx9::Saved2DState saved(pDevice);
    // Without a saved state there would be nothing to write back, so the call ends before the
    // panels' state is applied.
    if (FAILED(saved.status())) return saved.status();
    HRESULT result = applyUiState(pDevice, pTexture, kFvf);
    if (FAILED(result)) return result;
    for (int n = 0; n < listCount; ++n) {
        const ImDrawList* pList = ppLists[n];
        if (!pList || pList->VtxBuffer.Size == 0) continue;
        // ImGui's coordinates put pixel centres at +0.5; the device puts them
        // on integers.
        m_vertices.resize(static_cast<size_t>(pList->VtxBuffer.Size));
        // Colours are reordered along with the move: 0xFF332211 from ImGui, with red 0x11 in the
        // low byte, becomes 0xFF112233 for the device.
        for (int i = 0; i < pList->VtxBuffer.Size; ++i) {
            const ImDrawVert& src = pList->VtxBuffer.Data[i];
            m_vertices[static_cast<size_t>(i)] = {src.pos.x - 0.5f,    src.pos.y - 0.5f, 0.0f,    1.0f,
                                                  toD3DColor(src.col), src.uv.x,         src.uv.y};
        }
        for (const ImDrawCmd& cmd : pList->CmdBuffer) {
            // ImDrawCallback_ResetRenderState is a marker, not a function that can be called, so
            // it has to be recognised before the callback is invoked. It reapplies the state and
            // texture set at the start.
            if (cmd.UserCallback) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
                    const HRESULT hr = applyUiState(pDevice, pTexture, kFvf);
                    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
                } else {
                    cmd.UserCallback(pList, &cmd);
                }
                continue;
            }
            // Fewer than three indices make no triangle.
            if (cmd.ElemCount < 3) continue;
            // Rounding outwards keeps partly covered edge pixels: a clip from 10.4 to 20.2 becomes
            // 10 to 21. The result is also held within the render target.
            const RECT clip = {
                clampToSurface(std::floor(cmd.ClipRect.x), width), clampToSurface(std::floor(cmd.ClipRect.y), height),
                clampToSurface(std::ceil(cmd.ClipRect.z), width), clampToSurface(std::ceil(cmd.ClipRect.w), height)};
            // An empty rectangle can show nothing. This is also where commands end up when the
            // target's size could not be read and stayed 0 by 0.
            if (clip.right <= clip.left || clip.bottom <= clip.top) continue;
            // The subtraction and pointer offsets in the draw call below rely on this check:
            // VtxOffset must leave at least one vertex, and the index range must end inside the
            // buffer.
            if (cmd.VtxOffset >= static_cast<unsigned>(pList->VtxBuffer.Size) ||
                cmd.IdxOffset + cmd.ElemCount > static_cast<unsigned>(pList->IdxBuffer.Size))
                return Report(LogItem::BAD_ARGUMENT, kCall, "a draw command past its list's vertices or indices");
            pDevice->SetScissorRect(&clip);
            // The 16-bit indices count from VtxOffset, so the vertex pointer is advanced by it and
            // the vertex count reduced to match. With 100 vertices and an offset of 40, the device
            // is given 60. Three indices make one triangle, so 36 give 12.
            const HRESULT hr = pDevice->DrawIndexedPrimitiveUP(
                D3DPT_TRIANGLELIST, 0, static_cast<UINT>(pList->VtxBuffer.Size) - cmd.VtxOffset, cmd.ElemCount / 3,
                pList->IdxBuffer.Data + cmd.IdxOffset, D3DFMT_INDEX16, m_vertices.data() + cmd.VtxOffset,
                sizeof(Vertex));
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
    }
    return result;
}

// [SECTION] Helpers
ContextScope::ContextScope(ImGuiContext* pContext) : m_pPrevious(ImGui::GetCurrentContext()) {
    // The previous context was read in the initialiser, before this switch, so the destructor can
    // put it back. Nested scopes therefore have to end in reverse order.
    ImGui::SetCurrentContext(pContext);
}
ContextScope::~ContextScope() { ImGui::SetCurrentContext(m_pPrevious); }

// Restarts the one list held in gui and returns it, so what an earlier call recorded must be
// rendered before the next call.
ImDrawList& BeginDrawList(GuiDevice& gui, UINT width, UINT height) {
    ImDrawListSharedData& shared = gui.context->DrawListSharedData;
    // Must be set before PushClipRectFullScreen, which takes its rectangle from this shared data.
    shared.ClipRectFullscreen = ImVec4(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    ImDrawList& list = *gui.drawList;
    // The reset also empties the clip and texture stacks, which is why both are pushed again
    // before anything is drawn.
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.PushTextureID(static_cast<ImTextureID>(gui.atlas));
    return list;
}

// On failure both sizes stay 0, which callers can take as nothing to draw on.
void GetRenderTargetSize(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight) {
    *pWidth = 0;
    *pHeight = 0;
    IDirect3DSurface9* pTarget = nullptr;
    if (FAILED(pDevice->GetRenderTarget(0, &pTarget)) || !pTarget) return;
    D3DSURFACE_DESC desc = {};
    if (SUCCEEDED(pTarget->GetDesc(&desc))) {
        *pWidth = desc.Width;
        *pHeight = desc.Height;
    }
    // GetRenderTarget added a reference to the surface, which has to be given back whether or not
    // GetDesc succeeded.
    pTarget->Release();
}

// Returns the bytes written without the terminator. Null text gives an empty string; a zero-sized
// buffer is left untouched.
size_t WideToUtf8(const wchar_t* text, char* buffer, size_t bufferSize) {
    if (bufferSize == 0) return 0;
    size_t n = 0;
    for (; text && *text; ++text) {
        char bytes[4];
        const size_t len = d3dx9::encodeUtf8(static_cast<char32_t>(*text), bytes);
        // Stops before a sequence that would not fit whole, keeping one byte for the terminator.
        // With a 4-byte buffer and two 2-byte characters, only the first is written and 2 is
        // returned.
        if (n + len >= bufferSize) break;
        for (size_t i = 0; i < len; ++i) buffer[n++] = bytes[i];
    }
    buffer[n] = '\0';
    return n;
}

// [SECTION] Default skin
namespace {

ImVec2 topLeft(const RECT& rc) { return ImVec2(static_cast<float>(rc.left), static_cast<float>(rc.top)); }
ImVec2 bottomRight(const RECT& rc) { return ImVec2(static_cast<float>(rc.right), static_cast<float>(rc.bottom)); }

ImU32 panelColour(const ControlLook& look) {
    // Pressed is tested first, so it wins over hover; a disabled control gets no hover colour.
    if (look.pressed) return skin::kAccentPressed;
    if (look.hover && look.enabled) return skin::kPanelHover;
    return skin::kPanel;
}

}  // namespace

Painter::Painter(ImDrawList& list, ImFont* pFont) : m_list(list), m_pFont(pFont) { m_utf8[0] = '\0'; }

// Vertical centring always applies; left is used only when centred is false. Text longer than
// m_utf8 is cut.
void Painter::text(const RECT& rc, const wchar_t* str, ImU32 color, bool centred, float left) {
    if (!m_pFont || !str || !*str) return;
    WideToUtf8(str, m_utf8, sizeof(m_utf8));
    const float size = m_pFont->FontSize;
    // No width limit and no wrapping, so long text can run past rc and depends on the caller's
    // clip rectangle to be cut off.
    const ImVec2 extent = m_pFont->CalcTextSizeA(size, FLT_MAX, 0.0f, m_utf8);
    // Rounded down to a whole pixel to keep the glyphs sharp: rc from 10 to 34 with text 13 high
    // gives 15, not 15.5.
    const float top = std::floor((static_cast<float>(rc.top + rc.bottom) - extent.y) * 0.5f);
    const float x = centred ? std::floor((static_cast<float>(rc.left + rc.right) - extent.x) * 0.5f) : left;
    // The shadow goes in first so that the text lies over it.
    m_list.AddText(m_pFont, size, ImVec2(x + 1.0f, top + 1.0f), skin::kTextShadow, m_utf8);
    m_list.AddText(m_pFont, size, ImVec2(x, top), color, m_utf8);
}

void Painter::button(const RECT& rc, const wchar_t* str, const ControlLook& look) {
    // The true intersects this rectangle with the current clip instead of replacing it. The push
    // must be matched by the pop at the end.
    m_list.PushClipRect(topLeft(rc), bottomRight(rc), true);
    m_list.AddRectFilled(topLeft(rc), bottomRight(rc), panelColour(look), skin::kRounding);
    m_list.AddRect(topLeft(rc), bottomRight(rc), look.focus ? skin::kAccent : skin::kBorder, skin::kRounding, 0, 1.0f);
    text(rc, str, look.enabled ? skin::kText : skin::kTextDisabled, true, 0.0f);
    m_list.PopClipRect();
}

void Painter::checkBox(const RECT& rc, const wchar_t* str, bool checked, const ControlLook& look) {
    m_list.PushClipRect(topLeft(rc), bottomRight(rc), true);
    // The box is 6 pixels lower than the control, held between 6 and 16: a height of 24 gives 16,
    // 14 gives 8, and 10 gives 6.
    const float side = std::max(6.0f, std::min(16.0f, static_cast<float>(rc.bottom - rc.top) - 6.0f));
    const float top = std::floor((static_cast<float>(rc.top + rc.bottom) - side) * 0.5f);
    const ImVec2 boxMin(static_cast<float>(rc.left) + 2.0f, top);
    const ImVec2 boxMax(boxMin.x + side, boxMin.y + side);
    // A checked box ignores hover; only pressing changes its fill.
    const ImU32 fill = checked ? (look.pressed ? skin::kAccentPressed : skin::kAccent) : panelColour(look);
    m_list.AddRectFilled(boxMin, boxMax, fill, skin::kRounding - 1.0f);
    m_list.AddRect(boxMin, boxMax, look.focus ? skin::kAccent : skin::kBorder, skin::kRounding - 1.0f, 0, 1.0f);
    if (checked) {
        // The tick's points are fractions of the side, so it scales with the box.
        const ImVec2 tick[3] = {ImVec2(boxMin.x + side * 0.22f, boxMin.y + side * 0.52f),
                                ImVec2(boxMin.x + side * 0.42f, boxMin.y + side * 0.72f),
                                ImVec2(boxMin.x + side * 0.78f, boxMin.y + side * 0.30f)};
        m_list.AddPolyline(tick, 3, skin::kTick, 0, 2.0f);
    }
    // The label follows the box: with rc.left at 100 and a side of 16, the box spans 102 to 118
    // and the text starts at 124.
    text(rc, str, look.enabled ? skin::kText : skin::kTextDisabled, false, boxMax.x + 6.0f);
    m_list.PopClipRect();
}

void Painter::staticText(const RECT& rc, const wchar_t* str, bool enabled) {
    m_list.PushClipRect(topLeft(rc), bottomRight(rc), true);
    text(rc, str, enabled ? skin::kText : skin::kTextDisabled, false, static_cast<float>(rc.left));
    m_list.PopClipRect();
}

void Painter::slider(const RECT& rc, const RECT& thumb, const ControlLook& look) {
    m_list.PushClipRect(topLeft(rc), bottomRight(rc), true);
    // The track is inset by half a thumb at both ends, so the thumb's centre meets the track's end
    // when its edge meets the control's. For rc from 100 to 300 and a thumb 10 wide, the track
    // runs from 105 to 295.
    const float half = static_cast<float>(thumb.right - thumb.left) * 0.5f;
    const float midY = std::floor(static_cast<float>(rc.top + rc.bottom) * 0.5f);
    const ImVec2 trackMin(static_cast<float>(rc.left) + half, midY - 2.0f);
    const ImVec2 trackMax(static_cast<float>(rc.right) - half, midY + 2.0f);
    const float thumbCentre = static_cast<float>(thumb.left) + half;
    m_list.AddRectFilled(trackMin, trackMax, skin::kTrack, 2.0f);
    // Painted over the track and under the thumb, this marks the part up to the thumb's centre.
    m_list.AddRectFilled(trackMin, ImVec2(thumbCentre, trackMax.y), look.enabled ? skin::kAccent : skin::kTextDisabled,
                         2.0f);
    ImU32 thumbFill = skin::kThumb;
    if (look.pressed)
        thumbFill = skin::kAccentPressed;
    else if (look.hover && look.enabled)
        thumbFill = skin::kThumbHover;
    m_list.AddRectFilled(topLeft(thumb), bottomRight(thumb), thumbFill, skin::kRounding);
    // Focus is shown round the thumb, not round the whole control, and drawn last so the fill
    // doesn't cover it.
    if (look.focus) m_list.AddRect(topLeft(thumb), bottomRight(thumb), skin::kAccent, skin::kRounding, 0, 2.0f);
    m_list.PopClipRect();
}

}  // namespace lensora::dxut
