// The Direct3D object: adapters, modes, capabilities and format checks,
// answered without a device.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/diagnostics.h"
#include "tests/support/com_ptr.h"

namespace lensora::test {
namespace {

// Asks the Direct3D object what it supports and compares the answers with fixed expectations or
// with what creating a device then does. The fixture makes a fresh object for each test and
// expects its count to reach zero afterwards, so a device or reference left over by a test fails
// that test. Tests that need a device open a hidden SDL window, pass its pointer as the HWND, and
// release the device before they destroy the window.
class Direct3DTest : public ::testing::Test {
protected:
    void SetUp() override {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }
    void TearDown() override {
        // googletest runs TearDown even after a fatal failure in SetUp, and then there may be no
        // object to release.
        if (d3d) {
            EXPECT_EQ(d3d->Release(), 0u);
        }
    }
    IDirect3D9* d3d = nullptr;
};

TEST(Direct3DCreate, RefusesOtherSdkVersions) { EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION + 1), nullptr); }

TEST_F(Direct3DTest, AdaptersAndDisplayModes) {
    ASSERT_GE(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_GT(std::strlen(id.Description), 0u);  // the GL renderer string
    // The count is the first ordinal out of range: with one adapter, 0 is answered and 1 is
    // refused.
    EXPECT_EQ(d3d->GetAdapterIdentifier(d3d->GetAdapterCount(), 0, &id), D3DERR_INVALIDCALL);

    D3DDISPLAYMODE current;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &current), D3D_OK);
    EXPECT_EQ(current.Format, D3DFMT_X8R8G8B8);
    EXPECT_GT(current.Width, 0u);
    const UINT modes = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    // Has to stop the test when there are no modes: modes is unsigned, so modes - 1 below would
    // wrap to the largest UINT.
    ASSERT_GE(modes, 1u);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, modes - 1, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // Mode indices run from 0 to modes - 1, so the count itself is the first one refused.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, modes, &mode), D3DERR_INVALIDCALL);
    // A format with alpha is no display format: it has zero modes rather than an error. Alpha
    // belongs to back buffers, as the CheckDeviceType test shows.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);
}

TEST_F(Direct3DTest, CapsBeforeAnyDevice) {
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(caps.AdapterOrdinal, 0u);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
    // Direct3D tags shader versions in the high word, FFFE for vertex and FFFF for pixel shaders;
    // the low word 0300 is version 3.0.
    EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0300u);
    EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0300u);
    EXPECT_GE(caps.MaxTextureWidth, 4096u);
    EXPECT_EQ(caps.NumSimultaneousRTs, 4u);
    EXPECT_EQ(d3d->GetDeviceCaps(1000, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, nullptr), D3DERR_INVALIDCALL);
    // A machine may lack the reference device, and both outcomes are checked: full capabilities
    // where it exists, D3DERR_NOTAVAILABLE and not D3DERR_INVALIDCALL where it doesn't.
    if (d3d9::IsReferenceDeviceAvailable()) {
        ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3D_OK);
        EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
        EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0300u);
    } else {
        EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
    }
}

TEST_F(Direct3DTest, CheckDeviceFormatAnswers) {
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT hr;
    };
    // A8 shows how the answer depends on usage: it can be sampled, but it is neither a render
    // target nor blendable, and asking it for automatic mipmaps gives D3DOK_NOAUTOGEN. Depth
    // formats are offered as surfaces, not as textures: D16 passes as the one and fails as the
    // other.
    const Case cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R32F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, D3D_OK},
        // GL 3.3 core blends into 32-bit float targets as well.
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F, D3D_OK},
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_A8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8, D3DOK_NOAUTOGEN},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_VERTEXBUFFER, D3DFMT_VERTEXDATA, D3D_OK},
        {0, D3DRTYPE_INDEXBUFFER, D3DFMT_INDEX32, D3D_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "usage " << c.usage << " type " << c.type << " format " << c.format);
        // Compares exact codes, because D3DOK_NOAUTOGEN is a success code too: SUCCEEDED would not
        // tell it from D3D_OK.
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.hr);
    }
    // Usage, type and format are those of the first case, which passes; the adapter format with
    // alpha is enough to make the call invalid.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3DERR_INVALIDCALL);
}

TEST_F(Direct3DTest, DeviceTypeDepthMatchAndMultisample) {
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A16B16G16R16F, TRUE),
              D3DERR_NOTAVAILABLE);
    // The same alpha display format that CheckDeviceFormat calls an invalid call is merely
    // unavailable here.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3DERR_INVALIDDEVICE);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8),
              D3DERR_NOTAVAILABLE);
    // Starts at a value that no check below expects, so that the 1 proves the call wrote its
    // answer.
    DWORD quality = 7;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &quality),
              D3D_OK);
    EXPECT_EQ(quality, 1u);
    EXPECT_EQ(
        d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES, &quality),
        D3D_OK);
    EXPECT_EQ(
        d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_3_SAMPLES, &quality),
        D3DERR_NOTAVAILABLE);
    // A refused sample count still writes its output: zero quality levels, so a caller that looks
    // at the number alone is not misled.
    EXPECT_EQ(quality, 0u);
}

TEST_F(Direct3DTest, CreateDeviceArgumentErrors) {
    // The 32 x 32 size matters: the back buffer width filled in at the end has to match it.
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    ComPtr<IDirect3DDevice9> device;
    const HWND hwnd = reinterpret_cast<HWND>(window);
    // The focus window is null and so is pp.hDeviceWindow, which leaves the device no window to
    // present to.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, device.out()),
              D3DERR_INVALIDCALL);
    // Behaviour flags of 0 choose no kind of vertex processing, and Direct3D requires one.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0, &pp, device.out()), D3DERR_INVALIDCALL);
    D3DPRESENT_PARAMETERS bad = pp;
    bad.BackBufferFormat = D3DFMT_R32F;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &bad, device.out()),
              D3DERR_INVALIDCALL);
    // Starts again from the good parameters, so that the depth format is the one thing wrong and
    // the R32F back buffer from above cannot cause the refusal.
    bad = pp;
    bad.EnableAutoDepthStencil = TRUE;
    bad.AutoDepthStencilFormat = D3DFMT_A8R8G8B8;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &bad, device.out()),
              D3DERR_INVALIDCALL);
    // None of the four refused calls may have left a device behind.
    EXPECT_EQ(device, nullptr);
    // Size 0 and D3DFMT_UNKNOWN take the window's drawable size and the desktop format.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, device.out()),
              D3D_OK);
    // CreateDevice writes its choices back into pp: the zero width becomes the window's 32 and the
    // unknown format the desktop's.
    EXPECT_EQ(pp.BackBufferWidth, 32u);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
    // detach hands over the pointer without releasing it, so that the final count can be checked
    // here, while the window still exists.
    EXPECT_EQ(device.detach()->Release(), 0u);
    SDL_DestroyWindow(window);
}

// Enumeration asks for REF caps at every start; answering them must not cost
// a software context, so until a REF device is made they are GL 3.3's
// minimums. Each test runs in a process of its own: no REF device came first.
TEST_F(Direct3DTest, ReferenceDeviceListedOnlyWhereItExists) {
    D3DCAPS9 before;
    // Has to come before CreateDevice, since the capabilities may change once a REF device has
    // been made. The result is kept and judged below, when it is known whether this machine has
    // one.
    const HRESULT capsHr = d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &before);
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    ComPtr<IDirect3DDevice9> device;
    const HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_REF, reinterpret_cast<HWND>(window),
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, device.out());
    if (d3d9::IsReferenceDeviceAvailable()) {
        ASSERT_EQ(capsHr, D3D_OK);
        EXPECT_EQ(before.MaxTextureWidth, 1024u);
        EXPECT_EQ(before.MaxAnisotropy, 1u);
        ASSERT_EQ(hr, D3D_OK);
        D3DDEVICE_CREATION_PARAMETERS params;
        ASSERT_EQ(device->GetCreationParameters(&params), D3D_OK);
        EXPECT_EQ(params.DeviceType, D3DDEVTYPE_REF);
        D3DCAPS9 after;
        ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &after), D3D_OK);
        // Mesa's software rasterizers take textures far larger than GL's minimum.
        EXPECT_GT(after.MaxTextureWidth, 1024u);
        EXPECT_EQ(device.detach()->Release(), 0u);
    } else {
        // Listing and creation have to agree: where the capabilities are refused, so is the
        // device, with the same code.
        EXPECT_EQ(capsHr, D3DERR_NOTAVAILABLE);
        EXPECT_EQ(hr, D3DERR_NOTAVAILABLE);
        EXPECT_EQ(device, nullptr);
    }
    SDL_DestroyWindow(window);
}

// The settings dialog offers what the check answers before any REF device is
// made; each of those must then be a device that can be made.
TEST_F(Direct3DTest, ReferenceMultisamplingListedIsMultisamplingItGives) {
    if (!d3d9::IsReferenceDeviceAvailable()) GTEST_SKIP() << "no reference device on this machine";
    std::vector<D3DMULTISAMPLE_TYPE> listed;
    for (D3DMULTISAMPLE_TYPE type : {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
                                     D3DMULTISAMPLE_8_SAMPLES, D3DMULTISAMPLE_16_SAMPLES}) {
        DWORD quality = 0;
        // The whole list is gathered before the first device is made. Asking and creating in one
        // loop would let an earlier device influence later answers.
        if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, TRUE, type, &quality)))
            listed.push_back(type);
    }
    ASSERT_FALSE(listed.empty());
    // The types are tried from none upwards, so the first entry shows that plain rendering is
    // offered.
    EXPECT_EQ(listed.front(), D3DMULTISAMPLE_NONE);
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    for (D3DMULTISAMPLE_TYPE type : listed) {
        SCOPED_TRACE(static_cast<int>(type));
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.MultiSampleType = type;
        // Declared inside the loop so that each device is gone before the next one takes the same
        // window.
        ComPtr<IDirect3DDevice9> device;
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, reinterpret_cast<HWND>(window),
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, device.out()),
                  D3D_OK);
        // The creation check above does not stop the test, so one sample count that fails still
        // lets the others run; the pointer may then be null.
        if (device) {
            EXPECT_EQ(device.detach()->Release(), 0u);
        }
    }
    SDL_DestroyWindow(window);
}

}  // namespace
}  // namespace lensora::test
