// The text helper on a real device: lines at the insertion position, one line
// height apart, in the colour set; formatting through a fixed buffer; a
// missing font and a failed draw reported through the failure trace.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/fault.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/text_helper.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"

namespace {

using lensora::test::ComPtr;
using lensora::test::Image;
using lensora::test::Rgba;

// Smoothed glyph edges blend into the black and fall below 180, so mostly the solid parts of a
// stroke count. Blue below 80 here and above 180 for white keep a pixel from counting as both.
bool isYellow(Rgba p) { return p.r > 180 && p.g > 180 && p.b < 80; }
bool isWhite(Rgba p) { return p.r > 180 && p.g > 180 && p.b > 180; }
// The OR is 0 only when all three channels are; alpha is left out.
bool isBlack(Rgba p) { return (p.r | p.g | p.b) == 0; }

class TextHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A height of 64 holds four lines of 15, which take 60 rows.
        ASSERT_EQ(headless.create({D3DDEVTYPE_HAL, 256, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8}), S_OK);
        ASSERT_EQ(D3DXCreateFont(headless.device(), 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial", font.out()),
                  S_OK);
    }
    void TearDown() override {
        // The font holds on to the device, so it has to go first; a count of 0 then shows that
        // nothing else kept a reference.
        font.reset();
        EXPECT_EQ(headless.releaseDevice(), 0u);
    }
    // Draws through draw() inside a scene on black and reads the result back.
    template <typename Draw>
    Image render(Draw draw) {
        IDirect3DDevice9* pDevice = headless.device();
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
        // EXPECT and not ASSERT, because a function that returns an image cannot use the ASSERT
        // macros.
        EXPECT_EQ(pDevice->BeginScene(), S_OK);
        CDXUTTextHelper text(font, nullptr, 15);
        text.Begin();
        draw(text);
        text.End();
        EXPECT_EQ(pDevice->EndScene(), S_OK);
        Image image;
        // Read back after EndScene, when the drawing of the scene is complete.
        EXPECT_EQ(lensora::test::ReadBackBuffer(pDevice, &image), S_OK);
        return image;
    }
    // Pixels of a kind within rows [y0, y1).
    static int count(const Image& image, UINT y0, UINT y1, bool (*kind)(Rgba)) {
        // The lower bound is checked against the image too, so a range past its last row is cut
        // off instead of reading outside it.
        int n = 0;
        for (UINT y = y0; y < y1 && y < image.height; ++y)
            for (UINT x = 0; x < image.width; ++x) n += kind(image.at(x, y)) ? 1 : 0;
        return n;
    }

    lensora::test::HeadlessDevice headless;
    ComPtr<ID3DXFont> font;
};

TEST_F(TextHelperTest, LinesStartAtTheInsertionPointOneLineHeightApart) {
    // Starting at 5 with a line height of 15, the three lines take rows 5 to 19, 20 to 34 and 35
    // to 49. The colour changes before the third, so each band below must show its own colour and
    // not the other.
    const Image image = render([](CDXUTTextHelper& text) {
        text.SetInsertionPos(5, 5);
        text.SetForegroundColor(D3DXCOLOR(1.0f, 1.0f, 0.0f, 1.0f));
        EXPECT_EQ(text.DrawTextLine(L"Vsync off (512x512)"), S_OK);
        EXPECT_EQ(text.DrawTextLine(L"HAL (hw vp)"), S_OK);
        text.SetForegroundColor(D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
        EXPECT_EQ(text.DrawFormattedTextLine(L"FPS: %0.4f", 59.94), S_OK);
    });
    EXPECT_GT(count(image, 5, 20, isYellow), 20) << lensora::test::WriteFailureImage(image, "lines");
    EXPECT_GT(count(image, 20, 35, isYellow), 20);
    EXPECT_EQ(count(image, 5, 35, isWhite), 0);
    EXPECT_GT(count(image, 35, 50, isWhite), 20);
    EXPECT_EQ(count(image, 36, 64, isYellow), 0);
    EXPECT_EQ(count(image, 0, 5, [](Rgba p) { return !isBlack(p); }), 0) << "nothing above the first line";
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < 5; ++x) ASSERT_TRUE(isBlack(image.at(x, y))) << "left of the insertion point: " << y;
}

TEST_F(TextHelperTest, StartsWhiteAtTheOrigin) {
    const Image image = render([](CDXUTTextHelper& text) { text.DrawTextLine(L"Hi"); });
    // No position or colour was set, so this checks the helper's starting state.
    EXPECT_GT(count(image, 0, 15, isWhite), 10);
    EXPECT_EQ(count(image, 16, 64, [](Rgba p) { return !isBlack(p); }), 0);
}

TEST_F(TextHelperTest, FormattedLineDrawsWhatItFormats) {
    const Image formatted =
        render([](CDXUTTextHelper& text) { text.DrawFormattedTextLine(L"Curvature: %0.2f (%ls)", 1.0, L"max"); });
    const Image plain = render([](CDXUTTextHelper& text) { text.DrawTextLine(L"Curvature: 1.00 (max)"); });
    // 1.0 with two decimals becomes 1.00, so both images must match in every pixel.
    EXPECT_EQ(lensora::test::MaxDifference(formatted, plain), 0);

    // Longer than the buffer: cut off, never written past.
    const std::wstring longText(5000, L'W');
    const Image cut =
        render([&](CDXUTTextHelper& text) { EXPECT_EQ(text.DrawFormattedTextLine(L"%ls", longText.c_str()), S_OK); });
    // The call above must return S_OK: text that is cut off counts as drawn, not as a failure.
    EXPECT_GT(count(cut, 0, 15, isWhite), 100);
}

TEST_F(TextHelperTest, MissingFontAndFailedDrawGoToTheTrace) {
    ::testing::internal::CaptureStderr();
    // Needs no scene, because the missing font is reported before any drawing.
    CDXUTTextHelper noFont(nullptr, nullptr, 15);
    EXPECT_EQ(noFont.DrawTextLine(L"x"), E_INVALIDARG);
    const std::string missing = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(missing.find("): DrawTextLine hr=E_INVALIDARG"), std::string::npos) << missing;

    lensora::fault::Arm("ID3DXFont::DrawTextW", 1, E_FAIL);
    ::testing::internal::CaptureStderr();
    render([](CDXUTTextHelper& text) { EXPECT_EQ(text.DrawTextLine(L"x"), E_FAIL); });
    const std::string failed = ::testing::internal::GetCapturedStderr();
    // Disarmed before the check, so that later tests draw normally whatever its result.
    lensora::fault::DisarmAll();
    EXPECT_NE(failed.find("): DrawText hr=E_FAIL"), std::string::npos) << failed;
}

}  // namespace
