// Textures of the helper library: creation with defaults, and loading from
// BMP (1, 4, 8, 16, 24, 32 bits, uncompressed), PNG and JPEG files; TGA is
// refused.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/errors.h"

// Sizes and level counts: "choose for me".
constexpr UINT D3DX_DEFAULT = static_cast<UINT>(-1);
constexpr UINT D3DX_DEFAULT_NONPOW2 = static_cast<UINT>(-2);

// Width or Height 0 / D3DX_DEFAULT takes the other one, or 256 when both are;
// MipLevels 0 / D3DX_DEFAULT is the full chain, and more levels than the full
// chain are cut to it; D3DFMT_UNKNOWN means D3DFMT_A8R8G8B8.
HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture);

// The file's own size, D3DFMT_A8R8G8B8 for 32-bit sources whose alpha
// channel is used and D3DFMT_X8R8G8B8 otherwise, a full, box-filtered mip
// chain, managed pool. Missing, unreadable, corrupt or oversized files
// (more than 4096 pixels a side) fail with D3DXERR_INVALIDDATA and one line
// on stderr.
HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, const void* pSrcData, UINT SrcDataSize,
                                          IDirect3DTexture9** ppTexture);
#define D3DXCreateTextureFromFile D3DXCreateTextureFromFileW
