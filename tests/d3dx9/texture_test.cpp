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

#include "platform/base/fault.h"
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
    // Stores the low 16 bits of v, low byte first, as BMP headers do. Higher bits are dropped, so
    // a value such as 0x12345 would be written as 45 23. The caller must make sure at + 1 lies
    // inside the string.
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Same byte order for four bytes: 0x00102030 is stored as 30 20 10 00. Negative numbers arrive
// here already cast to unsigned, so a height of -3 is written as 0xFFFFFFFD, its two's complement
// form.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Describes one BMP to write. The defaults alone make a valid file: 4 x 3 pixels of 24 bits, 12
// bytes a row without padding, 54 bytes of headers and 90 bytes in total. Tests change just the
// fields they care about.
struct BmpLayout {
    int width = 4;
    int height = 3;  // negative: rows stored top first
    int bits = 24;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    std::uint32_t coloursUsed = 0;
    // The value stored for pixel (x, y), y counted from the top: a palette
    // index, a 16-bit word, or a 32-bit word (0xAARRGGBB without masks).
    std::function<std::uint32_t(int, int)> pixel = [](int x, int y) { return 0x00102030u * (x + 1) + y; };
    std::uint32_t headerSize = 40;  // 12 and 16 as OS/2 writes them, 40 to 124 as Windows does
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks;  // after a 40-byte header, else inside the header
    std::string runLengths;            // the pixel data of a run-length file, in place of rows
};

// Lays out the file as file header, info header, masks, palette and pixels. It does not check the
// layout, so a test can also describe a file that the decoder must refuse.
std::string writeBmp(const BmpLayout& layout) {
    const int rows = layout.height < 0 ? -layout.height : layout.height;
    // Rows are padded to a multiple of four bytes. Five 24-bit pixels take 120 bits; (120 + 31) /
    // 32 is 4 words, so 16 bytes are stored for 15 used.
    const std::size_t rowBytes = ((std::size_t(layout.width) * layout.bits + 31) / 32) * 4;
    const std::size_t entry = layout.headerSize == 12 ? 3 : 4;
    // With a 40-byte header the masks need room of their own between header and palette. Longer
    // headers already hold the mask fields, and counting them again would push the palette and
    // pixels too far.
    const std::size_t masksAfter = layout.headerSize == 40 ? layout.masks.size() * 4 : 0;
    const std::size_t offset = 14 + layout.headerSize + masksAfter + layout.palette.size() * entry;
    const std::size_t pixelBytes = layout.runLengths.empty() ? rowBytes * rows : layout.runLengths.size();
    // Starting from zeros matters: row padding and header fields not written below stay zero, and
    // the code for depths under 8 bits ORs pixels into these bytes.
    std::string s(offset + pixelBytes, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 2, static_cast<std::uint32_t>(s.size()));
    put32(s, 10, static_cast<std::uint32_t>(offset));
    put32(s, 14, layout.headerSize);
    // The 12-byte header has 16-bit width and height, so the plane count and bit depth sit four
    // bytes earlier than in the other headers.
    if (layout.headerSize == 12) {
        put16(s, 18, static_cast<std::uint32_t>(layout.width));
        put16(s, 20, static_cast<std::uint32_t>(layout.height));
        put16(s, 22, 1);
        put16(s, 24, static_cast<std::uint32_t>(layout.bits));
    } else {
        put32(s, 18, static_cast<std::uint32_t>(layout.width));
        put32(s, 22, static_cast<std::uint32_t>(layout.height));
        put16(s, 26, 1);
        put16(s, 28, static_cast<std::uint32_t>(layout.bits));
    }
    // A 16-byte header ends at offset 30, right after the bit depth. Writing these fields for it,
    // or for the 12-byte one, would overwrite the palette or pixels that follow.
    if (layout.headerSize >= 40) {
        put32(s, 30, layout.compression);
        put32(s, 34, static_cast<std::uint32_t>(pixelBytes));
        put32(s, 46, layout.coloursUsed);
    }
    // Offset 54 is right in both cases: it is the first byte after a 40-byte header, and also
    // where the mask fields of a longer header begin.
    for (std::size_t i = 0; i < layout.masks.size(); ++i) put32(s, 54 + i * 4, layout.masks[i]);
    for (std::size_t i = 0; i < layout.palette.size(); ++i) {
        const std::size_t at = 14 + layout.headerSize + masksAfter + i * entry;
        // Entries are stored blue, green, red and, when they have four bytes, a fourth byte from
        // the top of the value. 0x00123456 becomes 56 34 12, followed by 00 in the four-byte form.
        for (std::size_t b = 0; b < entry; ++b) s[at + b] = static_cast<char>((layout.palette[i] >> (8 * b)) & 0xFF);
    }
    // The replaced range has the same length as the run data, so the size already written in the
    // header stays right. Returning here also means pixel is not called for these files.
    if (!layout.runLengths.empty()) return s.replace(offset, pixelBytes, layout.runLengths);
    for (int y = 0; y < rows; ++y) {
        // y counts from the top, but a positive height stores the bottom row first. With 3 rows, y
        // = 0 goes to stored row 2; with a negative height it goes to stored row 0.
        const int stored = layout.height < 0 ? y : rows - 1 - y;
        const std::size_t row = offset + stored * rowBytes;
        for (int x = 0; x < layout.width; ++x) {
            const std::uint32_t v = layout.pixel(x, y);
            if (layout.bits < 8) {
                // The leftmost pixel takes the highest bits of a byte. At 2 bits a pixel, x = 1
                // has bit = 2 and is shifted left by 8 - 2 - 2 = 4. The value must fit the depth,
                // otherwise it spills into its neighbours.
                const std::size_t bit = std::size_t(x) * layout.bits;
                s[row + bit / 8] = static_cast<char>(s[row + bit / 8] | (v << (8 - layout.bits - bit % 8)));
            } else {
                // Whole-byte pixels go low byte first. At 24 bits the loop stops after three
                // bytes, so the top byte of the value is never stored.
                for (int b = 0; b < layout.bits / 8; ++b)
                    s[row + x * (layout.bits / 8) + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
            }
        }
    }
    return s;
}

// Goes through decodeImage, the entry that is not tied to BMP, so the good files also show that it
// accepts every header kind written here.
HRESULT decode(const std::string& file, Image* image, std::string* reason) {
    return decodeImage(reinterpret_cast<const unsigned char*>(file.data()), file.size(), image, reason);
}

// Even steps from black to white: 4 entries give 0, 85, 170 and 255, and 16 entries give multiples
// of 17. The count must be at least 2, because the step divides by count - 1.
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
    // Also becomes part of the googletest name, so it must be unique in the table and use letters,
    // digits and underscores alone.
    const char* name;
    const char* expect;  // part of the reason
    std::string bytes;
};

// Takes the string by value, so the shared good file stays intact for the next entry. It
// overwrites four bytes, which is why the 16-bit plane count and bit depth are changed with put16:
// four bytes at 26 would also replace the depth at 28.
std::string patched(std::string s, std::size_t at, std::uint32_t value) {
    put32(s, at, value);
    return s;
}

// Most entries take a file that would decode and spoil one property, so that the expected reason
// can be tied to a single cause.
std::vector<BadBmp> badBmps() {
    BmpLayout eight;
    eight.bits = 8;
    eight.palette = greyPalette(256);
    eight.pixel = [](int x, int y) { return std::uint32_t(x + y); };
    // The 8-bit base has 54 bytes of headers, 1024 of palette and 12 of pixels. Cutting it to 154
    // bytes therefore leaves 25 of its 256 palette entries.
    const std::string good8 = writeBmp(eight);
    const std::string good24 = writeBmp(BmpLayout{});
    BmpLayout shortPalette = eight;
    shortPalette.palette = greyPalette(4);
    shortPalette.coloursUsed = 4;
    // Each row holds the indices 0, 1, 2 and 4. The last is the smallest index outside a palette
    // of four, which tests the exact edge of the range.
    shortPalette.pixel = [](int x, int) { return std::uint32_t(x == 3 ? 4 : x); };
    std::string threeBits = good24;
    put16(threeBits, 28, 3);
    // Run-length files of 5 x 4 pixels and four colours.
    const auto rle8 = [](std::string data, int height = 4) {
        // The palette length is stated in coloursUsed; without it the header would promise 256
        // entries for 8 bits. The height parameter lets one entry ask for top-first storage, which
        // run-length files may not have.
        BmpLayout l;
        l.width = 5;
        l.height = height;
        l.bits = 8;
        l.compression = 1;
        l.palette = greyPalette(4);
        l.coloursUsed = 4;
        l.runLengths = std::move(data);
        return writeBmp(l);
    };
    const auto fields = [](int bits, std::vector<std::uint32_t> masks) {
        // Compression 3 with a 40-byte header puts the given masks straight after it. The pixels
        // keep their default values, since these files must fail on the masks alone.
        BmpLayout l;
        l.bits = bits;
        l.compression = 3;
        l.masks = std::move(masks);
        return writeBmp(l);
    };
    const auto os2 = [](std::uint32_t compression) {
        BmpLayout l;
        // The 64-byte header marks an OS/2 2.x file. There, compression 3 and 4 mean Huffman and
        // 24-bit run lengths, so the same number 3 that means masks elsewhere must give a
        // different reason.
        l.headerSize = 64;
        l.compression = compression;
        return writeBmp(l);
    };
    std::string noPlanes = good24;
    put16(noPlanes, 26, 0);
    // Run-length data is read in pairs: count and index, or 0 and a code. Code 0 ends the row, 1
    // ends the picture, 2 is a move by the next two bytes, and 3 or more copies that many indices,
    // padded to an even length. Reasons count y from the top, so data starts at row 3 of 4; a move
    // up by 5 lands on row -2. The strings carry explicit lengths because they contain zero bytes.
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
        {"bit_depth_3", "bit depth 3", threeBits},
        {"bit_depth_7", "bit depth 7",
         [&] {
             // put16 returns nothing, so a small lambda makes the changed copy in place.
             std::string s = good24;
             put16(s, 28, 7);
             return s;
         }()},
        {"rle_on_24_bits", "compression 1 not supported for 24-bit", patched(good24, 30, 1)},
        {"rle8_run_past_the_row", "run of 6 pixels at (0, 3) leaves the 5x4 picture",
         rle8(std::string("\x06\x01\x00\x01", 4))},
        {"rle8_absolute_run_past_the_row", "run of 3 pixels at (4, 3) leaves the 5x4 picture",
         rle8(std::string("\x04\x01\x00\x03\x01\x02\x03\x00\x00\x01", 10))},
        {"rle8_run_above_the_top", "run of 1 pixels at (0, -1) leaves the 5x4 picture",
         rle8(std::string("\0\0\0\0\0\0\0\0\x01\x00\x00\x01", 12))},
        {"rle8_move_past_the_row", "move to (9, 3) leaves the picture",
         rle8(std::string("\x00\x02\x09\x00\x00\x01", 6))},
        {"rle8_move_above_the_top", "move to (0, -2) leaves the picture",
         rle8(std::string("\x00\x02\x00\x05\x00\x01", 6))},
        {"rle8_without_end_of_picture", "ends without its end-of-picture code",
         rle8(std::string("\x05\x01\x00\x00", 4))},
        {"rle8_absolute_run_cut_short", "ends inside a run of 10 pixels", rle8(std::string("\x00\x0A\x01\x02", 4))},
        {"rle8_index_past_the_palette", "colour 7 of a palette of 4", rle8(std::string("\x02\x07\x00\x01", 4))},
        {"rle8_stored_top_first", "stored top row first", rle8(std::string("\x00\x01", 2), -4)},
        {"masks_not_one_run",
         "masks red 0xFF0000, green 0xF0F0, blue 0xFF, alpha 0x0 cannot be read: a mask is not one run",
         fields(32, {0xFF0000, 0xF0F0, 0xFF})},
        {"masks_sharing_bits", "two masks share bits", fields(32, {0xFF0000, 0x1FF00, 0xFF})},
        {"mask_outside_16_bits", "lies outside the 16-bit pixel", fields(16, {0x7C0000, 0x3E0, 0x1F})},
        {"no_colour_mask", "no colour mask", fields(32, {0, 0, 0})},
        {"os2_huffman", "OS/2 BMP compression 3 (Huffman 1D) not read", os2(3)},
        {"os2_rle24", "OS/2 BMP compression 4 (24-bit run lengths) not read", os2(4)},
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

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type. Without it a failure would print the raw bytes of the struct instead of the case name.
void PrintTo(const BadBmp& c, std::ostream* os) { *os << c.name; }

class BadBmpFile : public testing::TestWithParam<BadBmp> {};

TEST_P(BadBmpFile, IsRefusedBeforeDecoding) {
    Image image;
    std::string reason;
    const std::string& bytes = GetParam().bytes;
    // Calls decodeBmp directly instead of the decode helper, so that even the file without "BM"
    // reaches the BMP header check and its own message.
    EXPECT_EQ(decodeBmp(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &image, &reason),
              D3DXERR_INVALIDDATA);
    // The error code is the same for the whole table. Matching the reason is what shows that the
    // intended check refused the file, and not another one that happened to come first.
    EXPECT_NE(reason.find(GetParam().expect), std::string::npos) << reason;
    // Holds for files whose fault lies in the pixel data too, such as an index past the palette: a
    // failed decode must not hand back a partly filled picture.
    EXPECT_TRUE(image.pixels.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BadBmpFile, testing::ValuesIn(badBmps()),
                         [](const testing::TestParamInfo<BadBmp>& info) { return std::string(info.param.name); });

// [SECTION] Good BMPs

struct GoodBmp {
    const char* name;
    BmpLayout layout;
    std::function<std::uint32_t(int, int)> expected;  // A8R8G8B8
    // What image.alpha must report. Cases with false here still expect 0xFF in the top byte of
    // every pixel, meaning opaque.
    bool alpha;
};

std::vector<GoodBmp> goodBmps() {
    std::vector<GoodBmp> cases;
    {
        BmpLayout s;
        s.width = 11;  // not a whole byte of pixels, rows padded
        s.bits = 1;
        s.palette = {0x00FF0000, 0x000000FF};
        s.pixel = [](int x, int y) { return std::uint32_t((x + y) % 2); };
        cases.push_back({"one_bit", s, [](int x, int y) { return (x + y) % 2 ? 0xFF0000FFu : 0xFFFF0000u; }, false});
    }
    {
        BmpLayout s;
        s.width = 5;
        s.bits = 4;
        s.palette = greyPalette(16);
        // Five pixels of 4 bits fill two and a half bytes, so the low half of the third byte is
        // unused. Index 5 should come out as grey 5 * 255 / 15 = 85.
        s.pixel = [](int x, int y) { return std::uint32_t((x * 3 + y) % 16); };
        cases.push_back({"four_bit", s,
                         [](int x, int y) {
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
        // Tells the reader that the palette has three entries, so the pixels follow after 12 bytes
        // of palette. The indices are taken modulo 3 to stay inside it.
        s.coloursUsed = 3;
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
        // Each column fills one 5-bit field completely. A full field of 31 must widen to 255, not
        // to 31 * 8 = 248.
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
        s.pixel = [](int x, int y) { return std::uint32_t(x * 40) << 16 | std::uint32_t(y * 60) << 8 | 0x7F; };
        cases.push_back(
            {"twenty_four_bit", s,
             [](int x, int y) { return 0xFF000000u | std::uint32_t(x * 40) << 16 | std::uint32_t(y * 60) << 8 | 0x7F; },
             false});
    }
    {
        BmpLayout s;
        s.bits = 32;  // without masks the fourth byte is unused, whatever it holds
        // The fourth byte runs through 1, 61, 121 and 181, so it is neither zero nor 255 anywhere,
        // yet the result must be opaque.
        s.pixel = [](int x, int y) { return std::uint32_t(x * 60 + 1) << 24 | 0x00C08040u | std::uint32_t(y); };
        cases.push_back({"thirty_two_bit_junk_in_the_fourth_byte", s,
                         [](int, int y) { return 0xFFC08040u | std::uint32_t(y); }, false});
    }
    {
        BmpLayout s;
        // This header contains the four masks itself, so nothing is added after it and the pixels
        // start at 14 + 124 = 138. At x = 0 alpha is 0 while the colour must survive unchanged: it
        // is not multiplied by alpha.
        s.headerSize = 124;
        s.bits = 32;
        s.compression = 3;
        s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        s.pixel = [](int x, int y) { return std::uint32_t(x * 60) << 24 | 0x00C08040u | std::uint32_t(y); };
        cases.push_back({"thirty_two_bit_fields_with_alpha", s,
                         [](int x, int y) { return std::uint32_t(x * 60) << 24 | 0x00C08040u | std::uint32_t(y); },
                         true});
    }
    {
        BmpLayout s;
        s.width = 5;
        s.bits = 32;  // red in the top byte, green at bits 4 to 11, blue at 16 to 23, junk elsewhere
        s.compression = 3;
        s.masks = {0xFF000000, 0x00000FF0, 0x00FF0000};
        // The 0xF00F bits lie outside all three masks and must be ignored. For x = 1, y = 1 the
        // word is 0x3234F46F: red 0x32, blue 0x34, green 0x46, expected as 0xFF324634.
        s.pixel = [](int x, int y) {
            return std::uint32_t(x * 50) << 24 | std::uint32_t(0x33 + x) << 16 | std::uint32_t(y * 70) << 4 | 0xF00Fu;
        };
        cases.push_back({"thirty_two_bit_fields_in_unusual_places", s,
                         [](int x, int y) {
                             return 0xFF000000u | std::uint32_t(x * 50) << 16 | std::uint32_t(y * 70) << 8 |
                                    std::uint32_t(0x33 + x);
                         },
                         false});
    }
    {
        BmpLayout s;
        s.headerSize = 56;  // A4R4G4B4
        s.bits = 16;
        s.compression = 3;
        s.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
        // A 4-bit channel widens by 17, so that 15 becomes 255. For x = 1, y = 2 alpha is 6 and
        // the word is 0x6A51, which must give 0x66AA5511.
        s.pixel = [](int x, int y) { return std::uint32_t(x * 4 + y) << 12 | 0x0A50u | std::uint32_t(x); };
        cases.push_back(
            {"sixteen_bit_4444_keeps_its_alpha", s,
             [](int x, int y) { return std::uint32_t((x * 4 + y) * 17) << 24 | 0x00AA5500u | std::uint32_t(x * 17); },
             true});
    }
    {
        BmpLayout s;
        s.bits = 16;  // A1R5G5B5, masks after the header with alpha's
        // Compression 6 stores four masks after the 40-byte header instead of three, so the pixels
        // start at 14 + 40 + 16 = 70.
        s.compression = 6;
        s.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
        // 0x4000 sets the top bit of red: 16 of 31, which widens to 16 << 3 | 16 >> 2 = 132, the
        // 0x84 expected below. The single alpha bit must become 0 or 255.
        s.pixel = [](int x, int y) { return std::uint32_t((x + y) % 2) << 15 | 0x4000u | std::uint32_t(x * 3 + y); };
        cases.push_back({"sixteen_bit_1555_keeps_its_alpha", s,
                         [](int x, int y) {
                             const std::uint32_t b = x * 3 + y;
                             return ((x + y) % 2 ? 0xFF000000u : 0u) | 0x00840000u | (b << 3 | b >> 2);
                         },
                         true});
    }
    {
        BmpLayout s;
        s.bits = 16;  // R5G6B5
        s.compression = 3;
        s.masks = {0xF800, 0x07E0, 0x001F};
        // Green has six bits here and widens with different shifts from red and blue: 29 becomes
        // 29 << 2 | 29 >> 4 = 117. The constant 0x0800 is red 1, which widens to 8.
        s.pixel = [](int x, int y) { return std::uint32_t(x * 9 + y) << 5 | 0x0800u; };
        cases.push_back({"sixteen_bit_565", s,
                         [](int x, int y) {
                             const std::uint32_t g = x * 9 + y;
                             return 0xFF080000u | (g << 2 | g >> 4) << 8;
                         },
                         false});
    }
    {
        BmpLayout s;
        s.width = 7;  // 14 bits a row
        s.bits = 2;
        s.palette = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
        s.pixel = [](int x, int y) { return std::uint32_t((x + y) % 4); };
        cases.push_back({"two_bit", s,
                         [](int x, int y) {
                             const std::uint32_t c[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
                             return c[(x + y) % 4];
                         },
                         false});
    }
    {
        BmpLayout s;
        s.headerSize = 12;  // OS/2 1.x: three-byte entries, always the whole palette
        s.width = 3;
        s.bits = 8;
        s.palette = greyPalette(256);
        // The pixels use just these three entries. The other 253 are still needed, because this
        // header has no field for a shorter palette and the pixels are found after the full one.
        s.palette[0] = 0x00123456, s.palette[1] = 0x00ABCDEF, s.palette[2] = 0x00000001;
        s.pixel = [](int x, int y) { return std::uint32_t((x + y) % 3); };
        cases.push_back({"os2_core_header", s,
                         [](int x, int y) {
                             const std::uint32_t c[] = {0xFF123456u, 0xFFABCDEFu, 0xFF000001u};
                             return c[(x + y) % 3];
                         },
                         false});
    }
    {
        BmpLayout s;
        // The header stops after the bit depth, yet its palette entries have four bytes, unlike
        // those of the 12-byte form. The pixels start at 14 + 16 + 16 = 46.
        s.headerSize = 16;  // OS/2 2.x, the short form
        s.width = 5;
        s.bits = 2;
        s.palette = {0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0};
        s.pixel = [](int x, int y) { return std::uint32_t((x * 3 + y) % 4); };
        cases.push_back({"os2_2x_short_header_two_bit", s,
                         [](int x, int y) {
                             const std::uint32_t c[] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
                             return c[(x * 3 + y) % 4];
                         },
                         false});
    }
    {
        // Rows from the bottom: a run; indices as they are and a run; one
        // pixel, then a move over the rest of that row and into the top one.
        BmpLayout s;
        s.width = 5;
        s.height = 4;
        s.bits = 8;
        s.compression = 1;
        s.palette = {0x00111111, 0x00222222, 0x00333333, 0x00444444};
        s.coloursUsed = 4;
        // The second line copies 0, 2, 3 and a padding byte, then repeats 1 twice. In the third,
        // one pixel of 2 leaves the position at (1, 1); the move of 2 right and 1 up reaches (3,
        // 0), where two pixels of 3 follow.
        s.runLengths = std::string(
            "\x05\x01\x00\x00"
            "\x00\x03\x00\x02\x03\x00\x02\x01\x00\x00"
            "\x01\x02\x00\x02\x02\x01\x02\x03\x00\x01",
            24);
        cases.push_back(
            {"rle8_runs_moves_and_ends_of_rows_skipped_pixels_clear", s,
             [](int x, int y) {
                 const std::uint32_t c[] = {0xFF111111u, 0xFF222222u, 0xFF333333u, 0xFF444444u};
                 // Top row first; -1 marks pixels that the move skipped. They must come out as 0,
                 // fully clear, and this is why the case expects alpha from a file that has no
                 // alpha channel.
                 const int rows[4][5] = {{-1, -1, -1, 3, 3}, {2, -1, -1, -1, -1}, {0, 2, 3, 1, 1}, {1, 1, 1, 1, 1}};
                 return rows[y][x] < 0 ? 0u : c[rows[y][x]];
             },
             true});
    }
    {
        // OS/2 2.x's full header: a run of two alternating indices, then
        // five indices as they are (the last byte's low half unused) and a run.
        BmpLayout s;
        s.headerSize = 64;
        s.width = 7;
        s.height = 2;
        s.bits = 4;
        s.compression = 2;
        s.palette = greyPalette(16);
        // 07 12 gives 1, 2, 1, 2, 1, 2, 1 on the bottom row. The five copied indices 3 to 7 take
        // three bytes and one of padding, and 02 F0 adds 15 and 0.
        s.runLengths = std::string(
            "\x07\x12\x00\x00"
            "\x00\x05\x34\x56\x7F\x00\x02\xF0\x00\x01",
            14);
        cases.push_back({"rle4_os2_2x_header", s,
                         [](int x, int y) {
                             const std::uint32_t rows[2][7] = {{3, 4, 5, 6, 7, 15, 0}, {1, 2, 1, 2, 1, 2, 1}};
                             // Multiplying by 17 widens the index to 8 bits and 0x010101 copies it
                             // to all three channels: 15 becomes 255 and then 0xFFFFFF.
                             return 0xFF000000u | rows[y][x] * 17 * 0x010101u;
                         },
                         false});
    }
    {
        BmpLayout s;
        s.bits = 32;  // alpha bytes all zero: the channel says nothing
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
    ASSERT_EQ(decode(writeBmp(c.layout), &image, &reason), S_OK) << reason;
    const int rows = c.layout.height < 0 ? -c.layout.height : c.layout.height;
    // These are fatal checks because the loop below indexes the pixels by the layout's size; going
    // on with a smaller picture could read past its end.
    ASSERT_EQ(image.width, UINT(c.layout.width));
    ASSERT_EQ(image.height, UINT(rows));
    EXPECT_EQ(image.alpha, c.alpha);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < c.layout.width; ++x) {
            // Pins down the layout of Image: rows from the top, with no padding between them,
            // whatever order and padding the file had.
            EXPECT_EQ(image.pixels[y * image.width + x], c.expected(x, y)) << "pixel " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Depths, GoodBmpFile, testing::ValuesIn(goodBmps()),
                         [](const testing::TestParamInfo<GoodBmp>& info) { return std::string(info.param.name); });

// [SECTION] Textures on the device

class Textures : public testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so the tests can use device()
    // without checking it.
    void SetUp() override { ASSERT_EQ(m_headless.create({}), S_OK); }
    void TearDown() override {
        // Comes first so that a fault left armed by a test that stopped early cannot fire during
        // the release or in a later test.
        lensora::fault::DisarmAll();
        // Locals of the test body, the ComPtr textures among them, are gone by now. A count other
        // than zero therefore points to something that still holds the device.
        EXPECT_EQ(m_headless.releaseDevice(), 0u);
    }
    IDirect3DDevice9* device() const { return m_headless.device(); }

    // Level's texels as A8R8G8B8 words.
    std::vector<std::uint32_t> readLevel(IDirect3DTexture9* texture, UINT level) {
        // Cleared first: if GetLevelDesc fails, the width and height are zero and no texels are
        // read.
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(texture->GetLevelDesc(level, &desc), S_OK);
        D3DLOCKED_RECT locked{};
        std::vector<std::uint32_t> out;
        // A function that returns a value cannot use the ASSERT macros, so the failure is recorded
        // by hand and an empty vector returned. Callers check the size with ASSERT_EQ before they
        // index it.
        if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != S_OK) {
            ADD_FAILURE() << "level " << level << " not lockable";
            return out;
        }
        for (UINT y = 0; y < desc.Height; ++y) {
            // Pitch is in bytes and may exceed Width * 4, so the step between rows is done on a
            // byte pointer before the cast. Reading words this way fits formats with 32-bit texels
            // alone.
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
    // Level counts follow from halving down to 1 x 1: 256 gives 9 levels, 64 gives 7 and 16 gives
    // 5. Asking for 0 levels means the full chain, and 20 levels for a 16 x 16 texture must be cut
    // to 5.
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
    // The last two calls lack a device and a place for the result. Both must be refused as invalid
    // calls.
    ComPtr<IDirect3DTexture9> texture;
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
    layout.pixel = [](int x, int) { return x < 2 ? 0xFF0000u : 0x0000FFu; };
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "lensora_texture_test.bmp";
    {
        const std::string bytes = writeBmp(layout);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(D3DXCreateTextureFromFile(device(), path.wstring().c_str(), texture.out()), S_OK);
    // Removed before the remaining checks, so a fatal failure in one of them does not leave the
    // file behind.
    std::filesystem::remove(path);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    const std::vector<std::uint32_t> level0 = readLevel(texture, 0);
    ASSERT_EQ(level0.size(), 8u);
    // The top byte is masked off because it has no defined meaning in X8R8G8B8.
    EXPECT_EQ(level0[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(level0[7] & 0xFFFFFF, 0x0000FFu);
    const std::vector<std::uint32_t> level1 = readLevel(texture, 1);
    ASSERT_EQ(level1.size(), 2u);
    EXPECT_EQ(level1[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(level1[1] & 0xFFFFFF, 0x0000FFu);
    const std::vector<std::uint32_t> level2 = readLevel(texture, 2);
    ASSERT_EQ(level2.size(), 1u);
    // Red and blue each average 255 and 0. The result of 127.5 must round up to 0x80, and green
    // stays 0.
    EXPECT_EQ(level2[0] & 0xFFFFFF, 0x800080u);
}

TEST_F(Textures, PngWithAlphaLoadsAsA8R8G8B8FromMemory) {
    lensora::test::PngLayout layout;
    layout.width = layout.height = 2;
    layout.samples = [](std::uint32_t x, std::uint32_t y) {
        // Samples are red, green, blue, alpha. Pixel (0, 0) is 10, 20, 30, 40, which as an
        // alpha-first word is 0x280A141E; pixel (1, 1) starts at 130 and gives 0xA0828C96.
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
    EXPECT_EQ(level0[0], 0x280A141Eu);
    EXPECT_EQ(level0[3], 0xA0828C96u);
}

// A 16-bit BMP's alpha mask gives an A8R8G8B8 texture; 32-bit pixels
// without masks give X8R8G8B8 whatever their fourth byte holds.
TEST_F(Textures, BmpAlphaMasksChooseTheTextureFormat) {
    BmpLayout withAlpha;
    withAlpha.width = withAlpha.height = 2;
    withAlpha.bits = 16;
    withAlpha.compression = 3;
    withAlpha.headerSize = 56;
    withAlpha.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    // With these masks 0x1234 is alpha 1, red 2, green 3, blue 4, and each digit doubles to give
    // 0x11223344. 0xF0F0 is opaque pure green.
    withAlpha.pixel = [](int x, int y) { return x == 1 && y == 1 ? 0x1234u : 0xF0F0u; };
    BmpLayout junk;
    junk.width = junk.height = 2;
    junk.bits = 32;
    // The fourth byte runs from 0 to 3 across the four pixels, so it would show up as differing
    // alpha if the decoder took it for one.
    junk.pixel = [](int x, int y) { return std::uint32_t(x + 2 * y) << 24 | 0x00102030u; };
    const struct {
        BmpLayout layout;
        D3DFORMAT format;
        std::uint32_t first, last;
    } cases[] = {{withAlpha, D3DFMT_A8R8G8B8, 0xFF00FF00u, 0x11223344u},
                 {junk, D3DFMT_X8R8G8B8, 0xFF102030u, 0xFF102030u}};
    for (const auto& c : cases) {
        const std::string bmp = writeBmp(c.layout);
        ComPtr<IDirect3DTexture9> texture;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device(), bmp.data(), UINT(bmp.size()), texture.out()), S_OK);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
        EXPECT_EQ(desc.Format, c.format);
        const std::vector<std::uint32_t> level0 = readLevel(texture, 0);
        ASSERT_EQ(level0.size(), 4u);
        // For X8R8G8B8 the top byte is forced to 0xFF on the side read back, so just the colour is
        // compared. For A8R8G8B8 nothing is added and alpha must match too.
        EXPECT_EQ(level0[0] | (c.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0), c.first);
        EXPECT_EQ(level0[3] | (c.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0), c.last);
    }
}

TEST_F(Textures, MissingCorruptAndFaultedLoadsFailCleanly) {
    // A non-null start value lets the check below prove that the failed load cleared the pointer,
    // and did not merely leave it alone. It is never dereferenced or released.
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(D3DXCreateTextureFromFileW(device(), L"/nonexistent/lensora/none.bmp", &texture), D3DXERR_INVALIDDATA);
    EXPECT_EQ(texture, nullptr);
    // Sixty bytes keep the 54 bytes of headers whole and 6 of the 36 pixel bytes, so the load has
    // to fail on the pixel data and not on the header.
    const std::string truncated = writeBmp(BmpLayout{}).substr(0, 60);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device(), truncated.data(), UINT(truncated.size()), &texture),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device(), nullptr, 10, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileW(device(), nullptr, &texture), D3DERR_INVALIDCALL);

    const std::string good = writeBmp(BmpLayout{});
    // Each Arm names an entry point and the code that the call right after it must return. The
    // file used is valid, so that code can come from the fault alone.
    lensora::fault::Arm("D3DXCreateTextureFromFileInMemory", 1, E_OUTOFMEMORY);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device(), good.data(), UINT(good.size()), &texture), E_OUTOFMEMORY);
    // Here the fault sits one layer down, in the device call that creates the texture. The loader
    // must pass that code on and not replace it with one of its own.
    lensora::fault::Arm("IDirect3DDevice9::CreateTexture", 1, E_OUTOFMEMORY);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device(), good.data(), UINT(good.size()), &texture), E_OUTOFMEMORY);
    // The file does not exist, and yet the armed code is expected instead of D3DXERR_INVALIDDATA,
    // so the fault has to take effect before the file is opened.
    lensora::fault::Arm("D3DXCreateTextureFromFileW", 1, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(D3DXCreateTextureFromFileW(device(), L"whatever.bmp", &texture), D3DERR_OUTOFVIDEOMEMORY);
    lensora::fault::Arm("D3DXCreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(D3DXCreateTexture(device(), 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(texture, nullptr);
}

}  // namespace
