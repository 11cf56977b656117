// LENSORA_DUMP: the surfaces are read back through the device and written by
// the helper library, so the dump sees exactly what the device holds.
#include "platform/dxut/frame_dump.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/d3d9/diagnostics.h"
#include "platform/d3dx9/save_surface.h"
#include "platform/d3dx9/utf8.h"

namespace lensora::dxut {
namespace {

// Parses the dump setting once, on the first call that needs it, and keeps the result for the rest
// of the run. Each frame number passed in is compared with it, and on a match the surfaces are
// saved one after the other. A setting that is unset or does not parse leaves the frame at 0,
// which matches no frame because the numbers start at 1.
const FrameDumpRequest& request() {
    static const FrameDumpRequest r = [] {
        FrameDumpRequest parsed;
        const char* value = std::getenv("LENSORA_DUMP");
        if (value && *value && !ParseFrameDumpRequest(value, &parsed)) {
            std::fprintf(stderr, "LENSORA_DUMP: expected N:DIR (N from 1), got \"%s\"; no frame is dumped\n", value);
        }
        return parsed;
    }();
    return r;
}

bool save(IDirect3DSurface9* surface, const std::string& path) {
    const HRESULT hr = D3DXSaveSurfaceToFileW(d3dx9::fromUtf8(path).c_str(), D3DXIFF_PNG, surface, nullptr, nullptr);
    if (FAILED(hr)) std::fprintf(stderr, "LENSORA_DUMP: %s was not written (hr=0x%08x)\n", path.c_str(), unsigned(hr));
    return SUCCEEDED(hr);
}

}  // namespace

// The limit is tested after each digit, so the 64-bit total cannot wrap however long the number
// is. "12:out" gives frame 12 and directory "out"; ":out", "0:out" and "12:" are refused before
// pRequest is written.
bool ParseFrameDumpRequest(const char* value, FrameDumpRequest* pRequest) {
    const char* p = value;
    unsigned long long frame = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        frame = frame * 10 + static_cast<unsigned>(*p - '0');
        if (frame > 0xFFFFFFFFull) return false;
    }
    if (p == value || *p != ':' || p[1] == '\0' || frame == 0) return false;
    pRequest->frame = static_cast<UINT>(frame);
    pRequest->directory = p + 1;
    return true;
}

void DumpFrameIfRequested(IDirect3DDevice9* pDevice, UINT frame) {
    const FrameDumpRequest& r = request();
    if (frame != r.frame || !pDevice) return;
    // With an error_code the call reports failure without throwing, and a directory that already
    // exists is no error.
    std::error_code error;
    std::filesystem::create_directories(r.directory, error);
    if (error) {
        std::fprintf(stderr, "LENSORA_DUMP: cannot make %s: %s\n", r.directory.c_str(), error.message().c_str());
        return;
    }
    IDirect3DSurface9* backBuffer = nullptr;
    bool written = SUCCEEDED(pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) &&
                   save(backBuffer, r.directory + "/backbuffer.png");
    if (backBuffer) backBuffer->Release();
    if (IDirect3DSurface9* target = d3d9::FrameRenderTarget(pDevice)) {
        // save stands first so that the render target is still written when the back buffer
        // failed.
        written = save(target, r.directory + "/rendertarget.png") && written;
        target->Release();
    }
    if (written) std::fprintf(stderr, "LENSORA_DUMP: frame %u written to %s\n", frame, r.directory.c_str());
}

}  // namespace lensora::dxut
