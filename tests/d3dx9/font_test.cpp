// Fonts: face lookup through fontconfig, measuring, and text drawn on the
// real device (colour inside the rectangle, nothing outside, states kept).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fontconfig/fontconfig.h>
#include <imgui.h>

#include "platform/base/fault.h"
#include "platform/d3d9/diagnostics.h"
#include "platform/d3dx9/font.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"

namespace lensora::d3dx9 {
namespace {

using test::ComPtr;

// stat follows links, so a link to a regular font file counts as well.
bool fileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST(FontFace, ArialBoldResolvesToABoldSansFace) {
    FontFace face;
    ASSERT_EQ(ResolveFontFace(L"Arial", FW_BOLD, FALSE, &face), S_OK);
    EXPECT_TRUE(fileExists(face.file)) << face.file;
    EXPECT_EQ(face.family, "Liberation Sans") << "the metric-compatible face of fonts-liberation2";
    EXPECT_GE(face.weight, FW_BOLD);
    EXPECT_FALSE(face.italic);

    FontFace regular;
    ASSERT_EQ(ResolveFontFace(L"Arial", FW_NORMAL, FALSE, &regular), S_OK);
    // If the weight were ignored, both requests would end at the same file.
    EXPECT_NE(regular.file, face.file);
    EXPECT_LT(regular.weight, FW_BOLD);

    FontFace unknown;
    ASSERT_EQ(ResolveFontFace(L"No Such Face 1234", FW_NORMAL, FALSE, &unknown), S_OK) << "falls back on a sans face";
    EXPECT_TRUE(fileExists(unknown.file)) << unknown.file;
    EXPECT_NE(unknown.family.find("Sans"), std::string::npos) << unknown.family;
}

// A headless device with the 15-pixel bold Arial the statistics text uses.
class FontTest : public ::testing::Test {
protected:
    // The object count is taken before the font exists, so it covers what the device already
    // holds. Whatever is above it at the end belongs to the font or to something a test left
    // alive.
    void SetUp() override {
        ASSERT_EQ(m_headless.create(test::DeviceOptions{}), S_OK);
        m_baseline = d3d9::LiveObjectCount(device());
        ASSERT_EQ(D3DXCreateFont(device(), 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial", &m_font),
                  S_OK);
    }
    // The order matters: the font goes first, then the count must be back at the baseline, and
    // only then is the device released. Release has to return 0, so a test must not keep a
    // reference of its own to m_font. The null checks cover a SetUp that stopped early, since
    // GoogleTest calls TearDown even then.
    void TearDown() override {
        if (m_font) {
            EXPECT_EQ(m_font->Release(), 0u);
        }
        if (device()) {
            EXPECT_EQ(d3d9::LiveObjectCount(device()), m_baseline) << "the font leaked device objects";
            EXPECT_EQ(m_headless.releaseDevice(), 0u) << "something still holds the device";
        }
    }

    IDirect3DDevice9* device() const { return m_headless.device(); }
    test::Image readBackBuffer() {
        test::Image image;
        EXPECT_EQ(test::ReadBackBuffer(device(), &image), S_OK);
        return image;
    }

    // Starts from an empty rectangle at (10, 20), which DT_CALCRECT grows to fit the text without
    // drawing it. Callers therefore get the width as right - 10 and the height as bottom - 20.
    RECT measure(const wchar_t* text, DWORD format = 0) {
        RECT rect{10, 20, 10, 20};
        EXPECT_GT(m_font->DrawText(nullptr, text, -1, &rect, format | DT_CALCRECT, 0xFFFFFFFF), 0);
        return rect;
    }

    // The thresholds take only nearly full yellow. A half-covered edge pixel such as (128, 128, 0)
    // is not yellow here, but it is not black either.
    static bool isYellow(test::Rgba c) { return c.r > 200 && c.g > 200 && c.b < 60; }
    static bool isBlack(test::Rgba c) { return c.r == 0 && c.g == 0 && c.b == 0; }

    // Pixels inside and outside the rectangle that are not the black background.
    struct Coverage {
        int yellowInside = 0;
        int litOutside = 0;
    };
    // The right and bottom edges are exclusive, as usual for a RECT: with left 20 and right 80,
    // column 79 is inside and column 80 is outside. A dim edge pixel inside counts as neither,
    // while outside anything but pure black counts, so the faintest spill shows.
    Coverage coverage(const test::Image& image, const RECT& rect) {
        Coverage c;
        for (UINT y = 0; y < image.height; ++y)
            for (UINT x = 0; x < image.width; ++x) {
                const test::Rgba pixel = image.at(x, y);
                const LONG px = static_cast<LONG>(x), py = static_cast<LONG>(y);
                const bool inside = px >= rect.left && px < rect.right && py >= rect.top && py < rect.bottom;
                if (inside && isYellow(pixel)) ++c.yellowInside;
                if (!inside && !isBlack(pixel)) ++c.litOutside;
            }
        return c;
    }

    test::HeadlessDevice m_headless;
    ID3DXFont* m_font = nullptr;
    ULONG m_baseline = 0;
};

TEST_F(FontTest, MeasuresWiderTextWiderAndLinesAtTheCellHeight) {
    const RECT hi = measure(L"Hi");
    const RECT hello = measure(L"Hello, world");
    EXPECT_EQ(hi.left, 10);
    EXPECT_EQ(hi.top, 20);
    EXPECT_GT(hi.right, hi.left);
    EXPECT_GT(hello.right - hello.left, 2 * (hi.right - hi.left));
    const LONG lineHeight = hi.bottom - hi.top;
    // The cell may be up to three pixels taller than the 15 asked for, so the later checks use the
    // measured height instead of 15.
    EXPECT_GE(lineHeight, 15);
    EXPECT_LE(lineHeight, 18);
    EXPECT_EQ(hello.bottom - hello.top, lineHeight);

    const RECT twoLines = measure(L"Hello\nworld, wider");
    EXPECT_EQ(twoLines.bottom - twoLines.top, 2 * lineHeight);
    EXPECT_EQ(twoLines.right - twoLines.left, measure(L"world, wider").right - 10) << "the widest line";
    // With DT_SINGLELINE the newline does not start a second line, so the height stays that of
    // one.
    EXPECT_EQ(measure(L"Hello\nworld", DT_SINGLELINE).bottom - 20, lineHeight);

    ComPtr<ID3DXFont> bigger;
    ASSERT_EQ(D3DXCreateFontW(device(), 30, 0, FW_NORMAL, 1, FALSE, 0, 0, 0, 0, L"Arial", bigger.out()), S_OK);
    RECT big{0, 0, 0, 0};
    // The rectangle starts at 0, so its bottom is the text height, which is also what the call
    // returns.
    EXPECT_EQ(bigger->DrawTextW(nullptr, L"Hi", -1, &big, DT_CALCRECT, 0), big.bottom);
    // Twice the height should give about twice the line, with four pixels of slack for rounding: a
    // 16-pixel line at size 15 asks for at least 28 here.
    EXPECT_GE(big.bottom, 2 * lineHeight - 4);
}

TEST_F(FontTest, DrawsYellowTextInsideTheRectAndNothingOutside) {
    IDirect3DDevice9* d = device();
    const RECT rect{20, 10, 80, 40};
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
    ASSERT_EQ(d->BeginScene(), S_OK);
    // DrawText takes a pointer to a rectangle it may write to, so it gets a copy and the coverage
    // check keeps the original bounds.
    RECT drawn = rect;
    // Drawing must return the same height that measuring finds. measure starts at top 20, hence
    // the subtraction.
    EXPECT_EQ(m_font->DrawText(nullptr, L"Hi", -1, &drawn, DT_LEFT, D3DCOLOR_XRGB(255, 255, 0)),
              measure(L"Hi").bottom - 20);
    ASSERT_EQ(d->EndScene(), S_OK);
    const Coverage c = coverage(readBackBuffer(), rect);
    EXPECT_GT(c.yellowInside, 20) << "two bold glyphs' worth of yellow";
    EXPECT_EQ(c.litOutside, 0);
}

TEST_F(FontTest, ClipsToTheRectUnlessNoClip) {
    IDirect3DDevice9* d = device();
    // Only 20 pixels wide, far too narrow for eight bold capitals, so the text has to cross the
    // right edge unless it is clipped.
    const RECT narrow{4, 4, 24, 24};
    for (const bool noClip : {false, true}) {
        SCOPED_TRACE(noClip ? "DT_NOCLIP" : "clipped");
        ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
        ASSERT_EQ(d->BeginScene(), S_OK);
        RECT rect = narrow;
        EXPECT_GT(m_font->DrawText(nullptr, L"WWWWWWWW", -1, &rect, noClip ? DT_NOCLIP : 0, 0xFFFFFF00), 0);
        ASSERT_EQ(d->EndScene(), S_OK);
        const Coverage c = coverage(readBackBuffer(), narrow);
        EXPECT_GT(c.yellowInside, 20);
        // Compares two booleans: more than 20 lit pixels must lie outside exactly when DT_NOCLIP
        // is set. The clipped pass fails above 20, the other one at 20 or below.
        EXPECT_EQ(c.litOutside > 20, noClip) << c.litOutside << " pixels outside";
    }
}

TEST_F(FontTest, CentresAndRightAlignsWithinTheRect) {
    IDirect3DDevice9* d = device();
    const RECT rect{0, 0, 64, 20};
    // The expected positions come from the measured width, not from fixed numbers. If it were 8,
    // the box would start at 0 for left, (64 - 8) / 2 = 28 for centre and 64 - 8 = 56 for right.
    const LONG width = measure(L"ii").right - 10;
    struct Case {
        DWORD format;
        LONG left;  // where the text's box starts
    };
    for (const Case& c : {Case{DT_LEFT, 0}, Case{DT_CENTER, (64 - width) / 2}, Case{DT_RIGHT, 64 - width}}) {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
        ASSERT_EQ(d->BeginScene(), S_OK);
        RECT r = rect;
        EXPECT_GT(m_font->DrawText(nullptr, L"ii", -1, &r, c.format | DT_SINGLELINE, 0xFFFFFF00), 0);
        ASSERT_EQ(d->EndScene(), S_OK);
        const test::Image image = readBackBuffer();
        // Both start beyond the possible range, so the first lit pixel replaces them. If nothing
        // was drawn, maxX stays -1 and the ASSERT below stops the test.
        LONG minX = static_cast<LONG>(image.width), maxX = -1;
        // Only the rectangle's rows are read, but over the full image width, so text that lands
        // too far to either side is still found.
        for (UINT y = rect.top; y < static_cast<UINT>(rect.bottom); ++y)
            for (UINT x = 0; x < image.width; ++x)
                if (!isBlack(image.at(x, y))) minX = std::min<LONG>(minX, x), maxX = std::max<LONG>(maxX, x);
        ASSERT_GE(maxX, 0);
        // One pixel of slack on the left and about one on the right allow for soft glyph edges. A
        // centred box 8 wide that starts at 28 accepts lit columns 27 to 37.
        EXPECT_GE(minX, c.left - 1);
        EXPECT_LE(maxX, c.left + width + 1);
    }
}

// A begun sprite queues the text: nothing reaches the target before End.
TEST_F(FontTest, DrawsThroughABegunSpriteAtItsEnd) {
    IDirect3DDevice9* d = device();
    ComPtr<ID3DXSprite> sprite;
    ASSERT_EQ(D3DXCreateSprite(d, sprite.out()), S_OK);
    // End without a Begin is refused, and the sprite must still work normally afterwards.
    EXPECT_EQ(sprite->End(), D3DERR_INVALIDCALL);
    const RECT rect{10, 10, 60, 40};
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
    ASSERT_EQ(d->BeginScene(), S_OK);
    ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND), S_OK);
    RECT r = rect;
    EXPECT_GT(m_font->DrawText(sprite, L"Hi", -1, &r, 0, 0xFFFFFF00), 0);
    r = rect;
    // Moves the second copy down to top 25, leaving 15 rows above the bottom at 40, so both copies
    // fall inside the rectangle that is checked.
    r.top += 15;
    EXPECT_GT(m_font->DrawText(sprite, L"Hi", -1, &r, 0, 0xFFFFFF00), 0);
    // The scene is closed while the sprite is still begun, so the read-back shows the target
    // before anything has been flushed.
    ASSERT_EQ(d->EndScene(), S_OK);
    EXPECT_EQ(coverage(readBackBuffer(), rect).yellowInside, 0) << "queued, not drawn";

    // End is what submits the queued quads, and Direct3D 9 wants draw calls inside a scene, so a
    // second one is opened around it. There is no Clear in between, and none is needed because the
    // target is still black.
    ASSERT_EQ(d->BeginScene(), S_OK);
    ASSERT_EQ(sprite->End(), S_OK);
    ASSERT_EQ(d->EndScene(), S_OK);
    const Coverage c = coverage(readBackBuffer(), rect);
    // Twice the bar of 20 that a single "Hi" has to pass in the direct drawing test.
    EXPECT_GT(c.yellowInside, 40) << "both lines";
    EXPECT_EQ(c.litOutside, 0);
}

TEST_F(FontTest, PutsBackTheStatesItChanges) {
    IDirect3DDevice9* d = device();
    // Every state compared below is set here first, so the expected values do not depend on the
    // device's defaults. The states cover the render, texture stage and sampler groups as well as
    // the vertex format.
    ASSERT_EQ(d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), S_OK);
    ASSERT_EQ(d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), S_OK);
    ASSERT_EQ(d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW), S_OK);
    ASSERT_EQ(d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), S_OK);
    ASSERT_EQ(d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), S_OK);
    ASSERT_EQ(d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), S_OK);
    ASSERT_EQ(d->BeginScene(), S_OK);
    RECT rect{0, 0, 50, 20};
    EXPECT_GT(m_font->DrawText(nullptr, L"state", -1, &rect, 0, 0xFFFFFFFF), 0);
    ASSERT_EQ(d->EndScene(), S_OK);
    DWORD value = 0;
    EXPECT_EQ(d->GetRenderState(D3DRS_ALPHABLENDENABLE, &value), S_OK);
    EXPECT_EQ(value, DWORD(FALSE));
    EXPECT_EQ(d->GetRenderState(D3DRS_ZENABLE, &value), S_OK);
    EXPECT_EQ(value, DWORD(D3DZB_TRUE));
    EXPECT_EQ(d->GetRenderState(D3DRS_CULLMODE, &value), S_OK);
    EXPECT_EQ(value, DWORD(D3DCULL_CCW));
    EXPECT_EQ(d->GetTextureStageState(0, D3DTSS_COLOROP, &value), S_OK);
    EXPECT_EQ(value, DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(d->GetSamplerState(0, D3DSAMP_MAGFILTER, &value), S_OK);
    EXPECT_EQ(value, DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(d->GetFVF(&value), S_OK);
    EXPECT_EQ(value, D3DFVF_XYZRHW | D3DFVF_TEX1);
    // Starts as a non-null dummy, so a null afterwards proves that GetTexture wrote it. The test
    // binds no texture itself, so the font must have taken its atlas off stage 0 again.
    IDirect3DBaseTexture9* texture = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    EXPECT_EQ(d->GetTexture(0, &texture), S_OK);
    EXPECT_EQ(texture, nullptr);
}

TEST_F(FontTest, SharesItsAtlasWithImGui) {
    ImFont* font = GetImFont(m_font);
    IDirect3DTexture9* atlas = GetAtlasTexture(m_font);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(atlas, nullptr);
    // ImGui draws with the texture named by TexID, so equality means that both use the same
    // texture and not a copy.
    EXPECT_EQ(font->ContainerAtlas->TexID, static_cast<ImTextureID>(atlas));
    EXPECT_FLOAT_EQ(font->FontSize, 15.0f);
    // The plain FindGlyph would hand back the fallback glyph for a missing character. This variant
    // returns null, so the check really tests for the letter.
    EXPECT_NE(font->FindGlyphNoFallback(L'\u00e9'), nullptr) << "Latin-1 is in the atlas";
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(atlas->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    // Direct3D keeps a system memory copy of managed textures and restores them after a reset,
    // which is why the font may keep the same atlas across the two calls below.
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(GetImFont(nullptr), nullptr);
    EXPECT_EQ(m_font->OnLostDevice(), S_OK);
    EXPECT_EQ(m_font->OnResetDevice(), S_OK);
    EXPECT_EQ(GetAtlasTexture(m_font), atlas) << "the managed atlas survives a reset";
}

TEST_F(FontTest, RefusesBadArgumentsAndHonoursFaultPoints) {
    ComPtr<ID3DXFont> font;
    EXPECT_EQ(D3DXCreateFontW(nullptr, 15, 0, 0, 1, FALSE, 0, 0, 0, 0, L"Arial", font.out()), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateFontW(device(), 0, 0, 0, 1, FALSE, 0, 0, 0, 0, L"Arial", font.out()), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateFontW(device(), 15, 0, 0, 1, FALSE, 0, 0, 0, 0, L"Arial", nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(font, nullptr);
    // DrawText returns a height and not an HRESULT, so 0 is its way of reporting failure.
    EXPECT_EQ(m_font->DrawText(nullptr, nullptr, -1, nullptr, 0, 0), 0);
    RECT wrap{0, 0, 20, 40};
    // The capture has to start before the call, and reading it back ends it. The refusal is
    // checked three ways: by the 0 returned, the message on stderr and the untouched rectangle.
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_font->DrawText(nullptr, L"no wrapping here", -1, &wrap, DT_WORDBREAK | DT_CALCRECT, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not supported"), std::string::npos);
    EXPECT_EQ(wrap.right, 20) << "a refused call measures nothing";

    fault::Arm("D3DXCreateFontW", 1, E_OUTOFMEMORY);
    EXPECT_EQ(D3DXCreateFontW(device(), 15, 0, 0, 1, FALSE, 0, 0, 0, 0, L"Arial", font.out()), E_OUTOFMEMORY);
    EXPECT_EQ(font, nullptr);
    fault::Arm("ID3DXFont::DrawTextW", 1, E_FAIL);
    RECT rect{0, 0, 0, 0};
    // The injected E_FAIL cannot pass through the integer result, so it shows up as 0. The
    // OnResetDevice fault below does return an HRESULT and must arrive unchanged.
    EXPECT_EQ(m_font->DrawText(nullptr, L"x", -1, &rect, DT_NOCLIP, 0xFFFFFFFF), 0);
    fault::Arm("ID3DXFont::OnResetDevice", 1, D3DERR_DEVICELOST);
    EXPECT_EQ(m_font->OnResetDevice(), D3DERR_DEVICELOST);
    // Must come before the creation below, which passes the D3DXCreateFontW fault point again and
    // has to succeed.
    fault::DisarmAll();

    // A negative height is the em height: the cell comes out taller.
    ASSERT_EQ(D3DXCreateFontW(device(), -15, 0, 0, 1, FALSE, 0, 0, 0, 0, L"Arial", font.out()), S_OK);
    // A positive 15 gives a FontSize of exactly 15, as the atlas test checks. With -15 the
    // letters' em square is 15 and the ascent and descent make the cell larger, so the size must
    // exceed 15.5.
    EXPECT_GT(GetImFont(font)->FontSize, 15.5f);
}

// With a fontconfig that knows no font at all, creation fails with a real code.
TEST_F(FontTest, NoFontAtAllFailsCreation) {
    const std::string config = testing::TempDir() + "no-fonts.conf";
    std::FILE* file = std::fopen(config.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // A configuration without any font directory, so fontconfig has nothing to offer, not even a
    // fallback sans face.
    std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", file);
    std::fclose(file);
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer is only tested for null, which tells a variable that was unset from one that was
    // empty.
    const char* before = std::getenv("FONTCONFIG_FILE");
    const std::string saved = before ? before : "";
    ASSERT_EQ(setenv("FONTCONFIG_FILE", config.c_str(), 1), 0);
    // fontconfig keeps its loaded configuration, so changing the variable has no effect until it
    // is initialised again. The same holds for the way back at the end.
    ASSERT_TRUE(FcInitReinitialize());
    FontFace face;
    // The checks from here to the restoring step are EXPECTs, so a failing one does not leave
    // later tests in this process without fonts.
    EXPECT_EQ(ResolveFontFace(L"Arial", FW_BOLD, FALSE, &face), D3DERR_NOTFOUND);
    ComPtr<ID3DXFont> font;
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXCreateFontW(device(), 15, 0, FW_BOLD, 1, FALSE, 0, 0, 0, 0, L"Arial", font.out()), D3DERR_NOTFOUND);
    // The message has to name the face that was asked for.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Arial"), std::string::npos);
    EXPECT_EQ(font, nullptr);
    // Removes the variable if it was not set before, instead of leaving it behind as an empty
    // string.
    ASSERT_EQ(before ? setenv("FONTCONFIG_FILE", saved.c_str(), 1) : unsetenv("FONTCONFIG_FILE"), 0);
    ASSERT_TRUE(FcInitReinitialize());
    EXPECT_EQ(ResolveFontFace(L"Arial", FW_BOLD, FALSE, &face), S_OK) << "the machine's fonts are back";
}

}  // namespace
}  // namespace lensora::d3dx9
