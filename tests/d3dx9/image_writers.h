// Small PNG and JPEG files for the decoder tests, written by libpng and
// libjpeg-turbo's encoders in every layout the decoders must take.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lensora::test {

struct PngLayout {
    std::uint32_t width = 4;
    std::uint32_t height = 3;
    int colourType = 6;  // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint32_t> palette;  // 0xAARRGGBB; alpha below 0xFF goes into tRNS
    // Pixel (x, y) at the file's bit depth: a palette index, or the samples in
    // file order (grey; grey, alpha; red, green, blue; ... alpha).
    std::function<std::vector<std::uint32_t>(std::uint32_t, std::uint32_t)> samples;
};
std::string WritePng(const PngLayout& layout);

// The parts of a PNG file, for files libpng's writer would not make: a chunk
// with its length and CRC, and an 8-bit RGB file of the given image data
// (a zlib stream of filtered rows) in IDAT chunks of at most idatBytes.
std::string PngChunk(const std::string& type, const std::string& data);
std::string PngSignatureAndHeader(std::uint32_t width, std::uint32_t height, int colourType = 2);
std::string RgbPng(std::uint32_t width, std::uint32_t height, const std::string& imageData, std::size_t idatBytes,
                   bool iend = true);

struct JpegLayout {
    int width = 32;
    int height = 24;
    int components = 3;  // 1 grey, 3 RGB, 4 CMYK stored inverted as Adobe's (red, green, blue as C, M, Y; K 255)
    bool progressive = false;
    int scans = 0;                               // a progressive script of this many scans (grey only; at most 694)
    std::function<std::uint32_t(int, int)> rgb;  // 0x00RRGGBB; grey takes the red channel
};
std::string WriteJpeg(const JpegLayout& layout);

}  // namespace lensora::test
