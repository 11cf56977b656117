// Whole-file reads for the loaders, with a size cap checked before anything
// is allocated.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace lensora::d3dx9 {

// S_OK with the file's bytes; D3DXERR_INVALIDDATA when the file is missing,
// unreadable or larger than maxBytes (reason says which); E_OUTOFMEMORY.
HRESULT readWholeFile(const std::string& utf8Path, std::size_t maxBytes, std::vector<unsigned char>* bytes,
                      std::string* reason);

// readWholeFile's failure hr, reported under call as D3DX9_UNREADABLE_FILE
// (or D3DX9_OUT_OF_MEMORY) with the path and the reason.
HRESULT reportReadFailure(const char* call, HRESULT hr, const std::string& utf8Path, const std::string& reason);

}  // namespace lensora::d3dx9
