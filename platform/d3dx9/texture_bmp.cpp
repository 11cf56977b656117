// BMP files, decoded here: every header the format has had (OS/2 1.x and
// 2.x, Windows 3 to 5), palettes of 1, 2, 4 and 8 bits, run-length coding,
// 16, 24 and 32-bit pixels with any bit-field masks. Every offset, count and
// run is checked against the file and the picture before it is used, and
// the work is one pass over the pixel data and the picture.
#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/d3dx9/errors.h"
#include "platform/d3dx9/texture_image.h"

namespace lensora::d3dx9 {
namespace {

// Turns the bytes of a BMP into 32-bit ARGB pixels, top row first. decodeBmp runs its steps in a
// fixed order: readHeader fills a Bmp with values checked against the file, checkMasks accepts or
// refuses the channel masks, and Decoder picks one of three pixel loops by compression and depth.
// The two loops for uncompressed data do not check the input's length and rely on readHeader for
// it, while the run-length loop checks as it reads. The Bmp only points into the caller's buffer,
// and a refusal travels back as false with its text in reason.
std::uint32_t u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }
// Like u32, puts little-endian bytes together one at a time, so p needs no alignment; the caller
// must know that the bytes are in the buffer.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Codes of the compression field, which is read from headers of 40 bytes or more; shorter ones
// keep kRgb.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
// Unlike kBitFields, this code brings a fourth mask, alpha, whatever the header's length.
constexpr std::uint32_t kAlphaBitFields = 6;

// Returning false lets a check refuse and explain in one statement, return fail(...).
bool fail(std::string* reason, std::string text) {
    *reason = std::move(text);
    return false;
}

std::string hex(std::uint32_t v) {
    // Room for the longest result: "0x", 8 digits and the terminating zero.
    char text[11];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// One channel of a bit-field pixel: its mask's place, widened to 8 bits by
// repeating its bits (5 bits abcde become abcdeabc), or cut to its top 8.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // A zero mask leaves bits at 0 and has to return early, since the search for its lowest set
    // bit would not end. Only the lowest run of ones is measured: 0x03E0 gives shift 5 and bits 5.
    // The test against 32 keeps the shift count below the width of the type.
    explicit Channel(std::uint32_t m) : mask(m) {
        if (!m) return;
        while (!(m >> shift & 1)) ++shift;
        while (bits + shift < 32 && (m >> (shift + bits) & 1)) ++bits;
    }
    std::uint32_t operator()(std::uint32_t pixel) const {
        // An absent channel reads as 0; without this the loop below would not advance. Absent
        // alpha is made opaque by the caller instead.
        if (!bits) return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return v >> (bits - 8) & 0xFF;
        std::uint32_t out = 0;
        int filled = 0;
        // For 5 bits, v = 10000 (16) is appended twice, giving 1000010000 with filled at 10;
        // dropping the 2 surplus low bits leaves 10000100, 132. Full scale always becomes 255 and
        // zero stays 0.
        for (; filled < 8; filled += bits) out = out << bits | v;
        return out >> (filled - 8) & 0xFF;
    }
};

// What readHeader learned about the file. data and palette point into the caller's buffer, which
// must outlive this struct.
struct Bmp {
    const unsigned char* data;
    std::size_t size;
    std::uint32_t pixelOffset = 0;
    // Signed and 64 bits wide, so that negating the lowest 32-bit height and the products of sides
    // cannot overflow.
    std::int64_t width = 0, rows = 0;
    bool topDown = false;
    std::uint32_t bits = 0, compression = kRgb;
    const unsigned char* palette = nullptr;
    // An entry takes 4 bytes, or 3 after a 12-byte header; paletteColours stays 0 above 8 bits a
    // pixel.
    std::size_t paletteColours = 0, paletteEntry = 4;
    std::uint32_t masks[4] = {};  // red, green, blue, alpha
};

// When this returns true, both sides are within 1 to kMaxImageSide, the palette lies inside the
// file and, for uncompressed data, so do all the rows. The decoding loops depend on that.
bool readHeader(const unsigned char* data, std::size_t size, Bmp* bmp, std::string* reason) {
    // 18 bytes reach just past the header size field at offset 14, the last one read before the
    // size is checked again.
    if (size < 18 || data[0] != 'B' || data[1] != 'M') return fail(reason, "not a BMP file (no \"BM\")");
    bmp->data = data;
    bmp->size = size;
    bmp->pixelOffset = u32(data + 10);
    const std::uint32_t headerSize = u32(data + 14);
    // 12: OS/2 1.x; 16 and 64: OS/2 2.x; 40 to 124: Windows 3 to 5.
    if (headerSize != 12 && headerSize != 16 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
        headerSize != 64 && headerSize != 108 && headerSize != 124)
        return fail(reason, "unknown BMP header size " + std::to_string(headerSize));
    if (size < 14 + std::size_t{headerSize}) return fail(reason, "truncated BMP header");
    const unsigned char* h = data + 14;
    std::int64_t height = 0;
    std::uint32_t planes = 0, colours = 0;
    // The 12-byte header has 16-bit unsigned sides, so its height cannot be negative and its rows
    // run bottom up.
    if (headerSize == 12) {
        bmp->width = u16(h + 4);
        height = u16(h + 6);
        planes = u16(h + 8);
        bmp->bits = u16(h + 10);
        bmp->paletteEntry = 3;
    } else {
        bmp->width = static_cast<std::int32_t>(u32(h + 4));
        height = static_cast<std::int32_t>(u32(h + 8));
        planes = u16(h + 12);
        bmp->bits = u16(h + 14);
        if (headerSize >= 40) {
            bmp->compression = u32(h + 16);
            colours = u32(h + 32);
        }
    }
    // A negative height marks rows stored top first; rows keeps the magnitude.
    bmp->topDown = height < 0;
    bmp->rows = height < 0 ? -height : height;
    if (bmp->width < 1 || bmp->width > kMaxImageSide || bmp->rows < 1 || bmp->rows > kMaxImageSide)
        return fail(reason, "BMP size " + std::to_string(bmp->width) + "x" + std::to_string(height) + " outside 1 to " +
                                std::to_string(kMaxImageSide) + " pixels a side");
    if (planes != 1) return fail(reason, "BMP with " + std::to_string(planes) + " planes");
    const std::uint32_t bits = bmp->bits, compression = bmp->compression;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail(reason, "BMP bit depth " + std::to_string(bits) + " not supported");
    // OS/2 2.x gives these two codes meanings of its own.
    if (headerSize == 64 && compression == 3) return fail(reason, "OS/2 BMP compression 3 (Huffman 1D) not read");
    if (headerSize == 64 && compression == 4)
        return fail(reason, "OS/2 BMP compression 4 (24-bit run lengths) not read");
    const bool fields = compression == kBitFields || compression == kAlphaBitFields;
    // Run lengths are tied to their own depth and masks to 16 or 32 bits; any other pairing is
    // refused, so Decoder can choose by compression first and depth second.
    if (!(compression == kRgb || (compression == kRle8 && bits == 8) || (compression == kRle4 && bits == 4) ||
          (fields && (bits == 16 || bits == 32))))
        return fail(reason, "BMP compression " + std::to_string(compression) + " not supported for " +
                                std::to_string(bits) + "-bit pixels");
    if ((compression == kRle8 || compression == kRle4) && bmp->topDown)
        return fail(reason, "BMP with run-length data stored top row first, which the format does not have");

    // Tracks where the headers end and the palette begins; masks that follow a short header push
    // it further.
    std::size_t headersEnd = 14 + std::size_t{headerSize};
    if (fields) {
        // The masks stand after the first 40 bytes of the header: inside it
        // where it is long enough (alpha from 56 bytes on), else right after it.
        const std::size_t count = compression == kAlphaBitFields || headerSize >= 56 ? 4 : 3;
        const std::size_t masksEnd = 14 + 40 + count * 4;
        // With a 40-byte header and three masks the end moves from 54 to 66. With a 108-byte
        // header the masks lie inside it and the end stays at 122.
        headersEnd = std::max(headersEnd, masksEnd);
        if (headersEnd > size) return fail(reason, "BMP bit-field masks run past the end of the file");
        for (std::size_t i = 0; i < count; ++i) bmp->masks[i] = u32(h + 40 + 4 * i);
    } else if (bits == 16) {
        // 16-bit pixels without masks are 5 bits a channel with the top bit unused.
        bmp->masks[0] = 0x7C00, bmp->masks[1] = 0x03E0, bmp->masks[2] = 0x001F;
    } else if (bits == 32) {
        // Without masks the fourth byte is unused: X8R8G8B8.
        bmp->masks[0] = 0xFF0000, bmp->masks[1] = 0xFF00, bmp->masks[2] = 0xFF;
    }
    if (bits <= 8) {
        const std::uint32_t maxColours = 1u << bits;
        // A count of 0 means the full palette, 16 colours at 4 bits. A smaller count is kept as it
        // is, and colour refuses indices beyond it.
        bmp->paletteColours = colours == 0 ? maxColours : colours;
        if (bmp->paletteColours > maxColours)
            return fail(reason, "BMP palette of " + std::to_string(colours) + " colours for " + std::to_string(bits) +
                                    "-bit pixels");
    }
    const std::size_t paletteEnd = headersEnd + bmp->paletteColours * bmp->paletteEntry;
    if (paletteEnd > size) return fail(reason, "BMP palette runs past the end of the file");
    if (bmp->pixelOffset < paletteEnd) return fail(reason, "BMP pixel data overlaps its headers");
    bmp->palette = data + headersEnd;
    if (bmp->pixelOffset >= size) return fail(reason, "BMP pixel data truncated: none present");
    // The length of run-length data is not known beforehand, so runLengths checks it pair by pair.
    if (compression == kRle8 || compression == kRle4) return true;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, 12
    // bytes. sourceRow uses the same formula, and the two must agree for this check to cover its
    // reads.
    const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(bmp->width) * bits + 31) / 32) * 4;
    if (std::uint64_t{bmp->pixelOffset} + rowBytes * static_cast<std::uint64_t>(bmp->rows) > size)
        return fail(reason, "BMP pixel data truncated: " + std::to_string(rowBytes * bmp->rows) + " bytes declared, " +
                                std::to_string(size - bmp->pixelOffset) + " present");
    return true;
}

// The masks of 16 and 32-bit pixels: each one run of bits inside the pixel,
// none sharing a bit with another, some colour among them.
bool checkMasks(const Bmp& bmp, std::string* reason) {
    // Other depths do not go through masks; theirs are all zero and would fail the colour test at
    // the end.
    if (bmp.bits != 16 && bmp.bits != 32) return true;
    const std::uint32_t* m = bmp.masks;
    const auto refuse = [&](const char* why) {
        return fail(reason, "BMP bit-field masks red " + hex(m[0]) + ", green " + hex(m[1]) + ", blue " + hex(m[2]) +
                                ", alpha " + hex(m[3]) + " cannot be read: " + why);
    };
    std::uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        // Channel measures the lowest run of ones. Rebuilding the mask from it shows gaps: 0x0505
        // gives shift 0 and 1 bit, so 1 is compared with 0x0505 and the mask refused. 32 bits need
        // their own case because 1u << 32 is undefined.
        const Channel c(m[i]);
        if (c.bits && (c.bits == 32 ? ~0u : ((1u << c.bits) - 1) << c.shift) != m[i])
            return refuse("a mask is not one run of bits");
        if (bmp.bits == 16 && m[i] > 0xFFFF) return refuse("a mask lies outside the 16-bit pixel");
        if (seen & m[i]) return refuse("two masks share bits");
        seen |= m[i];
    }
    if (!(m[0] | m[1] | m[2])) return refuse("no colour mask");
    return true;
}

// Decodes one checked Bmp into the Image. Both are held by reference or pointer, so they must
// outlive the decoder.
class Decoder {
public:
    Decoder(const Bmp& bmp, Image* image, std::string* reason) : m_bmp(bmp), m_image(image), m_reason(reason) {}

    // Pixels start as clear black: what run-length data skips stays clear.
    HRESULT run() {
        try {
            m_image->pixels.assign(static_cast<std::size_t>(m_bmp.width * m_bmp.rows), 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        m_image->width = static_cast<UINT>(m_bmp.width);
        m_image->height = static_cast<UINT>(m_bmp.rows);
        // Run-length data is tested first because its depth is 4 or 8 and would otherwise go to
        // indexed. 24-bit pixels go to fields.
        const bool ok = m_bmp.compression == kRle8 || m_bmp.compression == kRle4
                            ? runLengths()
                            : (m_bmp.bits <= 8 ? indexed() : fields());
        if (!ok) {
            // A refused file leaves no half-decoded pixels behind.
            m_image->pixels.clear();
            return D3DXERR_INVALIDDATA;
        }
        // An alpha channel that is zero everywhere was never written (many
        // tools write 32-bit pixels so); one opaque throughout carries nothing.
        bool anyAlpha = false, anyClear = false;
        for (std::uint32_t p : m_image->pixels) {
            anyAlpha = anyAlpha || (p >> 24) != 0;
            anyClear = anyClear || (p >> 24) != 0xFF;
        }
        // Only a file with an alpha mask is made opaque here. Without one, zero alpha can only
        // come from pixels that run-length data skipped, and those are meant to stay clear.
        if (m_bmp.masks[3] && !anyAlpha)
            for (std::uint32_t& p : m_image->pixels) p |= 0xFF000000u;
        // Says whether the alpha is worth keeping: some pixel is not opaque, and that is either
        // real mask data or a run-length gap. When the line above has just filled the alpha in,
        // anyAlpha is still false and the result is false.
        m_image->alpha = anyClear && (anyAlpha || !m_bmp.masks[3]);
        return S_OK;
    }

private:
    std::uint32_t* row(std::int64_t y) { return &m_image->pixels[static_cast<std::size_t>(y * m_bmp.width)]; }

    // The index comes straight from pixel data and may exceed a short palette, so it is checked
    // before the lookup. Entries are stored blue, green, red.
    bool colour(std::uint32_t index, std::uint32_t* out) {
        if (index >= m_bmp.paletteColours)
            return fail(m_reason, "BMP pixel uses colour " + std::to_string(index) + " of a palette of " +
                                      std::to_string(m_bmp.paletteColours));
        const unsigned char* c = m_bmp.palette + index * m_bmp.paletteEntry;
        *out = 0xFF000000u | std::uint32_t{c[2]} << 16 | std::uint32_t{c[1]} << 8 | c[0];
        return true;
    }

    const unsigned char* sourceRow(std::int64_t y) const {
        const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(m_bmp.width) * m_bmp.bits + 31) / 32) * 4;
        // Output row 0 is the top one: of 3 rows stored bottom up, it is the stored row 2.
        const std::int64_t stored = m_bmp.topDown ? y : m_bmp.rows - 1 - y;
        return m_bmp.data + m_bmp.pixelOffset + static_cast<std::uint64_t>(stored) * rowBytes;
    }

    bool indexed() {
        const std::uint32_t bits = m_bmp.bits, mask = (1u << bits) - 1;
        for (std::int64_t y = 0; y < m_bmp.rows; ++y) {
            const unsigned char* in = sourceRow(y);
            std::uint32_t* out = row(y);
            for (std::int64_t x = 0; x < m_bmp.width; ++x) {
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 1 starts at bit 4
                // and is shifted by 8 - 4 - 4 = 0, the low half of byte 0; pixel 0 is shifted by
                // 4. Depths up to 8 divide 8, so no pixel spans two bytes.
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
                if (!colour((in[bit / 8] >> (8 - bits - bit % 8)) & mask, &out[x])) return false;
            }
        }
        return true;
    }

    bool fields() {
        const Channel r(m_bmp.masks[0]), g(m_bmp.masks[1]), b(m_bmp.masks[2]), a(m_bmp.masks[3]);
        const std::uint32_t bytes = m_bmp.bits / 8;
        for (std::int64_t y = 0; y < m_bmp.rows; ++y) {
            const unsigned char* in = sourceRow(y);
            std::uint32_t* out = row(y);
            for (std::int64_t x = 0; x < m_bmp.width; ++x, in += bytes) {
                // 24-bit pixels have no masks; their bytes are blue, green, red.
                if (bytes == 3) {
                    out[x] = 0xFF000000u | std::uint32_t{in[2]} << 16 | std::uint32_t{in[1]} << 8 | in[0];
                    continue;
                }
                const std::uint32_t p = bytes == 2 ? u16(in) : u32(in);
                // Without an alpha mask a(p) would give 0 and the picture would vanish, hence the
                // fixed 0xFF.
                out[x] = (m_bmp.masks[3] ? a(p) : 0xFF) << 24 | r(p) << 16 | g(p) << 8 | b(p);
            }
        }
        return true;
    }

    // Run-length data, rows from the bottom: pairs (count, index) and
    // escapes (0, 0) end of row, (0, 1) end of picture, (0, 2, dx, dy) a
    // move, (0, n >= 3) n indices as they are, padded to 16 bits. Every pixel
    // is written at most once, since the position only moves on.
    bool runLengths() {
        const bool four = m_bmp.compression == kRle4;
        const unsigned char* p = m_bmp.data + m_bmp.pixelOffset;
        const unsigned char* end = m_bmp.data + m_bmp.size;
        std::int64_t x = 0, line = 0;  // line counts from the bottom
        const auto where = [&] { return "(" + std::to_string(x) + ", " + std::to_string(m_bmp.rows - 1 - line) + ")"; };
        // Tells whether n pixels fit into the current row from x on; runs do not wrap to the next
        // row. It must pass before a row pointer is formed, since line may already equal the
        // number of rows.
        const auto place = [&](std::uint32_t n) {
            if (line >= m_bmp.rows || x + n > m_bmp.width)
                return fail(m_reason, "BMP run of " + std::to_string(n) + " pixels at " + where() + " leaves the " +
                                          std::to_string(m_bmp.width) + "x" + std::to_string(m_bmp.rows) + " picture");
            return true;
        };
        for (;;) {
            // Running out of data is an error even when the rows are complete, as only the
            // end-of-picture code ends the loop with success.
            if (end - p < 2) return fail(m_reason, "BMP run-length data ends without its end-of-picture code");
            const std::uint32_t count = p[0], value = p[1];
            p += 2;
            if (count > 0) {
                if (!place(count)) return false;
                std::uint32_t* out = row(m_bmp.rows - 1 - line) + x;
                // RLE4 alternates the byte's two indices; a run of one uses the first only.
                std::uint32_t colours[2];
                if (!colour(four ? value >> 4 : value, &colours[0])) return false;
                // The second index is looked up only when a second pixel uses it, so an unused low
                // half that is out of range does not refuse the file. In RLE8 both entries are the
                // same colour.
                if (count > 1 && !colour(four ? value & 15 : value, &colours[1])) return false;
                for (std::uint32_t i = 0; i < count; ++i) out[i] = colours[i & 1];
                x += count;
            } else if (value == 0) {
                // The new row may lie past the top of the picture: an end-of-row code after the
                // last row is accepted, and place refuses pixels there.
                x = 0;
                ++line;
            } else if (value == 1) {
                return true;
            } else if (value == 2) {
                if (end - p < 2) return fail(m_reason, "BMP run-length data ends inside a move");
                x += p[0];
                line += p[1];
                p += 2;
                // Landing exactly on the right or top edge is allowed, as nothing is written yet;
                // the next run has to pass place.
                if (x > m_bmp.width || line > m_bmp.rows)
                    return fail(m_reason, "BMP run-length move to " + where() + " leaves the picture");
            } else {
                // Five RLE4 indices take (5 + 1) / 2 = 3 bytes and are padded to 4; five RLE8
                // indices take 5, padded to 6.
                const std::size_t bytes = ((four ? (value + 1) / 2 : value) + 1) & ~std::size_t{1};
                if (static_cast<std::size_t>(end - p) < bytes)
                    return fail(m_reason,
                                "BMP run-length data ends inside a run of " + std::to_string(value) + " pixels");
                // The source bytes were checked above and the target is checked here, so the loop
                // below needs only the palette check in colour. In RLE4 the even indices are the
                // high halves of their bytes.
                if (!place(value)) return false;
                std::uint32_t* out = row(m_bmp.rows - 1 - line) + x;
                for (std::uint32_t i = 0; i < value; ++i)
                    if (!colour(four ? (p[i / 2] >> (i & 1 ? 0 : 4)) & 15 : p[i], &out[i])) return false;
                x += value;
                p += bytes;
            }
        }
    }

    // Refers to the local variable in decodeBmp, which lives until run has returned.
    const Bmp& m_bmp;
    Image* m_image;
    std::string* m_reason;
};

}  // namespace

// checkMasks has to follow readHeader, which fills in the masks, and precede Decoder, whose
// channels assume single runs of bits. On E_OUTOFMEMORY reason is left as it was.
HRESULT decodeBmp(const unsigned char* data, std::size_t size, Image* image, std::string* reason) {
    Bmp bmp;
    if (!readHeader(data, size, &bmp, reason) || !checkMasks(bmp, reason)) return D3DXERR_INVALIDDATA;
    return Decoder(bmp, image, reason).run();
}

}  // namespace lensora::d3dx9
