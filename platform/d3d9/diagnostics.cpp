// The device layer's diagnostics beyond Direct3D's interface.
#include "platform/d3d9/diagnostics.h"

#include "platform/d3d9/device.h"

namespace lensora::d3d9 {

// Answers questions about a device by forwarding them to the Device behind the interface pointer.
// A null device is not an error: it yields zero, false, null or an empty string. The two functions
// without a device parameter read process-wide or machine-wide facts, so they work before any
// device exists.
ULONG LiveObjectCount(IDirect3DDevice9* pDevice) { return pDevice ? AsDevice(pDevice)->liveObjectCount() : 0; }

long LiveGlObjectCount() { return GlobalLiveGlNames(); }

FrameCounters LastFrameCounters(IDirect3DDevice9* pDevice) {
    return pDevice ? AsDevice(pDevice)->lastFrameCounters() : FrameCounters{};
}

IDirect3DSurface9* FrameRenderTarget(IDirect3DDevice9* pDevice) {
    Surface* surface = pDevice ? AsDevice(pDevice)->frameRenderTarget() : nullptr;
    if (surface) surface->AddRef();
    return surface;
}

const char* DeviceRenderer(IDirect3DDevice9* pDevice) { return pDevice ? AsDevice(pDevice)->facts().renderer : ""; }

bool DrawsIntoWindow(IDirect3DDevice9* pDevice) { return pDevice && AsDevice(pDevice)->drawsIntoWindow(); }

bool IsReferenceDeviceAvailable() { return DeviceTypeFacts(D3DDEVTYPE_REF).valid; }

}  // namespace lensora::d3d9
