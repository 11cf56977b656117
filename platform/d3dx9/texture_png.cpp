// PNG files through libpng's progressive reader, from memory: any bit depth
// and colour type as 8-bit RGBA, at most 4096 pixels a side, checked before
// any row is read. The chunks' lengths are checked against the file and a
// cap before libpng allocates for any of them, and the image stream is
// inflated up to the picture's last row only: the rest is ignored, as a
// stream that goes on (or a file that ends before it does) loses nothing
// of the picture.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/d3dx9/errors.h"
#include "platform/d3dx9/texture_image.h"

namespace lensora::d3dx9 {
namespace {

// The most an ancillary chunk may hold; libpng's own limit of this size
// only warns, after it has allocated.
constexpr std::uint32_t kMaxChunkBytes = 8u << 20;

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Every chunk up to IEND fits in the file, and none but the image data is
// larger than the cap. True when so; what libpng checks is left to it.
bool checkChunks(const unsigned char* data, std::size_t size, std::string* reason) {
    for (std::size_t at = 8; size >= 12 && at <= size - 12;) {
        const std::uint32_t length = be32(data + at);
        const std::string name(reinterpret_cast<const char*>(data + at + 4), 4);
        for (char c : name)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                return *reason =
                           "PNG not decoded: the chunk at byte " + std::to_string(at) + " has no name of four letters",
                       false;
        // The data and its 4-byte CRC.
        if (length > size - at - 12)
            return *reason = "PNG not decoded: chunk " + name + " declares " + std::to_string(length) +
                             " bytes; the file holds " + std::to_string(size - at - 8) + " after its header",
                   false;
        if (name != "IDAT" && length > kMaxChunkBytes)
            return *reason = "PNG not decoded: chunk " + name + " of " + std::to_string(length) +
                             " bytes, more than the " + std::to_string(kMaxChunkBytes) + " an ancillary chunk may hold",
                   false;
        if (name == "IEND") break;
        at += 12 + std::size_t{length};
    }
    return true;
}

struct PngRead {
    Image* image = nullptr;
    bool palette = false;
    std::vector<unsigned char> indices;  // a palette image's pixels, expanded at the end
    int lastPass = 0;                    // the pass whose bottom row completes the picture
    bool whole = false;
    std::string reason;  // our own refusal, when a callback makes one
    HRESULT hr = D3DXERR_INVALIDDATA;
    char error[200] = "";  // a copy: libpng may format its message on a stack that the jump unwinds
};

PngRead* state(png_structp png) { return static_cast<PngRead*>(png_get_progressive_ptr(png)); }

[[noreturn]] void fail(png_structp png, png_const_charp message) {
    char* error = static_cast<PngRead*>(png_get_error_ptr(png))->error;
    std::snprintf(error, sizeof PngRead::error, "%s", message);
    png_longjmp(png, 1);
}

// Warnings (a known-bad colour profile, say) leave a readable picture.
void ignoreWarning(png_structp, png_const_charp) {}

[[noreturn]] void refuse(png_structp png, PngRead* r, std::string reason, HRESULT hr = D3DXERR_INVALIDDATA) {
    r->reason = std::move(reason);
    r->hr = hr;
    png_error(png, "refused");
}

void onInfo(png_structp png, png_infop info) {
    PngRead* r = state(png);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width > kMaxImageSide || height > kMaxImageSide)
        refuse(png, r,
               "PNG size " + std::to_string(width) + "x" + std::to_string(height) + " outside 1 to " +
                   std::to_string(kMaxImageSide) + " pixels a side");
    const int colourType = png_get_color_type(png, info);
    r->image->alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    r->palette = colourType == PNG_COLOR_TYPE_PALETTE;
    if (r->palette) {
        png_set_packing(png);  // one index a byte; the colours are looked up here, each index checked
    } else {
        png_set_expand(png);  // grey below 8 bits to 8 bits, tRNS to alpha
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    r->lastPass = png_set_interlace_handling(png) - 1;
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * (r->palette ? 1 : 4))
        png_error(png, "unexpected row layout");
    try {
        r->image->pixels.resize(std::size_t{width} * height);
        if (r->palette) r->indices.resize(std::size_t{width} * height);
    } catch (const std::bad_alloc&) {
        refuse(png, r, "", E_OUTOFMEMORY);
    }
    r->image->width = width;
    r->image->height = height;
}

// Called for every row of every pass, the last pass of an interlaced file
// included, however few rows it has; a row a pass leaves alone comes as null.
void onRow(png_structp png, png_bytep row, png_uint_32 y, int pass) {
    PngRead* r = state(png);
    if (y >= r->image->height || r->whole) return;
    const std::size_t width = r->image->width;
    png_bytep target = r->palette ? &r->indices[y * width] : reinterpret_cast<png_bytep>(&r->image->pixels[y * width]);
    if (row) png_progressive_combine_row(png, target, row);
    // The picture is whole. Past this row the progressive reader inflates
    // no more than one row of the stream's rest, then only checks CRCs.
    if (pass == r->lastPass && y == r->image->height - 1) r->whole = true;
}

// Every libpng call that can fail runs inside this function: its errors jump
// back to the setjmp here, past nothing that has a destructor.
HRESULT readPng(png_structp png, png_infop info, const unsigned char* data, std::size_t size, PngRead* r) {
    if (setjmp(png_jmpbuf(png))) {
        if (r->reason.empty() && r->hr == D3DXERR_INVALIDDATA) r->reason = std::string("PNG not decoded: ") + r->error;
        return r->hr;
    }
    png_set_progressive_read_fn(png, r, onInfo, onRow, nullptr);
    png_process_data(png, info, const_cast<png_bytep>(data), size);
    if (!r->whole) {
        r->reason = "PNG not decoded: the file ends before the picture does";
        return D3DXERR_INVALIDDATA;
    }
    if (r->palette) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
        for (std::size_t i = 0; i < r->indices.size(); ++i) {
            const unsigned index = r->indices[i];
            // The same fault the BMP reader refuses: a colour the file never defines.
            if (index >= static_cast<unsigned>(count)) {
                r->reason =
                    "PNG pixel uses colour " + std::to_string(index) + " of a palette of " + std::to_string(count);
                return D3DXERR_INVALIDDATA;
            }
            const png_color c = colours[index];
            const std::uint32_t alpha = static_cast<int>(index) < alphaCount ? alphas[index] : 0xFF;
            r->image->pixels[i] = alpha << 24 | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
        }
        return S_OK;
    }
    // Rows landed as R, G, B, A bytes in the pixel words.
    for (std::uint32_t& word : r->image->pixels) {
        unsigned char p[4];
        std::memcpy(p, &word, 4);
        word = std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
    return S_OK;
}

}  // namespace

HRESULT decodePng(const unsigned char* data, std::size_t size, Image* image, std::string* reason) {
    if (!checkChunks(data, size, reason)) return D3DXERR_INVALIDDATA;
    PngRead read;
    read.image = image;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, fail, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = readPng(png, info, data, size, &read);
    png_destroy_read_struct(&png, &info, nullptr);
    if (FAILED(hr)) {
        image->pixels.clear();
        *reason = read.reason;
    }
    return hr;
}

}  // namespace lensora::d3dx9
