// PNG output through libpng's simplified API. The pixels are copied into a
// top-down RGB(A) buffer first, so libpng sees nothing of the device.
#include "platform/d3dx9/save_surface.h"

#include <png.h>

#include <new>
#include <string>
#include <vector>

#include "platform/d3dx9/file_replace.h"
#include "platform/d3dx9/log.h"
#include "platform/d3dx9/utf8.h"

namespace lensora::d3dx9 {
namespace {

// Checks the request, copies the chosen rectangle of a surface into a Pixels buffer, has libpng
// encode that buffer in memory and then replaces the destination file with the result. The entry
// point sets width, height and channels before the copy, which sizes bytes from them. The surface
// is unlocked before encoding starts, so the encoder works on the copied pixels alone.
struct Pixels {
    UINT width = 0;
    UINT height = 0;
    int channels = 0;  // 3 or 4
    std::vector<BYTE> bytes;
};

// Copies the rectangle of a locked A8R8G8B8 / X8R8G8B8 surface (B, G, R, A in
// memory) into RGB or RGBA rows.
void copyRows(const D3DLOCKED_RECT& locked, const RECT& rect, Pixels* pixels) {
    // Rows are packed without padding: 100 pixels of 3 channels take 300 bytes. The encoder calls
    // below rely on this when they pass a row stride of 0.
    const size_t rowBytes = static_cast<size_t>(pixels->width) * pixels->channels;
    pixels->bytes.resize(rowBytes * pixels->height);
    for (UINT y = 0; y < pixels->height; ++y) {
        // Pitch is the distance in bytes between surface rows and may exceed width * 4, so it has
        // to be used to step down. With left 10, top 2 and a pitch of 1024, row 0 starts at 2 *
        // 1024 + 10 * 4 = 2088.
        const BYTE* source = static_cast<const BYTE*>(locked.pBits) +
                             static_cast<size_t>(rect.top + static_cast<LONG>(y)) * locked.Pitch +
                             static_cast<size_t>(rect.left) * 4;
        BYTE* dest = pixels->bytes.data() + rowBytes * y;
        for (UINT x = 0; x < pixels->width; ++x, source += 4, dest += pixels->channels) {
            dest[0] = source[2];
            dest[1] = source[1];
            dest[2] = source[0];
            // With 3 channels the fourth source byte is dropped, since X8R8G8B8 gives it no
            // meaning.
            if (pixels->channels == 4) dest[3] = source[3];
        }
    }
}

// The surface's pixels inside rect; render targets go through a system-memory
// copy, since only that can be locked.
HRESULT readPixels(IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc, const RECT& rect, Pixels* pixels) {
    IDirect3DSurface9* lockable = surface;
    IDirect3DSurface9* copy = nullptr;
    if (desc.Usage & D3DUSAGE_RENDERTARGET) {
        IDirect3DDevice9* device = nullptr;
        HRESULT hr = surface->GetDevice(&device);
        if (FAILED(hr)) return hr;
        // GetRenderTargetData needs a system-memory target of the same size and format, so the
        // whole surface is copied and rect applies to the copy unchanged.
        hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                 nullptr);
        if (SUCCEEDED(hr)) hr = device->GetRenderTargetData(surface, copy);
        // Gives back the reference GetDevice added, before hr is looked at, so success and failure
        // both release it.
        device->Release();
        if (FAILED(hr)) {
            if (copy) copy->Release();
            return hr;
        }
        lockable = copy;
    }
    D3DLOCKED_RECT locked;
    // Locks the whole surface because copyRows adds the rectangle's offset itself; locking only
    // rect would apply it twice.
    HRESULT hr = lockable->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (SUCCEEDED(hr)) {
        copyRows(locked, rect, pixels);
        lockable->UnlockRect();
    }
    if (copy) copy->Release();
    return hr;
}

}  // namespace
}  // namespace lensora::d3dx9

using namespace lensora::d3dx9;

HRESULT D3DXSaveSurfaceToFileW(LPCWSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, IDirect3DSurface9* pSrcSurface,
                               const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect) {
    (void)pSrcPalette;
    constexpr const char* kCall = "D3DXSaveSurfaceToFileW";
    if (!pDestFile || !pSrcSurface) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (DestFormat != D3DXIFF_PNG) return Report(LogItem::UNSUPPORTED, kCall, "file formats other than PNG");
    D3DSURFACE_DESC desc;
    HRESULT hr = pSrcSurface->GetDesc(&desc);
    if (FAILED(hr)) return hr;
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) {
        return Report(LogItem::UNSUPPORTED, kCall, "surface formats other than A8R8G8B8 and X8R8G8B8");
    }
    const RECT rect = pSrcRect ? *pSrcRect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    // Right and bottom are exclusive: a 64x64 surface takes {0, 0, 64, 64} but not {0, 0, 65, 64}.
    // Empty and inverted rectangles are refused. The earlier tests leave right and bottom
    // positive, so the casts to UINT cannot wrap.
    if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
        static_cast<UINT>(rect.right) > desc.Width || static_cast<UINT>(rect.bottom) > desc.Height) {
        return Report(LogItem::BAD_ARGUMENT, kCall, "pSrcRect");
    }
    Pixels pixels;
    pixels.width = static_cast<UINT>(rect.right - rect.left);
    pixels.height = static_cast<UINT>(rect.bottom - rect.top);
    pixels.channels = desc.Format == D3DFMT_A8R8G8B8 ? 4 : 3;
    hr = readPixels(pSrcSurface, desc, rect, &pixels);
    if (FAILED(hr)) return hr;

    const std::string path = toUtf8(pDestFile);
    // libpng requires the structure to be zeroed and its version set before use.
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = pixels.width;
    png.height = pixels.height;
    png.format = pixels.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // Encoded in memory first, so that a file already there is only ever
    // replaced whole; the first call measures.
    png_alloc_size_t size = 0;
    std::string encoded;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels.bytes.data(), 0, nullptr)) {
        return Report(LogItem::FILE_NOT_WRITTEN, kCall, (path + ": " + png.message).c_str());
    }
    try {
        encoded.resize(size);
    } catch (const std::bad_alloc&) {
        return Report(LogItem::OUT_OF_MEMORY, kCall, "the encoded picture");
    }
    // On input size is the buffer's capacity; on success libpng sets it to the bytes written,
    // which is why the file contents below are cut to size.
    if (!png_image_write_to_memory(&png, encoded.data(), &size, 0, pixels.bytes.data(), 0, nullptr)) {
        return Report(LogItem::FILE_NOT_WRITTEN, kCall, (path + ": " + png.message).c_str());
    }
    std::string error;
    if (!ReplaceFileContents(path, std::string_view(encoded.data(), size), &error))
        return Report(LogItem::FILE_NOT_WRITTEN, kCall, error.c_str());
    return D3D_OK;
}
