// The Direct3D object: adapters (SDL's video displays), capabilities and
// format checks answered from the format table and the GL facts of each
// device type, and device creation.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/d3d9/device.h"
#include "platform/d3d9/log.h"

namespace lensora::d3d9 {
namespace {

// The sample counts Direct3D names that GL can give exactly.
bool sampleCountSupported(D3DMULTISAMPLE_TYPE type, const GlFacts& facts) {
    // The enum's numeric value is the sample count itself. With maxSamples at 4, types 2 and 4
    // pass, 8 fails the limit, and 3 fails the list. D3DMULTISAMPLE_NONE is 0 and fails too, so a
    // caller that accepts it must test for it first.
    const DWORD n = type;
    return (n == 2 || n == 4 || n == 8 || n == 16) && static_cast<GLint>(n) <= facts.maxSamples;
}

}  // namespace

Direct3D::Direct3D() = default;

// Gives back the video subsystem reference that Direct3DCreate9 took before constructing this
// object. SDL counts these references, so each object must be matched by exactly one successful
// SDL_InitSubSystem.
Direct3D::~Direct3D() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

UINT Direct3D::GetAdapterCount() {
    const int count = SDL_GetNumVideoDisplays();
    // SDL returns a negative number on failure. Cast straight to UINT it would become a huge count
    // and let any adapter index through; as 0 it makes every index out of range.
    return count > 0 ? static_cast<UINT>(count) : 0;
}

// Shared gate for the methods that take both an adapter and a device type. The adapter is checked
// first, then whether the type is one this layer knows, and last whether the machine can provide
// it. Only that last failure uses the item in unavailable, so each caller chooses how a missing
// device type is reported.
HRESULT Direct3D::checkAdapterAndType(const char* call, UINT adapter, D3DDEVTYPE type, LogItem unavailable) {
    if (adapter >= GetAdapterCount()) return Report(LogItem::INDEX_OUT_OF_RANGE, call, "Adapter");
    if (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) return Report(LogItem::UNKNOWN_DEVICE_TYPE, call);
    return DeviceTypeFacts(type).valid ? D3D_OK : Report(unavailable, call, "the device type");
}

HRESULT Direct3D::GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) {
    LENSORA_D3D9_CALL("IDirect3D9::GetAdapterIdentifier");
    (void)Flags;
    if (!pIdentifier) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (Adapter >= GetAdapterCount()) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall, "Adapter");
    // Clears the whole structure so that the fields not written below read as zero instead of the
    // caller's old memory.
    std::memset(pIdentifier, 0, sizeof *pIdentifier);
    std::snprintf(pIdentifier->Driver, sizeof pIdentifier->Driver, "OpenGL 3.3 core");
    // The description comes from the HAL's facts whichever adapter is asked about, and the
    // renderer string is read only when those facts are valid. snprintf cuts a long name to the
    // array's size and still terminates it.
    std::snprintf(pIdentifier->Description, sizeof pIdentifier->Description, "%s",
                  DeviceTypeFacts(D3DDEVTYPE_HAL).valid ? DeviceTypeFacts(D3DDEVTYPE_HAL).renderer : "OpenGL");
    const char* name = SDL_GetDisplayName(static_cast<int>(Adapter));
    // SDL_GetDisplayName may return null, which must not reach %s.
    std::snprintf(pIdentifier->DeviceName, sizeof pIdentifier->DeviceName, "%s", name ? name : "display");
    return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
    // Only X8R8G8B8 has modes. Any other format, or a bad adapter, counts as zero modes, and
    // EnumAdapterModes relies on this.
    if (Adapter >= GetAdapterCount() || Format != D3DFMT_X8R8G8B8) return 0;
    const int count = SDL_GetNumDisplayModes(static_cast<int>(Adapter));
    return count > 0 ? static_cast<UINT>(count) : 0;
}

HRESULT Direct3D::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) {
    LENSORA_D3D9_CALL("IDirect3D9::EnumAdapterModes");
    if (!pMode) return Report(LogItem::NULL_ARGUMENT, kCall);
    // This one comparison also covers the adapter and the format, because the count is 0 when
    // either is wrong and no Mode is below 0. With a count of 5, modes 0 to 4 pass.
    if (Mode >= GetAdapterModeCount(Adapter, Format)) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall, "Mode");
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(static_cast<int>(Adapter), static_cast<int>(Mode), &mode) != 0) {
        return Report(LogItem::NO_DISPLAY_MODE, kCall, SDL_GetError());
    }
    *pMode = {static_cast<UINT>(mode.w), static_cast<UINT>(mode.h), static_cast<UINT>(mode.refresh_rate),
              D3DFMT_X8R8G8B8};
    return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    LENSORA_D3D9_CALL("IDirect3D9::GetAdapterDisplayMode");
    if (!pMode) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (Adapter >= GetAdapterCount()) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall, "Adapter");
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(static_cast<int>(Adapter), &mode) != 0) {
        return Report(LogItem::NO_DISPLAY_MODE, kCall, SDL_GetError());
    }
    *pMode = {static_cast<UINT>(mode.w), static_cast<UINT>(mode.h), static_cast<UINT>(mode.refresh_rate),
              D3DFMT_X8R8G8B8};
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                                  BOOL bWindowed) {
    LENSORA_D3D9_CALL("IDirect3D9::CheckDeviceType");
    const HRESULT hr = checkAdapterAndType(kCall, Adapter, DevType, LogItem::NOT_AVAILABLE);
    if (FAILED(hr)) return hr;
    if (AdapterFormat != D3DFMT_X8R8G8B8) return Report(LogItem::NOT_AVAILABLE, kCall, "the adapter format");
    // A windowed caller may leave the back-buffer format unknown. This must come before the table
    // lookup, which would otherwise have to decide on D3DFMT_UNKNOWN; full screen still goes
    // through the lookup.
    if (BackBufferFormat == D3DFMT_UNKNOWN && bWindowed) return D3D_OK;
    const FormatInfo* format = FindFormat(BackBufferFormat);
    return format && format->backBuffer ? D3D_OK : Report(LogItem::NOT_AVAILABLE, kCall, "the back-buffer format");
}

// Works by elimination: each test can only refuse, and a format that passes them all is offered.
// Usage bits are tested independently, so a combination needs every one of its capabilities.
// Missing mipmap generation is the exception: it returns D3DOK_NOAUTOGEN, a success code, so a
// caller testing only FAILED will not notice it.
HRESULT Direct3D::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                    D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
    LENSORA_D3D9_CALL("IDirect3D9::CheckDeviceFormat");
    const HRESULT hr = checkAdapterAndType(kCall, Adapter, DeviceType, LogItem::NOT_AVAILABLE);
    if (FAILED(hr)) return hr;
    if (AdapterFormat != D3DFMT_X8R8G8B8) return Report(LogItem::BAD_ADAPTER_FORMAT, kCall);
    const auto notOffered = [&] { return Report(LogItem::NOT_AVAILABLE, kCall, FormatName(CheckFormat)); };
    // Buffer formats are settled here without the format table, and Usage plays no part in the
    // answer.
    if (RType == D3DRTYPE_VERTEXBUFFER) return CheckFormat == D3DFMT_VERTEXDATA ? D3D_OK : notOffered();
    if (RType == D3DRTYPE_INDEXBUFFER) {
        return CheckFormat == D3DFMT_INDEX16 || CheckFormat == D3DFMT_INDEX32 ? D3D_OK : notOffered();
    }
    if (RType != D3DRTYPE_TEXTURE && RType != D3DRTYPE_SURFACE) return notOffered();
    const FormatInfo* format = FindFormat(CheckFormat);
    if (!format) return notOffered();
    if (RType == D3DRTYPE_TEXTURE && !format->texture) return notOffered();
    if ((Usage & D3DUSAGE_RENDERTARGET) && !format->renderable) return notOffered();
    // Depth-stencil use is limited to plain surfaces, so asking for it on a texture is refused
    // even when the format has depth.
    if ((Usage & D3DUSAGE_DEPTHSTENCIL) && (!format->depth || RType != D3DRTYPE_SURFACE)) return notOffered();
    if ((Usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && !format->blendable) return notOffered();
    if ((Usage & D3DUSAGE_QUERY_FILTER) && !format->texture) return notOffered();
    // Mipmaps are generated by rendering, so only renderable formats get them.
    if ((Usage & D3DUSAGE_AUTOGENMIPMAP) && !format->renderable) return D3DOK_NOAUTOGEN;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                             BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                             DWORD* pQualityLevels) {
    LENSORA_D3D9_CALL("IDirect3D9::CheckDeviceMultiSampleType");
    (void)Windowed;
    // Written before any check so that every failure leaves the caller with 0 levels. The pointer
    // is optional.
    if (pQualityLevels) *pQualityLevels = 0;
    const HRESULT hr = checkAdapterAndType(kCall, Adapter, DeviceType, LogItem::NOT_AVAILABLE);
    if (FAILED(hr)) return hr;
    const FormatInfo* format = FindFormat(SurfaceFormat);
    if (!format || (!format->renderable && !format->depth)) {
        return Report(LogItem::NOT_AVAILABLE, kCall, FormatName(SurfaceFormat));
    }
    // D3DMULTISAMPLE_NONE skips the count test because sampleCountSupported refuses 0. The limit
    // comes from the requested device type's facts, so HAL and reference may answer differently.
    if (MultiSampleType != D3DMULTISAMPLE_NONE && !sampleCountSupported(MultiSampleType, DeviceTypeFacts(DeviceType))) {
        return Report(LogItem::NOT_AVAILABLE, kCall, "the sample count");
    }
    // A supported type has a single quality level, which leaves 0 as the only valid quality index.
    if (pQualityLevels) *pQualityLevels = 1;
    return D3D_OK;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                         D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) {
    LENSORA_D3D9_CALL("IDirect3D9::CheckDepthStencilMatch");
    const HRESULT hr = checkAdapterAndType(kCall, Adapter, DeviceType, LogItem::NOT_AVAILABLE);
    if (FAILED(hr)) return hr;
    if (AdapterFormat != D3DFMT_X8R8G8B8) return Report(LogItem::BAD_ADAPTER_FORMAT, kCall);
    const FormatInfo* colour = FindFormat(RenderTargetFormat);
    const FormatInfo* depth = FindFormat(DepthStencilFormat);
    // The formats are judged separately: any renderable colour format matches any depth format,
    // with no table of pairs.
    return colour && colour->renderable && depth && depth->depth
               ? D3D_OK
               : Report(LogItem::NOT_AVAILABLE, kCall, "the pair of formats");
}

HRESULT Direct3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) {
    LENSORA_D3D9_CALL("IDirect3D9::GetDeviceCaps");
    if (!pCaps) return Report(LogItem::NULL_ARGUMENT, kCall);
    const HRESULT hr = checkAdapterAndType(kCall, Adapter, DeviceType, LogItem::NOT_AVAILABLE);
    if (FAILED(hr)) return hr;
    const GlFacts& facts = DeviceTypeFacts(DeviceType);
    // Zero means unsupported for most capability fields, so whatever is not filled in below is
    // reported as absent. A new capability has to be set explicitly after this line.
    std::memset(pCaps, 0, sizeof *pCaps);
    pCaps->DeviceType = DeviceType;
    pCaps->AdapterOrdinal = Adapter;
    pCaps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    // Only the HAL advertises pure-device support.
    pCaps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | (DeviceType == D3DDEVTYPE_HAL ? D3DDEVCAPS_PUREDEVICE : 0);
    // Cull none/CW/CCW, colour write mask, blend operations, separate alpha blend.
    pCaps->PrimitiveMiscCaps = 0x10 | 0x20 | 0x40 | 0x80 | 0x800 | 0x20000;
    // Scissor test, anisotropy.
    pCaps->RasterCaps = 0x01000000 | (facts.anisotropic ? 0x00020000 : 0);
    pCaps->ZCmpCaps = 0xFF;
    pCaps->SrcBlendCaps = 0x3FF;
    pCaps->DestBlendCaps = 0x3FF;
    // Perspective-correct, alpha, mipmaps; no power-of-two restriction.
    pCaps->TextureCaps = 0x1 | 0x4 | 0x4000;
    pCaps->TextureFilterCaps = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR | 0x100 | 0x01000000 | 0x10000 |
                               0x20000 | (facts.anisotropic ? D3DPTFILTERCAPS_MINFANISOTROPIC : 0);
    pCaps->TextureAddressCaps = 0xF;
    pCaps->MaxTextureWidth = static_cast<DWORD>(facts.maxTextureSize);
    pCaps->MaxTextureHeight = static_cast<DWORD>(facts.maxTextureSize);
    // Without anisotropic filtering this is 1, in step with the raster and filter bits above that
    // are then left out. All three depend on facts.anisotropic and should change together.
    pCaps->MaxAnisotropy = facts.anisotropic ? static_cast<DWORD>(facts.maxAnisotropy) : 1;
    pCaps->MaxTextureBlendStages = 2;
    pCaps->MaxSimultaneousTextures = 2;
    pCaps->FVFCaps = 8;
    pCaps->MaxPrimitiveCount = 0x00FFFFFF;
    pCaps->MaxVertexIndex = 0x00FFFFFF;
    pCaps->MaxStreams = 1;
    pCaps->VertexShaderVersion = D3DVS_VERSION(3, 0);
    pCaps->MaxVertexShaderConst = 256;
    pCaps->PixelShaderVersion = D3DPS_VERSION(3, 0);
    // Caps the driver's limit at 4: a driver with 8 draw buffers reports 4, one with 2 reports 2.
    pCaps->NumSimultaneousRTs = static_cast<DWORD>(facts.maxDrawBuffers < 4 ? facts.maxDrawBuffers : 4);
    return D3D_OK;
}

// Validates everything that needs no GL work first, then builds the device in two steps,
// construction and initialize. Once past the null check the output pointer is cleared, so it stays
// null on every later failure and is set only when initialize succeeds.
HRESULT Direct3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                               D3DPRESENT_PARAMETERS* pPresentationParameters,
                               IDirect3DDevice9** ppReturnedDeviceInterface) {
    LENSORA_D3D9_CALL("IDirect3D9::CreateDevice");
    if (!ppReturnedDeviceInterface || !pPresentationParameters) return Report(LogItem::NULL_ARGUMENT, kCall);
    *ppReturnedDeviceInterface = nullptr;
    // A missing device type is logged differently here: as a missing reference device, or for the
    // HAL as a missing GL context.
    HRESULT hr =
        checkAdapterAndType(kCall, Adapter, DeviceType,
                            DeviceType == D3DDEVTYPE_REF ? LogItem::NO_REFERENCE_DEVICE : LogItem::NO_GL_CONTEXT);
    if (FAILED(hr)) return hr;
    // The window in the presentation parameters wins; the focus window is only the fallback, and
    // one of them must be given.
    const HWND window = pPresentationParameters->hDeviceWindow ? pPresentationParameters->hDeviceWindow : hFocusWindow;
    if (!window) return Report(LogItem::NO_GL_WINDOW, kCall);
    constexpr DWORD kVertexProcessing =
        D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING;
    const DWORD processing = BehaviorFlags & kVertexProcessing;
    // Exactly one of the three flags must be set. No flag leaves 0, and software (0x20) with
    // hardware (0x40) leaves 0x60; neither equals a single flag, so both are refused. Other
    // behaviour bits were masked off and do not affect the test.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING) {
        return Report(LogItem::BAD_VERTEX_PROCESSING, kCall);
    }
    Device* device = new Device(this, Adapter, DeviceType, window, BehaviorFlags);
    // A constructor cannot return an HRESULT, so the work that can fail happens here. The device
    // must not be handed out before this succeeds.
    hr = device->initialize(pPresentationParameters, kCall);
    if (FAILED(hr)) {
        // The half-built device is disposed of through its reference count, not with delete. The
        // failure code is already held in hr, so it survives the release.
        device->Release();
        return hr;
    }
    *ppReturnedDeviceInterface = device;
    return D3D_OK;
}

}  // namespace lensora::d3d9

IDirect3D9* Direct3DCreate9(UINT SDKVersion) {
    using lensora::d3d9::LogItem;
    using lensora::d3d9::Report;
    constexpr const char* kCall = "Direct3DCreate9";
    // Checked before SDL is touched, so a version mismatch has nothing to undo.
    if (SDKVersion != D3D_SDK_VERSION) {
        Report(LogItem::WRONG_SDK_VERSION, kCall);
        return nullptr;
    }
    // On failure no subsystem reference is held, so returning without SDL_QuitSubSystem is
    // balanced.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Report(LogItem::NO_VIDEO, kCall, SDL_GetError());
        return nullptr;
    }
    // The reference taken on the video subsystem now belongs to this object, whose destructor
    // returns it. An early return added between the two would have to call SDL_QuitSubSystem
    // itself.
    return new lensora::d3d9::Direct3D();
}
