// PNG and JPEG decoding: every PNG layout to exact pixels, JPEG within its
// loss, and the refusals (hostile, oversized, truncated, TGA, unknown) each
// with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/d3dx9/errors.h"
#include "platform/d3dx9/texture_image.h"
#include "tests/d3dx9/image_writers.h"

#include <zlib.h>

namespace {

using lensora::d3dx9::Image;
using lensora::test::JpegLayout;
using lensora::test::PngLayout;

// Runs PNG and JPEG files built in memory through decodeImage and checks the status, the pixels
// and the reason text. Pictures are formulas: index picks one of sixteen colours for a pixel, and
// the samples written and the pixels expected both come from that colour, so no image files are
// stored. Valid files come from WritePng and WriteJpeg; broken ones are cut, altered or put
// together chunk by chunk. Pixels are compared as 0xAARRGGBB values, row after row without
// padding. A refusal has to return D3DXERR_INVALIDDATA, and its reason is matched by a part only.
HRESULT decode(const std::string& file, Image* image, std::string* reason) {
    return lensora::d3dx9::decodeImage(reinterpret_cast<const unsigned char*>(file.data()), file.size(), image, reason);
}

// [SECTION] PNG layouts

// Sixteen colours with alpha from clear to opaque; pixel (x, y) shows colour
// kIndex(x, y) in every layout.
std::uint32_t colour(std::uint32_t i) { return (i * 17) << 24 | (200 - i * 11) << 16 | (i * 13 + 7) << 8 | (i * 5); }
// The factors 3 and 5 differ, so swapped axes show up: (1, 0) gives 3 and (0, 1) gives 5. As 3 has
// no common factor with 16, a row repeats a colour only after 16 pixels.
std::uint32_t index(std::uint32_t x, std::uint32_t y) { return (x * 3 + y * 5) % 16; }
// Shift 24 takes alpha, 16 red, 8 green and 0 blue.
std::uint32_t channel(std::uint32_t c, int shift) { return (c >> shift) & 0xFF; }

struct PngCase {
    const char* name;
    PngLayout layout;
    bool alpha;
    // A plain function pointer, so the lambdas given here must not capture; only layout.samples, a
    // std::function, may.
    std::uint32_t (*expected)(std::uint32_t x, std::uint32_t y);
};

// googletest prints a failing parameter through this operator; without it the message would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PngCase& c) { return out << c.name; }

// The default 7 x 5 is chosen by what it does to packing: 7 pixels take 7 bits at depth 1 and 28
// at depth 4, so those rows end inside a byte.
PngLayout png(int colourType, int bitDepth, std::function<std::vector<std::uint32_t>(std::uint32_t, std::uint32_t)> f,
              std::uint32_t width = 7, std::uint32_t height = 5) {
    PngLayout l;
    l.width = width;
    l.height = height;
    l.colourType = colourType;
    l.bitDepth = bitDepth;
    l.samples = std::move(f);
    return l;
}

// WritePng adds tRNS only when some alpha is below 0xFF, so an opaque palette gives a file without
// transparency and the case expects alpha to be false. The sixteen entries cover the range of
// index, 0 to 15.
PngLayout withPalette(PngLayout l, bool opaque) {
    for (std::uint32_t i = 0; i < 16; ++i) l.palette.push_back(colour(i) | (opaque ? 0xFF000000u : 0));
    return l;
}

PngLayout interlaced(PngLayout l) {
    l.interlaced = true;
    return l;
}

std::vector<PngCase> pngCases() {
    auto rgb = [](std::uint32_t x, std::uint32_t y) { return 0xFF000000u | colour(index(x, y)); };
    // Grey layouts store the red channel as the grey level. Multiplying by 0x010101 copies it to
    // three bytes: colour 3 has red 167 = 0xA7, giving 0xA7A7A7 under full alpha.
    auto grey = [](std::uint32_t x, std::uint32_t y) {
        return 0xFF000000u | channel(colour(index(x, y)), 16) * 0x010101u;
    };
    auto samplesRgb = [](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t c = colour(index(x, y));
        return std::vector<std::uint32_t>{channel(c, 16), channel(c, 8), channel(c, 0)};
    };
    std::vector<PngCase> cases = {
        {"Rgba8",
         png(6, 8,
             [](std::uint32_t x, std::uint32_t y) {
                 // Alpha is the top byte of the pixel value but the last sample in the file.
                 const std::uint32_t c = colour(index(x, y));
                 return std::vector<std::uint32_t>{channel(c, 16), channel(c, 8), channel(c, 0), channel(c, 24)};
             }),
         true, [](std::uint32_t x, std::uint32_t y) { return colour(index(x, y)); }},
        {"Rgb8", png(2, 8, samplesRgb), false, rgb},
        // The low byte of each 16-bit sample is dropped.
        {"Rgb16",
         png(2, 16,
             [](std::uint32_t x, std::uint32_t y) {
                 // The low bytes differ so that rounding would be seen. Pixel (0, 0) has green 7
                 // and is stored as 0x07FF = 2047; scaled to 8 bits that is 2047 / 257 = 7.96,
                 // which rounds to 8, while dropping the low byte gives the expected 7.
                 const std::uint32_t c = colour(index(x, y));
                 return std::vector<std::uint32_t>{channel(c, 16) << 8 | 0x7F, channel(c, 8) << 8 | 0xFF,
                                                   channel(c, 0) << 8};
             }),
         false, rgb},
        {"Grey8",
         png(0, 8,
             [](std::uint32_t x, std::uint32_t y) {
                 return std::vector<std::uint32_t>{channel(colour(index(x, y)), 16)};
             }),
         false, grey},
        {"Grey1",
         png(0, 1, [](std::uint32_t x, std::uint32_t y) { return std::vector<std::uint32_t>{index(x, y) & 1}; }), false,
         [](std::uint32_t x, std::uint32_t y) { return index(x, y) & 1 ? 0xFFFFFFFFu : 0xFF000000u; }},
        {"GreyAlpha8",
         png(4, 8,
             [](std::uint32_t x, std::uint32_t y) {
                 const std::uint32_t c = colour(index(x, y));
                 return std::vector<std::uint32_t>{channel(c, 16), channel(c, 24)};
             }),
         true,
         [](std::uint32_t x, std::uint32_t y) {
             const std::uint32_t c = colour(index(x, y));
             return (c & 0xFF000000u) | channel(c, 16) * 0x010101u;
         }},
        {"Palette8WithTransparency",
         withPalette(
             png(3, 8, [](std::uint32_t x, std::uint32_t y) { return std::vector<std::uint32_t>{index(x, y)}; }),
             false),
         true, [](std::uint32_t x, std::uint32_t y) { return colour(index(x, y)); }},
        {"Palette4Opaque",
         withPalette(
             png(3, 4, [](std::uint32_t x, std::uint32_t y) { return std::vector<std::uint32_t>{index(x, y)}; }), true),
         false, rgb},
        // Adam7 over a size that leaves every pass's last block partial,
        // and over sizes that leave passes empty.
        {"Rgb8Interlaced", interlaced(png(2, 8, samplesRgb, 13, 11)), false, rgb},
        {"Rgb8Interlaced1x1", interlaced(png(2, 8, samplesRgb, 1, 1)), false, rgb},
        {"Rgb8Interlaced1x9", interlaced(png(2, 8, samplesRgb, 1, 9)), false, rgb},
        {"Rgb8Interlaced9x1", interlaced(png(2, 8, samplesRgb, 9, 1)), false, rgb},
        {"Rgb8Interlaced2x2", interlaced(png(2, 8, samplesRgb, 2, 2)), false, rgb},
        {"Rgb8Interlaced3x5", interlaced(png(2, 8, samplesRgb, 3, 5)), false, rgb},
        {"Palette4Interlaced8x8",
         interlaced(withPalette(
             png(
                 3, 4, [](std::uint32_t x, std::uint32_t y) { return std::vector<std::uint32_t>{index(x, y)}; }, 8, 8),
             false)),
         true, [](std::uint32_t x, std::uint32_t y) { return colour(index(x, y)); }},
    };
    return cases;
}

class PngLayouts : public testing::TestWithParam<PngCase> {};

TEST_P(PngLayouts, DecodeToExactPixelsEdgesIncluded) {
    const PngCase& c = GetParam();
    Image image;
    std::string reason;
    ASSERT_EQ(decode(lensora::test::WritePng(c.layout), &image, &reason), S_OK) << reason;
    ASSERT_EQ(image.width, c.layout.width);
    ASSERT_EQ(image.height, c.layout.height);
    EXPECT_EQ(image.alpha, c.alpha);
    // This has to hold before the loop below, which indexes pixels by y * width + x. Widening to
    // size_t keeps the product from being formed in 32 bits.
    ASSERT_EQ(image.pixels.size(), std::size_t{image.width} * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            ASSERT_EQ(image.pixels[y * image.width + x], c.expected(x, y)) << "pixel " << x << "," << y;
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Png, PngLayouts, testing::ValuesIn(pngCases()),
                         [](const testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// [SECTION] PNG image data and chunks

// Filtered rows (filter 0) of 8-bit RGB, pixel (x, y) = colour(index(x, y)).
std::string rgbRows(std::uint32_t width, std::uint32_t height) {
    std::string rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each row starts with its filter byte, so a 64-pixel row is 1 + 64 * 3 = 193 bytes and 64
        // rows are 12352.
        rows.push_back(0);
        for (std::uint32_t x = 0; x < width; ++x)
            for (int shift : {16, 8, 0}) rows.push_back(static_cast<char>(channel(colour(index(x, y)), shift)));
    }
    return rows;
}

// rows, then trailing zero bytes, in one zlib stream; finished or not.
std::string zlibStream(const std::string& rows, std::size_t trailing, bool finish) {
    // Zeroed fields include the allocator hooks, which makes zlib use its own allocator.
    z_stream z{};
    deflateInit(&z, 9);
    std::string out;
    const std::string zeros(1 << 16, '\0');
    // Compresses n bytes and appends what comes out. A full output buffer may mean that more is
    // pending, so deflate is called again until it leaves room over; stopping earlier would lose
    // bytes.
    const auto feed = [&](const char* data, std::size_t n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(n);
        do {
            char buffer[1 << 14];
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(rows.data(), rows.size(), Z_NO_FLUSH);
    // The step and the body use the same minimum, so left reaches exactly 0 and cannot wrap. 8 MiB
    // goes in as 128 blocks of 64 KiB, without a string of the full size.
    for (std::size_t left = trailing; left > 0; left -= std::min(left, zeros.size()))
        feed(zeros.data(), std::min(left, zeros.size()), Z_NO_FLUSH);
    // Z_FINISH writes the last block and the checksum. Z_SYNC_FLUSH only pushes out what is
    // pending, so the rows can be read in full although the stream never ends.
    feed(nullptr, 0, finish ? Z_FINISH : Z_SYNC_FLUSH);
    deflateEnd(&z);
    return out;
}

// A failed ASSERT leaves this helper only; the calling test goes on.
void expectRgbPicture(const Image& image, std::uint32_t width, std::uint32_t height) {
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    EXPECT_FALSE(image.alpha);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(image.pixels[y * width + x], 0xFF000000u | colour(index(x, y))) << "pixel " << x << "," << y;
}

// The picture is whole at its last row: what the stream holds after it, even
// gigabytes of it or a stream the file cuts short, is not read.
TEST(PngImageData, StreamAfterTheLastRowIsIgnored) {
    const std::string rows = rgbRows(64, 64);
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"plain", lensora::test::RgbPng(64, 64, zlibStream(rows, 0, true), 1000)},
        {"8 MiB more in the stream", lensora::test::RgbPng(64, 64, zlibStream(rows, 8u << 20, true), 1000)},
        {"stream and file end without the stream's end",
         lensora::test::RgbPng(64, 64, zlibStream(rows, 1 << 20, false), 1000, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        std::string reason;
        ASSERT_EQ(decode(c.file, &image, &reason), S_OK) << reason;
        expectRgbPicture(image, 64, 64);
    }
    // One row short is still refused.
    Image image;
    std::string reason;
    // The stream is short by one byte, 12351 of 12352, but is itself properly finished, so the
    // missing byte is the only reason to refuse the file.
    const std::string cut = lensora::test::RgbPng(64, 64, zlibStream(rows.substr(0, rows.size() - 1), 0, true), 1000);
    EXPECT_EQ(decode(cut, &image, &reason), D3DXERR_INVALIDDATA);
    EXPECT_NE(reason.find("PNG not decoded"), std::string::npos) << reason;
}

// A pixel past the palette's end is the same fault the BMP reader refuses.
TEST(PngImageData, AnIndexPastThePaletteIsRefusedNamingItAndTheSize) {
    for (std::uint32_t bad : {4u, 255u}) {
        // The bad index sits at (6, 4), the last pixel of the 7 x 5 picture, and the other pixels
        // stay within 0 to 3. 4 is the first index past the palette and 255 the largest that 8
        // bits hold.
        PngLayout l = png(3, 8, [bad](std::uint32_t x, std::uint32_t y) {
            return std::vector<std::uint32_t>{x == 6 && y == 4 ? bad : (x + y) % 4};
        });
        for (std::uint32_t i = 0; i < 4; ++i) l.palette.push_back(0xFF000000u | colour(i));
        Image image;
        std::string reason;
        EXPECT_EQ(decode(lensora::test::WritePng(l), &image, &reason), D3DXERR_INVALIDDATA);
        EXPECT_NE(reason.find("PNG pixel uses colour " + std::to_string(bad) + " of a palette of 4"), std::string::npos)
            << reason;
        EXPECT_TRUE(image.pixels.empty());
    }
}

// Chunks are checked before libpng allocates for one: a 57-byte file that
// declares a gigabyte, and a chunk over the cap that the file does hold.
TEST(PngImageData, AnOverlongChunkIsRefusedNamingItsNameAndSize) {
    const std::string head = lensora::test::PngSignatureAndHeader(7, 5);
    // The names mix chunk types of the PNG standard with the made-up abCd, so the refusal must not
    // depend on knowing the type.
    for (const char* name : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "iCCP", "eXIf", "abCd"}) {
        SCOPED_TRACE(name);
        // 33 bytes of signature and IHDR, 4 of length, 4 of name and 16 of data make 57. The
        // explicit lengths 4 and 16 are needed because both literals contain zero bytes, where a
        // plain conversion would stop.
        std::string file = head + std::string("\x40\x00\x00\x00", 4) + name + std::string("Title\0some text.", 16);
        ASSERT_EQ(file.size(), 57u);
        Image image;
        std::string reason;
        EXPECT_EQ(decode(file, &image, &reason), D3DXERR_INVALIDDATA);
        EXPECT_NE(reason.find(std::string("chunk ") + name + " declares 1073741824 bytes; the file holds 16"),
                  std::string::npos)
            << reason;
        // Here length and CRC are right and the data is present, so only the cap is left to refuse
        // it: 9 MiB = 9437184 against 8 MiB = 8388608.
        file = head + lensora::test::PngChunk(name, std::string(9u << 20, 'a'));
        EXPECT_EQ(decode(file, &image, &reason), D3DXERR_INVALIDDATA);
        EXPECT_NE(reason.find(std::string("chunk ") + name + " of 9437184 bytes, more than the 8388608"),
                  std::string::npos)
            << reason;
    }
}

// [SECTION] JPEG layouts

// Four flat 16 x 16 quadrants: each chroma block of 2 x 2 subsampling is
// flat, so the corners decode within a few steps of their colour.
constexpr std::uint32_t kQuadrants[4] = {0xC86432, 0x2080E0, 0xF0F0F0, 0x102010};
// The right half adds 1 and the bottom half adds 2, so (24, 24) gives entry 3.
std::uint32_t quadrant(int x, int y) { return kQuadrants[(x >= 16) + 2 * (y >= 16)]; }

struct JpegCase {
    const char* name;
    int components;
    bool progressive;
};

TEST(JpegLayouts, DecodeCloseToTheirSourceAtTheCorners) {
    const JpegCase cases[] = {
        {"baseline RGB", 3, false}, {"grey", 1, false}, {"progressive RGB", 3, true}, {"CMYK", 4, false}};
    for (const JpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        JpegLayout layout;
        // At 32 x 32 the quadrant borders fall on multiples of 16, the block size in pixels that 2
        // x 2 subsampling works in.
        layout.width = layout.height = 32;
        layout.components = c.components;
        layout.progressive = c.progressive;
        layout.rgb = quadrant;
        Image image;
        std::string reason;
        ASSERT_EQ(decode(lensora::test::WriteJpeg(layout), &image, &reason), S_OK) << reason;
        ASSERT_EQ(image.width, 32u);
        ASSERT_EQ(image.height, 32u);
        EXPECT_FALSE(image.alpha);
        for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {8, 8}, {24, 24}}) {
            std::uint32_t want = quadrant(x, y);
            // Grey files hold only the red channel, so 0xC86432 is expected back as 0xC8C8C8. CMYK
            // needs no change: its K of 255 is stored inverted and means no black.
            if (c.components == 1) want = channel(want, 16) * 0x010101u;
            const std::uint32_t got = image.pixels[std::size_t(y) * 32 + x];
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int(channel(got, shift)), int(channel(want, shift)), 4)
                    << "pixel " << x << "," << y << " channel at bit " << shift;
        }
    }
}

// [SECTION] Sizes at the limit

TEST(ImageSizes, FourThousandNinetySixPixelsLoadAndOneMoreIsRefused) {
    for (std::uint32_t width : {4096u, 4097u}) {
        SCOPED_TRACE(width);
        JpegLayout jpeg;
        jpeg.width = static_cast<int>(width);
        jpeg.height = 8;
        jpeg.components = 1;
        jpeg.rgb = [](int x, int) { return std::uint32_t(x & 0xFF) << 16; };
        // The PNG is 1 pixel wide and width high, the JPEG width wide and 8 high, so the limit is
        // tried on both axes.
        const std::string files[] = {
            lensora::test::WritePng(png(
                0, 8, [](std::uint32_t, std::uint32_t) { return std::vector<std::uint32_t>{9}; }, 1, width)),
            lensora::test::WriteJpeg(jpeg)};
        for (const std::string& file : files) {
            Image image;
            std::string reason;
            const HRESULT hr = decode(file, &image, &reason);
            if (width == 4096) {
                EXPECT_EQ(hr, S_OK) << reason;
            } else {
                EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
                EXPECT_NE(reason.find("outside 1 to 4096 pixels a side"), std::string::npos) << reason;
                EXPECT_TRUE(image.pixels.empty());
            }
        }
    }
}

// [SECTION] Refusals

struct Refusal {
    const char* name;
    // A std::string with its own length, since several of these files contain zero bytes.
    std::string bytes;
    const char* reason;  // part of it
};

// XOR with a nonzero mask is sure to change the byte and keeps the length. The damaged PNG uses
// offset 33 + 8 + 2 = 43: past the chunk's length and type and the two-byte zlib header, so the
// first byte of compressed data is hit.
std::string flipped(std::string s, std::size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x55);
    return s;
}

std::vector<Refusal> refusals() {
    const std::string goodPng = lensora::test::WritePng(png(2, 8, [](std::uint32_t x, std::uint32_t y) {
        return std::vector<std::uint32_t>{x * 9, y * 9, 77};
    }));
    JpegLayout layout;
    layout.rgb = quadrant;
    const std::string goodJpeg = lensora::test::WriteJpeg(layout);
    JpegLayout manyScans;
    manyScans.width = manyScans.height = 8;
    manyScans.components = 1;
    // 694 is the whole script of WriteJpeg: one DC scan plus 63 coefficients of 11 scans each. The
    // picture itself is a single 8 x 8 block, so the file is refused for its scans and not its
    // size.
    manyScans.scans = 694;
    manyScans.rgb = [](int x, int y) { return std::uint32_t(x * 20 + y) << 16; };
    // An uncompressed 2 x 1 true-colour TGA.
    const std::string tga("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\x18\0\1\2\3\4\5\6", 24);
    // In the Huffman case the segment length 0x13 = 19 covers itself (2), the table id (1) and 16
    // counts. Each count is 255, 4080 codes in sum.
    return {
        {"png cut in half", goodPng.substr(0, goodPng.size() / 2), "PNG not decoded"},
        // The IDAT chunk begins after the signature (8) and IHDR (25).
        {"png with a damaged IDAT", flipped(goodPng, 33 + 8 + 2), "PNG not decoded"},
        {"jpeg cut in half", goodJpeg.substr(0, goodJpeg.size() / 2), "JPEG not decoded"},
        // Huffman code counts that add up to more than 256 codes.
        {"jpeg with an overfull Huffman table",
         std::string("\xFF\xD8\xFF\xC4\x00\x13\x00", 7) + std::string(16, '\xFF'), "JPEG not decoded"},
        {"jpeg of 694 scans", lensora::test::WriteJpeg(manyScans), "more than 500 scans"},
        {"tga", tga, "TGA files are not supported"},
        {"unknown bytes", std::string("\x00\x01\x02garbage", 10), "unknown image format"},
        {"empty", "", "empty file"},
    };
}

TEST(ImageRefusals, EachIsInvalidDataWithItsReason) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        Image image;
        std::string reason;
        EXPECT_EQ(decode(r.bytes, &image, &reason), D3DXERR_INVALIDDATA);
        EXPECT_NE(reason.find(r.reason), std::string::npos) << reason;
        // A refused file must leave no partly decoded pixels behind.
        EXPECT_TRUE(image.pixels.empty());
    }
}

}  // namespace
