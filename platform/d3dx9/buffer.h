// ID3DXBuffer: a reference-counted block of bytes handed out by the helper
// library (adjacency, materials, compile messages, remaps).
#pragma once

#include "platform/d3d9/d3d9.h"

struct ID3DXBuffer : IUnknown {
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

HRESULT D3DXCreateBuffer(DWORD NumBytes, ID3DXBuffer** ppBuffer);
