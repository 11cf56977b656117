// UTF-8 <-> wide strings, with the bytes of invalid UTF-8 kept.
#include "platform/d3dx9/utf8.h"

namespace lensora::d3dx9 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// The lone low surrogates that stand for the bytes 0x80-0xFF.
constexpr char32_t kEscapeBase = 0xDC00;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code point of the valid sequence at text[i], advancing i past it; on
// anything else nothing is consumed and false comes back.
bool decodeSequence(std::string_view text, std::size_t* i, char32_t* out) {
    // Offsets count from *i without a bounds check: byte(0) needs *i < text.size(), which the loop
    // in fromUtf8 ensures, and later bytes are read after the length test below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[*i + k]); };
    const unsigned char lead = byte(0);
    int extra = 0;
    char32_t c = 0;
    // The smallest code point that needs this many bytes; a lower result is an overlong form. C0
    // 80 gives 0, under the two-byte minimum of 0x80, and is refused.
    char32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    // With extra = 2 three bytes must be left, so two fail here, before the loop could read past
    // the end.
    if (text.size() - *i <= static_cast<std::size_t>(extra)) return false;  // cut off
    for (int k = 1; k <= extra; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return false;
        c = (c << 6) | (byte(k) & 0x3F);
    }
    // Refusing surrogates keeps the escapes unambiguous: ED B2 80 would decode to U+DC80, which
    // toUtf8 would turn into the single byte 0x80.
    if (c < minimum || c > 0x10FFFF || isSurrogate(c)) return false;
    *i += static_cast<std::size_t>(extra) + 1;
    *out = c;
    return true;
}

}  // namespace

std::size_t encodeUtf8(char32_t c, char out[4]) {
    if (c > 0x10FFFF || isSurrogate(c)) c = kReplacement;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

std::string toUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<char32_t>(text[i]);
        // wchar_t is 32-bit here, but names may still arrive as UTF-16 pairs.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            // Appended raw, since encodeUtf8 would write U+FFFD: U+DCE9 becomes the byte 0xE9. The
            // pair test comes first, so a low surrogate that completes a pair is not taken for an
            // escape.
            out += static_cast<char>(c - kEscapeBase);
            continue;
        }
        char bytes[4];
        out.append(bytes, encodeUtf8(c, bytes));
    }
    return out;
}

std::string toUtf8(LPCWSTR text) { return text ? toUtf8(std::wstring_view(text)) : std::string(); }

std::wstring fromUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        if (decodeSequence(text, &i, &c)) {
            out += static_cast<wchar_t>(c);
        } else {
            // A failed decode leaves i in place, so one byte is escaped and decoding resumes at
            // the next: E9 41 gives U+DCE9, then 'A'. Bytes below 0x80 decode, so the result stays
            // within U+DC80-U+DCFF.
            out += static_cast<wchar_t>(kEscapeBase + static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    return out;
}

}  // namespace lensora::d3dx9
