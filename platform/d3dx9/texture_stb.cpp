// PNG, TGA and JPEG through stb_image: the one translation unit that holds
// its implementation, private to this library, limited to 4096 pixels a side
// and 8 bits a channel, rows as stored (top first).
#include "platform/d3dx9/errors.h"
#include "platform/d3dx9/texture_image.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 4096
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <cstring>
// stb_image copies zero bytes from a null buffer (a PNG whose first IDAT
// chunk is empty): harmless, but undefined for memcpy, and the sanitizer
// build stops on it. Its copies go through one that skips empty ones.
static void* stbCopy(void* to, const void* from, std::size_t n) { return n ? std::memcpy(to, from, n) : to; }
#define memcpy stbCopy
#include <stb_image.h>
#undef memcpy
#pragma GCC diagnostic pop

#include <climits>
#include <memory>
#include <new>

namespace lensora::d3dx9 {
namespace {

// stb_image grows its buffer to a PNG chunk's declared length before it reads
// the chunk, so a few bytes could ask for gigabytes: every chunk must fit in
// the file.
bool pngChunksFit(const unsigned char* data, std::size_t size) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return true;
    for (std::size_t at = 8; size - at >= 12;) {
        const std::size_t length = std::size_t{data[at]} << 24 | std::size_t{data[at + 1]} << 16 |
                                   std::size_t{data[at + 2]} << 8 | data[at + 3];
        if (length > size - at - 12) return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
        at += 12 + length;
    }
    return true;
}

}  // namespace

HRESULT decodeStb(const unsigned char* data, std::size_t size, Image* image, std::string* reason) {
    if (size > INT_MAX) {
        *reason = "image file too large";
        return D3DXERR_INVALIDDATA;
    }
    if (!pngChunksFit(data, size)) {
        *reason = "PNG chunk longer than the file";
        return D3DXERR_INVALIDDATA;
    }
    int width = 0, height = 0, channels = 0;
    struct StbFree {
        void operator()(stbi_uc* p) const { stbi_image_free(p); }
    };
    std::unique_ptr<stbi_uc, StbFree> rgba(
        stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4));
    if (!rgba) {
        *reason = std::string("image not decoded: ") + stbi_failure_reason();
        return D3DXERR_INVALIDDATA;
    }
    if (width < 1 || height < 1 || width > static_cast<int>(kMaxImageSide) ||
        height > static_cast<int>(kMaxImageSide)) {
        *reason = "image size outside 1 to 4096 pixels a side";
        return D3DXERR_INVALIDDATA;
    }
    try {
        image->pixels.resize(static_cast<std::size_t>(width) * height);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    image->width = static_cast<UINT>(width);
    image->height = static_cast<UINT>(height);
    image->alpha = channels == 2 || channels == 4;
    const stbi_uc* p = rgba.get();
    for (std::uint32_t& out : image->pixels) {
        out = std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        p += 4;
    }
    return S_OK;
}

}  // namespace lensora::d3dx9
