// Whole-file reads for the loaders: wide names converted to UTF-8 for the file
// system, and a size cap checked before anything is allocated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32.h"

namespace lensora::d3dx9 {

// Wide text to UTF-8; UTF-16 surrogate pairs are joined, anything that is no
// character becomes U+FFFD. A null pointer gives an empty string.
std::string toUtf8(std::wstring_view text);
std::string toUtf8(LPCWSTR text);

// S_OK with the file's bytes; D3DXERR_INVALIDDATA when the file is missing,
// unreadable or larger than maxBytes (reason says which); E_OUTOFMEMORY.
HRESULT readWholeFile(const std::string& utf8Path, std::size_t maxBytes, std::vector<unsigned char>* bytes,
                      std::string* reason);

}  // namespace lensora::d3dx9
