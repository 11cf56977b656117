// Texture creation and loading: decode, create a managed texture with a full
// mip chain, fill level 0 and box-filter the rest on the CPU.
#include "platform/d3dx9/texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/base/fault.h"
#include "platform/d3dx9/log.h"
#include "platform/d3dx9/read_file.h"
#include "platform/d3dx9/texture_image.h"
#include "platform/d3dx9/utf8.h"

namespace lensora::d3dx9 {
namespace {

// Large enough for any 4096 x 4096 image file we decode.
constexpr std::size_t kMaxImageFileBytes = 80u << 20;

// The two defaults and 0 are treated alike, so D3DX_DEFAULT_NONPOW2 leads to the same size as
// D3DX_DEFAULT.
bool unspecified(UINT size) { return size == 0 || size == D3DX_DEFAULT || size == D3DX_DEFAULT_NONPOW2; }

// Counts the halvings of the longer side down to 1: 256 x 64 passes 256, 128, 64, 32, 16, 8, 4, 2
// and 1, nine levels. The shorter side waits at 1 once it gets there.
UINT fullChain(UINT width, UINT height) {
    UINT levels = 1;
    for (UINT side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

// Each texel of the next level averages the 2 x 2 block above it (one row or
// column where the level above is a single texel wide).
void halve(const std::vector<std::uint32_t>& from, UINT width, UINT height, std::vector<std::uint32_t>* to) {
    // Sides round down but stay at least 1, the sizes Direct3D gives the levels of a mip chain;
    // createFromImage steps its width and height the same way and must stay in step.
    const UINT w = std::max(1u, width / 2), h = std::max(1u, height / 2);
    to->assign(std::size_t{w} * h, 0);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            // The clamps take effect for a side of 1, where both indices become 0 and the same
            // texel counts twice. A width of 5 gives 2 texels, which read columns 0 to 3.
            const UINT x0 = std::min(x * 2, width - 1), x1 = std::min(x * 2 + 1, width - 1);
            const UINT y0 = std::min(y * 2, height - 1), y1 = std::min(y * 2 + 1, height - 1);
            const std::uint32_t texels[4] = {from[std::size_t{y0} * width + x0], from[std::size_t{y0} * width + x1],
                                             from[std::size_t{y1} * width + x0], from[std::size_t{y1} * width + x1]};
            std::uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // Starting at 2 rounds to nearest: 10, 11, 11 and 11 reach 45, and 45 / 4 is 11,
                // where 43 / 4 would be 10. The largest sum, 4 * 255 + 2 = 1022, still gives 255,
                // so no channel spills into the next.
                std::uint32_t sum = 2;
                for (std::uint32_t t : texels) sum += (t >> shift) & 0xFF;
                out |= (sum / 4) << shift;
            }
            (*to)[std::size_t{y} * w + x] = out;
        }
}

// pixels holds the rows without padding, and width and height must be those of this level, not of
// the top one.
HRESULT fillLevel(IDirect3DTexture9* texture, UINT level, const std::vector<std::uint32_t>& pixels, UINT width,
                  UINT height) {
    D3DLOCKED_RECT locked{};
    HRESULT hr = texture->LockRect(level, &locked, nullptr, 0);
    if (FAILED(hr)) return hr;
    // Copied row by row because the locked pitch may be larger than width * 4 bytes.
    for (UINT y = 0; y < height; ++y)
        std::memcpy(static_cast<unsigned char*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch,
                    &pixels[std::size_t{y} * width], std::size_t{width} * 4);
    return texture->UnlockRect(level);
}

// Uses up the image: its pixels are made opaque in place or moved out. *ppTexture is written only
// on success, when the caller gets the one reference.
HRESULT createFromImage(IDirect3DDevice9* device, Image& image, IDirect3DTexture9** ppTexture) {
    if (!image.alpha)
        for (std::uint32_t& p : image.pixels) p |= 0xFF000000u;
    const UINT levels = fullChain(image.width, image.height);
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr =
        device->CreateTexture(image.width, image.height, levels, 0, image.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
                              D3DPOOL_MANAGED, &texture, nullptr);
    if (FAILED(hr)) return hr;
    try {
        // Two buffers take turns: level is uploaded, next receives its halved copy, then they
        // swap, so their storage is reused down the chain.
        std::vector<std::uint32_t> level = std::move(image.pixels), next;
        UINT width = image.width, height = image.height;
        for (UINT i = 0; i < levels && SUCCEEDED(hr); ++i) {
            hr = fillLevel(texture, i, level, width, height);
            if (i + 1 == levels) break;
            halve(level, width, height, &next);
            std::swap(level, next);
            width = std::max(1u, width / 2);
            height = std::max(1u, height / 2);
        }
    } catch (const std::bad_alloc&) {
        // halve allocates. Catching here turns the exception into an HRESULT and leads to the
        // Release below, without which the half-filled texture would leak.
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        texture->Release();
        return hr;
    }
    *ppTexture = texture;
    return S_OK;
}

// TGA has no signature: a plausible header (colour-map flag, image type,
// depth, a size) is enough to name the format in the refusal.
bool looksLikeTga(const unsigned char* data, std::size_t size) {
    // A TGA header is 18 bytes long, so this check also covers the reads up to data[16] below.
    if (size < 18 || data[1] > 1) return false;
    const unsigned char type = data[2], depth = data[16];
    const bool knownType = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    // Width and height are two bytes each; a side is nonzero when either of its bytes is.
    return knownType && knownDepth && (data[12] | data[13]) && (data[14] | data[15]);
}

// name only labels the log line. Decoding failures are reported here, while those of
// createFromImage are returned as they come.
HRESULT loadTexture(const char* call, IDirect3DDevice9* device, const unsigned char* data, std::size_t size,
                    const std::string& name, IDirect3DTexture9** ppTexture) {
    Image image;
    std::string reason;
    const HRESULT hr = decodeImage(data, size, &image, &reason);
    if (FAILED(hr)) {
        // Running out of memory says nothing about the file, so it is logged apart from a bad
        // image.
        return Report(hr == E_OUTOFMEMORY ? LogItem::OUT_OF_MEMORY : LogItem::BAD_IMAGE, call,
                      (name + ": " + reason).c_str());
    }
    return createFromImage(device, image, ppTexture);
}

}  // namespace

// The leading bytes choose the decoder, so a wrong file extension does no harm. Each test checks
// size before it reads, and data that matches none is refused with a reason.
HRESULT decodeImage(const unsigned char* data, std::size_t size, Image* image, std::string* reason) {
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size == 0) {
        *reason = "empty file";
        return D3DXERR_INVALIDDATA;
    }
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return decodeBmp(data, size, image, reason);
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return decodePng(data, size, image, reason);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return decodeJpeg(data, size, image, reason);
    *reason = looksLikeTga(data, size) ? "TGA files are not supported (no hardened decoder); save it as PNG or BMP"
                                       : "unknown image format (BMP, PNG and JPEG are read)";
    return D3DXERR_INVALIDDATA;
}

}  // namespace lensora::d3dx9

using namespace lensora::d3dx9;

HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture) {
    constexpr const char* kCall = "D3DXCreateTexture";
    if (!pDevice || !ppTexture) return Report(LogItem::NULL_ARGUMENT, kCall);
    *ppTexture = nullptr;
    LENSORA_FAULT_POINT(kCall);
    if (unspecified(Width) && unspecified(Height))
        Width = Height = 256;
    else if (unspecified(Width))
        Width = Height;
    else if (unspecified(Height))
        Height = Width;
    // Must follow the defaults above: D3DX_DEFAULT taken as a side would count as a chain of 32
    // levels.
    const UINT chain = fullChain(Width, Height);
    // For 256 x 64 the chain is 9, so a request for 20 levels becomes 9 and one for 3 stays 3.
    UINT levels = MipLevels == 0 || MipLevels == D3DX_DEFAULT ? chain : std::min(MipLevels, chain);
    // An automatically generated chain is asked for as 0 levels (or 1); the
    // device builds it and addresses only the top level.
    if ((Usage & D3DUSAGE_AUTOGENMIPMAP) && levels > 1) levels = 0;
    if (Format == D3DFMT_UNKNOWN) Format = D3DFMT_A8R8G8B8;
    return pDevice->CreateTexture(Width, Height, levels, Usage, Format, Pool, ppTexture, nullptr);
}

HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, IDirect3DTexture9** ppTexture) {
    constexpr const char* kCall = "D3DXCreateTextureFromFileW";
    if (!pDevice || !pSrcFile || !ppTexture) return Report(LogItem::NULL_ARGUMENT, kCall);
    *ppTexture = nullptr;
    LENSORA_FAULT_POINT(kCall);
    const std::string path = toUtf8(pSrcFile);
    std::vector<unsigned char> bytes;
    std::string reason;
    // A failed read is reported by its own helper and a failed decode by loadTexture, so neither
    // is logged again here.
    const HRESULT hr = readWholeFile(path, kMaxImageFileBytes, &bytes, &reason);
    if (FAILED(hr)) return reportReadFailure(kCall, hr, path, reason);
    return loadTexture(kCall, pDevice, bytes.data(), bytes.size(), path, ppTexture);
}

// The source bytes are handed to the decoder without a copy made here, so the buffer must stay
// unchanged until the call returns.
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, const void* pSrcData, UINT SrcDataSize,
                                          IDirect3DTexture9** ppTexture) {
    constexpr const char* kCall = "D3DXCreateTextureFromFileInMemory";
    if (!pDevice || !pSrcData || !ppTexture) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (SrcDataSize == 0) return Report(LogItem::BAD_ARGUMENT, kCall, "SrcDataSize 0");
    *ppTexture = nullptr;
    LENSORA_FAULT_POINT(kCall);
    // Applies the same limit as for files, before any decoder sees the data.
    if (SrcDataSize > kMaxImageFileBytes) {
        return Report(LogItem::BAD_IMAGE, kCall,
                      ("(memory): " + std::to_string(SrcDataSize) + " bytes exceed the limit of " +
                       std::to_string(kMaxImageFileBytes))
                          .c_str());
    }
    return loadTexture(kCall, pDevice, static_cast<const unsigned char*>(pSrcData), SrcDataSize, "(memory)", ppTexture);
}
