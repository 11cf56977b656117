// PNG files through libpng, from memory: any bit depth and colour type as
// 8-bit RGBA, at most 4096 pixels a side, checked before any row is read.
// libpng's own limits bound its ancillary chunks (8 MB each, 1000 in all).
#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/d3dx9/errors.h"
#include "platform/d3dx9/texture_image.h"

namespace lensora::d3dx9 {
namespace {

struct PngSource {
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;
    char error[200] = "";  // a copy: libpng may format its message on a stack that the jump unwinds
};

void readBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->at) png_error(png, "file ends inside a chunk");
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
}

[[noreturn]] void fail(png_structp png, png_const_charp message) {
    char* error = static_cast<PngSource*>(png_get_error_ptr(png))->error;
    std::snprintf(error, sizeof PngSource::error, "%s", message);
    png_longjmp(png, 1);
}

// Warnings (a known-bad colour profile, say) leave a readable picture.
void ignoreWarning(png_structp, png_const_charp) {}

// Every libpng call that can fail runs inside this function: its errors jump
// back to the setjmp here, past nothing that has a destructor. The pixels go
// into the caller's image, which outlives the jump.
HRESULT readPng(png_structp png, png_infop info, Image* image, std::string* reason) {
    if (setjmp(png_jmpbuf(png))) {
        *reason = std::string("PNG not decoded: ") + static_cast<PngSource*>(png_get_error_ptr(png))->error;
        return D3DXERR_INVALIDDATA;
    }
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width > kMaxImageSide || height > kMaxImageSide) {
        *reason = "PNG size " + std::to_string(width) + "x" + std::to_string(height) + " outside 1 to " +
                  std::to_string(kMaxImageSide) + " pixels a side";
        return D3DXERR_INVALIDDATA;
    }
    const int colourType = png_get_color_type(png, info);
    image->alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);

    png_set_expand(png);  // palette and grey below 8 bits to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) png_error(png, "unexpected row layout");

    try {
        image->pixels.resize(std::size_t{width} * height);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Rows land as R, G, B, A bytes in the pixel words and are repacked after.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(&image->pixels[std::size_t{y} * width]), nullptr);
    for (std::uint32_t& word : image->pixels) {
        unsigned char p[4];
        std::memcpy(p, &word, 4);
        word = std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
    image->width = width;
    image->height = height;
    return S_OK;
}

}  // namespace

HRESULT decodePng(const unsigned char* data, std::size_t size, Image* image, std::string* reason) {
    PngSource source{data, size};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, fail, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return E_OUTOFMEMORY;
    }
    png_set_read_fn(png, &source, readBytes);
    const HRESULT hr = readPng(png, info, image, reason);
    png_destroy_read_struct(&png, &info, nullptr);
    if (FAILED(hr)) image->pixels.clear();
    return hr;
}

}  // namespace lensora::d3dx9
