// Textures: the BMP header check against a table of hostile files, BMP
// decoding at every supported depth, and texture creation and loading on the
// real device.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/d3d9/fault.h"
#include "platform/d3dx9/texture.h"
#include "platform/d3dx9/texture_image.h"
#include "tests/d3dx9/image_writers.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"

namespace {

using namespace lensora::d3dx9;
using lensora::test::ComPtr;

// [SECTION] Writing small BMPs

void put16(std::string& s, std::size_t at, std::uint32_t v) {
    // BMP fields are little-endian: 0x0118 is stored as 18 01. Bits above the low 16 are dropped,
    // and the string must already reach at + 2.
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Describes a file for writeBmp. The defaults give a valid 4 by 3 image of 24 bits, so a test sets
// only the fields it cares about.
struct BmpLayout {
    int width = 4;
    int height = 3;  // negative: rows stored top first
    int bits = 24;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    // Goes into the header as it stands, whatever the palette's size. In a BMP, 0 means the full
    // palette for the depth, 256 colours at 8 bits.
    std::uint32_t coloursUsed = 0;
    // The value stored for pixel (x, y), y counted from the top: a palette
    // index, a 16-bit X1R5G5B5 word, or 0xAARRGGBB.
    std::function<std::uint32_t(int, int)> pixel = [](int x, int y) { return 0x00102030u * (x + 1) + y; };
};

// Lays out a 14-byte file header, a 40-byte info header, the palette and then the rows.
std::string writeBmp(const BmpLayout& layout) {
    const int rows = layout.height < 0 ? -layout.height : layout.height;
    // Rows are padded to a multiple of four bytes. Five pixels of 24 bits are 120 bits, and (120 +
    // 31) / 32 = 4 words, or 16 bytes for 15 bytes of pixels.
    const std::size_t rowBytes = ((std::size_t(layout.width) * layout.bits + 31) / 32) * 4;
    const std::size_t offset = 14 + 40 + layout.palette.size() * 4;
    // The zero fill matters: fields not written below, such as compression, must read as 0, and
    // the packed pixels are ORed into bytes that start empty.
    std::string s(offset + rowBytes * rows, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 2, static_cast<std::uint32_t>(s.size()));
    put32(s, 10, static_cast<std::uint32_t>(offset));
    put32(s, 14, 40);
    put32(s, 18, static_cast<std::uint32_t>(layout.width));
    put32(s, 22, static_cast<std::uint32_t>(layout.height));
    put16(s, 26, 1);
    put16(s, 28, static_cast<std::uint32_t>(layout.bits));
    put32(s, 34, static_cast<std::uint32_t>(rowBytes * rows));
    put32(s, 46, layout.coloursUsed);
    // Little-endian order turns 0x00RRGGBB into blue, green, red, zero, which is how a BMP stores
    // palette entries.
    for (std::size_t i = 0; i < layout.palette.size(); ++i) put32(s, 54 + i * 4, layout.palette[i]);
    for (int y = 0; y < rows; ++y) {
        // A positive height means the bottom row comes first, so with 3 rows the top one is stored
        // at index 2. A negative height keeps the order.
        const int stored = layout.height < 0 ? y : rows - 1 - y;
        const std::size_t row = offset + stored * rowBytes;
        for (int x = 0; x < layout.width; ++x) {
            const std::uint32_t v = layout.pixel(x, y);
            if (layout.bits < 8) {
                const std::size_t bit = std::size_t(x) * layout.bits;
                // The leftmost pixel takes the highest bits. At 4 bits, pixel 5 begins at bit 20:
                // byte 2, shifted by 8 - 4 - 4 = 0, the low half. A value too wide for the depth
                // would spill into its neighbour.
                s[row + bit / 8] = static_cast<char>(s[row + bit / 8] | (v << (8 - layout.bits - bit % 8)));
            } else {
                // Low byte first, giving blue, green, red. At 24 bits the top byte of the value is
                // simply not stored.
                for (int b = 0; b < layout.bits / 8; ++b)
                    s[row + x * (layout.bits / 8) + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
            }
        }
    }
    return s;
}

// Goes through decodeImage, the entry point that isn't tied to BMP; the tests of bad files call
// decodeBmp directly.
HRESULT decode(const std::string& file, Image* image, std::string* reason) {
    return decodeImage(reinterpret_cast<const unsigned char*>(file.data()), file.size(), image, reason);
}

// Spreads the greys evenly from 0 to 255; four entries give 0, 85, 170 and 255. The count must be
// at least 2, as it is divided by count - 1.
std::vector<std::uint32_t> greyPalette(int count) {
    std::vector<std::uint32_t> p;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t g = static_cast<std::uint32_t>(i * 255 / (count - 1));
        p.push_back(g << 16 | g << 8 | g);
    }
    return p;
}

// [SECTION] Hostile BMPs

struct BadBmp {
    const char* name;
    // Keeps a file from passing because some other check happened to refuse it.
    const char* expect;  // part of the reason
    std::string bytes;
};

// Works on a copy, so one good file serves many rows. The values are picked for arithmetic edges:
// a palette count of 0x40000001 times 4 bytes wraps to 4 in 32 bits, and the height 0x80000000 has
// no positive counterpart in a signed 32-bit integer.
std::string patched(std::string s, std::size_t at, std::uint32_t value) {
    put32(s, at, value);
    return s;
}

// Each row takes a well-formed file and spoils one thing. Offsets used are 10 for the start of the
// pixels, 14 for the header size, 18 and 22 for width and height, 26 for planes, 28 for bit depth,
// 30 for compression and 46 for the palette count.
std::vector<BadBmp> badBmps() {
    BmpLayout eight;
    eight.bits = 8;
    eight.palette = greyPalette(256);
    eight.pixel = [](int x, int y) { return std::uint32_t(x + y); };
    const std::string good8 = writeBmp(eight);
    // Rows of 4 pixels take exactly 12 bytes with no padding, so the file is 54 + 36 = 90 bytes
    // and cutting its last byte removes pixel data.
    const std::string good24 = writeBmp(BmpLayout{});
    BmpLayout shortPalette = eight;
    shortPalette.palette = greyPalette(4);
    shortPalette.coloursUsed = 4;
    // The headers and sizes of this file agree. Only the last column is wrong: it stores index 4
    // where the palette ends at 3, which can be found only by looking at the pixels.
    shortPalette.pixel = [](int x, int) { return std::uint32_t(x == 3 ? 4 : x); };
    std::string twoBits = good24;
    put16(twoBits, 28, 2);
    std::string noPlanes = good24;
    put16(noPlanes, 26, 0);
    return {
        {"bad_magic", "no \"BM\"", "BX" + good24.substr(2)},
        {"header_truncated", "truncated BMP header", good24.substr(0, 30)},
        {"unknown_header_size", "header size", patched(good24, 14, 41)},
        {"zero_width", "outside 1 to 4096", patched(good24, 18, 0)},
        {"negative_width", "outside 1 to 4096", patched(good24, 18, 0xFFFFFFFF)},
        {"huge_width", "outside 1 to 4096", patched(good24, 18, 5000)},
        {"zero_height", "outside 1 to 4096", patched(good24, 22, 0)},
        {"most_negative_height", "outside 1 to 4096", patched(good24, 22, 0x80000000u)},
        {"huge_height", "outside 1 to 4096", patched(good24, 22, 70000)},
        {"zero_planes", "planes", noPlanes},
        {"bit_depth_2", "bit depth 2", twoBits},
        {"bit_depth_7", "bit depth 7",
         [&] {
             std::string s = good24;
             // The bit depth is a 16-bit field, so it is set with put16; patched would write four
             // bytes and reach into the compression field.
             put16(s, 28, 7);
             return s;
         }()},
        {"rle8_compression", "compression 1", patched(good8, 30, 1)},
        {"bitfields_on_24_bits", "compression 3", patched(good24, 30, 3)},
        {"pixels_truncated", "pixel data truncated", good24.substr(0, good24.size() - 1)},
        {"pixels_declared_far_past_end", "pixel data truncated", patched(good24, 10, 0x7FFFFFF0)},
        {"pixels_overlap_headers", "overlaps its headers", patched(good24, 10, 20)},
        {"palette_count_overflow", "palette of 300 colours", patched(good8, 46, 300)},
        {"palette_count_wraps", "palette of 1073741825 colours", patched(good8, 46, 0x40000001)},
        {"palette_past_end_of_file", "palette runs past the end", good8.substr(0, 14 + 40 + 100)},
        {"index_past_short_palette", "colour 4 of a palette of 4", writeBmp(shortPalette)},
    };
}

// GoogleTest finds this by argument type and prints the row's name in failures instead of its raw
// bytes.
void PrintTo(const BadBmp& c, std::ostream* os) { *os << c.name; }

class BadBmpFile : public testing::TestWithParam<BadBmp> {};

TEST_P(BadBmpFile, IsRefusedBeforeDecoding) {
    Image image;
    std::string reason;
    const std::string& bytes = GetParam().bytes;
    // Calling decodeBmp itself makes sure the reason comes from the BMP checks, even for the file
    // whose first two bytes are wrong.
    EXPECT_EQ(decodeBmp(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &image, &reason),
              D3DXERR_INVALIDDATA);
    EXPECT_NE(reason.find(GetParam().expect), std::string::npos) << reason;
    // Holds for the bad palette index as well: a failure found among the pixels must not leave a
    // partly filled image.
    EXPECT_TRUE(image.pixels.empty());
}

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BadBmpFile, testing::ValuesIn(badBmps()),
                         [](const testing::TestParamInfo<BadBmp>& info) { return std::string(info.param.name); });

// [SECTION] Good BMPs

struct GoodBmp {
    const char* name;
    BmpLayout layout;
    std::function<std::uint32_t(int, int)> expected;  // A8R8G8B8
    // Whether the decoder should report a meaningful alpha channel. If false, the top byte of its
    // pixels is not compared.
    bool alpha;
};

std::vector<GoodBmp> goodBmps() {
    std::vector<GoodBmp> cases;
    {
        BmpLayout s;
        s.width = 11;  // not a whole byte of pixels, rows padded
        s.bits = 1;
        s.palette = {0x00FF0000, 0x000000FF};
        // A chequerboard of red and blue, so neighbouring bits differ and a reversed bit order
        // within a byte would swap the colours.
        s.pixel = [](int x, int y) { return std::uint32_t((x + y) % 2); };
        cases.push_back({"one_bit", s, [](int x, int y) { return (x + y) % 2 ? 0xFF0000FFu : 0xFFFF0000u; }, false});
    }
    {
        BmpLayout s;
        // Five pixels fill two and a half bytes, so the last byte of pixels holds only one, in its
        // high half.
        s.width = 5;
        s.bits = 4;
        s.palette = greyPalette(16);
        s.pixel = [](int x, int y) { return std::uint32_t((x * 3 + y) % 16); };
        cases.push_back({"four_bit", s,
                         [](int x, int y) {
                             // Entry i of the 16 greys is i * 17: pixel (1, 1) has index 4 and
                             // grey 68.
                             const std::uint32_t g = ((x * 3 + y) % 16) * 255 / 15;
                             return 0xFF000000u | g << 16 | g << 8 | g;
                         },
                         false});
    }
    {
        BmpLayout s;
        s.width = 7;
        s.height = -3;  // top-down
        s.bits = 8;
        s.palette = {0x00112233, 0x00445566, 0x00778899};
        // With 0 here the header would promise 256 colours. Three entries put the pixels at 54 +
        // 12 = 66.
        s.coloursUsed = 3;
        // Column 0 holds 0, 2, 1 from top to bottom, so reading the rows upside down would change
        // the colours.
        s.pixel = [](int x, int y) { return std::uint32_t((x + 2 * y) % 3); };
        cases.push_back({"eight_bit_short_palette_top_down", s,
                         [](int x, int y) {
                             const std::uint32_t colours[] = {0xFF112233u, 0xFF445566u, 0xFF778899u};
                             return colours[(x + 2 * y) % 3];
                         },
                         false});
    }
    {
        BmpLayout s;
        s.width = 3;
        s.bits = 16;  // X1R5G5B5
        // Each channel appears alone at its full value, then all together. A full five bits, 31,
        // must widen to 255 and not to 31 * 8 = 248.
        s.pixel = [](int x, int y) {
            return std::uint32_t(x == 0 ? 0x7C00 : x == 1 ? 0x03E0 : (y == 0 ? 0x001F : 0x7FFF));
        };
        cases.push_back({"sixteen_bit", s,
                         [](int x, int y) {
                             return x == 0 ? 0xFFFF0000u : x == 1 ? 0xFF00FF00u : (y == 0 ? 0xFF0000FFu : 0xFFFFFFFFu);
                         },
                         false});
    }
    {
        BmpLayout s;
        s.width = 5;  // 15 bytes a row, padded to 16
        s.bits = 24;
        // Red depends on x, green on y and blue is fixed, so exchanged channels or axes would not
        // match.
        s.pixel = [](int x, int y) { return std::uint32_t(x * 40) << 16 | std::uint32_t(y * 60) << 8 | 0x7F; };
        cases.push_back(
            {"twenty_four_bit", s,
             [](int x, int y) { return 0xFF000000u | std::uint32_t(x * 40) << 16 | std::uint32_t(y * 60) << 8 | 0x7F; },
             false});
    }
    {
        BmpLayout s;
        s.bits = 32;
        // Alpha runs 0, 60, 120, 180 across the row. The first column is zero, but one non-zero
        // byte elsewhere is enough for the channel to count.
        s.pixel = [](int x, int y) { return std::uint32_t(x * 60) << 24 | 0x00C08040u | std::uint32_t(y); };
        cases.push_back({"thirty_two_bit_with_alpha", s,
                         [](int x, int y) { return std::uint32_t(x * 60) << 24 | 0x00C08040u | std::uint32_t(y); },
                         true});
    }
    {
        BmpLayout s;
        s.bits = 32;  // alpha bytes all zero: the channel says nothing
        // The same depth with zero in every alpha byte must come out as opaque; taken literally,
        // the image would be invisible.
        s.pixel = [](int x, int) { return 0x00405060u + std::uint32_t(x); };
        cases.push_back(
            {"thirty_two_bit_unused_alpha", s, [](int x, int) { return 0xFF405060u + std::uint32_t(x); }, false});
    }
    return cases;
}

void PrintTo(const GoodBmp& c, std::ostream* os) { *os << c.name; }

class GoodBmpFile : public testing::TestWithParam<GoodBmp> {};

TEST_P(GoodBmpFile, DecodesToTheWrittenPixels) {
    const GoodBmp& c = GetParam();
    Image image;
    std::string reason;
    // Decoding has to succeed before the sizes are checked, and the sizes have to match before the
    // loop indexes the pixels.
    ASSERT_EQ(decode(writeBmp(c.layout), &image, &reason), S_OK) << reason;
    const int rows = c.layout.height < 0 ? -c.layout.height : c.layout.height;
    ASSERT_EQ(image.width, UINT(c.layout.width));
    ASSERT_EQ(image.height, UINT(rows));
    EXPECT_EQ(image.alpha, c.alpha);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < c.layout.width; ++x) {
            // Decoded rows are tightly packed and top first, whichever way the file stored them.
            std::uint32_t got = image.pixels[y * image.width + x];
            // Without alpha the top byte is left open to the decoder, so it is forced to 255 to
            // match the expected words.
            if (!c.alpha) got |= 0xFF000000u;
            EXPECT_EQ(got, c.expected(x, y)) << "pixel " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Depths, GoodBmpFile, testing::ValuesIn(goodBmps()),
                         [](const testing::TestParamInfo<GoodBmp>& info) { return std::string(info.param.name); });

// [SECTION] Textures on the device

class Textures : public testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so tests can use the device
    // without checking it.
    void SetUp() override { ASSERT_EQ(m_headless.create({}), S_OK); }
    void TearDown() override {
        // A fault that was armed but not used up must not reach the next test.
        lensora::fault::DisarmAll();
        // The test's own pointers are destroyed before TearDown runs, so a count other than zero
        // means that some reference to the device was leaked.
        EXPECT_EQ(m_headless.releaseDevice(), 0u);
    }
    IDirect3DDevice9* device() const { return m_headless.device(); }

    // Level's texels as A8R8G8B8 words.
    std::vector<std::uint32_t> readLevel(IDirect3DTexture9* texture, UINT level) {
        // Copies the rows without their pitch padding, giving Width * Height words with the top
        // row first. The texture must be lockable and use a 32-bit format.
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(texture->GetLevelDesc(level, &desc), S_OK);
        D3DLOCKED_RECT locked{};
        std::vector<std::uint32_t> out;
        // Returns an empty vector on failure, so callers assert the size before indexing.
        if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != S_OK) {
            ADD_FAILURE() << "level " << level << " not lockable";
            return out;
        }
        for (UINT y = 0; y < desc.Height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(locked.pBits) +
                                                                     std::ptrdiff_t(y) * locked.Pitch);
            out.insert(out.end(), row, row + desc.Width);
        }
        texture->UnlockRect(level);
        return out;
    }

    lensora::test::HeadlessDevice m_headless;
};

TEST_F(Textures, CreateTextureAppliesDefaults) {
    struct Case {
        UINT width, height, levels;
        D3DFORMAT format;
        UINT expectWidth, expectHeight, expectLevels;
        D3DFORMAT expectFormat;
    };
    // Row one leaves everything to the defaults: 256 halves down to 1 in 9 levels. In row two the
    // zero width follows the height of 64, and zero levels asks for the full chain of 7. The last
    // row asks for 20 levels but 16 by 16 has only 5.
    const Case cases[] = {
        {D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, 256, 256, 9, D3DFMT_A8R8G8B8},
        {0, 64, 0, D3DFMT_X8R8G8B8, 64, 64, 7, D3DFMT_X8R8G8B8},
        {32, 8, 1, D3DFMT_A8R8G8B8, 32, 8, 1, D3DFMT_A8R8G8B8},
        {16, 16, 20, D3DFMT_A8R8G8B8, 16, 16, 5, D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        ComPtr<IDirect3DTexture9> texture;
        ASSERT_EQ(D3DXCreateTexture(device(), c.width, c.height, c.levels, 0, c.format, D3DPOOL_MANAGED, texture.out()),
                  S_OK);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
        EXPECT_EQ(desc.Width, c.expectWidth);
        EXPECT_EQ(desc.Height, c.expectHeight);
        EXPECT_EQ(desc.Format, c.expectFormat);
        EXPECT_EQ(texture->GetLevelCount(), c.expectLevels);
    }
    ComPtr<IDirect3DTexture9> texture;
    // A missing device and a missing place for the result are both refused as invalid calls.
    EXPECT_EQ(D3DXCreateTexture(nullptr, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTexture(device(), 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(Textures, BmpFileLoadsWithFormatLevelsPoolAndBoxFilteredMips) {
    // 4 x 2: left half red, right half blue, so level 1 (2 x 1) keeps them
    // apart and level 2 (1 x 1) averages them.
    BmpLayout layout;
    layout.width = 4;
    layout.height = 2;
    // The top byte is absent from these values because the default depth of 24 bits does not store
    // it, which is also why the texture is expected without alpha.
    layout.pixel = [](int x, int) { return x < 2 ? 0xFF0000u : 0x0000FFu; };
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "lensora_texture_test.bmp";
    {
        const std::string bytes = writeBmp(layout);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closing flushes the buffered bytes; the loader opens the file by name and would
        // otherwise find it incomplete.
        std::fclose(f);
    }
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(D3DXCreateTextureFromFile(device(), path.wstring().c_str(), texture.out()), S_OK);
    // Removed before the remaining asserts, as any of them could leave the test early.
    std::filesystem::remove(path);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    // The full chain is 4 by 2, 2 by 1 and 1 by 1.
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    const std::vector<std::uint32_t> level0 = readLevel(texture, 0);
    ASSERT_EQ(level0.size(), 8u);
    // The top byte of an X8 texel has no defined meaning, so it is masked off before comparing.
    EXPECT_EQ(level0[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(level0[7] & 0xFFFFFF, 0x0000FFu);
    const std::vector<std::uint32_t> level1 = readLevel(texture, 1);
    ASSERT_EQ(level1.size(), 2u);
    EXPECT_EQ(level1[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(level1[1] & 0xFFFFFF, 0x0000FFu);
    const std::vector<std::uint32_t> level2 = readLevel(texture, 2);
    ASSERT_EQ(level2.size(), 1u);
    // Red and blue each average 255 and 0 to 127.5, which is expected to round up to 128, or 0x80.
    EXPECT_EQ(level2[0] & 0xFFFFFF, 0x800080u);
}

TEST_F(Textures, PngWithAlphaLoadsAsA8R8G8B8FromMemory) {
    lensora::test::PngLayout layout;
    layout.width = layout.height = 2;
    layout.samples = [](std::uint32_t x, std::uint32_t y) {
        // Gives all 16 samples values that can be told apart by position. Pixel (0, 0) is 10, 20,
        // 30, 40 and pixel (1, 1) is 130, 140, 150, 160.
        const std::uint32_t first = 10 + 80 * y + 40 * x;
        return std::vector<std::uint32_t>{first, first + 10, first + 20, first + 30};
    };
    const std::string png = lensora::test::WritePng(layout);
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device(), png.data(), UINT(png.size()), texture.out()), S_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    const std::vector<std::uint32_t> level0 = readLevel(texture, 0);
    ASSERT_EQ(level0.size(), 4u);
    // PNG samples come as red, green, blue, alpha, while the texel has alpha on top: 40, 10, 20,
    // 30 reads as 28 0A 14 1E.
    EXPECT_EQ(level0[0], 0x280A141Eu);
    EXPECT_EQ(level0[3], 0xA0828C96u);
}

TEST_F(Textures, MissingCorruptAndFaultedLoadsFailCleanly) {
    // Starts as a junk address that is never dereferenced, so the null check below proves that the
    // failed load cleared it.
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(D3DXCreateTextureFromFileW(device(), L"/nonexistent/lensora/none.bmp", &texture), D3DXERR_INVALIDDATA);
    EXPECT_EQ(texture, nullptr);
    // Sixty bytes keep the 54 bytes of headers whole and leave 6 of the 36 bytes of pixels.
    const std::string truncated = writeBmp(BmpLayout{}).substr(0, 60);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device(), truncated.data(), UINT(truncated.size()), &texture),
              D3DXERR_INVALIDDATA);
    // Null arguments are the caller's mistake and give D3DERR_INVALIDCALL, unlike data that is
    // present but bad.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device(), nullptr, 10, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileW(device(), nullptr, &texture), D3DERR_INVALIDCALL);

    // A file that decodes properly, so the failures that follow can come only from the armed
    // faults.
    const std::string good = writeBmp(BmpLayout{});
    lensora::fault::Arm("D3DXCreateTextureFromFileInMemory", 1, E_OUTOFMEMORY);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device(), good.data(), UINT(good.size()), &texture), E_OUTOFMEMORY);
    // This fault sits one layer down, in the device, and its code must come back through the
    // loader unchanged.
    lensora::fault::Arm("IDirect3DDevice9::CreateTexture", 1, E_OUTOFMEMORY);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device(), good.data(), UINT(good.size()), &texture), E_OUTOFMEMORY);
    // No such file is provided, and a missing one gives D3DXERR_INVALIDDATA as above. Getting the
    // armed code instead shows that the fault acts before the file matters.
    lensora::fault::Arm("D3DXCreateTextureFromFileW", 1, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(D3DXCreateTextureFromFileW(device(), L"whatever.bmp", &texture), D3DERR_OUTOFVIDEOMEMORY);
    lensora::fault::Arm("D3DXCreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(D3DXCreateTexture(device(), 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3DERR_OUTOFVIDEOMEMORY);
    // After the whole run of failures the pointer is still null, so no call handed out a texture
    // along with an error.
    EXPECT_EQ(texture, nullptr);
}

}  // namespace
