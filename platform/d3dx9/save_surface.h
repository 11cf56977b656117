// Saving a surface's pixels to an image file.
#pragma once

#include "platform/d3d9/d3d9.h"

enum D3DXIMAGE_FILEFORMAT {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
};

struct PALETTEENTRY;

// Writes the surface, or the part of it in pSrcRect (null: all of it), as a
// PNG file: A8R8G8B8 as 8-bit RGBA, X8R8G8B8 as 8-bit RGB. Render targets are
// read back through the device; other surfaces must be lockable. Other file
// formats and surface formats fail with D3DERR_INVALIDCALL. The file is
// replaced whole (see file_replace.h): one that cannot be written fails with
// E_FAIL and one line on stderr, and leaves what was there as it was.
// pSrcPalette is for palettised surfaces, which this platform does not have.
HRESULT D3DXSaveSurfaceToFileW(LPCWSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, IDirect3DSurface9* pSrcSurface,
                               const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect);
#define D3DXSaveSurfaceToFile D3DXSaveSurfaceToFileW
