// Device enumeration and the choice of the best configuration for a request.
#pragma once

#include <vector>

#include "platform/dxut/command_line.h"
#include "platform/dxut/dxut.h"

namespace lensora::dxut {

// Every adapter x device type (of deviceTypes) x adapter format (the
// desktop's) x back-buffer format x windowed/full screen that the device
// accepts and isAcceptable does not refuse (null accepts all). Adapters and
// device types without an accepted combination are left out.
std::vector<DXUTAdapterInfo> EnumerateDevices(IDirect3D9* d3d, const std::vector<D3DDEVTYPE>& deviceTypes,
                                              LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE isAcceptable, void* userContext);

struct DeviceRequest {
    UINT adapter = D3DADAPTER_DEFAULT;
    bool adapterRequired = false;  // only that adapter will do
    bool windowed = true;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    bool deviceTypeRequired = false;  // only that device type will do
    bool windowedRequired = false;
    UINT width = 0;  // windowed back buffer; 0: the window's current client size
    UINT height = 0;
    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;  // preferred; UNKNOWN: the adapter format
};

struct DeviceChoice {
    const DXUTAdapterInfo* adapter = nullptr;
    const DXUTDeviceInfo* device = nullptr;
    const DXUTDeviceCombo* combo = nullptr;
};

// The best match: the requested device type, adapter and windowed mode (each,
// when required, only it), then the back-buffer format. combo is null when
// nothing fits.
DeviceChoice FindBestDevice(const std::vector<DXUTAdapterInfo>& adapters, const DeviceRequest& request);

// Presentation parameters and behaviour flags for a chosen combination:
// windowed back buffers of the requested size, full-screen ones of the
// desktop mode's; D24S8 (else D16, else the first) auto depth-stencil; no
// multisampling; immediate presentation unless vsync; vertex processing from
// the caps, overridden by the force switches.
DXUTDeviceSettings SettingsForChoice(const DeviceChoice& choice, const DeviceRequest& request,
                                     const CommandLineOptions& options, HWND window, const D3DDISPLAYMODE& desktopMode);

// The behaviour flags' vertex-processing part (a change of it needs a new device).
constexpr DWORD kVertexProcessingMask = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                        D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;

}  // namespace lensora::dxut
