// ID3DXFont: a face found through fontconfig, rasterised by FreeType into a
// glyph atlas texture of the device (Dear ImGui's font atlas with its FreeType
// builder), drawn as screen-space quads with alpha blending.
#pragma once

#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/sprite.h"

struct ID3DXFont : IUnknown {
    // Adds a reference, as Direct3D's GetDevice calls do.
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
    // Count -1: pString is null-terminated. Formats: DT_LEFT, DT_CENTER,
    // DT_RIGHT, DT_TOP, DT_VCENTER, DT_BOTTOM, DT_SINGLELINE (line breaks are
    // not taken), DT_NOCLIP (else glyphs are clipped to *pRect) and
    // DT_CALCRECT (draws nothing; sets pRect's right and bottom to the text's
    // extent). Other formats (DT_WORDBREAK, ...) fail. A null pRect puts the
    // text at (0, 0) unclipped. Returns the text's height in pixels, 0 on
    // failure. While pSprite is begun the quads
    // are queued into it; otherwise they are drawn at once.
    virtual INT DrawTextW(ID3DXSprite* pSprite, LPCWSTR pString, INT Count, RECT* pRect, DWORD Format,
                          D3DCOLOR Color) = 0;
    // The atlas lives in the managed pool: loss and reset keep it.
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};
#define DrawText DrawTextW

// Height: the character cell in pixels when positive (as Windows takes it),
// the em height when negative; 0 is refused. Weight 0 means FW_NORMAL. Width,
// MipLevels, CharSet, OutputPrecision, Quality and PitchAndFamily are accepted
// and have no effect. A face fontconfig cannot resolve to any file fails with
// D3DERR_NOTFOUND.
HRESULT D3DXCreateFontW(IDirect3DDevice9* pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels, BOOL Italic,
                        DWORD CharSet, DWORD OutputPrecision, DWORD Quality, DWORD PitchAndFamily, LPCWSTR pFaceName,
                        ID3DXFont** ppFont);
#define D3DXCreateFont D3DXCreateFontW

struct ImFont;

namespace lensora::d3dx9 {

// The face file fontconfig picks for a face name, weight (FW_*) and slant,
// with what it is: family, weight (FW_* scale) and whether it is italic.
struct FontFace {
    std::string file;
    int index = 0;  // face index within the file
    std::string family;
    int weight = 0;
    bool italic = false;
};
HRESULT ResolveFontFace(LPCWSTR pFaceName, UINT Weight, BOOL Italic, FontFace* pFace);

// For drawing ImGui draw lists with the font's glyphs (the framework's
// dialogs). The ImFont belongs to an ImFontAtlas owned by the font, whose
// TexID is the atlas texture (an IDirect3DTexture9*, A8R8G8B8, white with the
// coverage in alpha, including ImGui's white pixel). Neither result adds a
// reference; both live as long as the font. Null for a null font.
ImFont* GetImFont(ID3DXFont* pFont);
IDirect3DTexture9* GetAtlasTexture(ID3DXFont* pFont);

}  // namespace lensora::d3dx9
