// UTF-8 and the API's wide strings (UTF-32: wchar_t is 32 bits here), both
// ways and without loss: a byte that is no part of valid UTF-8 (a file name
// written in another encoding) becomes one of U+DC80-U+DCFF and turns back
// into that byte, as Python's "surrogateescape" does, so that a path from
// the file system reaches the loaders unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/win32/win32.h"

namespace lensora::d3dx9 {

// Wide to UTF-8: UTF-16 surrogate pairs are joined, U+DC80-U+DCFF alone
// become the byte they stand for, anything else that is no character U+FFFD.
// A null pointer gives an empty string.
std::string toUtf8(std::wstring_view text);
std::string toUtf8(LPCWSTR text);

// UTF-8 to wide: each byte of an invalid, overlong or cut-off sequence
// becomes U+DC80-U+DCFF.
std::wstring fromUtf8(std::string_view text);

// One character's UTF-8 into out, for writers into buffers of their own; a
// surrogate or a value beyond U+10FFFF is written as U+FFFD. Returns 1 to 4.
std::size_t encodeUtf8(char32_t c, char out[4]);

}  // namespace lensora::d3dx9
