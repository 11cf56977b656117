// UTF-8 <-> UTF-32 (wchar_t is 32 bits on Linux); the encoding direction is the
// helper library's, shared with its loaders.
#include "platform/dxut/wide.h"

#include "platform/d3dx9/read_file.h"

namespace lensora::dxut {

namespace {
// Converts text between UTF-8 and wide strings, one wide character per code point. Encoding is
// handed on to the helper library, while decoding is done here, byte by byte. Bad input never
// stops the decoder: it leaves a replacement character and goes on.
constexpr char32_t kReplacement = 0xFFFD;
}  // namespace

std::string ToUtf8(std::wstring_view text) { return lensora::d3dx9::toUtf8(text); }

std::wstring FromUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            // A stray continuation byte or an impossible lead byte is replaced alone.
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        bool valid = true;
        size_t j = 1;
        for (; valid && j <= static_cast<size_t>(extra); ++j) {
            if (i + j >= text.size()) {
                valid = false;
                break;
            }
            const unsigned char next = static_cast<unsigned char>(text[i + j]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            c = (c << 6) | (next & 0x3F);
        }
        // A complete sequence with a forbidden value is skipped whole, as j is then extra + 1.
        if (!valid || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += static_cast<wchar_t>(kReplacement);
            i += j;  // resynchronise at the first byte that broke the sequence
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

}  // namespace lensora::dxut
