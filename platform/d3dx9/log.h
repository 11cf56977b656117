// The helper library's log items: one named item for each thing it refuses or
// cannot do, with the HRESULT the call returns for it (platform/base/log_book.h
// says how they are reported). Quiet here: an effect that does not compile,
// whose messages go to stderr and the error buffer in the compiler's own form
// (file(line): error: ...). A failure the device returned keeps the device's
// HRESULT and item.
#pragma once

#include "platform/base/log_book.h"
#include "platform/d3dx9/errors.h"

namespace lensora::d3dx9 {

// clang-format off
#define LENSORA_D3DX9_LOG_ITEMS(X) \
    X(NULL_ARGUMENT,     D3DERR_INVALIDCALL,  Error, "a pointer argument the call needs is null") \
    X(BAD_ARGUMENT,      D3DERR_INVALIDCALL,  Error, "an argument outside what the call takes") \
    X(UNKNOWN_PARAMETER, D3DERR_INVALIDCALL,  Error, "no effect parameter or technique of this handle, or one of another type") \
    X(CALL_ORDER,        D3DERR_INVALIDCALL,  Error, "called out of order (a Begin or a lock already open, or an End, pass, draw or unlock without one)") \
    X(UNSUPPORTED,       D3DERR_INVALIDCALL,  Error, "not supported") \
    X(NOT_IMPLEMENTED,   E_NOTIMPL,           Error, "not supported") \
    X(OUT_OF_MEMORY,     E_OUTOFMEMORY,       Error, "the memory could not be allocated") \
    X(UNREADABLE_FILE,   D3DXERR_INVALIDDATA, Error, "the file cannot be read") \
    X(BAD_IMAGE,         D3DXERR_INVALIDDATA, Error, "the image is corrupt or of a kind the loader does not take") \
    X(BAD_MESH,          D3DXERR_INVALIDDATA, Error, "the mesh file is corrupt or holds nothing the loader takes") \
    X(INDEX_PAST_VERTICES, D3DERR_INVALIDCALL, Error, "an index lies past the mesh's vertices; the change is discarded") \
    X(BAD_EFFECT_SOURCE, D3DXERR_INVALIDDATA, Quiet, "the effect source does not parse") \
    X(BAD_EFFECT_PASS,   E_FAIL,              Quiet, "a pass of the effect did not build") \
    X(FONT_NOT_FOUND,    D3DERR_NOTFOUND,     Error, "no font file for this face") \
    X(BAD_FONT_FILE,     E_FAIL,              Error, "FreeType cannot open or rasterise the face") \
    X(FILE_NOT_WRITTEN,  E_FAIL,              Error, "the file could not be written") \
    X(OVER_LIMIT,        D3DXERR_INVALIDDATA, Error, "the file asks for more than the loader's limits allow")
// clang-format on

enum class LogItem : unsigned { LENSORA_D3DX9_LOG_ITEMS(LENSORA_LOG_ITEM_ID) COUNT };

using log::LogItemCount;
using log::LogItemName;
using log::LogItemResult;
using log::Report;
using log::ResetLogItems;

}  // namespace lensora::d3dx9
