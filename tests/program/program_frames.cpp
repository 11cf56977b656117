/*
 * Drives the program through DXUT by direct calls, so a test decides when each step happens.
 * StartProgram must come first: it registers the callbacks before DXUT creates the device that the
 * other helpers fetch. The two read helpers return their image even when a call in them fails,
 * with the failure recorded.
 */
#include "tests/program/program_frames.h"

#include <gtest/gtest.h>

#include "platform/d3d9/diagnostics.h"
#include "tests/support/com_ptr.h"

namespace lensora::test {

void StartProgram(D3DDEVTYPE type) {
    RegisterCallbacks();
    InitApp();
    ASSERT_EQ(DXUTInit(true, false, false, false), S_OK);
    ASSERT_EQ(DXUTCreateWindow(L"Lensora"), S_OK);
    ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 512, 512, IsDeviceAcceptable, ModifyDeviceSettings), S_OK);
    if (type == D3DDEVTYPE_REF) {
        // The skip, like a failed ASSERT, returns from this function only, so the caller still
        // runs on.
        if (!d3d9::IsReferenceDeviceAvailable()) GTEST_SKIP() << "no reference device on this machine";
        ASSERT_EQ(DXUTToggleREF(), S_OK);
    }
    ASSERT_EQ(DXUTGetDeviceSettings().DeviceType, type);
}

void ResetTo(UINT width, UINT height) {
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    DXUTDeviceSettings settings = DXUTGetDeviceSettings();
    settings.pp.BackBufferWidth = width;
    settings.pp.BackBufferHeight = height;
    // Reset fails while default-pool resources are alive, so the callback has to come first.
    OnLostDevice(nullptr);
    ASSERT_EQ(pDevice->Reset(&settings.pp), S_OK);
    D3DSURFACE_DESC desc = {};
    desc.Width = width;
    desc.Height = height;
    ASSERT_EQ(OnResetDevice(pDevice, &desc, nullptr), S_OK);
}

Image ReadTarget() {
    ComPtr<IDirect3DSurface9> pSurface;
    Image image;
    EXPECT_EQ(g_pRT_FullScreen->GetTexture()->GetSurfaceLevel(0, pSurface.out()), S_OK);
    EXPECT_EQ(ReadSurface(DXUTGetD3D9Device(), pSurface, &image), S_OK);
    return image;
}

Image ReadBack() {
    Image image;
    EXPECT_EQ(ReadBackBuffer(DXUTGetD3D9Device(), &image), S_OK);
    return image;
}

}  // namespace lensora::test
