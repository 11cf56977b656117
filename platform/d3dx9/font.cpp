// ID3DXFont on fontconfig, FreeType and Dear ImGui's font atlas: one atlas
// and one managed A8R8G8B8 texture per font; text laid out on whole pixels.
#include "platform/d3dx9/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <imgui.h>
#include <imgui_freetype.h>

#include "platform/base/call.h"
#include "platform/base/fault.h"
#include "platform/base/ref_counted.h"
#include "platform/d3dx9/errors.h"
#include "platform/d3dx9/log.h"
#include "platform/d3dx9/read_file.h"
#include "platform/d3dx9/utf8.h"

namespace lensora::d3dx9 {
namespace {

// Turns a face name and a height into an ID3DXFont and draws wide strings with it. D3DXCreateFontW
// has ResolveFontFace pick a file, reads it and hands the bytes to a Font, whose build rasterises
// the glyphs of kGlyphRanges into an ImGui atlas and copies that into a device texture. DrawTextW
// measures the text first, then turns the visible glyphs into quads that sample this texture and
// queues them in a sprite or draws them directly. A Font can draw only after build has succeeded;
// when build fails, its creator releases it.
constexpr INT kMaxHeight = 512;
// DrawTextW reports and refuses any bit outside this mask. DT_LEFT and DT_TOP need no entry: both
// are 0, the placement used when no other alignment bit is set.
constexpr DWORD kSupportedFormats =
    DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOCLIP | DT_CALCRECT;
// 64 MiB, the limit given to readWholeFile. It also keeps the size well within the int that build
// passes to the atlas.
constexpr std::size_t kMaxFontFileBytes = 64u << 20;

// Latin-1 and the punctuation that Windows-1252 text carries beyond it.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0x2018, 0x201E, 0x2020, 0x2022,
                                    0x2026, 0x2026, 0x20AC, 0x20AC, 0x2122, 0x2122, 0};

// The em height a negative Height asks for, as the cell height FreeType's
// real-dimension request (ascender - descender) takes.
HRESULT cellHeightForEm(const std::vector<unsigned char>& bytes, int index, float em, float* pCell) {
    // The face is opened here on its own, before any atlas exists, just to read its metrics. With
    // ascender 1900, descender -500 and 2048 units per em, an em of 16 gives 16 * 2400 / 2048 =
    // 18.75 pixels. *pCell is written only on success.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return E_FAIL;
    FT_Face face = nullptr;
    HRESULT hr = E_FAIL;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &face) == 0) {
        // The descender is normally negative, so subtracting it adds its depth. Zero units per em
        // would divide by zero; that and a cell without height keep E_FAIL.
        if (face->units_per_EM > 0 && face->ascender - face->descender > 0) {
            *pCell = em * static_cast<float>(face->ascender - face->descender) / static_cast<float>(face->units_per_EM);
            hr = S_OK;
        }
        // The face belongs to the library, so it is closed before the library is.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return hr;
}

// Calls f(first, last) for each line: lines end at '\n' unless singleLine, and
// a trailing break opens no line.
template <typename F>
void forEachLine(const wchar_t* begin, const wchar_t* end, bool singleLine, F f) {
    // Empty text yields no line, so DrawTextW gives it a height of 0.
    if (begin == end) return;
    if (singleLine) {
        f(begin, end);
        return;
    }
    // "a\n\nb" gives "a", an empty line and "b"; "a\n" gives "a" alone, because a break in the
    // last position ends the loop. A '\r' before the break stays in the line and is skipped by
    // those who read it.
    for (const wchar_t* line = begin;;) {
        const wchar_t* stop = std::find(line, end, L'\n');
        f(line, stop);
        if (stop == end || stop + 1 == end) return;
        line = stop + 1;
    }
}

// Owns the face bytes, the atlas built from them and the texture, and holds a reference on the
// device until it is destroyed. The private destructor keeps it off the stack: it ends through
// Release.
class Font final : public RefCounted<ID3DXFont> {
public:
    Font(IDirect3DDevice9* device, std::vector<unsigned char> bytes) : m_device(device), m_bytes(std::move(bytes)) {
        m_device->AddRef();
    }

    HRESULT build(const char* call, const FontFace& face, float pixelHeight, bool synthBold, bool synthItalic);

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
        if (!ppDevice) return Report(LogItem::NULL_ARGUMENT, "ID3DXFont::GetDevice");
        m_device->AddRef();
        *ppDevice = m_device;
        return S_OK;
    }

    INT DrawTextW(ID3DXSprite* pSprite, LPCWSTR pString, INT Count, RECT* pRect, DWORD Format, D3DCOLOR Color) override;

    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override {
        LENSORA_CALL("ID3DXFont::OnResetDevice");
        return S_OK;
    }

    ImFont* imFont() const { return m_font; }
    IDirect3DTexture9* texture() const { return m_texture; }

private:
    ~Font() override {
        if (m_texture) m_texture->Release();
        m_device->Release();
    }

    const ImFontGlyph* glyph(wchar_t c) const {
        // wchar_t can be 32 bits wide. A code above 0xFFFF would be cut to an unrelated character
        // (0x1F600 to 0xF600), so it gets the fallback glyph, as FindGlyph also gives for a
        // character that was not loaded.
        const auto code = static_cast<std::uint32_t>(c);
        return code <= 0xFFFF ? m_font->FindGlyph(static_cast<ImWchar>(code)) : m_font->FallbackGlyph;
    }

    // Sums advances, not ink. Break characters add nothing, which matters for DT_SINGLELINE, where
    // a line may contain them; the drawing loop skips the same ones, so alignment agrees with what
    // is drawn.
    float lineWidth(const wchar_t* begin, const wchar_t* end) const {
        float width = 0;
        for (const wchar_t* p = begin; p < end; ++p)
            if (*p != L'\r' && *p != L'\n')
                if (const ImFontGlyph* g = glyph(*p)) width += g->AdvanceX;
        return width;
    }

    void addQuad(const ImFontGlyph& g, float x, float y, const RECT* clip, D3DCOLOR color);

    IDirect3DDevice9* m_device;
    std::vector<unsigned char> m_bytes;  // the face file, read by the atlas's builder
    // Declared after m_bytes and so destroyed before it, while the bytes it points into still
    // exist. It owns the ImFont behind m_font.
    std::unique_ptr<ImFontAtlas> m_atlas;
    ImFont* m_font = nullptr;
    IDirect3DTexture9* m_texture = nullptr;
    std::vector<QuadVertex> m_vertices;  // reused: drawing stops allocating once warm
};

HRESULT Font::build(const char* call, const FontFace& face, float pixelHeight, bool synthBold, bool synthItalic) {
    m_atlas = std::make_unique<ImFontAtlas>();
    m_atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    m_atlas->Flags = ImFontAtlasFlags_NoMouseCursors;
    ImFontConfig config;
    // m_bytes keeps ownership; by default the atlas would take the data over and free it with
    // ImGui's allocator.
    config.FontDataOwnedByAtlas = false;
    config.FontNo = face.index;
    // Rounds advances to whole pixels, so the pen in DrawTextW stays on the pixel grid.
    config.PixelSnapH = true;
    config.FontBuilderFlags =
        (synthBold ? ImGuiFreeTypeBuilderFlags_Bold : 0) | (synthItalic ? ImGuiFreeTypeBuilderFlags_Oblique : 0);
    m_font = m_atlas->AddFontFromMemoryTTF(m_bytes.data(), static_cast<int>(m_bytes.size()), pixelHeight, &config,
                                           kGlyphRanges);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // pixels stays null when any of these steps fails, so the one test below covers them all.
    if (m_font && m_atlas->Build() && m_font->IsLoaded()) m_atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (!pixels || width <= 0 || height <= 0) return Report(LogItem::BAD_FONT_FILE, call, face.file.c_str());

    // The texture has exactly the atlas's size, so the glyphs' U and V apply to it unscaled.
    HRESULT hr = m_device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, 0, D3DFMT_A8R8G8B8,
                                         D3DPOOL_MANAGED, &m_texture, nullptr);
    if (FAILED(hr)) return hr;
    D3DLOCKED_RECT locked{};
    hr = m_texture->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) return hr;
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = pixels + static_cast<std::size_t>(y) * width * 4;
        // Rows are found through Pitch because the device may pad them: 100 pixels take 400 bytes,
        // but the next row may start later.
        auto* dst = static_cast<unsigned char*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch;
        // A8R8G8B8 is B, G, R, A in memory.
        for (int x = 0; x < width; ++x) {
            dst[4 * x + 0] = src[4 * x + 2];
            dst[4 * x + 1] = src[4 * x + 1];
            dst[4 * x + 2] = src[4 * x + 0];
            dst[4 * x + 3] = src[4 * x + 3];
        }
    }
    hr = m_texture->UnlockRect(0);
    if (FAILED(hr)) return hr;
    m_atlas->SetTexID(static_cast<ImTextureID>(m_texture));
    // The texture now holds the pixels, so the atlas's copy goes and pixels must not be read after
    // this. Glyph metrics and texture coordinates remain for DrawTextW.
    m_atlas->ClearTexData();
    return S_OK;
}

// Quads in Direct3D's pixel convention: pixel i spans i - 0.5 .. i + 0.5.
void Font::addQuad(const ImFontGlyph& g, float x, float y, const RECT* clip, D3DCOLOR color) {
    // The half-pixel shift lines texels up with pixels: a glyph box from 10 to 18 becomes 9.5 to
    // 17.5 and covers pixels 10 to 17.
    float x0 = x + g.X0 - 0.5f, y0 = y + g.Y0 - 0.5f, x1 = x + g.X1 - 0.5f, y1 = y + g.Y1 - 0.5f;
    float u0 = g.U0, v0 = g.V0, u1 = g.U1, v1 = g.V1;
    if (clip) {
        const float cl = clip->left - 0.5f, ct = clip->top - 0.5f, cr = clip->right - 0.5f, cb = clip->bottom - 0.5f;
        if (x1 <= cl || x0 >= cr || y1 <= ct || y0 >= cb) return;
        // Texture units per screen pixel, taken from the uncut quad. If 10 pixels span u 0.2 to
        // 0.3, du is 0.01, and cutting 4 pixels on the left moves u0 to 0.24.
        const float du = (u1 - u0) / (x1 - x0), dv = (v1 - v0) / (y1 - y0);
        // The texture coordinate moves before the edge does, since the overhang is measured from
        // the old edge; the other way round it would be 0.
        if (x0 < cl) u0 += (cl - x0) * du, x0 = cl;
        if (x1 > cr) u1 -= (x1 - cr) * du, x1 = cr;
        if (y0 < ct) v0 += (ct - y0) * dv, y0 = ct;
        if (y1 > cb) v1 -= (y1 - cb) * dv, y1 = cb;
    }
    const QuadVertex tl{x0, y0, 0, 1, color, u0, v0}, tr{x1, y0, 0, 1, color, u1, v0};
    const QuadVertex bl{x0, y1, 0, 1, color, u0, v1}, br{x1, y1, 0, 1, color, u1, v1};
    m_vertices.insert(m_vertices.end(), {tl, tr, bl, tr, br, bl});
}

// Walks the lines twice: first to count and measure them, because bottom and centre placement need
// the total height, then to build the quads.
INT Font::DrawTextW(ID3DXSprite* pSprite, LPCWSTR pString, INT Count, RECT* pRect, DWORD Format, D3DCOLOR Color) {
    if (FAILED(fault::Check("ID3DXFont::DrawTextW"))) return 0;
    if (!pString) return 0;
    if (Format & ~kSupportedFormats) {
        char bits[32];
        std::snprintf(bits, sizeof bits, "format bits 0x%x", static_cast<unsigned>(Format & ~kSupportedFormats));
        Report(LogItem::UNSUPPORTED, "ID3DXFont::DrawTextW", bits);
        return 0;
    }
    const wchar_t* const begin = pString;
    // With a Count of 0 or more exactly that many characters are taken; a null among them does not
    // end the text.
    const wchar_t* const end = pString + (Count < 0 ? std::wcslen(pString) : static_cast<std::size_t>(Count));
    const bool singleLine = Format & DT_SINGLELINE;
    const int lineHeight = static_cast<int>(std::lround(m_font->FontSize));

    int lines = 0;
    float widest = 0;
    forEachLine(begin, end, singleLine, [&](const wchar_t* line, const wchar_t* stop) {
        widest = std::max(widest, lineWidth(line, stop));
        ++lines;
    });
    const int textHeight = lines * lineHeight;

    if (Format & DT_CALCRECT) {
        if (pRect) {
            pRect->right = pRect->left + static_cast<LONG>(std::ceil(widest));
            pRect->bottom = pRect->top + textHeight;
        }
        return textHeight;
    }

    const RECT rect = pRect ? *pRect : RECT{0, 0, 0, 0};
    const RECT* clip = (pRect && !(Format & DT_NOCLIP)) ? &rect : nullptr;
    float y = static_cast<float>(rect.top);
    // DT_BOTTOM wins over DT_VCENTER, and both apply to text of several lines too. Text taller
    // than the rectangle starts above it: 57 pixels centred in 20 start at floor(-18.5) = -19 from
    // the top.
    if (Format & DT_BOTTOM)
        y = static_cast<float>(rect.bottom - textHeight);
    else if (Format & DT_VCENTER)
        y = std::floor(rect.top + (rect.bottom - rect.top - textHeight) / 2.0f);

    m_vertices.clear();
    forEachLine(begin, end, singleLine, [&](const wchar_t* line, const wchar_t* stop) {
        float x = static_cast<float>(rect.left);
        // DT_RIGHT wins over DT_CENTER. A line wider than the rectangle has negative room and
        // starts to its left; floor keeps the start whole, so 15 pixels of room centre at 7.
        if (Format & (DT_CENTER | DT_RIGHT)) {
            const float room = static_cast<float>(rect.right - rect.left) - lineWidth(line, stop);
            x += std::floor((Format & DT_RIGHT) ? room : room / 2);
        }
        for (const wchar_t* p = line; p < stop; ++p) {
            if (*p == L'\r' || *p == L'\n') continue;
            const ImFontGlyph* g = glyph(*p);
            if (!g) continue;
            // A glyph without ink, such as the space, just moves the pen.
            if (g->Visible) addQuad(*g, std::floor(x), y, clip, Color);
            x += g->AdvanceX;
        }
        y += static_cast<float>(lineHeight);
    });

    // Blank or wholly clipped text is no failure and still returns its height.
    if (m_vertices.empty()) return textHeight;
    const UINT count = static_cast<UINT>(m_vertices.size());
    // A missing sprite counts as a failed queueing, so the direct draw below serves both that case
    // and a sprite that refuses the quads.
    HRESULT hr = pSprite ? QueueQuads(pSprite, m_texture, m_vertices.data(), count) : D3DERR_INVALIDCALL;
    if (FAILED(hr)) hr = DrawQuads(m_device, m_texture, m_vertices.data(), count);
    return SUCCEEDED(hr) ? textHeight : 0;
}

}  // namespace

HRESULT ResolveFontFace(LPCWSTR pFaceName, UINT Weight, BOOL Italic, FontFace* pFace) {
    if (!pFace) return D3DERR_INVALIDCALL;
    const std::string family = toUtf8(pFaceName);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return E_OUTOFMEMORY;
    // Families are tried in the order added, so an empty name leaves sans-serif as the first
    // choice.
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // An unknown face falls back on a sans face, not on whatever fontconfig lists first.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    // fontconfig has its own weight scale, on which bold (700) is 200. The match is converted back
    // below, so that pFace->weight compares with FW_* values.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(Weight ? static_cast<int>(Weight) : FW_NORMAL));
    FcPatternAddInteger(pattern, FC_SLANT, Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return D3DERR_NOTFOUND;

    FcChar8* file = nullptr;
    FcChar8* matchedFamily = nullptr;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    // The strings belong to match, so they are copied into pFace before match is destroyed.
    const bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file && *file;
    if (found) {
        pFace->file = reinterpret_cast<const char*>(file);
        if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch && matchedFamily)
            pFace->family = reinterpret_cast<const char*>(matchedFamily);
        // A property the match lacks leaves its initial value: face 0, regular, upright.
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        pFace->index = index;
        pFace->weight = FcWeightToOpenType(weight);
        pFace->italic = slant != FC_SLANT_ROMAN;
    }
    FcPatternDestroy(match);
    return found ? S_OK : D3DERR_NOTFOUND;
}

ImFont* GetImFont(ID3DXFont* pFont) {
    // Every ID3DXFont comes from D3DXCreateFontW below.
    return pFont ? static_cast<Font*>(pFont)->imFont() : nullptr;
}

IDirect3DTexture9* GetAtlasTexture(ID3DXFont* pFont) { return pFont ? static_cast<Font*>(pFont)->texture() : nullptr; }

}  // namespace lensora::d3dx9

HRESULT D3DXCreateFontW(IDirect3DDevice9* pDevice, INT Height, UINT /*Width*/, UINT Weight, UINT /*MipLevels*/,
                        BOOL Italic, DWORD /*CharSet*/, DWORD /*OutputPrecision*/, DWORD /*Quality*/,
                        DWORD /*PitchAndFamily*/, LPCWSTR pFaceName, ID3DXFont** ppFont) {
    using namespace lensora::d3dx9;
    if (ppFont) *ppFont = nullptr;
    LENSORA_CALL("D3DXCreateFontW");
    if (!pDevice || !ppFont) return Report(LogItem::NULL_ARGUMENT, kCall);
    // The lower bound also keeps the negation of Height below from overflowing.
    if (Height == 0 || Height > kMaxHeight || Height < -kMaxHeight)
        return Report(LogItem::BAD_ARGUMENT, kCall, "Height");
    try {
        FontFace face;
        HRESULT hr = ResolveFontFace(pFaceName, Weight, Italic, &face);
        if (FAILED(hr)) {
            return Report(hr == E_OUTOFMEMORY ? LogItem::OUT_OF_MEMORY : LogItem::FONT_NOT_FOUND, kCall,
                          toUtf8(pFaceName).c_str());
        }
        std::vector<unsigned char> bytes;
        std::string reason;
        hr = readWholeFile(face.file, kMaxFontFileBytes, &bytes, &reason);
        if (FAILED(hr)) return reportReadFailure(kCall, hr, face.file, reason);
        float pixelHeight = static_cast<float>(Height);
        if (Height < 0 && FAILED(cellHeightForEm(bytes, face.index, static_cast<float>(-Height), &pixelHeight))) {
            return Report(LogItem::BAD_FONT_FILE, kCall, face.file.c_str());
        }
        // fontconfig may offer a lighter or upright face when no better one exists; FreeType makes up the difference.
        const int wanted = Weight ? static_cast<int>(Weight) : FW_NORMAL;
        // Asking for 700 and getting 400 emboldens the glyphs; asking for 500, or getting 600,
        // does not.
        const bool synthBold = wanted >= 600 && face.weight < 600;
        const bool synthItalic = Italic && !face.italic;
        Font* font = new Font(pDevice, std::move(bytes));
        hr = font->build(kCall, face, pixelHeight, synthBold, synthItalic);
        if (FAILED(hr)) {
            // This drops the sole reference, and the destructor frees whatever build had made.
            font->Release();
            return hr;
        }
        *ppFont = font;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return Report(LogItem::OUT_OF_MEMORY, kCall);
    }
}
