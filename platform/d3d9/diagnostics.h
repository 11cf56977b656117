// What tests, benchmarks and the framework may ask the device layer beyond
// Direct3D 9's own interface: live-object counts, GL object counts and the
// per-frame work counters.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace lensora::d3d9 {

// Objects made by the device (surfaces, textures, buffers, programs) that are
// still alive, not counting the device's own back buffer and auto depth-stencil
// unless the caller holds a reference on them. Objects kept alive only by the
// device's bindings count until they are unbound. The device's final Release
// drops its bindings and returns this same count.
ULONG LiveObjectCount(IDirect3DDevice9* pDevice);

// GL objects (textures, renderbuffers, framebuffers, buffers, programs,
// shaders, vertex arrays) created by every device of this process and not yet
// deleted.
long LiveGlObjectCount();

struct FrameCounters {
    UINT drawCalls;     // Draw*Primitive* calls that reached GL
    UINT stateChanges;  // GL state calls made by the state cache
    UINT clears;
};
// Counters since the last Present of this device (Present resets them after
// copying them to the "last frame" record).
FrameCounters LastFrameCounters(IDirect3DDevice9* pDevice);

// The off-screen colour surface (a render target other than the back buffer)
// that the latest draw or colour clear since the last Present went to, with a
// reference added; null when every one went to the back buffer.
IDirect3DSurface9* FrameRenderTarget(IDirect3DDevice9* pDevice);

// The GL renderer string of the device's context: the HAL's driver, or
// "softpipe" for the reference device.
const char* DeviceRenderer(IDirect3DDevice9* pDevice);

// Whether the device draws its back buffer straight into the window's
// framebuffer, so that Present swaps and copies nothing.
bool DrawsIntoWindow(IDirect3DDevice9* pDevice);

// D3D_OK unless an address-space limit (ulimit -v) leaves the GL driver too
// little to make a context; then D3D9_ADDRESS_SPACE_SHORT's report under
// call. For the framework before it makes its GL window: SDL's X11 driver
// makes a context of its own then, and Xlib ends the process when that fails.
HRESULT CheckContextAddressSpace(const char* call);

// Whether this machine offers a reference (software) device.
bool IsReferenceDeviceAvailable();

}  // namespace lensora::d3d9
