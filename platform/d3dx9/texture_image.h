// Internal to the helper library: image files decoded into 32-bit pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace lensora::d3dx9 {

constexpr UINT kMaxImageSide = 4096;

// Pixels as D3DFMT_A8R8G8B8 words, row 0 at the top, no padding.
struct Image {
    UINT width = 0;
    UINT height = 0;
    bool alpha = false;  // the picture needs an alpha channel: some pixel may be less than opaque
    std::vector<std::uint32_t> pixels;
};

// Chosen by the file's signature: BMP by our own decoder, PNG through libpng,
// JPEG through libjpeg-turbo; TGA and anything else are refused.
// D3DXERR_INVALIDDATA with a reason, or E_OUTOFMEMORY.
HRESULT decodeImage(const unsigned char* data, std::size_t size, Image* image, std::string* reason);
HRESULT decodeBmp(const unsigned char* data, std::size_t size, Image* image, std::string* reason);
HRESULT decodePng(const unsigned char* data, std::size_t size, Image* image, std::string* reason);
HRESULT decodeJpeg(const unsigned char* data, std::size_t size, Image* image, std::string* reason);

}  // namespace lensora::d3dx9
