// The encoders behind the decoder tests. Their layouts are always valid, so
// an encoder error is a broken test: it is reported and yields an empty file.
#include "tests/d3dx9/image_writers.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace lensora::test {
namespace {

// Turns layout descriptions into encoded files held in strings. WritePng packs the samples into
// rows itself and hands libpng the finished bytes; PngChunk, PngSignatureAndHeader and RgbPng
// build a file without libpng, so that lengths, image data and the end of the file can be chosen
// freely; WriteJpeg collects interleaved pixels and feeds them to the encoder row by row. PNG
// output reaches the string through this callback, while JPEG output goes to a buffer that the
// library allocates and WriteJpeg frees.
void appendPng(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

std::vector<unsigned char> packRow(const PngLayout& layout, std::uint32_t y) {
    std::vector<unsigned char> row;
    unsigned bits = 0, pending = 0;
    for (std::uint32_t x = 0; x < layout.width; ++x)
        for (std::uint32_t sample : layout.samples(x, y)) {
            if (layout.bitDepth == 16) {
                row.push_back(static_cast<unsigned char>(sample >> 8));
                row.push_back(static_cast<unsigned char>(sample));
            } else {
                // Samples fill a byte from the top bit down: at depth 4, samples 3 and 6 become
                // 0x36. The depths below 16 divide 8, so a byte fills exactly and no sample
                // straddles two.
                pending = pending << layout.bitDepth | sample;
                bits += layout.bitDepth;
                if (bits == 8) {
                    row.push_back(static_cast<unsigned char>(pending));
                    bits = pending = 0;
                }
            }
        }
    // A last partial byte is moved up to the high bits: seven 1-bit samples are shifted left by 1.
    if (bits) row.push_back(static_cast<unsigned char>(pending << (8 - bits)));
    return row;
}

// The libpng calls alone, so that its error jump skips nothing of ours.
bool encodePng(const PngLayout& layout, png_bytepp rows, std::vector<png_color>& colours, std::vector<png_byte>& alphas,
               std::string* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 on the first pass; a libpng error in a later call jumps back here with a
    // nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendPng, nullptr);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colourType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!colours.empty()) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (std::any_of(alphas.begin(), alphas.end(), [](png_byte a) { return a != 0xFF; }))
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string WritePng(const PngLayout& layout) {
    std::vector<std::vector<unsigned char>> rows;
    std::vector<png_bytep> rowPointers;
    // The rows must stay alive and in place until encodePng returns, because libpng gets only
    // pointers to them.
    for (std::uint32_t y = 0; y < layout.height; ++y) rows.push_back(packRow(layout, y));
    for (auto& row : rows) rowPointers.push_back(row.data());
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    for (std::uint32_t c : layout.palette) {
        colours.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
        alphas.push_back(static_cast<png_byte>(c >> 24));
    }
    std::string out;
    if (!encodePng(layout, rowPointers.data(), colours, alphas, &out)) {
        ADD_FAILURE() << "libpng refused the test's layout";
        return {};
    }
    return out;
}

std::string PngChunk(const std::string& type, const std::string& data) {
    std::string out;
    const auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
    };
    // The length counts the data alone, without type or CRC.
    be32(static_cast<std::uint32_t>(data.size()));
    out += type + data;
    // The CRC covers type and data but not the 4 length bytes, hence the offset of 4. It is
    // computed before its own bytes are appended.
    be32(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(out.data() + 4), static_cast<uInt>(out.size() - 4))));
    return out;
}

std::string PngSignatureAndHeader(std::uint32_t width, std::uint32_t height, int colourType) {
    std::string header;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>(v >> shift));
    // Bit depth 8, the colour type, then compression, filter and interlace methods 0. With two
    // 4-byte sizes the data is 13 bytes, the chunk 25 and the result 33.
    header += std::string{8, static_cast<char>(colourType), 0, 0, 0};
    return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", header);
}

std::string RgbPng(std::uint32_t width, std::uint32_t height, const std::string& imageData, std::size_t idatBytes,
                   bool iend) {
    std::string out = PngSignatureAndHeader(width, height);
    // substr shortens the last piece: 2500 bytes by 1000 give 1000, 1000 and 500. idatBytes must
    // not be 0, or the loop would not advance.
    for (std::size_t at = 0; at < imageData.size(); at += idatBytes)
        out += PngChunk("IDAT", imageData.substr(at, idatBytes));
    return iend ? out + PngChunk("IEND", "") : out;
}

std::string WriteJpeg(const JpegLayout& layout) {
    std::vector<JSAMPLE> pixels;
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
            const std::uint32_t c = layout.rgb(x, y);
            pixels.push_back(static_cast<JSAMPLE>(c >> 16));
            if (layout.components == 1) continue;
            pixels.push_back(static_cast<JSAMPLE>(c >> 8));
            pixels.push_back(static_cast<JSAMPLE>(c));
            if (layout.components == 4) pixels.push_back(255);
        }
    // DC first, then each AC coefficient alone, from its top bit to its last.
    std::vector<jpeg_scan_info> script;
    script.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k <= 63; ++k) {
        // The first scan of a coefficient sends it without its low 10 bits; the ten after it add
        // one bit each, from bit 9 to bit 0. That makes 1 + 63 * 11 = 694 scans.
        script.push_back({1, {0}, k, k, 0, 10});
        for (int bit = 9; bit >= 0; --bit) script.push_back({1, {0}, k, k, bit + 1, bit});
    }

    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);  // exits on an error: the layouts here are valid
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(layout.width);
    info.image_height = static_cast<JDIMENSION>(layout.height);
    info.input_components = layout.components;
    info.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : layout.components == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on in_color_space, so it has to be set before, and quality, progression
    // and script come after so as not to be overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (layout.progressive) jpeg_simple_progression(&info);
    if (layout.scans > 0) {
        info.scan_info = script.data();
        info.num_scans = std::min(layout.scans, static_cast<int>(script.size()));
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[std::size_t{info.next_scanline} * layout.width * layout.components];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress. The library allocated the buffer
    // with malloc, so it is copied and then freed here.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

}  // namespace lensora::test
