// Saving surfaces to PNG files: what is written, byte for byte, from lockable
// surfaces and render targets on both devices, and what is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/d3dx9/save_surface.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"
#include "tests/support/file_faults.h"
#include "tests/support/png_file.h"

namespace lensora::test {
namespace {

namespace fs = std::filesystem;

// The alpha and blue parts follow the row, red and green follow the column, so a shifted, swapped
// or flipped pixel shows up. D3DCOLOR_ARGB keeps the low eight bits of each part: at (7, 7) blue
// is 7 * 40 + 7 = 287 and is stored as 31. Expected values come from this same function, so the
// wrap does no harm.
D3DCOLOR patternColor(UINT x, UINT y) { return D3DCOLOR_ARGB(40 + y * 30, 200 - x * 20, x * 25 + 3, y * 40 + 7); }

class SaveSurfaceTest : public DeviceTypeTest {
protected:
    void SetUp() override {
        DeviceTypeTest::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Tests within one process reuse the name, which works because TearDown removes
        // the folder.
        m_dir = fs::temp_directory_path() / ("lensora-save-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        fs::remove_all(m_dir);
        DeviceTypeTest::TearDown();
    }
    std::wstring path(const char* name) const { return (m_dir / name).wstring(); }
    // A managed texture whose every pixel differs from the others.
    ComPtr<IDirect3DTexture9> patternTexture(D3DFORMAT format, UINT width, UINT height) {
        ComPtr<IDirect3DTexture9> texture;
        // EXPECT is used because the ASSERT macros cannot appear in a function that returns a
        // value. A failed creation therefore goes on to the null check below and hands the caller
        // an empty pointer.
        EXPECT_EQ(device()->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, texture.out(), nullptr),
                  D3D_OK);
        if (!texture) return texture;
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < height; ++y) {
            // Pitch counts bytes and may be larger than width * 4, so the row offset is added to a
            // byte pointer before the cast. The cast to D3DCOLOR limits this helper to formats of
            // 32 bits per pixel.
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < width; ++x) row[x] = patternColor(x, y);
        }
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        return texture;
    }
    Image read(const std::wstring& file, int expectedChannels) {
        Image image;
        int channels = 0;
        std::string reason;
        // A failed read is recorded but does not stop the test, so callers assert the size before
        // they look at pixels.
        EXPECT_TRUE(ReadPng(fs::path(file).string(), &image, &channels, &reason)) << reason;
        EXPECT_EQ(channels, expectedChannels);
        return image;
    }

    fs::path m_dir;
};

TEST_P(SaveSurfaceTest, LockableSurfacesAreWrittenPixelForPixel) {
    struct Case {
        D3DFORMAT format;
        int channels;
    };
    // The X8 format has no alpha to save, so its file must hold three channels instead of four.
    for (const Case c : {Case{D3DFMT_A8R8G8B8, 4}, Case{D3DFMT_X8R8G8B8, 3}}) {
        SCOPED_TRACE(c.format);
        ComPtr<IDirect3DTexture9> texture = patternTexture(c.format, 5, 3);
        ASSERT_TRUE(texture);
        ComPtr<IDirect3DSurface9> level;
        ASSERT_EQ(texture->GetSurfaceLevel(0, level.out()), D3D_OK);
        ASSERT_EQ(D3DXSaveSurfaceToFileW(path("whole.png").c_str(), D3DXIFF_PNG, level, nullptr, nullptr), D3D_OK);
        // Right and bottom are exclusive: columns 1 to 4 and rows 1 to 2 are saved, giving a
        // picture of 4 by 2.
        const RECT part = {1, 1, 5, 3};
        ASSERT_EQ(D3DXSaveSurfaceToFileW(path("part.png").c_str(), D3DXIFF_PNG, level, nullptr, &part), D3D_OK);
        level.reset();
        texture.reset();

        const Image whole = read(path("whole.png"), c.channels);
        ASSERT_EQ(whole.width, 5u);
        ASSERT_EQ(whole.height, 3u);
        for (UINT y = 0; y < 3; ++y) {
            for (UINT x = 0; x < 5; ++x) {
                Rgba expected = FromD3DColor(patternColor(x, y));
                // The pattern also filled the unused X byte, and that value must not reach the
                // picture: the pixel has to read back as opaque.
                if (c.channels == 3) expected.a = 255;
                EXPECT_TRUE(PixelNear(whole, x, y, expected, 0));
            }
        }
        const Image cropped = read(path("part.png"), c.channels);
        ASSERT_EQ(cropped.width, 4u);
        ASSERT_EQ(cropped.height, 2u);
        // Pixel (3, 1) of the crop is (1 + 3, 1 + 1) = (4, 2) in the surface, with alpha 100, red
        // 120, green 103 and blue 87.
        Rgba corner = FromD3DColor(patternColor(4, 2));
        if (c.channels == 3) corner.a = 255;
        EXPECT_TRUE(PixelNear(cropped, 3, 1, corner, 0));
    }
}

TEST_P(SaveSurfaceTest, RenderTargetsAreReadBackThroughTheDevice) {
    ComPtr<IDirect3DTexture9> texture;
    // Direct3D 9 accepts render target textures only in the default pool and does not let them be
    // locked, so the save has to copy the pixels out by another way.
    ASSERT_EQ(device()->CreateTexture(9, 7, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.out(),
                                      nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> target;
    ASSERT_EQ(texture->GetSurfaceLevel(0, target.out()), D3D_OK);
    ComPtr<IDirect3DSurface9> backBuffer;
    // The back buffer is kept so that it can be bound again after the drawing, and saved as a
    // second case.
    ASSERT_EQ(device()->GetRenderTarget(0, backBuffer.out()), D3D_OK);
    ASSERT_EQ(device()->SetRenderTarget(0, target), D3D_OK);
    // One colour for the inside, one for each edge row and column.
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80102030, 1.0f, 0), D3D_OK);
    // x2 and y2 are exclusive. The side columns take the full height with the corners, and the top
    // and bottom rows fill x from 1 to 7, so no two rectangles overlap. 14 + 14 edge pixels leave
    // 35 of the 63 for the inside.
    const struct {
        D3DRECT rect;
        D3DCOLOR color;
    } edges[] = {
        {{0, 0, 1, 7}, 0xFFFF0000}, {{8, 0, 9, 7}, 0xFF00FF00}, {{1, 0, 8, 1}, 0x400000FF}, {{1, 6, 8, 7}, 0xC0FFFF00}};
    // Clear stores the colour without blending, so alpha values such as 0x40 must come back
    // unchanged.
    for (const auto& e : edges) ASSERT_EQ(device()->Clear(1, &e.rect, D3DCLEAR_TARGET, e.color, 1.0f, 0), D3D_OK);
    // From here on the texture is no longer the bound target, and the next Clear reaches only the
    // back buffer. Saving must work for a surface that is bound and for one that is not.
    ASSERT_EQ(device()->SetRenderTarget(0, backBuffer), D3D_OK);
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);

    ASSERT_EQ(D3DXSaveSurfaceToFileW(path("target.png").c_str(), D3DXIFF_PNG, target, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(D3DXSaveSurfaceToFileW(path("back.png").c_str(), D3DXIFF_PNG, backBuffer, nullptr, nullptr), D3D_OK);
    backBuffer.reset();
    target.reset();
    texture.reset();

    const Image image = read(path("target.png"), 4);
    ASSERT_EQ(image.width, 9u);
    ASSERT_EQ(image.height, 7u);
    for (UINT y = 0; y < 7; ++y) {
        EXPECT_TRUE(PixelNear(image, 0, y, FromD3DColor(0xFFFF0000), 0));
        EXPECT_TRUE(PixelNear(image, 8, y, FromD3DColor(0xFF00FF00), 0));
    }
    // The corners belong to the side columns, so x starts at 1 and stops at 7. Row 3 stands for
    // the inside.
    for (UINT x = 1; x < 8; ++x) {
        EXPECT_TRUE(PixelNear(image, x, 0, FromD3DColor(0x400000FF), 0));
        EXPECT_TRUE(PixelNear(image, x, 6, FromD3DColor(0xC0FFFF00), 0));
        EXPECT_TRUE(PixelNear(image, x, 3, FromD3DColor(0x80102030), 0));
    }
    const Image back = read(path("back.png"), 4);
    ASSERT_EQ(back.width, m_options.width);
    EXPECT_TRUE(PixelNear(back, m_options.width - 1, m_options.height - 1, FromD3DColor(0xFF336699), 0));
}

TEST_P(SaveSurfaceTest, RefusalsLeaveNoFile) {
    ComPtr<IDirect3DTexture9> pattern = patternTexture(D3DFMT_A8R8G8B8, 4, 4);
    ComPtr<IDirect3DTexture9> half;
    ASSERT_EQ(device()->CreateTexture(4, 4, 1, 0, D3DFMT_A16B16G16R16F, D3DPOOL_MANAGED, half.out(), nullptr), D3D_OK);
    ComPtr<IDirect3DTexture9> unlockable;
    // A default pool texture without dynamic usage cannot be locked, and it is not a render target
    // either.
    ASSERT_EQ(device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, unlockable.out(), nullptr), D3D_OK);
    ComPtr<IDirect3DSurface9> surface, halfSurface, unlockableSurface;
    ASSERT_EQ(pattern->GetSurfaceLevel(0, surface.out()), D3D_OK);
    ASSERT_EQ(half->GetSurfaceLevel(0, halfSurface.out()), D3D_OK);
    ASSERT_EQ(unlockable->GetSurfaceLevel(0, unlockableSurface.out()), D3D_OK);
    // Each rectangle breaks one rule on the 4 by 4 surface: right is 5, left equals right, or left
    // is below zero.
    const RECT outside = {2, 2, 5, 3}, empty = {2, 1, 2, 3}, negative = {-1, 0, 2, 2};
    const std::wstring file = path("refused.png");
    const std::wstring noDirectory = path("missing/refused.png");
    // The table holds bare pointers, so the strings, rectangles and surfaces above must outlive
    // it. Bad arguments expect D3DERR_INVALIDCALL, while a sound request whose file cannot be
    // created expects E_FAIL.
    const struct {
        const char* what;
        const wchar_t* file;
        D3DXIMAGE_FILEFORMAT format;
        IDirect3DSurface9* surface;
        const RECT* rect;
        HRESULT expected;
    } cases[] = {
        {"BMP output", file.c_str(), D3DXIFF_BMP, surface, nullptr, D3DERR_INVALIDCALL},
        {"JPEG output", file.c_str(), D3DXIFF_JPG, surface, nullptr, D3DERR_INVALIDCALL},
        {"no surface", file.c_str(), D3DXIFF_PNG, nullptr, nullptr, D3DERR_INVALIDCALL},
        {"no file name", nullptr, D3DXIFF_PNG, surface, nullptr, D3DERR_INVALIDCALL},
        {"rectangle past the edge", file.c_str(), D3DXIFF_PNG, surface, &outside, D3DERR_INVALIDCALL},
        {"empty rectangle", file.c_str(), D3DXIFF_PNG, surface, &empty, D3DERR_INVALIDCALL},
        {"negative rectangle", file.c_str(), D3DXIFF_PNG, surface, &negative, D3DERR_INVALIDCALL},
        {"half-float surface", file.c_str(), D3DXIFF_PNG, halfSurface, nullptr, D3DERR_INVALIDCALL},
        {"unlockable surface", file.c_str(), D3DXIFF_PNG, unlockableSurface, nullptr, D3DERR_INVALIDCALL},
        {"missing directory", noDirectory.c_str(), D3DXIFF_PNG, surface, nullptr, E_FAIL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(D3DXSaveSurfaceToFileW(c.file, c.format, c.surface, nullptr, c.rect), c.expected) << c.what;
        // Nothing is deleted between cases, so a file left by one case makes the later ones fail
        // too; the first message names the culprit.
        EXPECT_FALSE(fs::exists(file)) << c.what;
    }
}

// A picture replaces a file whole or not at all: what stood at the name
// (an older picture, a folder, a link) is never deleted by a write that failed.
TEST_P(SaveSurfaceTest, WhatCannotBeWrittenOverIsLeftAsItWas) {
    ComPtr<IDirect3DTexture9> pattern = patternTexture(D3DFMT_A8R8G8B8, 8, 8);
    ComPtr<IDirect3DSurface9> surface;
    ASSERT_EQ(pattern->GetSurfaceLevel(0, surface.out()), D3D_OK);
    const fs::path target = m_dir / "frame.png";
    const struct {
        const char* what;
        std::function<void()> prepare;
        // The limit is in bytes. "older picture" takes 13 and fits in 16, but a PNG needs 33 for
        // its signature and header chunk alone, so that write must fail partway.
        rlim_t diskLeft;
    } cases[] = {
        {"an empty folder of that name", [&] { fs::create_directory(target); }, RLIM_INFINITY},
        {"an older picture on a full disk", [&] { std::ofstream(target) << "older picture"; }, 16},
        {"a link to nothing", [&] { fs::create_symlink("nowhere.png", target); }, RLIM_INFINITY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so what the previous one prepared cannot block
        // this one.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        c.prepare();
        // Taken after prepare and before the save. Comparing the whole folder, not just the
        // target, also catches a stray partial file.
        const auto before = FolderContents(m_dir);
        HRESULT hr = D3D_OK;
        {
            // The limit object lives only in this block, around the save alone, and hr is declared
            // outside so that the result outlasts it.
            FileSizeLimit limit(c.diskLeft);
            hr = D3DXSaveSurfaceToFileW(target.wstring().c_str(), D3DXIFF_PNG, surface, nullptr, nullptr);
        }
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(FolderContents(m_dir), before);
    }
    // With room on the disk the older picture is replaced.
    fs::remove_all(target);
    // The last case leaves a dangling link at this name, which had to go first or the stream would
    // write through it to nowhere.png. The temporary stream is closed at the end of the statement,
    // so the text is on disk before the save.
    std::ofstream(target) << "older picture";
    ASSERT_EQ(D3DXSaveSurfaceToFileW(target.wstring().c_str(), D3DXIFF_PNG, surface, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(PixelNear(read(target.wstring(), 4), 7, 7, FromD3DColor(patternColor(7, 7)), 0));
}

// Every test above runs twice, once on the hardware device and once on the reference device.
INSTANTIATE_TEST_SUITE_P(Devices, SaveSurfaceTest, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF), DeviceTypeName);

}  // namespace
}  // namespace lensora::test
