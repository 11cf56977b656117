// BMP files: our own header check, then SDL's decoder from memory. SDL has
// had memory-safety faults on hostile BMPs (palette counts, sizes, RLE), so
// nothing reaches it before the header, palette and pixel data are known to
// fit in the file; RLE compression is refused.
#include <SDL.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/d3dx9/errors.h"
#include "platform/d3dx9/texture_image.h"

namespace lensora::d3dx9 {
namespace {

// Assembles little-endian bytes one by one, so p needs no alignment. The top byte is widened to
// unsigned first, since shifting 0x80 or more by 24 would not fit a signed int. The caller makes
// sure that the bytes exist.
std::uint32_t u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitFields = 3;

// Returns false so that each failed check can store its reason and leave in one statement.
bool fail(std::string* reason, std::string text) {
    *reason = std::move(text);
    return false;
}

}  // namespace

bool checkBmpHeader(const unsigned char* data, std::size_t size, std::string* reason) {
    // 18 bytes cover the 14-byte file header and the header size field after it, which is all that
    // is read before the next size check.
    if (size < 18 || data[0] != 'B' || data[1] != 'M') return fail(reason, "not a BMP file (no \"BM\")");
    const std::uint32_t pixelOffset = u32(data + 10);
    const std::uint32_t headerSize = u32(data + 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
        return fail(reason, "unknown BMP header size " + std::to_string(headerSize));
    // From here on every field at h can be read: the farthest one, the colour count, ends at byte
    // 36 and is only read when the header has at least 40 bytes.
    if (size < 14 + std::size_t{headerSize}) return fail(reason, "truncated BMP header");
    const unsigned char* h = data + 14;
    std::int64_t width = 0, height = 0;
    std::uint32_t planes = 0, bits = 0, compression = kRgb, colours = 0;
    std::size_t paletteEntry = 4;
    // The 12-byte header has unsigned 16-bit sizes, no compression or colour count, and palette
    // entries of 3 bytes instead of 4.
    if (headerSize == 12) {
        width = u16(h + 4);
        height = u16(h + 6);
        planes = u16(h + 8);
        bits = u16(h + 10);
        paletteEntry = 3;
    } else {
        width = static_cast<std::int32_t>(u32(h + 4));
        height = static_cast<std::int32_t>(u32(h + 8));
        planes = u16(h + 12);
        bits = u16(h + 14);
        compression = u32(h + 16);
        colours = u32(h + 32);
    }
    // A negative height marks rows stored top to bottom. The value is held in 64 bits so that even
    // the lowest 32-bit height can be negated without overflow.
    const std::int64_t rows = height < 0 ? -height : height;
    if (width < 1 || width > kMaxImageSide || rows < 1 || rows > kMaxImageSide)
        return fail(reason, "BMP size " + std::to_string(width) + "x" + std::to_string(height) + " outside 1 to " +
                                std::to_string(kMaxImageSide) + " pixels a side");
    if (planes != 1) return fail(reason, "BMP with " + std::to_string(planes) + " planes");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail(reason, "BMP bit depth " + std::to_string(bits) + " not supported");
    if (compression != kRgb && !(compression == kBitFields && (bits == 16 || bits == 32)))
        return fail(reason, "BMP compression " + std::to_string(compression) + " not supported for " +
                                std::to_string(bits) + "-bit pixels");

    std::size_t headersEnd = 14 + std::size_t{headerSize};
    if (headerSize == 40 && compression == kBitFields) headersEnd += 12;  // the masks follow the short header
    std::size_t paletteColours = 0;
    if (bits <= 8) {
        const std::uint32_t maxColours = 1u << bits;
        // A colour count of 0 stands for the full palette, 16 entries at 4 bits. Above 8 bits the
        // count is ignored and no palette is expected.
        paletteColours = colours == 0 ? maxColours : colours;
        if (paletteColours > maxColours)
            return fail(reason, "BMP palette of " + std::to_string(colours) + " colours for " + std::to_string(bits) +
                                    "-bit pixels");
    }
    // For example, 8-bit pixels with a 40-byte header and a full palette end at 54 + 256 x 4 =
    // 1078, the lowest pixel offset accepted.
    const std::size_t paletteEnd = headersEnd + paletteColours * paletteEntry;
    if (paletteEnd > size) return fail(reason, "BMP palette runs past the end of the file");
    if (pixelOffset < paletteEnd) return fail(reason, "BMP pixel data overlaps its headers");
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which round up to 4
    // words or 16 bytes.
    const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
    // Summed in 64 bits, so an offset near the 32-bit limit cannot wrap around and pass the test.
    if (std::uint64_t{pixelOffset} + rowBytes * static_cast<std::uint64_t>(rows) > size)
        return fail(reason, "BMP pixel data truncated: " + std::to_string(rowBytes * rows) + " bytes declared, " +
                                std::to_string(size - std::min<std::size_t>(size, pixelOffset)) + " present");

    // An index past a short palette would read beyond the colours SDL holds.
    if (bits <= 8 && paletteColours < (1u << bits)) {
        const std::uint32_t mask = (1u << bits) - 1;
        for (std::int64_t y = 0; y < rows; ++y) {
            const unsigned char* row = data + pixelOffset + y * rowBytes;
            for (std::int64_t x = 0; x < width; ++x) {
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
                // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 3 starts
                // at bit 12, so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is the index.
                const std::uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
                if (index >= paletteColours)
                    return fail(reason, "BMP pixel uses colour " + std::to_string(index) + " of a palette of " +
                                            std::to_string(paletteColours));
            }
        }
    }
    return true;
}

HRESULT decodeBmp(const unsigned char* data, std::size_t size, Image* image, std::string* reason) {
    if (!checkBmpHeader(data, size, reason)) return D3DXERR_INVALIDDATA;
    // Lets every return below free whichever surfaces exist by then.
    struct SurfaceFree {
        void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
    };
    // SDL reads from data in place, so the buffer must stay valid until the load is done.
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!rw) {
        *reason = SDL_GetError();
        return E_OUTOFMEMORY;
    }
    // The 1 hands rw over to SDL, which closes it whether or not the load succeeds.
    std::unique_ptr<SDL_Surface, SurfaceFree> loaded(SDL_LoadBMP_RW(rw, 1));
    if (!loaded) {
        *reason = std::string("BMP not decoded: ") + SDL_GetError();
        return D3DXERR_INVALIDDATA;
    }
    // Taken from the loaded surface because the converted one is 32 bits with an alpha mask for
    // every source.
    const int sourceBits = loaded->format->BitsPerPixel;
    const bool sourceAlpha = sourceBits == 32 && loaded->format->Amask != 0;
    // ARGB8888 has the same word layout as Image::pixels, so the rows can be copied without
    // touching single pixels.
    std::unique_ptr<SDL_Surface, SurfaceFree> argb(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) {
        *reason = std::string("BMP not converted: ") + SDL_GetError();
        return E_OUTOFMEMORY;
    }
    try {
        image->width = static_cast<UINT>(argb->w);
        image->height = static_cast<UINT>(argb->h);
        image->pixels.resize(std::size_t{image->width} * image->height);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    image->alpha = false;
    for (UINT y = 0; y < image->height; ++y) {
        // Steps by the surface's pitch, which may exceed width x 4, while the image's rows are
        // packed.
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(argb->pixels) +
                                                                 std::size_t{y} * argb->pitch);
        std::memcpy(&image->pixels[std::size_t{y} * image->width], row, image->width * 4);
    }
    // SDL marks every 32-bit BMP as having alpha and makes an all-zero alpha
    // channel opaque; a channel that is opaque throughout carries nothing.
    if (sourceAlpha)
        for (std::uint32_t p : image->pixels)
            if ((p >> 24) != 0xFF) {
                // One pixel that is not fully opaque, such as 0x80FF0000, is enough to settle it.
                // This flag makes createFromImage choose A8R8G8B8 and keep the alpha bytes.
                image->alpha = true;
                break;
            }
    return S_OK;
}

}  // namespace lensora::d3dx9
